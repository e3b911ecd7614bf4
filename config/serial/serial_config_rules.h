// Rules of the serial configuration dialog that need no device and no window: what a typed
// command sends, how much of a refused save's answer is shown, and the limits the dialog keeps.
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

}  // namespace SerialConfigRules

#endif
