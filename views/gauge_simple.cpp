/*
 * Draws a round dial gauge: a two-colour ring split at the value (or the user value), ticks and
 * numbers, a pointer, a centre hub, the value as text, and an optional title and glass crescent.
 * Ticks and numbers, the hub, and the title with the glass are kept in three pixmaps through the
 * GaugePaint layer helpers. setPlain and setColor empty all three and repaint the whole widget,
 * while value changes repaint only the dial square. With animation on, setValue only records the
 * target, and a timer steps the displayed value towards it by the animation step.
 */
#include "gauge_simple.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVector>
#include <cmath>

#include "gauge_paint.h"

using namespace GaugePaint;

namespace {

constexpr int kAnimationIntervalMs = 10;
constexpr double kDegree = M_PI / 180.0;
// The scale numbers: the widget's font (9 points) at the size 9 points have at 96 dots per
// inch, in logical units. A style sheet that sizes every widget's font (the UI scale does)
// must not change them: the painter already scales them with the dial.
constexpr int kNumberPixelSize = 12;

}  // namespace

GaugeSimple::GaugeSimple(QWidget *parent) : QWidget(parent), m_animationTimer(new QTimer(this))
{
    m_animationTimer->setInterval(kAnimationIntervalMs);
    connect(m_animationTimer, &QTimer::timeout, this, &GaugeSimple::updateValue);
    // The widget font gives the scale numbers their family and style; drawNumbers replaces its
    // size with kNumberPixelSize.
    setFont(QFont(QStringLiteral("Arial"), 9));
}

GaugeSimple::~GaugeSimple()
{
    if (m_animationTimer->isActive()) m_animationTimer->stop();
}

void GaugeSimple::setRange(double min, double max)
{
    // Non-finite bounds and an empty or inverted range are ignored, keeping the old range. The
    // scale layer is rebuilt because the numbers depend on the range.
    if (!std::isfinite(min) || !std::isfinite(max) || min >= max) return;
    m_minValue = min;
    m_maxValue = max;
    clearLayers();
    // A value outside the new range is moved to the nearest bound through setValue, so listeners
    // get valueChanged and the pointer may animate there.
    if (m_value < m_minValue || m_value > m_maxValue)
        setValue(std::clamp(m_value, m_minValue, m_maxValue));
    update();
}

void GaugeSimple::setMinValue(double min)
{
    // Only moves that keep min below max go through; a NaN fails the comparison and is ignored
    // too.
    if (min < m_maxValue) setRange(min, m_maxValue);
}

void GaugeSimple::setMaxValue(double max)
{
    if (max > m_minValue) setRange(m_minValue, max);
}

void GaugeSimple::setValue(double value)
{
    // Non-finite values are ignored; a finite value outside the range is clamped, whereas
    // setUserValue drops it.
    if (!std::isfinite(value) || value == m_value) return;
    const double clamped = std::clamp(value, m_minValue, m_maxValue);
    // The direction is kept for updateValue and changes only when the target moves. It is measured
    // against the previous target, not the displayed value.
    if (clamped < m_value)
        m_decreasing = true;
    else if (clamped > m_value)
        m_decreasing = false;
    m_value = clamped;
    emit valueChanged(m_value);
    if (m_animation) {
        // Starting a running QTimer restarts its interval, so updates arriving faster than 10 ms
        // keep delaying the next step.
        m_animationTimer->start();
    } else {
        m_displayValue = m_value;
        update(squareArea(this));
    }
}

void GaugeSimple::setValue(int value)
{
    setValue(double(value));
}

void GaugeSimple::updateValue()
{
    // Example: display 0, target 25, step 10. The ticks show 10, 20 and 30; the next tick finds 30
    // at or past 25, sets 25 and stops. The display can therefore pass the target by up to one
    // step for one tick.
    const bool arrived = m_decreasing ? m_value >= m_displayValue : m_displayValue >= m_value;
    if (arrived) {
        // Unlike the compass, the dial lands exactly on its target.
        m_displayValue = m_value;
        m_animationTimer->stop();
    } else {
        m_displayValue += m_decreasing ? -m_animationStep : m_animationStep;
    }
    update(squareArea(this));
}

