/*
 * Derives a plot's colours and fonts from the widget's palette and font: darkness from the window
 * colour's lightness, scale from the font's pixel size against 14 px. apply() pushes them onto a
 * QCustomPlot's background, axes, grid, legend and title elements.
 */
#include "plot_style.h"

#include <qcustomplot.h>

#include <QFontInfo>

namespace plotstyle {

namespace {

constexpr double kDefaultFontPixels = 14.0;

QColor canvasOf(const QWidget *widget)
{
    return widget->palette().color(QPalette::Window);
}

void styleAxis(QCPAxis *axis, const QColor &fg, const QColor &grid, const QFont &font)
{
    const QPen pen(fg, 1);
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(pen);
    axis->setTickLabelColor(fg);
    axis->setLabelColor(fg);
    axis->setTickLabelFont(font);
    QFont label = font;
    label.setBold(true);
    axis->setLabelFont(label);
    axis->grid()->setPen(QPen(grid, 1, Qt::DotLine));
    axis->grid()->setZeroLinePen(QPen(grid, 1, Qt::SolidLine));
}

}  // namespace

bool isDark(const QWidget *widget)
{
    // Lightness runs 0 to 255, so anything below the middle counts as dark.
    return canvasOf(widget).lightness() < 128;
}

double fontFactor(const QWidget *widget)
{
    const int pixels = QFontInfo(widget->font()).pixelSize();
    // A 21 px font gives 1.5; a pixel size of 0 or less leaves the scale at 1.
    return pixels > 0 ? pixels / kDefaultFontPixels : 1.0;
}

QSize scaledWindowSize(const QWidget *widget, const QSize &designed)
{
    return designed * fontFactor(widget);
}

QFont scaledFont(const QWidget *widget, const QString &family, double pointSize, bool bold)
{
    QFont font(family);
    font.setPointSizeF(pointSize * fontFactor(widget));
    font.setBold(bold);
    return font;
}

QColor onCanvas(const QWidget *widget, const QColor &color)
{
    // Only on a dark canvas, and only for colours of lightness below 150: they get lightness 160
    // and saturation at least 160, with hue and alpha kept, so Qt::blue (lightness 127) becomes
    // hue 240, saturation 255, lightness 160.
    if (!isDark(widget) || color.lightness() >= 150) return color;
    QColor lifted = color.toHsl();
    lifted.setHsl(lifted.hslHue(), qMax(lifted.hslSaturation(), 160), 160, color.alpha());
    return lifted;
}

QColor legendText(const QWidget *widget, bool curveVisible)
{
    if (!isDark(widget)) return curveVisible ? QColor(Qt::black) : QColor(Qt::lightGray);
    return curveVisible ? widget->palette().color(QPalette::WindowText) : QColor(104, 112, 122);
}

void apply(QCustomPlot *plot)
{
    // Polishing first lets a style sheet's palette and font reach the plot before isDark and
    // font() read them.
    plot->ensurePolished();
    const bool dark = isDark(plot);
    const QColor canvas = dark ? canvasOf(plot) : QColor(Qt::white);
    const QColor fg = dark ? plot->palette().color(QPalette::WindowText) : QColor(Qt::black);
    const QColor grid = dark ? QColor(70, 78, 88) : QColor(200, 200, 200);
    const QFont font = plot->font();

    plot->setBackground(canvas);
    for (QCPAxis *axis : plot->axisRect()->axes()) styleAxis(axis, fg, grid, font);
    plot->legend->setBrush(dark ? canvas.lighter(120) : QColor(255, 255, 255, 230));
    plot->legend->setBorderPen(QPen(dark ? QColor(90, 98, 108) : QColor(Qt::black)));
    plot->legend->setTextColor(fg);
    // Titles are found as text elements anywhere in the top-level layout, such as the row the plot
    // window inserts above its axis rect.
    for (int i = 0; i < plot->plotLayout()->elementCount(); ++i)
        if (auto *title = qobject_cast<QCPTextElement *>(plot->plotLayout()->elementAt(i))) {
            title->setTextColor(fg);
            title->setFont(scaledFont(plot, QStringLiteral("Arial"), 10, true));
        }
}

}  // namespace plotstyle
