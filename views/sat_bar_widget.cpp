/*
 * Draws a bar chart of each signal's cn0 on a 0–60 dB-Hz scale. Consecutive entries with the same
 * system and PRN are grouped as one satellite under one label. setBars stores the list and asks
 * for a new layout and a repaint. Both sizeHint and paintEvent call layoutFor, which computes
 * every bar's x and every label box from the bars and the label font, so the width requested
 * matches what is drawn. All measures are pixels at scale 1, multiplied by scaleFactor.
 */
#include "sat_bar_widget.h"

#include <QPainter>
#include <algorithm>

#include "plot_style.h"

namespace {

// Measures at UI scale 1.0, in pixels.
constexpr int kBarWidth = 12;
constexpr int kBarPitch = 14;  // bars of one satellite stand 2 px apart
constexpr int kGroupGap = 8;   // satellites 10 px apart
constexpr int kLabelGap = 4;   // at least this much between two satellite labels
// The value axis line is at x 35, and the first bar starts 4 px to its right.
constexpr int kAxisX = 35;
constexpr int kFirstBarX = 39;
constexpr int kRightMargin = 10;
constexpr int kHeight = 200;
constexpr int kMinimumHeight = 80;
constexpr double kFullScale = 60.0;  // dB-Hz

}  // namespace

