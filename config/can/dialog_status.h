// The widget helpers the field-bus configuration dialogs share: a wheel blocker for controls
// that write to the device the moment they change, the status badge, the bounded coloured log,
// the reboot countdown and the read that follows a show. Only that last one keeps state (whether
// the window is on screen); GUI thread only.
#ifndef QUORSEL_DIALOG_STATUS_H
#define QUORSEL_DIALOG_STATUS_H

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "dialog_status_text.h"

class QComboBox;
class QEvent;
class QLabel;
class QSpinBox;
class QTextEdit;
class QWidget;

namespace DialogStatus {

// Swallows mouse-wheel events, so turning the wheel over a combo or spin box whose change goes
// to the device neither changes the value nor gives the control focus; clicks and keys still
// work. One instance may guard any number of controls.
class WheelBlocker : public QObject {
public:
    using QObject::QObject;
    ~WheelBlocker() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Creates a blocker owned by `owner` and installs it on each non-null control, with the focus
// policy Qt::StrongFocus (so the wheel gives no focus either).
WheelBlocker *protectFromWheel(QObject *owner, const QList<QWidget *> &controls);

// A control whose change is written to the device at once keeps the value the device last
// took, or a read showed, in a property ("confirmedIdx" on a combo box, "confirmedValue" on a
// spin box). showConfirmed shows a value as confirmed, set with the control's signals blocked,
// so nothing is written back. settle, after a write of `value`, shows it confirmed when the
// device took it and otherwise the confirmed value again (the control may have moved on while
// the write waited). confirm records `index` as taken without touching what the combo shows:
// for a write answered later, when the user may have picked again meanwhile.
void showConfirmed(QComboBox *combo, int index);
void confirm(QComboBox *combo, int index);
void showConfirmed(QSpinBox *spin, int value);
void settle(QComboBox *combo, bool written, int index);
void settle(QSpinBox *spin, bool written, int value);
int confirmedValue(const QSpinBox *spin);

// Shows an outcome on the badge: green for ok (a non-empty text clears itself after 8 s unless
// the label shows another text by then), red for a failure (stays until the next call).
void setStatus(QLabel *label, const QString &text, bool ok);

// Appends one line in `colour` (HTML-escaped, so it shows as typed). Once the document holds
// more than `blockLimit` blocks (0 or less: no limit), the oldest `trimCount` lines go. The log
// keeps its newest line in view, also after it was filled while hidden, unless the user has
// scrolled up to read.
void appendLog(QTextEdit *log, const QString &text, const QString &colour, int blockLimit,
               int trimCount);

// Disables `widget` and counts `ms` down on `label` ("Rebooting... 4s", every 500 ms) while the
// event loop runs; returns when the time is over, with the widget's enabled state as before.
void rebootCountdown(QWidget *widget, QLabel *label, int ms);

// A window's show-time read, one event-loop turn after its show event. Qt maps a window only
// once its show event has been handled, so a read that waited for the device in there kept the
// window off screen the whole time: with no device, nothing for seconds, then the read's error
// box alone. The read runs only while the window is still on screen then, and only for its
// latest show: a hide in between (closed, minimised) drops it, and a show after that brings its
// own.
class ReadAfterShow {
public:
    // From the window's showEvent: `read` runs one turn later, in `window`'s context (nothing
    // runs once the window is gone).
    void shown(QWidget *window, std::function<void()> read);
    // From the window's hideEvent.
    void hidden() { m_onScreen = false; }

private:
    bool m_onScreen = false;
    unsigned m_shows = 0;
};

// True when the widget paints on a dark background (a dark theme).
bool isDark(const QWidget *widget);

// The forms' caption labels ("color: #555;") and table headers ("font-weight: bold; color:
// #333;") are styled for a light page; on a dark theme this gives every such label under `root`
// the light tone of the same role, so it stays readable. Nothing happens on a light theme.
void adaptLabelsToTheme(QWidget *root);

}  // namespace DialogStatus

#endif
