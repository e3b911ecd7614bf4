/*
 * Turns what the terminal's user typed into the bytes to send: text as UTF-8 with the typed
 * escapes removed, or hexadecimal digit pairs that are checked in full before any conversion.
 */
#include "shell_text.h"

namespace ShellText {

QByteArray textInputBytes(const QString &typed, bool crlf)
{
    QString text = typed;
    // Removes the two-character sequences backslash-r and backslash-n, not real CR or LF
    // characters: typed "ab\n" (backslash, n) gives "ab".
    text.remove(QStringLiteral("\\r"));
    text.remove(QStringLiteral("\\n"));
    QByteArray bytes = text.toUtf8();
    if (crlf) bytes += "\r\n";
    return bytes;
}

HexInput hexInputBytes(const QString &typed, QByteArray *bytes, QChar *offending)
{
    QString digits;
    for (const QChar c : typed) {
        const ushort u = c.unicode();
        // Only ASCII digits and the letters a to f count as digits; any other letter falls to the
        // refusal test below.
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')) {
            digits += c;
        } else if (!c.isSpace() && c != QLatin1Char('-') && c != QLatin1Char(':') &&
                   c != QLatin1Char(',')) {
            if (offending) *offending = c;
            return HexInput::NotHex;
        }
    }
    // Separators alone, such as "- :", give Empty rather than Ok with no bytes.
    if (digits.isEmpty()) return HexInput::Empty;
    // "1 23" holds three digits and is refused here, before conversion, so *bytes is left as it
    // was.
    if (digits.size() % 2 != 0) return HexInput::OddDigits;
    *bytes = QByteArray::fromHex(digits.toLatin1());
    return HexInput::Ok;
}

}  // namespace ShellText
