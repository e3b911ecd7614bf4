#include "sat_bar_widget.h"

#include <QPainter>

namespace {

constexpr int kBarWidth = 12;
constexpr int kBarPitch = 14;  // bars of one satellite stand 2 px apart
constexpr int kGroupGap = 8;   // satellites 10 px apart
constexpr int kAxisX = 35;
constexpr int kFirstBarX = 39;
constexpr int kRightMargin = 10;
constexpr double kFullScale = 60.0;  // dB-Hz

// The program's own font is 14 px at scale 1.0; the chart's small texts follow the UI scale.
constexpr double kBaseFontPixels = 14.0;

QFont sizedFont(const QFont &base, double pointSize, bool bold = false)
{
    const double scale = qBound(1.0, QFontInfo(base).pixelSize() / kBaseFontPixels, 3.0);
    QFont font(base.family());
    font.setPointSizeF(pointSize * scale);
    if (bold) font.setWeight(75);
    return font;
}

}  // namespace

SatBarWidget::SatBarWidget(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

SatBarWidget::~SatBarWidget() = default;

void SatBarWidget::setBars(const QVector<SatBar> &bars)
{
    if (!m_bars.isSharedWith(bars)) m_bars = bars;
    updateGeometry();
    update();
}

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

QSize SatBarWidget::sizeHint() const
{
    const int n = m_bars.size();
    if (n == 0) return QSize(300, 200);
    const int g = satelliteCount(m_bars);
    return QSize(kBarWidth * n + 2 * (n - g) + 10 * std::max(g - 1, 0) + 49, 200);
}

QSize SatBarWidget::minimumSizeHint() const
{
    return QSize(sizeHint().width(), 80);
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
        p.setFont(sizedFont(font(), 10));
        p.drawText(rect(), Qt::AlignCenter, tr("No GNSS signal data"));
        return;
    }
    const int W = width();
    const int B = height() - 1;
    const int base = B - 29;
    const int plotH = B - 43;
    if (plotH < 30) return;

    p.setFont(sizedFont(font(), 7));
    for (int v = 0; v <= 60; v += 10) {
        const int y = base - int(v / kFullScale * plotH);
        p.setPen(QPen(mid, 1, Qt::DotLine));
        p.drawLine(kAxisX, y, W - kRightMargin, y);
        p.setPen(text);
        p.drawText(QRect(0, y - 7, 32, 14), Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
    p.setPen(QPen(mid, 1, Qt::SolidLine));
    p.drawLine(kAxisX, 12, kAxisX, base);

    const struct {
        float fraction;
        QColor colour;
    } references[] = {{0.41666666f, QColor(QStringLiteral("#C07818"))},
                      {0.6666667f, QColor(QStringLiteral("#20884A"))}};
    for (const auto &ref : references) {
        const int y = base - int(plotH * ref.fraction);
        p.setPen(QPen(ref.colour, 1, Qt::DashLine));
        p.drawLine(kAxisX, y, W - kRightMargin, y);
        p.fillRect(QRect(31, y - 2, 4, 5), ref.colour);
    }

    const QFont signalFont = sizedFont(font(), 6);
    const QFont satelliteFont = sizedFont(font(), 7, true);
    int x = kFirstBarX;
    for (int i = 0; i < m_bars.size();) {
        const SatBar &first = m_bars[i];
        const QColor colour = systemColour(first.system);
        const int groupStart = x;
        for (; i < m_bars.size() && m_bars[i].system == first.system && m_bars[i].prn == first.prn;
             ++i) {
            const float cn0 = m_bars[i].cn0;
            int h = cn0 < kFullScale ? int(cn0 / kFullScale * plotH) : plotH;
            if (h <= 0) h = 1;
            const QRect bar(x, base - h, kBarWidth, h);
            p.fillRect(bar, colour);
            p.setPen(QPen(colour.darker(150), 1));
            p.drawRect(bar);
            p.setPen(text);
            p.setFont(signalFont);
            p.drawText(QRect(x - 2, B - 27, 16, 14), Qt::AlignHCenter | Qt::AlignTop,
                       m_bars[i].signal);
            x += kBarPitch;
        }
        p.setPen(text);
        const QString label = QStringLiteral("%1%2")
                                  .arg(QLatin1Char(first.system))
                                  .arg(first.prn, 2, 10, QLatin1Char('0'));
        // A satellite with one bar leaves its label about 20 px: the label is narrowed to fit
        // rather than run into its neighbours.
        p.setFont(satelliteFont);
        const QRect slot(groupStart - 2, B - 13, x - groupStart + 2, 14);
        const int room = slot.width() + kGroupGap - 4;
        const int advance = p.fontMetrics().horizontalAdvance(label);
        if (advance <= room) {
            p.drawText(slot, Qt::AlignHCenter | Qt::AlignTop, label);
        } else {
            p.save();
            p.translate(slot.center().x() + 1, slot.top());
            p.scale(qreal(room) / advance, 1.0);
            p.drawText(QRect(-advance / 2 - 1, 0, advance + 2, slot.height()),
                       Qt::AlignHCenter | Qt::AlignTop, label);
            p.restore();
        }
        x += kGroupGap;
    }
}
