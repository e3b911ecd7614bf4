#include "shell_text.h"

#include <QVector>

namespace ShellText {

namespace {

constexpr double kMinTextShare = 0.85;
const QString kEmpty = QStringLiteral("<empty>");

}  // namespace

QByteArray textInputBytes(const QString &typed, bool crlf)
{
    QString text = typed;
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
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')) {
            digits += c;
        } else if (!c.isSpace() && c != QLatin1Char('-') && c != QLatin1Char(':') &&
                   c != QLatin1Char(',')) {
            if (offending) *offending = c;
            return HexInput::NotHex;
        }
    }
    if (digits.isEmpty()) return HexInput::Empty;
    if (digits.size() % 2 != 0) return HexInput::OddDigits;
    *bytes = QByteArray::fromHex(digits.toLatin1());
    return HexInput::Ok;
}

bool isBinary(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return false;
    const QByteArray sample = bytes.left(kSampleBytes);
    if (sample.contains('\0')) return true;
    // A character cut by the end of the sample decodes as a replacement character too.
    const QString text = QString::fromUtf8(sample);
    if (text.contains(QChar::ReplacementCharacter)) return true;
    const QVector<uint> characters = text.toUcs4();
    if (characters.isEmpty()) return false;  // a byte order mark alone
    int readable = 0;
    for (uint c : characters)
        if (QChar::isPrint(c) || QChar::isSpace(c)) ++readable;
    return double(readable) / characters.size() < kMinTextShare;
}

QString textBody(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return kEmpty;
    const int nul = bytes.indexOf('\0');
    QString text = QString::fromUtf8(nul >= 0 ? bytes.left(nul) : bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    return text;
}

QString hexDump(const QByteArray &bytes, int limit)
{
    const bool cut = limit >= 0 && limit < bytes.size();
    const QByteArray shown = cut ? bytes.left(limit) : bytes;
    if (shown.isEmpty()) return kEmpty;
    QString dump = QString::fromLatin1(shown.toHex(' ').toUpper());
    if (cut) dump += QStringLiteral(" ...");
    return dump;
}

}  // namespace ShellText