SatBarWidget::SatBarWidget(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

SatBarWidget::~SatBarWidget() = default;

void SatBarWidget::setBars(const QVector<SatBar> &bars)
{
    // The copy is skipped when the vector already shares data with the stored one. The geometry is
    // refreshed either way.
    if (!m_bars.isSharedWith(bars)) m_bars = bars;
    updateGeometry();
    update();
}

// Counts runs of adjacent bars with equal system and PRN, the same grouping layoutFor and
// paintEvent use. E.g. G01, G01, E05 gives 2; a satellite whose bars are not adjacent counts once
// per run.
int SatBarWidget::satelliteCount(const QVector<SatBar> &bars)
{
    int groups = 0;
    for (int i = 0; i < bars.size(); ++i)
        if (i == 0 || bars[i].system != bars[i - 1].system || bars[i].prn != bars[i - 1].prn)
            ++groups;
    return groups;
}

QColor SatBarWidget::systemColour(char system)
{
    switch (system) {
        case 'G': return QColor(QStringLiteral("#4A86D8"));
        case 'E': return QColor(QStringLiteral("#2E9E5B"));
        case 'C': return QColor(QStringLiteral("#D04030"));
        case 'Q': return QColor(QStringLiteral("#C07820"));
        default: return QColor(QStringLiteral("#777777"));
    }
}

QString SatBarWidget::satelliteLabel(const SatBar &bar)
{
    // The PRN is zero-padded to at least two digits: 'G' and 5 give "G05". Wider numbers are not
    // cut.
    return QStringLiteral("%1%2")
        .arg(QLatin1Char(bar.system))
        .arg(bar.prn, 2, 10, QLatin1Char('0'));
}

double SatBarWidget::scaleFactor() const
{
    // The fontFactor result is kept within 1 to 3, so the chart is never drawn smaller than its
    // designed measures.
    return qBound(1.0, plotstyle::fontFactor(this), 3.0);
}

int SatBarWidget::px(double pixelsAtScaleOne) const
{
    return qRound(pixelsAtScaleOne * scaleFactor());
}

QFont SatBarWidget::chartFont(double pointSize, bool bold) const
{
    QFont f(font().family());
    f.setPointSizeF(pointSize * scaleFactor());
    if (bold) f.setWeight(75);
    return f;
}

// Each satellite takes its bars and the gap after them, or, when its label is wider, the
// label's width and the least gap between labels, its bars centred under the label.
SatBarWidget::Layout SatBarWidget::layoutFor(const QVector<SatBar> &bars) const
{
    Layout layout;
    // Uses the same bold 7-point font that paintEvent uses for satellite labels, so the boxes fit
    // the text.
    const QFontMetrics labelMetrics(chartFont(7, true));
    const int pitch = px(kBarPitch), gap = px(kGroupGap), inset = px(2);
    int cursor = px(kFirstBarX);
    int contentRight = cursor;
    for (int i = 0; i < bars.size();) {
        int count = 0;
        while (i + count < bars.size() && bars[i + count].system == bars[i].system &&
               bars[i + count].prn == bars[i].prn)
            ++count;
        const int barsWidth = count * pitch;  // with the 2 px after the last bar
        const int labelWidth = labelMetrics.horizontalAdvance(satelliteLabel(bars[i])) + inset;
        const int footprint = std::max(barsWidth + gap, labelWidth + px(kLabelGap));
        // The bars are centred in a footprint widened by the label. E.g. at scale 1 with a label
        // advance of 24: one bar gives 14 + 8 = 22 against 26 + 4 = 30, so the footprint is 30 and
        // the bar starts 4 px in. Two bars give 36, which wins, so they start at the cursor.
        const int start = cursor + (footprint - (barsWidth + gap)) / 2;
        for (int k = 0; k < count; ++k) layout.barX.append(start + k * pitch);
        // The slot is the bars with 2 px (at scale 1) on either side. A wider label box is centred
        // on it.
        const int slotLeft = start - inset, slotWidth = barsWidth + inset;
        const int boxWidth = std::max(slotWidth, labelWidth);
        layout.labelLeft.append(slotLeft + (slotWidth - boxWidth) / 2);
        layout.labelWidth.append(boxWidth);
        // The right edge of the last bar, leaving out the gap that pitch adds after it.
        const int lastBarRight = start + barsWidth - (pitch - px(kBarWidth));
        const int labelRight = layout.labelLeft.last() + boxWidth - inset;
        contentRight = std::max({contentRight, lastBarRight, labelRight});
        cursor += footprint;
        i += count;
    }
    // With no bars there are no labels, so a fixed 300 px is requested for the message.
    layout.width = bars.isEmpty() ? px(300) : contentRight + px(kRightMargin);
    return layout;
}

QSize SatBarWidget::sizeHint() const
{
    return QSize(layoutFor(m_bars).width, px(kHeight));
}

QSize SatBarWidget::minimumSizeHint() const
{
    return QSize(sizeHint().width(), px(kMinimumHeight));
}

void SatBarWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect(), palette().brush(QPalette::Window));
    const QColor mid = palette().color(QPalette::Mid);
    const QColor text = palette().color(QPalette::Text);

    if (m_bars.isEmpty()) {
        p.setPen(mid);
        p.setFont(chartFont(10));
        p.drawText(rect(), Qt::AlignCenter, tr("No GNSS signal data"));
        return;
    }
    const int W = width();
    // The 0 line sits 29 px above the bottom row, leaving room for the two label rows. The plot is
    // 43 px shorter than the widget, so the 60 line falls 14 px from the top (at scale 1).
    const int B = height() - 1;
    const int base = B - px(29);
    const int plotH = B - px(43);
    // When the widget is too short for a 30 px plot, only the background is drawn.
    if (plotH < px(30)) return;
    const int axisX = px(kAxisX), right = W - px(kRightMargin), rowHeight = px(14);

    p.setFont(chartFont(7));
    for (int v = 0; v <= 60; v += 10) {
        const int y = base - int(v / kFullScale * plotH);
        p.setPen(QPen(mid, 1, Qt::DotLine));
        p.drawLine(axisX, y, right, y);
        p.setPen(text);
        p.drawText(QRect(0, y - rowHeight / 2, px(32), rowHeight),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
    p.setPen(QPen(mid, 1, Qt::SolidLine));
    p.drawLine(axisX, px(12), axisX, base);

    const struct {
        float fraction;
        QColor colour;
    } references[] = {{0.41666666f, QColor(QStringLiteral("#C07818"))},
                      {0.6666667f, QColor(QStringLiteral("#20884A"))}};
    for (const auto &ref : references) {
        const int y = base - int(plotH * ref.fraction);
        p.setPen(QPen(ref.colour, 1, Qt::DashLine));
        p.drawLine(axisX, y, right, y);
        p.fillRect(QRect(axisX - px(4), y - px(2), px(4), px(5)), ref.colour);
    }

    // Bar positions depend only on the bars and the scale, not on the widget's current width.
    const Layout layout = layoutFor(m_bars);
    const QFont signalFont = chartFont(6);
    const QFont satelliteFont = chartFont(7, true);
    const int barWidth = px(kBarWidth);
    int satellite = 0;
    // i indexes bars and barX, which has one entry per bar. satellite indexes the label arrays,
    // which layoutFor filled with one entry per run, in the same order.
    for (int i = 0; i < m_bars.size(); ++satellite) {
        const SatBar &first = m_bars[i];
        const QColor colour = systemColour(first.system);
        for (; i < m_bars.size() && m_bars[i].system == first.system && m_bars[i].prn == first.prn;
             ++i) {
            const float cn0 = m_bars[i].cn0;
            // Values of 60 or more fill the plot. Zero, negative or tiny values still get a 1 px
            // bar. E.g. 45 dB-Hz with plotH 120 gives 90 px.
            int h = cn0 < kFullScale ? int(cn0 / kFullScale * plotH) : plotH;
            if (h <= 0) h = 1;
            const int x = layout.barX[i];
            const QRect bar(x, base - h, barWidth, h);
            p.fillRect(bar, colour);
            p.setPen(QPen(colour.darker(150), 1));
            p.drawRect(bar);
            p.setPen(text);
            p.setFont(signalFont);
            // The signal name starts 2 px below the 0 line, in a box 2 px wider than the bar on
            // each side.
            p.drawText(QRect(x - px(2), B - px(27), barWidth + px(4), rowHeight),
                       Qt::AlignHCenter | Qt::AlignTop, m_bars[i].signal);
        }
        p.setPen(text);
        p.setFont(satelliteFont);
        // The satellite label goes on the bottom row, in the box layoutFor centred on this
        // satellite's bars.
        p.drawText(
            QRect(layout.labelLeft[satellite], B - px(13), layout.labelWidth[satellite], rowHeight),
            Qt::AlignHCenter | Qt::AlignTop, satelliteLabel(first));
    }
}
