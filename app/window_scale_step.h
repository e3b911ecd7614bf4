// A window's size at a UI-scale step: the size it was meant to have, scaled by the ratio of the
// two scales (ScaleStepSize), never below what its contents need at the new scale and within its
// screen with its frame. A shown window takes it at once. A hidden one takes it when it is next
// shown, before it is placed: its layout, which Qt activates before a show, then knows what the
// contents need, and a step does not lay out every hidden window of the program. A hidden window
// that was resized meanwhile (a restored geometry, its own code) keeps that size.
#ifndef QUORSEL_WINDOW_SCALE_STEP_H
#define QUORSEL_WINDOW_SCALE_STEP_H

class QWidget;

// The window's size now is the one it means under `scale`: called as a window is built, before
// Qt grows it to what its contents need at its first show (a form narrower than its texts), so
// that the scale steps start from its form's size as a window built under the new scale does.
void followScaleSteps(QWidget *window, double scale);
// The step from the scale `from` to `to`; a window not followed yet means the size it has.
void resizeForScaleStep(QWidget *window, double from, double to);

#endif
