// The terminal's byte rules without a window: what the user typed as bytes (text with an
// optional CR LF, or hexadecimal pairs), whether received bytes are text or binary, and how
// bytes read as text or as a hexadecimal dump.
#ifndef QUORSEL_SHELL_TEXT_H
#define QUORSEL_SHELL_TEXT_H

#include <QByteArray>
#include <QString>

namespace ShellText {

// Bytes of a chunk the text/binary decision looks at.
constexpr int kSampleBytes = 256;

// Typed text as UTF-8 with the typed escapes "\r" and "\n" (backslash and letter) dropped, and
// CR LF appended when asked.
QByteArray textInputBytes(const QString &typed, bool crlf);

enum class HexInput { Empty, OddDigits, NotHex, Ok };
// Hexadecimal digit pairs become bytes; white space, '-', ':' and ',' may separate them. Any
// other character refuses the whole input (NotHex, the first such character in `offending`)
// instead of being dropped: "LOG ENABLE" typed in Hex mode would send EA BE. Empty: no digit at
// all; OddDigits: an incomplete pair. Nothing goes into `bytes` unless Ok.
HexInput hexInputBytes(const QString &typed, QByteArray *bytes, QChar *offending = nullptr);

// Binary when the first 256 bytes hold a NUL, are no valid UTF-8 (a character cut by the end of
// that sample included), or are less than 85 % printable characters and white space.
bool isBinary(const QByteArray &bytes);

// "<empty>" for nothing; else UTF-8 up to the first NUL, CR LF and lone CR as line feeds, tabs
// as four spaces.
QString textBody(const QByteArray &bytes);

// Upper-case pairs separated by spaces; the first `limit` bytes (all when limit < 0) and
// " ..." when cut; "<empty>" for nothing.
QString hexDump(const QByteArray &bytes, int limit);

}  // namespace ShellText

#endif
