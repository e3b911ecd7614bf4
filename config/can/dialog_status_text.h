// What the field-bus configuration dialogs (CANopen, J1939, Modbus) share without a widget: the
// status badge's style sheets, the colours and the line format of their diagnostic logs and the
// countdown's text. The widget helpers are in dialog_status.h.
#ifndef QUORSEL_DIALOG_STATUS_TEXT_H
#define QUORSEL_DIALOG_STATUS_TEXT_H

#include <QString>

class QTime;

namespace DialogStatus {

// Style sheets of the status badge.
extern const char kSuccessStyle[];
extern const char kFailureStyle[];
extern const char kCountdownStyle[];
extern const char kNeutralStyle[];  // after a success message has cleared itself

// Colours of the log lines, for a light background (readableColour adapts them to a dark one).
extern const char kColourInfo[];
extern const char kColourOk[];
extern const char kColourWarn[];
extern const char kColourErr[];
extern const char kColourFrame[];  // raw frames sent and received

constexpr int kSuccessClearMs = 8000;
constexpr int kCountdownTickMs = 500;
// What the dialogs pass: the log keeps 1000 blocks and drops the oldest 200 lines beyond.
constexpr int kLogBlockLimit = 1000;
constexpr int kLogTrimLines = 200;
// How long a device takes to restart after a new node id, bit rate or factory reset.
constexpr int kRebootCountdownMs = 3500;

// <span style="color:COLOUR;">TEXT</span> with the text HTML-escaped, so markup and "%1" in it
// show as typed.
QString logLineHtml(const QString &text, const QString &colour);
// "HH:mm:ss.zzz [TAG] message", the time-stamped form of the CANopen and Modbus logs.
QString stampedLine(const QString &tag, const QString &message, const QTime &time);
// "Rebooting... Ns" with the seconds left rounded up.
QString countdownText(int msLeft);
// The log colours are dark tones chosen for a light page; on a dark page each gets the light
// tone of the same hue, so a dark theme's log stays readable. Other colours pass unchanged.
QString readableColour(const QString &colour, bool darkBackground);
}  // namespace DialogStatus

#endif
