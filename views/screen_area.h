// Where a window may lie on its screen. The shell fits its windows into this area, and a
// window that sizes itself from its contents (the status word dialog) asks it how much room
// there is; both must measure the same screen.
#ifndef QUORSEL_SCREEN_AREA_H
#define QUORSEL_SCREEN_AREA_H

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// The available area (without task bars and docks) of the screen holding the window's centre,
// else of the window's own screen; empty without a window or any screen.
QRect availableAreaOf(const QWidget *window);

// The frame around a window's contents: the title bar and borders a window manager put around
// it; none before the manager has framed it (some time after it was shown) nor while it is
// hidden. As the window system has it: the widget's own copy of the frame is brought up to
// date only when the window moves, and a window manager may frame a window without moving its
// contents.
QMargins frameMarginsOf(const QWidget *window);
// The frame the window has or, not framed yet, the one it will most likely get: that of a
// window the manager has framed, since it frames alike windows alike. None without a window
// manager. Fitting a window for that frame before the manager frames it keeps the manager from
// finding it partly off the screen and placing it elsewhere.
QMargins expectedFrameMargins(const QWidget *window);
// The window's outer rectangle, its contents with their expected frame.
QRect windowFrame(const QWidget *window);
// What that frame adds to the window's size.
QSize frameExtent(const QWidget *window);

#endif
