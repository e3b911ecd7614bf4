/*
 * Paints an attitude indicator back to front: a cached rim and sky, the ground chord, a cached
 * glass and bank scale, the pitch ladder, the bank pointer, and a cached aircraft symbol on top.
 * The fixed layers live in pixmaps built through the GaugePaint layer helpers, and clearLayers
 * empties them whenever a colour or the font changes. The ladder has its own pixmap, rebuilt when
 * the bank, the size or the pixel ratio changes, or after clearing. The two value setters repaint
 * only the dial and the strip the ladder can move through; colour setters repaint the whole
 * widget.
 */
#include "gauge_plane.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "gauge_paint.h"

using namespace GaugePaint;

GaugePlane::GaugePlane(QWidget *parent) : QWidget(parent) {}

GaugePlane::~GaugePlane() = default;

void GaugePlane::setDegValue(int value)
{
    // An unchanged value returns before any repaint is queued; only the moving area is
    // invalidated, because no cached layer depends on the angle.
    if (value == m_degValue || value < -180 || value > 180) return;
    m_degValue = value;
    update(movingArea());
}

void GaugePlane::setRollValue(int value)
{
    // The value is also the ladder's offset in widget pixels, which the 101-pixel margin of
    // movingArea covers.
    if (value == m_rollValue || value < -100 || value > 100) return;
    m_rollValue = value;
    update(movingArea());
}

// The dial, and above and below it as far as the pitch ladder can move (100 pixels).
QRect GaugePlane::movingArea() const
{
    // Example: in a 200 x 600 widget the dial covers rows 199..400 and the repaint reaches rows
    // 98..501, enough for a ladder centred on row 300 that is 150 pixels high and shifted by up to
    // 100.
    return squareArea(this).adjusted(0, -101, 0, 101) & rect();
}

void GaugePlane::setColor(QColor &member, const QColor &color)
{
    if (color == member) return;
    member = color;
    // Every cached layer may use the colour, so all of them are emptied and rebuilt at the next
    // paint, and the whole widget is repainted rather than the moving area.
    clearLayers();
    update();
}

void GaugePlane::clearLayers()
{
    // The ladder's marks use the line colour, so its pixmap goes too; the null check in
    // drawPitchLadder rebuilds it whatever m_ladderDeg holds.
    m_ladderCache = QPixmap();
    m_rimCache = QPixmap();
    m_glassCache = QPixmap();
    m_aircraftCache = QPixmap();
}

void GaugePlane::changeEvent(QEvent *event)
{
    // Text is rendered into cached pixmaps, so a font change empties them before the base class
    // handles the event.
    if (event->type() == QEvent::FontChange) clearLayers();
    QWidget::changeEvent(event);
}

void GaugePlane::setBorderOutColorStart(const QColor &c)
{
    setColor(m_borderOutColorStart, c);
}
void GaugePlane::setBorderOutColorEnd(const QColor &c)
{
    setColor(m_borderOutColorEnd, c);
}
void GaugePlane::setBorderInColorStart(const QColor &c)
{
    setColor(m_borderInColorStart, c);
}
void GaugePlane::setBorderInColorEnd(const QColor &c)
{
    setColor(m_borderInColorEnd, c);
}
void GaugePlane::setBgColor(const QColor &c)
{
    setColor(m_bgColor, c);
}
void GaugePlane::setPlaneColor(const QColor &c)
{
    setColor(m_planeColor, c);
}
void GaugePlane::setGlassColor(const QColor &c)
{
    setColor(m_glassColor, c);
}
void GaugePlane::setScaleColor(const QColor &c)
{
    setColor(m_scaleColor, c);
}
void GaugePlane::setLineColor(const QColor &c)
{
    setColor(m_lineColor, c);
}
void GaugePlane::setTextColor(const QColor &c)
{
    setColor(m_textColor, c);
}
void GaugePlane::setPointerColor(const QColor &c)
{
    setColor(m_pointerColor, c);
}
void GaugePlane::setHandleColor(const QColor &c)
{
    setColor(m_handleColor, c);
}

