// Colours and fonts of the plot and spectrum windows under the program's theme and UI scale.
// QCustomPlot paints its own canvas and ignores style sheets, so the windows hand it the
// palette's colours and the style sheet's font size here.
#ifndef QUORSEL_PLOT_STYLE_H
#define QUORSEL_PLOT_STYLE_H

#include <QColor>
#include <QFont>
#include <QSize>

class QCustomPlot;
class QWidget;

namespace plotstyle {

// Whether the widget's theme is dark (the plot then draws on the theme's background).
bool isDark(const QWidget *widget);
// The factor by which the widget's font exceeds the program's default size (14 px): fonts the
// windows give in points grow with the UI scale by it.
double fontFactor(const QWidget *widget);
// A window's designed size grown by fontFactor().
QSize scaledWindowSize(const QWidget *widget, const QSize &designed);
// A font of the given family and point size at the widget's UI scale.
QFont scaledFont(const QWidget *widget, const QString &family, double pointSize, bool bold = false);
// A colour made for a white canvas, readable on the theme's canvas (lifted on a dark one).
QColor onCanvas(const QWidget *widget, const QColor &color);
// Legend text of a shown and of a hidden curve.
QColor legendText(const QWidget *widget, bool curveVisible);

// Background, axes, grid, tick labels, legend frame and titles (Arial 10 pt bold at the UI
// scale) from the plot's theme and font. The windows apply it at start and again whenever the
// plot's font, style or palette changes (a new UI scale or theme).
void apply(QCustomPlot *plot);

}  // namespace plotstyle

#endif
