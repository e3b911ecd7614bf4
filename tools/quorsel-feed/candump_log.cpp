/*
 * Checks one candump log line and, when it holds a frame, fills a CanFrame from it.
 * parseCandumpLine normalises whitespace, checks the time stamp token, and takes the identifier
 * length from the position of the first '#' in the third token. The text after that '#' picks one
 * of three branches: a CAN FD frame, a remote request, or a classic frame. Only the CAN FD and
 * classic branches read payload bytes, through parseData and the shared hexValue.
 */
#include "candump_log.h"

#include <QList>

namespace {

// Flag bit of SocketCAN's error frames, printed as part of an 8-digit identifier.
constexpr uint kErrorFlag = 0x20000000;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The identifier passed in is at most 8 digits, so 32 bits hold it.
bool parseHexNumber(const QByteArray &text, uint *out)
{
    uint v = 0;
    for (char c : text) {
        const int h = hexValue(c);
        if (h < 0) return false;
        v = v << 4 | uint(h);
    }
    *out = v;
    // Empty text stores 0 but reports failure, so "#11" is refused as not hexadecimal.
    return !text.isEmpty();
}

// Hex byte pairs, optionally separated by dots ("11.22.33").
bool parseData(const QByteArray &text, int maxBytes, QByteArray *out, QString *error)
{
    out->clear();
    int i = 0;
    while (i < text.size()) {
        if (text[i] == '.') {
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
        // A lone digit at the end gets lo -1, so an odd digit count such as "123" is refused.
        const int lo = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
            *error = QStringLiteral("payload is not pairs of hex digits");
            return false;
        }
        // The check runs before appending, so exactly maxBytes pairs pass: with 8, a ninth pair is
        // refused.
        if (out->size() == maxBytes) {
            *error = QStringLiteral("payload longer than %1 bytes").arg(maxBytes);
            return false;
        }
        out->append(char(hi << 4 | lo));
        i += 2;
    }
    return true;
}

bool isTimestamp(const QByteArray &token)
{
    // "(1.5)" passes; "()" is too short, and "(1.2.3)" fails on its two dots.
    if (token.size() < 3 || !token.startsWith('(') || !token.endsWith(')')) return false;
    int dots = 0;
    for (int i = 1; i < token.size() - 1; ++i) {
        if (token[i] == '.')
            ++dots;
        else if (token[i] < '0' || token[i] > '9')
            return false;
    }
    return dots <= 1;
}

CandumpLine invalid(QString *error, const QString &why)
{
    *error = why;
    return CandumpLine::Invalid;
}

}  // namespace

CandumpLine parseCandumpLine(const QByteArray &line, CanFrame *frame, QString *error)
{
    const QByteArray text = line.simplified();
    if (text.isEmpty() || text.startsWith('#')) return CandumpLine::Blank;

    // "(time) interface frame", possibly followed by a direction flag that newer candump
    // versions append; only the frame matters here.
    const QList<QByteArray> tokens = text.split(' ');
    if (tokens.size() < 3) return invalid(error, QStringLiteral("expected (TIME) INTERFACE FRAME"));
    if (!isTimestamp(tokens[0])) return invalid(error, QStringLiteral("bad time stamp"));
    const QByteArray &token = tokens[2];

    const int hash = token.indexOf('#');
    // The '#' position is the digit count, as in "7DF#02" at 3 and "18FEF100#00" at 8; any other
    // position is refused.
    if (hash != 3 && hash != 8)
        return invalid(error, QStringLiteral("identifier must have 3 or 8 hex digits"));
    uint id = 0;
    if (!parseHexNumber(token.left(hash), &id))
        return invalid(error, QStringLiteral("identifier is not hexadecimal"));
    if (hash == 3 && id > CanFrame::kMaxStandardId)
        return invalid(error, QStringLiteral("standard identifier above 0x7FF"));
    // An error frame bypasses the 29-bit range check and gets id 0.
    const bool errorFrame = hash == 8 && (id & kErrorFlag);
    if (hash == 8 && !errorFrame && id > CanFrame::kMaxId)
        return invalid(error, QStringLiteral("extended identifier above 29 bits"));

    CanFrame f;
    f.id = errorFrame ? 0 : id;
    QByteArray rest = token.mid(hash + 1);
    if (rest.startsWith('#')) {
        // In "123##1AABB" the flags nibble is 1, so isBrs is set and the payload "AABB" starts
        // after it.
        const int flags = rest.size() > 1 ? hexValue(rest[1]) : -1;
        if (flags < 0) return invalid(error, QStringLiteral("CAN FD frame without flags"));
        f.isFd = true;
        f.isBrs = flags & 0x1;
        if (!parseData(rest.mid(2), CanFrame::kMaxFdPayload, &f.payload, error))
            return CandumpLine::Invalid;
    } else if (rest.startsWith('R') || rest.startsWith('r')) {
        // Remote request: a length code may follow, but the frame carries no bytes.
        const QByteArray tail = rest.mid(1);
        // A length digit up to 8 may follow 'R', and at most three characters after it; the
        // frame's payload stays empty.
        const bool lenOk = tail.isEmpty() || (tail[0] >= '0' && tail[0] <= '8');
        if (!lenOk || tail.size() > 3)
            return invalid(error, QStringLiteral("bad remote request length"));
    } else {
        // A classic frame may end in "_X", the raw DLC 9..F of an 8-byte frame.
        const int underscore = rest.indexOf('_');
        if (underscore >= 0) {
            // The underscore must be second to last with a hex digit after it, as in
            // "1122334455667788_9"; chop then leaves only the data bytes.
            if (underscore != rest.size() - 2 || hexValue(rest.back()) < 0)
                return invalid(error, QStringLiteral("bad length code"));
            rest.chop(2);
        }
        if (!parseData(rest, CanFrame::kMaxClassicPayload, &f.payload, error))
            return CandumpLine::Invalid;
    }
    *frame = f;
    return CandumpLine::Frame;
}
