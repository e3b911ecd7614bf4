// Windows stay within the screen they are on. At a large UI scale a window's contents may ask
// for more than the screen has (the main window's pages at 2.0 on a 1600 x 1000 screen): the
// window then gets the screen's available area and no more, since a window reaching past the
// screen's edge cannot be moved back nor its far side reached; what its contents lack they
// scroll or squeeze.
#ifndef QUORSEL_SCREEN_FIT_H
#define QUORSEL_SCREEN_FIT_H

#include <QRect>
#include <QSize>

class QWidget;

// `frame` (a window's outer rectangle) shrunk where it is larger than `available` and moved
// so that it lies inside it; unchanged when it already does or when `available` is empty.
QRect fitRectInto(const QRect &frame, const QRect &available);

// A window's size saved under the UI scale `savedScale`, under `scale`: each dimension times
// scale / savedScale. Unchanged when the scales are equal or one of them is not positive.
QSize sizeForScale(const QSize &saved, double savedScale, double scale);

// Moves and shrinks a window into its screen's available area (availableAreaOf). A minimum size
// larger than that area is lowered to it; a minimum lowered so earlier is handed back to the
// window's layout first, so a window whose contents need less at a smaller scale gets their own
// minimum again.
void fitWindowToScreen(QWidget *window);

#endif
