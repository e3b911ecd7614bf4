#include "screen_fit.h"

#include <QEvent>
#include <QLayout>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "screen_area.h"

namespace {

// Set on a window whose minimum size fitWindowToScreen lowered; the minimum is then an
// explicit one, which the window's layout no longer updates by itself.
const char kLoweredMinimumProperty[] = "__quorsel_screen_fit_minimum";
// Set on a window that is fitted again whenever its frame changes.
const char kFittedWhenFramedProperty[] = "__quorsel_screen_fit_framed";

int fitSpan(int start, int length, int areaStart, int areaLength, int *fittedLength)
{
    *fittedLength = std::min(length, areaLength);
    const int last = areaStart + areaLength - *fittedLength;
    return std::max(areaStart, std::min(start, last));
}

// A minimum that fitIntoScreen lowered goes back to what the window's layout gives it.
void handBackMinimum(QWidget *window)
{
    if (!window->property(kLoweredMinimumProperty).toBool()) return;
    window->setProperty(kLoweredMinimumProperty, QVariant());
    window->setMinimumSize(0, 0);
    if (QLayout *layout = window->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

void fitIntoScreen(QWidget *window)
{
    const QRect available = availableAreaOf(window);
    if (available.isEmpty() || sizedByWindowManager(window)) return;
    handBackMinimum(window);
    const QSize room = available.size() - frameExtent(window);
    const QSize minimum = window->minimumSize();
    if (minimum.width() > room.width() || minimum.height() > room.height()) {
        window->setMinimumSize(minimum.boundedTo(room));
        window->setProperty(kLoweredMinimumProperty, true);
    }
    const QRect frame = windowFrame(window);
    QRect fitted = fitRectInto(frame, available);
    // Not placed yet, it gets its place when it is shown (a dialog over its parent, a window
    // where the window manager puts it): only its size is fitted now. That includes a window in
    // its show event, which is visible to Qt but not yet on the screen; moved there, Qt and the
    // geometry store would take it as placed, and it would open at the screen's corner.
    const bool onScreen = window->windowHandle() && window->windowHandle()->isVisible();
    if (!onScreen && !window->testAttribute(Qt::WA_Moved)) fitted.moveTopLeft(frame.topLeft());
    setWindowFrame(window, fitted);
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

QRect centredFrame(const QRect &over, const QSize &frameSize, const QRect &available)
{
    // Rounded down, also where the frame is the larger (a negative room).
    const auto half = [](int room) { return room >= 0 ? room / 2 : -((1 - room) / 2); };
    const QPoint topLeft(over.x() + half(over.width() - frameSize.width()),
                         over.y() + half(over.height() - frameSize.height()));
    // Moved, never resized: the window's size is its own (fitWindowToScreen fits it).
    return QRect(fitRectInto(QRect(topLeft, frameSize), available).topLeft(), frameSize);
}

QSize sizeForScale(const QSize &saved, double savedScale, double scale)
{
    if (!(savedScale > 0) || !(scale > 0) || qFuzzyCompare(savedScale, scale)) return saved;
    const double factor = scale / savedScale;
    return QSize(std::max(1, int(std::lround(saved.width() * factor))),
                 std::max(1, int(std::lround(saved.height() * factor))));
}

bool ScaleStepSize::isGiven(const QSize &now, const QSize &minimum, const QSize &room) const
{
    if (!(m_meantScale > 0)) return false;
    const QSize grown = m_given.expandedTo(minimum);
    if (now == m_given || now == grown) return true;
    return room.isValid() && (now == m_given.boundedTo(room) || now == grown.boundedTo(room));
}

void ScaleStepSize::take(const QSize &now, double from, const QSize &minimum, const QSize &room)
{
    if (isGiven(now, minimum, room)) return;
    m_meant = now;
    m_meantScale = from;
}

QSize ScaleStepSize::meantFor(double scale) const
{
    return sizeForScale(m_meant, m_meantScale, scale);
}

void ScaleStepSize::mean(const QSize &size, double scale)
{
    m_meant = size;
    m_meantScale = scale;
}

bool sizedByWindowManager(const QWidget *window)
{
    return window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

void setWindowFrame(QWidget *window, const QRect &frame)
{
    const QRect inside = frame.marginsRemoved(expectedFrameMargins(window));
    const QRect now = window->geometry();
    if (inside.size() != now.size()) window->resize(inside.size());
    // Placed by its contents' rectangle: a move places the frame where the widget's own copy of
    // the frame says, which may not have the frame yet.
    if (inside.topLeft() != now.topLeft()) window->setGeometry(inside);
}

void fitWindowToScreen(QWidget *window)
{
    if (!window || !window->isWindow()) return;
    if (!window->property(kFittedWhenFramedProperty).toBool()) {
        window->setProperty(kFittedWhenFramedProperty, true);
        QObject::connect(new WindowFrameWatch(window), &WindowFrameWatch::frameChanged, window,
                         [window] { fitIntoScreen(window); });
    }
    fitIntoScreen(window);
}

void resizeWithinScreen(QWidget *window, const QSize &size)
{
    if (!window || !window->isWindow() || sizedByWindowManager(window)) return;
    handBackMinimum(window);
    // What the contents need now: after a font change the layout knows it only once it is
    // measured again.
    if (QLayout *layout = window->layout()) {
        layout->invalidate();
        layout->activate();
    }
    window->resize(size.expandedTo(window->minimumSize()));
    fitWindowToScreen(window);
}

WindowFrameWatch::WindowFrameWatch(QWidget *window)
    : QObject(window), m_window(window), m_frame(frameMarginsOf(window)), m_told(true)
{
    window->installEventFilter(this);
}

bool WindowFrameWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window) return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // The frame comes with a move of the window's contents into it, or, when the window manager
    // put the frame where the contents already were, only with the window being drawn or
    // activated on the screen.
    const bool drawn = type == QEvent::Paint || type == QEvent::WindowActivate;
    if (drawn || type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) {
        const QMargins frame = frameMarginsOf(m_window);
        if (frame != m_frame) {
            m_frame = frame;
            // A hidden window has lost its frame; it is framed again when next shown.
            m_told = !m_window->isVisible();
        }
        // Told once the window is drawn on the screen: while the window manager frames a
        // window, the window system may still report the place it had before the place the
        // program gave it (a dialog at the screen's corner before it was centred over its
        // parent), and a window fitted there would be moved away from its place. Told after
        // the event: a window is not resized in the middle of its paint.
        if (drawn && !m_told) {
            m_told = true;
            QMetaObject::invokeMethod(
                this, [this] { emit frameChanged(); }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
