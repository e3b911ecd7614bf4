// A window's size at a UI-scale step: the size it was meant to have, scaled by the ratio of the
// two scales (ScaleStepSize), never below what its contents need at the new scale and within its
// screen with its frame. A shown window takes it at once. A hidden one takes it when it is next
// shown, before it is placed: its layout, which Qt activates before a show, then knows what the
// contents need, and a step does not lay out every hidden window of the program. A hidden window
// that was resized meanwhile (a restored geometry, its own code) keeps that size. A maximised or
// full-screen window stays so: it takes its size when the user restores it to its normal state.
//
// What a window means is also what the geometry store keeps across runs, with the scale it was
// meant under: a restart under another scale then gives the size a step gives, not the size the
// screen cut or Qt grew scaled once more.
#ifndef QUORSEL_WINDOW_SCALE_STEP_H
#define QUORSEL_WINDOW_SCALE_STEP_H

class QSize;
class QWidget;

// The window's size now is the one it means under `scale`: called as a window is built, before
// Qt grows it to what its contents need at its first show (a form narrower than its texts), so
// that the scale steps start from its form's size as a window built under the new scale does.
void followScaleSteps(QWidget *window, double scale);
// The step from the scale `from` to `to`; a window not followed yet means the size it has.
void resizeForScaleStep(QWidget *window, double from, double to);

// The size a followed window means, a size the user gave it since included, and the scale it
// means it under; false, and nothing written, for a window that is not followed.
bool meantWindowSize(const QWidget *window, QSize *size, double *sizeScale);
// A followed window means `size` under `sizeScale` (kept by an earlier run) and takes it under
// `scale`, the one in force, as a step would give it (a maximised one once restored to normal);
// false, and nothing done, for a window that is not followed.
bool restoreMeantSize(QWidget *window, const QSize &size, double sizeScale, double scale);

#endif
