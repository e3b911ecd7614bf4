// Where a window appears when it is shown. Qt centres a dialog over its parent at every show
// unless the program itself moved it, and it does so before the window manager has framed the
// window: it allows for a frame the window does not have yet (under a title bar of 20 px the
// dialog's frame came out 20 px above the centre, and a tall one past the screen's top), and a
// window the user dragged comes back at the centre (a move by the window manager is not the
// program's). The shell places its dialogs itself, by their frames: the frame a window has or,
// not framed yet, the one it will most likely get (expectedFrameMargins).
//
// A window manager frames a window only some time after it is shown. A size change the program
// makes meanwhile (the update dialog fitting its height to a result that came at once) can send
// the window to the place the window system reported before the manager placed it: the
// screen's corner, its title bar off the screen. A placed window is therefore placed again once
// it is framed, and at every size change the program makes until it is moved: by the user
// (the window manager's move of a framed window) or by the program itself. Then it stays where
// it was moved.
#ifndef QUORSEL_WINDOW_PLACEMENT_H
#define QUORSEL_WINDOW_PLACEMENT_H

class QWidget;

// Centred by its frame over its parent's window (without a shown parent, over the available
// area of its screen), and moved into that area with its frame as far as its size allows.
void placeCentred(QWidget *window);

#endif