void GaugePlane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    setUpSquare(painter, this);

    // Each fixed layer takes the same three steps: place it for the current size, redraw the
    // pixmap only if renewLayer found it stale, then blit it in widget pixels.
    const GaugeLayer rim = layerFor(this);
    if (renewLayer(m_rimCache, rim)) {
        QPainter layer(&m_rimCache);
        beginLayer(layer, rim);
        fillCircle(layer, 99, vertical(99, m_borderOutColorStart, m_borderOutColorEnd));
        fillCircle(layer, 93, vertical(93, m_borderInColorStart, m_borderInColorEnd));
        // The sky fades from opaque at the top to alpha 150 at the bottom, so the inner ring's
        // gradient shows through its lower part.
        QColor skyBottom = m_bgColor;
        skyBottom.setAlpha(150);
        QColor skyTop = m_bgColor;
        skyTop.setAlpha(255);
        fillCircle(layer, 90, vertical(90, skyTop, skyBottom));
    }
    drawLayer(painter, m_rimCache, rim);
    drawGround(painter);
    // The bounds reach from y -91 down to 22: the glass dome ends at 20, and the scale ticks at 3
    // and 9 o'clock add only their 2-unit caps.
    const GaugeLayer glass = layerFor(this, QRectF(-91, -91, 182, 113));
    if (renewLayer(m_glassCache, glass)) {
        QPainter layer(&m_glassCache);
        beginLayer(layer, glass);
        drawGlass(layer);
        drawBankScale(layer);
    }
    drawLayer(painter, m_glassCache, glass);
    drawPitchLadder(painter);

    painter.save();
    painter.rotate(-m_degValue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_pointerColor);
    // The tip sits 70 units from the centre and the base 60. The pointer is not cached because it
    // turns with every angle.
    static const QPointF kWedge[] = {{0, -70}, {-5, -60}, {5, -60}};
    painter.drawConvexPolygon(kWedge, 3);
    painter.restore();

    const GaugeLayer aircraft = layerFor(this, QRectF(-34, -18, 68, 110));
    if (renewLayer(m_aircraftCache, aircraft)) {
        QPainter layer(&m_aircraftCache);
        beginLayer(layer, aircraft);
        drawAircraft(layer);
    }
    drawLayer(painter, m_aircraftCache, aircraft);
}

void GaugePlane::drawGround(QPainter &painter) const
{
    painter.save();
    painter.rotate(-m_degValue);  // a right bank turns the horizon counter-clockwise
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_planeColor);
    // The chord's straight edge lies at 90 sin t below the centre: the pitch offset in logical
    // units of the disc's radius.
    const float t = float(m_rollValue) * 90.0f / 100.0f;
    // Example: rollValue 50 gives t = 45, a start of -135 degrees (-2160 sixteenths) and a span of
    // 90 (1440), so the ground lies below a chord 63.6 units under the centre. At 100 the span is
    // 0 and no ground shows; at -100 the span is 360 and the whole disc is ground.
    painter.drawChord(QRect(-90, -90, 180, 180), angleInt((t - 180.0f) * 16.0f),
                      angleInt((180.0f - 2.0f * t) * 16.0f));
    painter.restore();
}

void GaugePlane::drawGlass(QPainter &painter) const
{
    painter.save();
    painter.setPen(Qt::NoPen);
    QColor faint = m_glassColor;
    faint.setAlpha(30);
    QColor bright = m_glassColor;
    bright.setAlpha(100);
    QLinearGradient gradient(-80, -80, 79, 79);
    gradient.setColorAt(0.1, faint);
    gradient.setColorAt(0.5, bright);
    painter.setBrush(gradient);
    // The upper half-disc of radius 80 and the lower half of a 160 x 40 ellipse meet along the
    // horizontal diameter, forming a dome that ends 20 units below the centre.
    painter.drawPie(QRect(-80, -80, 160, 160), 0, 180 * 16);
    painter.drawPie(QRect(-80, -20, 160, 40), 0, -180 * 16);
    painter.restore();
}

void GaugePlane::drawBankScale(QPainter &painter) const
{
    painter.save();
    painter.setPen(QPen(m_scaleColor, 4, Qt::SolidLine, Qt::RoundCap));
    // After rotate(90) the tick at (0, 80) lies at 9 o'clock; six 30-degree steps then place seven
    // wide ticks in all, over the top to 3 o'clock.
    painter.rotate(90);
    painter.drawLine(0, 80, 0, 88);
    for (int i = 0; i < 6; ++i) {
        painter.rotate(30);
        painter.drawLine(0, 80, 0, 88);
    }
    painter.setPen(QPen(m_scaleColor, 2, Qt::SolidLine, Qt::RoundCap));
    // Turning back from 270 to 150, five 10-degree steps give thin ticks at 160 to 200: every 10
    // degrees within 20 of the top. The one at 180 lies under the top wide tick.
    painter.rotate(-120);
    for (int i = 0; i < 5; ++i) {
        painter.rotate(10);
        painter.drawLine(0, 80, 0, 88);
    }
    painter.restore();
}

