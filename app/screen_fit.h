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

// A window's size through UI-scale steps. Each step scales the size the window was meant to
// have by the ratio of the two scales, as restoring a saved size does (sizeForScale); what the
// step then gives the window (at least what its contents need, at most what its screen has) is
// its size, not its meaning: a window cut to the screen at 2.0 comes back whole at 1.0, and
// scales that go up and come back give the sizes they started from, without rounding creeping
// in. A size the window got otherwise since (the user dragged its border, its own code or a
// restore resized it) is what it means from then on.
class ScaleStepSize {
public:
    // The window is `now` under the scale `from`, where its contents need `minimum` and its
    // screen has `room` for it: unless that is the size last given, or the size last given grown
    // by Qt to what the contents need or cut to the screen (once the window manager framed it),
    // it is what the window means from now on.
    void take(const QSize &now, double from, const QSize &minimum = QSize(),
              const QSize &room = QSize());
    bool isGiven(const QSize &now, const QSize &minimum, const QSize &room = QSize()) const;
    // The size the window means under `scale`.
    QSize meantFor(double scale) const;
    // What the window means: a size and the scale it was meant under (0 before any take), kept
    // as taken, so that a restart under another scale scales the same size a step does.
    QSize meant() const { return m_meant; }
    double meantScale() const { return m_meantScale; }
    // The window means `size` under `scale` from now on, whatever it was given last (a size
    // restored from what an earlier run kept).
    void mean(const QSize &size, double scale);
    // The size the window was left at by a step (or kept, when its sizing waits).
    void given(const QSize &size) { m_given = size; }
    QSize lastGiven() const { return m_given; }

private:
    QSize m_meant;
    double m_meantScale = 0;
    QSize m_given;
};

// Resizes and moves a window so that its frame, the one it has or is expected to get
// (expectedFrameMargins), is `frame`; what is already so is left alone.
void setWindowFrame(QWidget *window, const QRect &frame);

// Whether the window manager sizes the window: maximised or full screen. Such a window is never
// resized or fitted by the program (a resize took a tool window out of its maximised state).
bool sizedByWindowManager(const QWidget *window);

// Moves and shrinks a window into its screen's available area (availableAreaOf). A minimum size
// larger than that area is lowered to it; a minimum lowered so earlier is handed back to the
// window's layout first, so a window whose contents need less at a smaller scale gets their own
// minimum again. From then on the window is fitted again whenever its frame changes while it is
// shown (WindowFrameWatch).
void fitWindowToScreen(QWidget *window);

// Resizes a window to `size`, but not below what its contents need now (its layout measured
// afresh), then fits it into its screen (fitWindowToScreen).
void resizeWithinScreen(QWidget *window, const QSize &size);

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
