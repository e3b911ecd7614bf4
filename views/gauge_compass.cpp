/*
 * Paints and animates a compass needle. setValue clamps the heading and then either moves the
 * drawn needle at once or starts a 10 ms timer. On each tick updateValue moves m_displayValue by
 * m_animationStep toward m_value until it gets there. paintEvent draws the static face into the
 * m_faceCache pixmap only when it must be renewed, then draws the needle at m_displayValue and the
 * hub number from m_value on top. Colour setters and font changes drop the cache so that the face
 * is painted again.
 */
#include "gauge_compass.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

#include "gauge_paint.h"

using namespace GaugePaint;

namespace {

constexpr int kAnimationIntervalMs = 10;

void drawNeedleHalf(QPainter &painter, double rotation, const QColor &color)
{
    // One half of the needle is a triangle with its base across the centre and its tip 75 units
    // along +y. At rotation 0 it points down, and at 180 it points up.
    static const QPointF kHalf[] = {{-10, 0}, {10, 0}, {0, 75}};
    painter.save();
    painter.rotate(rotation);
    painter.setBrush(color);
    painter.drawConvexPolygon(kHalf, 3);
    painter.restore();
}

}  // namespace

GaugeCompass::GaugeCompass(QWidget *parent) : QWidget(parent), m_animationTimer(new QTimer(this))
{
    m_animationTimer->setInterval(kAnimationIntervalMs);
    connect(m_animationTimer, &QTimer::timeout, this, &GaugeCompass::updateValue);
    setFont(QFont(QStringLiteral("Arial"), 9));
}

GaugeCompass::~GaugeCompass()
{
    if (m_animationTimer->isActive()) m_animationTimer->stop();
}

void GaugeCompass::setValue(double value)
{
    // The comparison uses the unclamped value, so equality is tested before clamping.
    if (!std::isfinite(value) || value == m_value) return;
    const double clamped = std::clamp(value, 0.0, 360.0);
    // The direction is recorded for updateValue; an equal clamped value keeps the previous
    // direction.
    if (clamped > m_value)
        m_decreasing = false;
    else if (clamped < m_value)
        m_decreasing = true;
    m_value = clamped;
    // The signal carries the value truncated to int, so 359.7 is sent as 359.
    emit valueChanged(int(m_value));
    if (m_animation) {
        m_animationTimer->start();
    } else {
        m_displayValue = m_value;
        update(squareArea(this));
    }
}

void GaugeCompass::setValue(int value)
{
    setValue(double(value));
}

void GaugeCompass::updateValue()
{
    // The timer stops once the drawn value reaches or passes the target in the direction of
    // travel. Going from 0 to 10 at 0.5 per tick takes 20 steps, about 200 ms.
    const bool arrived = m_decreasing ? m_value >= m_displayValue : m_displayValue >= m_value;
    if (arrived)
        m_animationTimer->stop();
    else
        m_displayValue += m_decreasing ? -m_animationStep : m_animationStep;
    update(squareArea(this));
}

void GaugeCompass::setPrecision(int precision)
{
    // More than 3 decimals is refused.
    if (precision > 3 || precision == m_precision) return;
    m_precision = precision;
    update();
}

void GaugeCompass::setAnimation(bool animation)
{
    if (animation == m_animation) return;
    m_animation = animation;
    update();
}

void GaugeCompass::setAnimationStep(double step)
{
    if (!std::isfinite(step) || step <= 0 || step == m_animationStep) return;
    m_animationStep = step;
    update();
}

void GaugeCompass::setColor(QColor &member, const QColor &color)
{
    if (color == member) return;
    member = color;
    // Every colour setter drops the cached face, including the setters whose colours are drawn
    // outside it.
    m_faceCache = QPixmap();
    update();
}