void GaugePlane::drawPitchLadder(QPainter &painter)
{
    // The ladder turns with the bank and moves by the pitch offset in widget pixels, before
    // scaling: it is kept turned in a pixmap (reaching at most 75 units from its centre at any
    // bank) and only placed again while the bank stays.
    const int side = std::min(width(), height());
    // Example: a side of 200 gives half = 75 and a 150 x 150 pixmap (300 x 300 device pixels at
    // ratio 2), centred on the widget and moved down by rollValue pixels.
    const int half = int(std::ceil(side * 75.0 / 200.0));
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = QSize(2 * half, 2 * half) * ratio;
    if (m_ladderCache.isNull() || m_ladderCache.size() != pixels || m_ladderDeg != m_degValue) {
        m_ladderDeg = m_degValue;
        m_ladderCache = QPixmap(pixels);
        m_ladderCache.setDevicePixelRatio(ratio);
        m_ladderCache.fill(Qt::transparent);
        QPainter ladder(&m_ladderCache);
        ladder.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        ladder.translate(half, half);
        ladder.scale(side / 200.0, side / 200.0);
        ladder.rotate(-m_degValue);
        drawLadderMarks(ladder);
    }
    painter.save();
    // The pixmap already holds the scale and the turn, so it is placed in plain widget pixels.
    painter.resetTransform();
    painter.drawPixmap(width() / 2 - half, height() / 2 + m_rollValue - half, m_ladderCache);
    painter.restore();
}

void GaugePlane::drawLadderMarks(QPainter &painter) const
{
    painter.setPen(QPen(m_lineColor, 2, Qt::SolidLine, Qt::RoundCap));
    painter.setFont(pixelFont(10, true));
    const QFontMetrics metrics = painter.fontMetrics();
    for (int mark : {-30, -20, -10, 10, 20, 30}) {
        // Example: mark 30 lies 40.7 units from the centre and its line is 57 units long. Negative
        // marks lie above the centre, and both labels show only the magnitude, centred 9.5 units
        // past each end of the line.
        const double y = mark * 19.0 / 14.0;
        const double half = 0.95 * std::abs(mark);
        painter.drawLine(QPointF(-half, y), QPointF(half, y));
        const QString label = QString::number(std::abs(mark));
        const QSize size = metrics.size(Qt::TextSingleLine, label);
        const double w = size.width();
        const double h = size.height();
        painter.drawText(QRectF(-half - 9.5 - w / 2, y - h / 2, w, h), Qt::AlignCenter, label);
        painter.drawText(QRectF(half + 9.5 - w / 2, y - h / 2, w, h), Qt::AlignCenter, label);
    }
}

void GaugePlane::drawAircraft(QPainter &painter) const
{
    painter.save();
    painter.setPen(QPen(m_handleColor, 4, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter.setBrush(m_handleColor);
    // The lower semicircle of radius 15 runs from 3 o'clock clockwise to 9. With the centre dot
    // and the wing stubs from 15 to 30 units, it forms the aircraft's body.
    painter.drawArc(QRect(-15, -15, 30, 30), 0, -180 * 16);
    painter.drawEllipse(QRect(-2, -2, 4, 4));
    painter.drawLine(-30, 0, -15, 0);
    painter.drawLine(30, 0, 15, 0);
    // The stem ends inside the trapezoid foot (y 60..82), whose base is rounded by the lower half
    // of a 64 x 13 ellipse drawn without a pen.
    painter.drawLine(0, 15, 0, 80);
    static const QPointF kFoot[] = {{-30, 82}, {-20, 60}, {20, 60}, {30, 82}};
    painter.drawPolygon(kFoot, 4);
    painter.setPen(Qt::NoPen);
    painter.drawPie(QRect(-32, 77, 64, 13), 0, -180 * 16);
    painter.restore();
}