void GaugeSimple::setUserValue(double value)
{
    // An out-of-range user value is dropped, not clamped, and the animation is left alone.
    if (!std::isfinite(value) || value < m_minValue || value > m_maxValue || value == m_userValue)
        return;
    m_userValue = value;
    update(squareArea(this));
}

void GaugeSimple::setUserValue(int value)
{
    setUserValue(double(value));
}

template <typename T>
void GaugeSimple::setPlain(T &member, const T &value)
{
    // Every property setter uses this. An unchanged value returns early; otherwise all three
    // layers are emptied, whether or not the property appears in them, and the whole widget is
    // repainted.
    if (value == member) return;
    member = value;
    clearLayers();
    update();
}

void GaugeSimple::clearLayers()
{
    m_scaleCache = QPixmap();
    m_centreCache = QPixmap();
    m_glassCache = QPixmap();
}

void GaugeSimple::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) clearLayers();  // the numbers' font
    QWidget::changeEvent(event);
}

void GaugeSimple::setColor(QColor &member, const QColor &color)
{
    setPlain(member, color);
}

void GaugeSimple::setClockwise(bool clockwise)
{
    setPlain(m_clockwise, clockwise);
}
void GaugeSimple::setScaleMajor(int count)
{
    setPlain(m_scaleMajor, count);
}
void GaugeSimple::setScaleMinor(int count)
{
    setPlain(m_scaleMinor, count);
}
void GaugeSimple::setStartAngle(int degrees)
{
    setPlain(m_startAngle, degrees);
}
void GaugeSimple::setEndAngle(int degrees)
{
    setPlain(m_endAngle, degrees);
}
void GaugeSimple::setAnimation(bool animation)
{
    setPlain(m_animation, animation);
}
void GaugeSimple::setShowUserValue(bool show)
{
    setPlain(m_showUserValue, show);
}
void GaugeSimple::setTitle(const QString &title)
{
    setPlain(m_title, title);
}
void GaugeSimple::setShowOverlay(bool show)
{
    setPlain(m_showOverlay, show);
}
void GaugeSimple::setPointerStyle(PointerStyle style)
{
    setPlain(m_pointerStyle, style);
}
void GaugeSimple::setUserValueColor(const QColor &c)
{
    setColor(m_userValueColor, c);
}
void GaugeSimple::setUsedColor(const QColor &c)
{
    setColor(m_usedColor, c);
}
void GaugeSimple::setFreeColor(const QColor &c)
{
    setColor(m_freeColor, c);
}
void GaugeSimple::setScaleColor(const QColor &c)
{
    setColor(m_scaleColor, c);
}
void GaugeSimple::setPointerColor(const QColor &c)
{
    setColor(m_pointerColor, c);
}
void GaugeSimple::setTextColor(const QColor &c)
{
    setColor(m_textColor, c);
}
void GaugeSimple::setTitleColor(const QColor &c)
{
    setColor(m_titleColor, c);
}
void GaugeSimple::setOverlayColor(const QColor &c)
{
    setColor(m_overlayColor, c);
}

void GaugeSimple::setAnimationStep(double step)
{
    // A zero step would leave the display stuck and a negative one would move it away from the
    // target, so only positive finite steps are kept.
    if (!std::isfinite(step) || step <= 0) return;
    setPlain(m_animationStep, step);
}

double GaugeSimple::span() const
{
    // The dial leaves startAngle and endAngle open on either side of the bottom: 45 and 45 give a
    // span of 270 degrees.
    return 360.0 - double(m_startAngle) - double(m_endAngle);
}

int GaugeSimple::majorCount() const
{
    // These counts are at least one, so the divisions in drawTicks and drawNumbers, and the modulo
    // in drawTicks, never divide by zero.
    return std::max(1, m_scaleMajor);
}

int GaugeSimple::minorCount() const
{
    return std::max(1, m_scaleMinor);
}

