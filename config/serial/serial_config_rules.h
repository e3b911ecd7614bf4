// Rules of the serial configuration dialog that need no device and no window: what a typed
// command sends, how much of a refused save's answer is shown, the limits the dialog keeps, and
// how large its tab icons may be.
#ifndef QUORSEL_SERIAL_CONFIG_RULES_H
#define QUORSEL_SERIAL_CONFIG_RULES_H

#include <QByteArray>
#include <QString>

namespace SerialConfigRules {

// How long the output still arriving after an acknowledged "LOG DISABLE" is dropped: the bytes
// the device sent before it, on their way through its UART and the bridge. Replies are found by
// their "OK" anywhere in what came back, and the device's binary frames can hold those two
// bytes, so the first exchange after the pause must not meet them.
constexpr int kSettleMs = 300;
// RS-232 links above this rate need the user's confirmation.
constexpr int kRs232SafeBaud = 256000;
// Longest device reply saveReplyText keeps; the rest is cut.
constexpr int kMaxReplyChars = 200;

// A typed command as it is sent: typed "\r" and "\n" escapes removed, CR LF appended.
QString freeCommandText(const QString &typed);

// What the device answered "SAVECONFIG" with when it did not acknowledge it: one line, cut to
// kMaxReplyChars; empty when nothing came.
QString saveReplyText(const QByteArray &reply);

// The side of the tab icons with which `count` tabs in a row fit in `room` pixels along it:
// `preferred` where they fit with it, less where they do not, never below `smallest`. `length`
// is how long the row is with icons of `side` pixels: a tab's length grows with its icon's side.
// A row that is not laid out yet (no room) keeps `preferred`.
int tabIconSideToFit(int preferred, int smallest, int side, int length, int room, int count);

}  // namespace SerialConfigRules

#endif
