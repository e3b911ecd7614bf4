#include "screen_fit.h"

#include <QLayout>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "screen_area.h"

namespace {

// Set on a window whose minimum size fitWindowToScreen lowered; the minimum is then an
// explicit one, which the window's layout no longer updates by itself.
const char kLoweredMinimumProperty[] = "__quorsel_screen_fit_minimum";

int fitSpan(int start, int length, int areaStart, int areaLength, int *fittedLength)
{
    *fittedLength = std::min(length, areaLength);
    const int last = areaStart + areaLength - *fittedLength;
    return std::max(areaStart, std::min(start, last));
}

}  // namespace

QRect fitRectInto(const QRect &frame, const QRect &available)
{
    if (available.isEmpty()) return frame;
    int width = 0, height = 0;
    const int x = fitSpan(frame.x(), frame.width(), available.x(), available.width(), &width);
    const int y = fitSpan(frame.y(), frame.height(), available.y(), available.height(), &height);
    return QRect(x, y, width, height);
}

QSize sizeForScale(const QSize &saved, double savedScale, double scale)
{
    if (!(savedScale > 0) || !(scale > 0) || qFuzzyCompare(savedScale, scale)) return saved;
    const double factor = scale / savedScale;
    return QSize(std::max(1, int(std::lround(saved.width() * factor))),
                 std::max(1, int(std::lround(saved.height() * factor))));
}

void fitWindowToScreen(QWidget *window)
{
    if (!window || !window->isWindow()) return;
    const QRect available = availableAreaOf(window);
    if (available.isEmpty()) return;
    if (window->property(kLoweredMinimumProperty).toBool()) {
        window->setProperty(kLoweredMinimumProperty, QVariant());
        window->setMinimumSize(0, 0);
        if (QLayout *layout = window->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
    const QSize room = available.size() - frameExtent(window);
    const QSize minimum = window->minimumSize();
    if (minimum.width() > room.width() || minimum.height() > room.height()) {
        window->setMinimumSize(minimum.boundedTo(room));
        window->setProperty(kLoweredMinimumProperty, true);
    }
    const QRect frame = window->frameGeometry();
    const QRect fitted = fitRectInto(frame, available);
    if (fitted.size() != frame.size()) window->resize(fitted.size() - frameExtent(window));
    if (fitted.topLeft() != frame.topLeft()) window->move(fitted.topLeft());
}