void GaugeSimple::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    setUpSquare(painter, this);
    // The arc is not cached because its split moves with the displayed value.
    drawArc(painter);
    const GaugeLayer scale = layerFor(this);
    if (renewLayer(m_scaleCache, scale)) {
        QPainter layer(&m_scaleCache);
        beginLayer(layer, scale);
        drawTicks(layer);
        drawNumbers(layer);
    }
    drawLayer(painter, m_scaleCache, scale);
    drawPointer(painter);
    const GaugeLayer centre = layerFor(this, QRectF(-26, -26, 52, 52));
    if (renewLayer(m_centreCache, centre)) {
        QPainter layer(&m_centreCache);
        beginLayer(layer, centre);
        drawCentre(layer);
    }
    drawLayer(painter, m_centreCache, centre);
    drawValue(painter);
    // The crescent never changes, so its bounds are computed once and shared by all gauges.
    static const QRectF overlayBounds = overlayShape().boundingRect();
    QRectF glassBounds = m_showOverlay ? overlayBounds : QRectF();
    // The title band and the crescent share one pixmap sized to what is shown. With neither, the
    // layer is skipped.
    if (!m_title.isEmpty()) glassBounds |= QRectF(-100, 30, 200, 70);
    if (!glassBounds.isEmpty()) {
        const GaugeLayer glass = layerFor(this, glassBounds);
        if (renewLayer(m_glassCache, glass)) {
            QPainter layer(&m_glassCache);
            beginLayer(layer, glass);
            drawTitle(layer);
            if (m_showOverlay) drawOverlay(layer);
        }
        drawLayer(painter, m_glassCache, glass);
    }
}

void GaugeSimple::drawArc(QPainter &painter) const
{
    // k is degrees per unit of value. Example: start 45, end 45, range 0..100 and value 50 give k
    // = 2.7 and a sweep of 135.
    const double k = span() / (m_maxValue - m_minValue);
    double sweep = k * (m_displayValue - m_minValue);
    if (!m_clockwise) sweep = 360.0 - sweep;
    QColor used = m_usedColor;
    if (m_showUserValue) {
        sweep = k * (m_userValue - m_minValue);
        used = m_userValueColor;
    }
    const double rest = span() - sweep;
    // Arcs of radius 94 drawn with a pen 10 wide and flat caps, their angles in whole
    // sixteenths of a degree.
    const auto arc = [&painter](double start, double length, const QColor &colour) {
        fillRingSector(painter, 89, 99, angleInt(start * 16) / 16.0, angleInt(length * 16) / 16.0,
                       colour);
    };
    // Angles run counter-clockwise from 3 o'clock, and 270 - startAngle is the scale's start. With
    // the example values the used arc covers 90..225, clockwise from lower left up to 12 o'clock,
    // and the free arc covers -45..90, on to lower right.
    arc(270.0 - m_startAngle - sweep, sweep, used);
    arc(270.0 - m_startAngle - sweep - rest, rest, m_freeColor);
}

