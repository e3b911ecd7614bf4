// Windows reopen where the user left them: geometry is kept as the opaque bytes of
// QWidget::saveGeometry under one settings key per window ("<objectName>/geometry"), with the
// size the window means ("<objectName>/geometry_size": for a window that follows the UI-scale
// steps the size a step scales, else its normal size) and the UI scale that size is meant under
// ("<objectName>/geometry_scale") beside it.
#ifndef QUORSEL_WINDOW_GEOMETRY_H
#define QUORSEL_WINDOW_GEOMETRY_H

class QDialog;
class QSettings;
class QString;
class QWidget;

// Each is a no-op when the window (dialog) or the settings are null.
void saveWindowGeometry(QWidget *window, QSettings *settings, const QString &key);
// A missing, empty or rejected value leaves the window where its own code put it. A size saved
// under another UI scale is scaled to the one in force (without a saved size such a geometry
// is not restored), and the window kept within the available area of its screen; a maximised
// window stays so and takes that size once restored to normal. True when a geometry was
// restored.
bool restoreWindowGeometry(QWidget *window, QSettings *settings, const QString &key);
// How a dialog made for each opening comes up with nothing to restore: at its form's size, or,
// where its contents grow with the UI scale (fonts, a log), at that size grown with the scale.
// Such a dialog is made after the scale was applied to the windows that exist.
enum class FormSize { AsDesigned, GrowsWithScale };
// Restores, runs the dialog modally, saves whatever the result; returns exec()'s value. With
// nothing restored, a dialog that its own code did not place opens centred over its parent by
// its frame (window_placement.h).
int execWithGeometry(QDialog *dialog, QSettings *settings, const QString &key,
                     FormSize formSize = FormSize::AsDesigned);
// Gives a long-lived window a store (a child event filter) that restores its geometry at the
// first show and saves it at every hide. A window with nothing restored is fitted into its
// screen at its first show; a dialog with nothing restored and not placed by its own code opens
// centred over its parent by its frame; placed by the program, it reopens where it was hidden,
// also where the user dragged it.
void installGeometryStore(QWidget *window, QSettings *settings, const QString &key);

#endif
