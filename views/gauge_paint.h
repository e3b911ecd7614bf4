// Drawing helpers shared by the painted gauges: each draws in a logical 200 x 200 square
// centred in the widget and scaled by the smaller side.
#ifndef QUORSEL_GAUGE_PAINT_H
#define QUORSEL_GAUGE_PAINT_H

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QRect>
#include <QTransform>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace GaugePaint {

// Puts the painter's origin at the widget's centre (integer halves) with 100 logical units to
// the nearer edge.
inline void setUpSquare(QPainter &painter, const QWidget *widget)
{
    const int side = std::min(widget->width(), widget->height());
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(widget->width() / 2, widget->height() / 2);
    painter.scale(side / 200.0, side / 200.0);
}

// The widget area the logical square covers (a pixel more on every side for antialiased
// edges): all a value change can alter, so only it needs repainting.
inline QRect squareArea(const QWidget *widget)
{
    const int side = std::min(widget->width(), widget->height());
    const QRect square(widget->width() / 2 - side / 2, widget->height() / 2 - side / 2, side, side);
    return square.adjusted(-1, -1, 1, 1) & widget->rect();
}

inline QRect circle(int radius)
{
    return QRect(-radius, -radius, 2 * radius, 2 * radius);
}

// A top-to-bottom gradient across a circle of the radius.
inline QLinearGradient vertical(int radius, const QColor &top, const QColor &bottom)
{
    QLinearGradient gradient(0, -radius, 0, radius);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

inline void fillCircle(QPainter &painter, int radius, const QBrush &brush)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawEllipse(circle(radius));
    painter.restore();
}

// An angle in degrees (or sixteenths) as the int the painter's arc calls take, truncated toward
// zero; values beyond any sensible angle are limited first and a NaN counts as 0, so the
// conversion stays defined.
inline int angleInt(double degrees)
{
    if (std::isnan(degrees)) return 0;
    return int(std::trunc(std::clamp(degrees, -1e8, 1e8)));
}

// The application's default font at a pixel size, optionally bold (weight 75).
inline QFont pixelFont(int pixelSize, bool bold)
{
    QFont font;
    font.setPixelSize(pixelSize);
    if (bold) font.setWeight(QFont::Bold);
    return font;
}

// A layer of a gauge that changes only with its properties or its size (bezel, scale, glass)
// is kept in a pixmap: at the bus rate only the pointer, the moving parts and the texts are
// drawn again. Composited over what lies below, the layer gives the pixels drawing it directly
// gives: the pixmap covers whole widget pixels and is drawn in the same logical square.
// `bounds` (logical units) holds all the layer draws, so a small layer blends a small pixmap.
// A gauge paints a layer as
//     const GaugeLayer face = layerFor(this);
//     if (renewLayer(m_faceCache, face)) { QPainter p(&m_faceCache); beginLayer(p, face); ...draw }
//     drawLayer(painter, m_faceCache, face);
// and empties the cache when a property changes.
struct GaugeLayer {
    QRect area;         // widget pixels
    QTransform square;  // the logical square in widget pixels
    qreal ratio = 1;    // device pixels per widget pixel
};

inline GaugeLayer layerFor(const QWidget *widget,
                           const QRectF &bounds = QRectF(-100, -100, 200, 200))
{
    const int side = std::min(widget->width(), widget->height());
    GaugeLayer layer;
    layer.square.translate(widget->width() / 2, widget->height() / 2);
    layer.square.scale(side / 200.0, side / 200.0);
    layer.area = layer.square.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1);
    layer.ratio = widget->devicePixelRatioF();
    return layer;
}

// True when `cache` holds no picture of the layer at its size (it was emptied, or the widget's
// size or pixel ratio changed): it is then made anew, transparent, to be drawn into.
inline bool renewLayer(QPixmap &cache, const GaugeLayer &layer)
{
    const QSize pixels = layer.area.size() * layer.ratio;
    if (!cache.isNull() && cache.size() == pixels) return false;
    cache = QPixmap(pixels);
    cache.setDevicePixelRatio(layer.ratio);
    cache.fill(Qt::transparent);
    return true;
}

// A painter on a renewed cache, set up to draw in the logical square.
inline void beginLayer(QPainter &painter, const GaugeLayer &layer)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(-layer.area.topLeft());
    painter.setTransform(layer.square, true);
}

inline void drawLayer(QPainter &target, const QPixmap &cache, const GaugeLayer &layer)
{
    target.save();
    target.resetTransform();
    target.drawPixmap(layer.area.topLeft(), cache);
    target.restore();
}

// The part of a ring between two radii from `startDeg` over `spanDeg` degrees (counter-clockwise
// from three o'clock, y down as painted): what an arc drawn with a pen of that width and flat
// caps covers. Filled as a polygon with a point per degree, which is several times cheaper than
// stroking the arc and differs from it by less than a twentieth of a pixel at any gauge size.
inline void fillRingSector(QPainter &painter, double inner, double outer, double startDeg,
                           double spanDeg, const QColor &colour)
{
    if (spanDeg == 0) return;
    const int steps = std::max(1, int(std::ceil(std::abs(spanDeg))));
    QPolygonF sector;
    sector.reserve(2 * (steps + 1));
    for (int i = 0; i <= steps; ++i) {
        const double a = (startDeg + spanDeg * i / steps) * M_PI / 180.0;
        sector << QPointF(outer * std::cos(a), -outer * std::sin(a));
    }
    for (int i = steps; i >= 0; --i) {
        const double a = (startDeg + spanDeg * i / steps) * M_PI / 180.0;
        sector << QPointF(inner * std::cos(a), -inner * std::sin(a));
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(sector, Qt::WindingFill);
    painter.restore();
}

}  // namespace GaugePaint

#endif
