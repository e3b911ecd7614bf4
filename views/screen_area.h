// Where a window may lie on its screen. The shell fits its windows into this area, and a
// window that sizes itself from its contents (the status word dialog) asks it how much room
// there is; both must measure the same screen.
#ifndef QUORSEL_SCREEN_AREA_H
#define QUORSEL_SCREEN_AREA_H

#include <QRect>
#include <QSize>

class QWidget;

// The available area (without task bars and docks) of the screen holding the window's centre,
// else of the window's own screen; empty without a window or any screen.
QRect availableAreaOf(const QWidget *window);

// What a window's frame adds around its contents (the title bar and borders; nothing before
// the window system has framed it).
QSize frameExtent(const QWidget *window);

#endif
