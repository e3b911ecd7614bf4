#include "shell_text.h"

#include <QVector>

namespace ShellText {

namespace {

constexpr double kMinTextShare = 0.85;
const QString kEmpty = QStringLiteral("<empty>");

// The length of `sample` without a UTF-8 character that its end cut short: a lead byte
// followed by fewer continuation bytes than it announces.
int withoutCutCharacter(const QByteArray &sample)
{
    const int n = sample.size();
    for (int back = 1; back <= 3 && back <= n; ++back) {
        const uint8_t b = uint8_t(sample[n - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const int length = (b & 0xE0) == 0xC0   ? 2
                           : (b & 0xF0) == 0xE0 ? 3
                           : (b & 0xF8) == 0xF0 ? 4
                                                : 1;
        return length > back ? n - back : n;
    }
    return n;
}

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
    QByteArray sample = bytes.left(kSampleBytes);
    if (sample.contains('\0')) return true;
    sample.truncate(withoutCutCharacter(sample));
    const QString text = QString::fromUtf8(sample);
    if (text.contains(QChar::ReplacementCharacter)) return true;
    const QVector<uint> characters = text.toUcs4();
    if (characters.isEmpty()) return false;  // nothing but the start of one character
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