void GaugeCompass::setCrownColorStart(const QColor &c)
{
    setColor(m_crownColorStart, c);
}
void GaugeCompass::setCrownColorEnd(const QColor &c)
{
    setColor(m_crownColorEnd, c);
}
void GaugeCompass::setBgColorStart(const QColor &c)
{
    setColor(m_bgColorStart, c);
}
void GaugeCompass::setBgColorEnd(const QColor &c)
{
    setColor(m_bgColorEnd, c);
}
void GaugeCompass::setDarkColor(const QColor &c)
{
    setColor(m_darkColor, c);
}
void GaugeCompass::setLightColor(const QColor &c)
{
    setColor(m_lightColor, c);
}
void GaugeCompass::setForeground(const QColor &c)
{
    setColor(m_foreground, c);
}
void GaugeCompass::setTextColor(const QColor &c)
{
    setColor(m_textColor, c);
}
void GaugeCompass::setNorthPointerColor(const QColor &c)
{
    setColor(m_northPointerColor, c);
}
void GaugeCompass::setSouthPointerColor(const QColor &c)
{
    setColor(m_southPointerColor, c);
}
void GaugeCompass::setCenterColorStart(const QColor &c)
{
    setColor(m_centerColorStart, c);
}
void GaugeCompass::setCenterColorEnd(const QColor &c)
{
    setColor(m_centerColorEnd, c);
}

void GaugeCompass::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) m_faceCache = QPixmap();  // the letters' font
    QWidget::changeEvent(event);
}

// Crown, dial, ticks, letters, covers and the needle's seat.
void GaugeCompass::drawFace(QPainter &painter) const
{
    fillCircle(painter, 99, vertical(99, m_crownColorStart, m_crownColorEnd));
    fillCircle(painter, 90, vertical(90, m_bgColorStart, m_bgColorEnd));

    painter.save();
    painter.setPen(QPen(m_foreground, 4, Qt::SolidLine, Qt::RoundCap));
    // Turning 45 degrees on each pass and drawing only on odd passes puts four ticks at 45, 135,
    // 225 and 315 degrees, between the letters, from radius 75 to 85.
    for (int i = 1; i <= 8; ++i) {
        painter.rotate(45);
        if (i % 2 == 1) painter.drawLine(0, 75, 0, 85);
    }
    painter.restore();

    painter.save();
    painter.setPen(m_foreground);
    painter.setFont(pixelFont(15, true));
    painter.drawText(QRect(-88, -88, 176, 176), Qt::AlignTop | Qt::AlignHCenter,
                     QStringLiteral("N"));
    painter.drawText(QRect(-88, -88, 176, 176), Qt::AlignBottom | Qt::AlignHCenter,
                     QStringLiteral("S"));
    painter.drawText(QRect(-86, -86, 172, 172), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("W"));
    painter.drawText(QRect(-84, -84, 168, 168), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("E"));
    painter.restore();

    fillCircle(painter, 68, vertical(68, m_lightColor, m_darkColor));
    fillCircle(painter, 60, vertical(60, m_darkColor, m_lightColor));

    painter.save();
    painter.setOpacity(0.8);
    fillCircle(painter, 15, vertical(15, m_lightColor, m_darkColor));
    painter.restore();
}

void GaugeCompass::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    setUpSquare(painter, this);
    const GaugeLayer face = layerFor(this);
    // The face is drawn into the cache again only when renewLayer reports that it must be renewed;
    // otherwise the cached pixmap is reused.
    if (renewLayer(m_faceCache, face)) {
        QPainter layer(&m_faceCache);
        beginLayer(layer, face);
        drawFace(layer);
    }
    drawLayer(painter, m_faceCache, face);

    painter.save();
    painter.setOpacity(0.7);
    painter.setPen(Qt::NoPen);
    // The north half is turned 180 degrees more than the south half, so at a value of 0 it points
    // up. As the value grows, both halves turn clockwise.
    drawNeedleHalf(painter, 180 + m_displayValue, m_northPointerColor);
    drawNeedleHalf(painter, m_displayValue, m_southPointerColor);
    painter.restore();

    fillCircle(painter, 12, vertical(12, m_centerColorStart, m_centerColorEnd));

    painter.save();
    painter.setPen(m_textColor);
    painter.setFont(pixelFont(11, true));
    painter.drawText(QRect(-100, -100, 200, 200), Qt::AlignCenter,
                     QStringLiteral("%1").arg(m_value, 0, 'f', m_precision));
    painter.restore();
}