void GaugeSimple::drawTicks(QPainter &painter) const
{
    const int minor = minorCount();
    // 64 bits: the product of two large counts must not overflow.
    const qint64 count = qint64(majorCount()) * minor;
    const double step = span() / double(count);
    painter.save();
    painter.rotate(m_startAngle);
    // There are count + 1 ticks, covering both ends. Major 10 and minor 5 on a span of 270 give 51
    // ticks 5.4 degrees apart, with every fifth one long.
    for (qint64 i = 0; i <= count; ++i) {
        if (i % minor == 0) {
            painter.setPen(QPen(m_scaleColor, 1.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(0, 50, 0, 60);
        } else {
            painter.setPen(QPen(m_scaleColor, 0.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(0, 55, 0, 60);
        }
        painter.rotate(step);
    }
    painter.restore();
}

void GaugeSimple::drawNumbers(QPainter &painter) const
{
    const int major = majorCount();
    // These angles are mathematical, with y up. The first number sits at the scale's start, and
    // the later ones step clockwise by span / major.
    const double startRad = (270.0 - m_startAngle) * kDegree;
    const double stepRad = span() / major * kDegree;
    const double range = m_maxValue - m_minValue;
    QFont numberFont = font();
    numberFont.setPixelSize(kNumberPixelSize);
    const QFontMetrics metrics(numberFont);
    const int h = metrics.height();

    painter.save();
    painter.setPen(m_scaleColor);
    painter.setFont(numberFont);
    QVector<QRect> drawn;
    for (int i = 0; i <= major; ++i) {
        const double a = startRad - i * stepRad;
        // Counter-clockwise gauges label the same positions from max down to min.
        const double number =
            m_clockwise ? m_minValue + i * range / major : m_maxValue - i * range / major;
        const QString text = QString::number(number, 'g', 6);
        const int w = metrics.horizontalAdvance(text);
        // x and y give the baseline's left end, which centres the text on the point 75 units out:
        // half its width to the left and a quarter of the line height below.
        const int x = angleInt(75 * std::cos(a) - w / 2);
        const int y = angleInt(h / 4 - 75 * std::sin(a));
        const QRect box(x, y - h, w, h);
        // On a full circle the last number falls on the first: keep the numbers apart.
        bool overlaps = false;
        // A label within 5 units of one already drawn is skipped, so the earlier label wins.
        for (const QRect &other : drawn)
            if (box.intersects(other.adjusted(-5, -5, 5, 5))) overlaps = true;
        if (overlaps) continue;
        painter.drawText(x, y, text);
        drawn.append(box);
    }
    painter.restore();
}

void GaugeSimple::drawPointer(QPainter &painter) const
{
    const double sweep = (span() / (m_maxValue - m_minValue)) * (m_displayValue - m_minValue);
    painter.save();
    painter.rotate(m_startAngle);
    // Here the sweep ignores m_clockwise, which only picks the turning direction. The clamp bounds
    // what rotate receives when a tiny range makes k enormous.
    painter.rotate(std::clamp(m_clockwise ? sweep : -sweep, -1e8, 1e8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_pointerColor);
    // The circle style is a dot 36..48 units out along the pointer's direction, and the indicator
    // is a translucent needle from the centre to 75 units. Any other style draws nothing.
    if (m_pointerStyle == PointerStyle_Circle) {
        painter.drawEllipse(QRect(-6, 36, 12, 12));
    } else if (m_pointerStyle == PointerStyle_Indicator) {
        painter.setOpacity(0.8);
        static const QPointF kNeedle[] = {{-5, 0}, {5, 0}, {0, 75}};
        painter.drawConvexPolygon(kNeedle, 3);
    }
    painter.restore();
}

void GaugeSimple::drawCentre(QPainter &painter) const
{
    painter.save();
    painter.setOpacity(0.6);
    fillCircle(painter, 25, m_pointerColor);
    // Restoring before the 20-unit disc returns the painter to its previous opacity, so only the
    // outer ring stays faint.
    painter.restore();
    fillCircle(painter, 20, m_pointerColor);
}

void GaugeSimple::drawValue(QPainter &painter) const
{
    painter.save();
    painter.setPen(m_textColor);
    painter.setFont(pixelFont(20, false));
    // The displayed value, which may be mid-animation, rounded to a whole number.
    painter.drawText(QRect(-100, -100, 200, 200), Qt::AlignCenter,
                     QString::number(m_displayValue, 'f', 0));
    painter.restore();
}

void GaugeSimple::drawTitle(QPainter &painter) const
{
    if (m_title.isEmpty()) return;
    painter.save();
    painter.setPen(m_titleColor);
    painter.setFont(pixelFont(13, false));
    // This band, 30 to 100 units below the centre, is the same rectangle paintEvent adds to the
    // glass bounds.
    painter.drawText(QRect(-100, 30, 200, 70), Qt::AlignCenter, m_title);
    painter.restore();
}

// The glass: a crescent along the top of the dial, turned 20 degrees to the left.
QPainterPath GaugeSimple::overlayShape()
{
    QPainterPath shape;
    shape.addEllipse(QRect(-89, -89, 178, 178));
    QPainterPath cut;
    cut.addEllipse(QRect(-178, -38, 356, 356));
    // A disc of radius 89 minus a circle of radius 178 centred 140 units below the middle leaves a
    // crescent that spans y -89 to -38 at its midline before the turn.
    return QTransform().rotate(-20).map(shape.subtracted(cut));
}

void GaugeSimple::drawOverlay(QPainter &painter) const
{
    QColor top = m_overlayColor;
    // Alpha 100 at the dial's top edge fades towards 30 at the centre line, which the crescent
    // stops short of.
    top.setAlpha(100);
    QColor bottom = m_overlayColor;
    bottom.setAlpha(30);
    // The gradient runs down the unturned crescent, so it turns with it.
    QLinearGradient gradient(0, -89, 0, 0);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    QBrush brush(gradient);
    brush.setTransform(QTransform().rotate(-20));

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillPath(overlayShape(), brush);
    painter.restore();
}
