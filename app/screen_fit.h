// Windows stay within the screen they are on. At a large UI scale a window's contents may ask
// for more than the screen has (the main window's pages at 2.0 on a 1600 x 1000 screen): the
// window then gets the screen's available area and no more, since a window reaching past the
// screen's edge cannot be moved back nor its far side reached; what its contents lack they
// scroll or squeeze.
//
// What counts is the window's frame: its contents with the title bar and borders a window
// manager puts around them. The window manager frames a window only some time after it is
// shown (and takes the frame away when it is hidden); a window fitted before that was fitted
// without its frame and is fitted again once the frame is there.
#ifndef QUORSEL_SCREEN_FIT_H
#define QUORSEL_SCREEN_FIT_H

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

// `frame` (a window's outer rectangle) shrunk where it is larger than `available` and moved
// so that it lies inside it; unchanged when it already does or when `available` is empty.
QRect fitRectInto(const QRect &frame, const QRect &available);

// The frame of `frameSize` centred over `over` (a parent window's frame), the odd pixel of room
// to the right and below, then moved into `available` as far as it goes: a frame larger than
// that area starts at its left or top edge. Never resized.
QRect centredFrame(const QRect &over, const QSize &frameSize, const QRect &available);

// A window's size saved under the UI scale `savedScale`, under `scale`: each dimension times
// scale / savedScale. Unchanged when the scales are equal or one of them is not positive.
QSize sizeForScale(const QSize &saved, double savedScale, double scale);

// Resizes and moves a window so that its frame, the one it has or is expected to get
// (expectedFrameMargins), is `frame`; what is already so is left alone.
void setWindowFrame(QWidget *window, const QRect &frame);

// Moves and shrinks a window into its screen's available area (availableAreaOf). A minimum size
// larger than that area is lowered to it; a minimum lowered so earlier is handed back to the
// window's layout first, so a window whose contents need less at a smaller scale gets their own
// minimum again. From then on the window is fitted again whenever its frame changes while it is
// shown (WindowFrameWatch).
void fitWindowToScreen(QWidget *window);

// Tells each time the frame around a shown window changed: the window manager framed it after
// it was shown (or again after it was hidden and shown). Watches as a child of the window.
class WindowFrameWatch : public QObject {
    Q_OBJECT
public:
    explicit WindowFrameWatch(QWidget *window);

signals:
    void frameChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    // The frame around the window when last looked at, and whether its change was told.
    QMargins m_frame;
    bool m_told;
};

#endif
