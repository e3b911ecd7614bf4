/*
 * Measures a window's frame and the part of its screen it may use. When the window system has not
 * framed a window yet, the margins of another visible framed top-level window are borrowed, and
 * the outer rectangle built from those margins decides which screen is measured.
 */
#include "screen_area.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

bool isFramedKind(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

}  // namespace

QRect availableAreaOf(const QWidget *window)
{
    if (!window) return QRect();
    // The screen is chosen by the centre of the framed rectangle. When that centre lies on no
    // screen, the widget's own screen is used instead.
    const QScreen *screen = QGuiApplication::screenAt(windowFrame(window).center());
    if (!screen) screen = window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameMarginsOf(const QWidget *window)
{
    // A native window's margins are used when they exist. Otherwise they come from the gap between
    // the frame and the contents: a frame of (0,0)-(809,629) around contents of (4,30)-(805,625)
    // gives left 4, top 30, right 4, bottom 4.
    if (const QWindow *handle = window->windowHandle(); handle && handle->handle())
        return handle->frameMargins();
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(),
                    frame.right() - inside.right(), frame.bottom() - inside.bottom());
}

QMargins expectedFrameMargins(const QWidget *window)
{
    const QMargins own = frameMarginsOf(window);
    // Only Window and Dialog kinds borrow margins. Other kinds keep their own, even when those are
    // empty.
    if (!own.isNull() || !isFramedKind(window)) return own;
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || !isFramedKind(other)) continue;
        const QMargins theirs = frameMarginsOf(other);
        if (!theirs.isNull()) return theirs;
    }
    return own;
}

QRect windowFrame(const QWidget *window)
{
    return window->geometry().marginsAdded(expectedFrameMargins(window));
}

QSize frameExtent(const QWidget *window)
{
    const QMargins frame = expectedFrameMargins(window);
    // expandedTo keeps a negative margin sum from giving a negative size.
    return QSize(frame.left() + frame.right(), frame.top() + frame.bottom())
        .expandedTo(QSize(0, 0));
}
