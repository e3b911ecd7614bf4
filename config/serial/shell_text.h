// What the terminal's user typed, as the bytes it sends, without a window: text with an optional
// CR LF, or hexadecimal pairs.
#ifndef QUORSEL_SHELL_TEXT_H
#define QUORSEL_SHELL_TEXT_H

#include <QByteArray>
#include <QString>

namespace ShellText {

// Typed text as UTF-8 with the typed escapes "\r" and "\n" (backslash and letter) dropped, and
// CR LF appended when asked.
QByteArray textInputBytes(const QString &typed, bool crlf);

enum class HexInput { Empty, OddDigits, NotHex, Ok };
// Hexadecimal digit pairs become bytes; white space, '-', ':' and ',' may separate them. Any
// other character refuses the whole input (NotHex, the first such character in `offending`)
// instead of being dropped: "LOG ENABLE" typed in Hex mode would send EA BE. Empty: no digit at
// all; OddDigits: an incomplete pair. Nothing goes into `bytes` unless Ok.
HexInput hexInputBytes(const QString &typed, QByteArray *bytes, QChar *offending = nullptr);

}  // namespace ShellText

#endif
