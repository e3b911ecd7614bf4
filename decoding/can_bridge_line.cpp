/*
 * Encodes and decodes the CAN bridge's JSON lines. Encoding builds a framework JSON object and
 * writes it compact. Decoding makes one streaming pass of a JsonReader over the raw bytes, with
 * callbacks that record the identifier, the payload's hex digits and the fd and brs flags; the
 * refusal rules are then checked in their enum order. Both decode entry points share decode() and
 * differ only in whether a short data array is refused. frameToSend combines a decoded request
 * with the link's settings.
 */
#include "can_bridge_line.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cmath>

#include "json_reader.h"

namespace CanBridgeLine {

namespace {

using json::isHexDigit;
using json::JsonReader;

QJsonArray dataArray(uint32_t id, const QByteArray &payload)
{
    // The id goes out as qint64 so that all 29 bits stay an exact JSON number; the payload goes
    // out as lowercase hex.
    return QJsonArray{qint64(id), QString::fromLatin1(payload.toHex())};
}

// A whole number from 0 to kMaxId, written in any JSON form ("385", "3.85e2").
bool idFromNumber(const char *begin, const char *end, uint32_t *id)
{
    double v = 0;
    const auto [rest, error] = std::from_chars(begin, end, v);
    // from_chars must consume the whole number text: "385" and "3.85e2" pass, while "385.5", "-1"
    // or a value above kMaxId fail the checks below.
    if (error != std::errc() || rest != end) return false;
    if (!std::isfinite(v) || v != std::floor(v) || v < 0 || v > double(CanFrame::kMaxId))
        return false;
    *id = uint32_t(v);
    return true;
}

Decoded decode(const QByteArray &line, bool needsPayload)
{
    JsonReader reader(line.constData(), line.constData() + line.size());
    int dataElements = -1;  // -1: no "data" array
    bool idValid = false;
    uint32_t id = 0;
    QByteArray hexDigits;
    bool hasFd = false;
    bool hasBrs = false;
    bool fd = false;
    bool brs = false;

    const auto readElement = [&](int index, int depth) {
        // Every element seen raises the count, whatever its type, so a three-element array gives 3
        // even when elements are skipped.
        dataElements = index + 1;
        // Only a number in first place can set the id; a string there is skipped, idValid stays
        // false, and the line ends as BadId.
        if (index == 0 && reader.startsNumber()) {
            const char *begin;
            const char *end;
            if (!reader.number(&begin, &end)) return false;
            // An out-of-range number still returns true, so the line parses and is refused later
            // as BadId rather than as invalid JSON.
            idValid = idFromNumber(begin, end, &id);
            return true;
        }
        if (index == 1 && reader.peek('"')) {
            // Characters in the string that are not hex digits are dropped, so "01:02" collects
            // the digits "0102".
            return reader.string([&hexDigits](char32_t c) {
                if (isHexDigit(c)) hexDigits.append(char(c));
            });
        }
        return reader.skipValue(depth);
    };
    const auto readFlag = [&reader](bool *flag, int depth) {
        // A value that is not a boolean is skipped and leaves the flag false, though the caller
        // has already set hasFd or hasBrs.
        if (!reader.startsLiteral()) return reader.skipValue(depth);
        JsonReader::Literal kind;
        if (!reader.literal(&kind)) return false;
        *flag = kind == JsonReader::Literal::True;
        return true;
    };
    const auto readMember = [&](const std::string &key, int depth) {
        if (key == "data") {
            // A "data" value that is not an array leaves dataElements at -1, which a send request
            // refuses as too short.
            if (!reader.peek('[')) return reader.skipValue(depth);
            dataElements = 0;
            return reader.array(depth, readElement);
        }
        if (key == "fd") {
            hasFd = true;
            return readFlag(&fd, depth);
        }
        if (key == "brs") {
            hasBrs = true;
            return readFlag(&brs, depth);
        }
        return reader.skipValue(depth);
    };

    Decoded d;
    if (!reader.object(0, readMember) || !reader.atEnd()) {
        // Any parse failure other than a repeated key counts as NotAnObject, including bytes left
        // after the object.
        d.refusal = reader.duplicateKey() ? Refusal::DuplicateKey : Refusal::NotAnObject;
        return d;
    }
    // Only send requests need the payload element; a bus frame line with the id alone decodes with
    // an empty payload.
    if (needsPayload && dataElements < 2) {
        d.refusal = Refusal::DataTooShort;
        return d;
    }
    if (!idValid) {
        d.refusal = Refusal::BadId;
        return d;
    }
    d.frame.id = id;
    d.frame.payload = QByteArray::fromHex(hexDigits);
    d.hasFd = hasFd;
    d.hasBrs = hasBrs;
    d.frame.isFd = fd;
    d.frame.isBrs = brs;
    return d;
}

}  // namespace

QByteArray encodeBusFrame(const CanFrame &frame)
{
    // The framework's writer sorts the keys: "brs", "data", "fd", "type".
    const QJsonObject object{{QStringLiteral("type"), QStringLiteral("CAN")},
                             {QStringLiteral("data"), dataArray(frame.id, frame.payload)},
                             {QStringLiteral("fd"), frame.isFd},
                             {QStringLiteral("brs"), frame.isBrs}};
    // Compact output has no line feed of its own, so the terminating one is appended.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

Decoded decodeBusFrame(const QByteArray &line)
{
    return decode(line, false);
}

QByteArray encodeSendRequest(uint32_t id, const QByteArray &payload)
{
    const QJsonObject object{{QStringLiteral("type"), QStringLiteral("CAN")},
                             {QStringLiteral("data"), dataArray(id, payload)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

Decoded decodeSendRequest(const QByteArray &line)
{
    return decode(line, true);
}

bool frameToSend(const Decoded &request, bool linkFd, bool linkBrs, CanFrame *frame)
{
    const CanFrame &asked = request.frame;
    const bool fd =
        (request.hasFd ? asked.isFd : asked.payload.size() > CanFrame::kMaxClassicPayload) &&
        linkFd;
    // A request of 12 bytes that says "fd": false is refused the same way.
    if (!fd && asked.payload.size() > CanFrame::kMaxClassicPayload) return false;
    if (asked.payload.size() > CanFrame::kMaxFdPayload) return false;
    const bool brs = request.hasBrs ? asked.isBrs : linkBrs;
    *frame = CanFrame{asked.id, asked.payload, fd, fd && brs && linkBrs};
    return true;
}

QString refusalText(Refusal refusal)
{
    switch (refusal) {
        case Refusal::None: break;
        case Refusal::NotAnObject: return QStringLiteral("invalid JSON payload");
        case Refusal::DuplicateKey: return QStringLiteral("invalid JSON payload: duplicate key");
        case Refusal::DataTooShort: return QStringLiteral("malformed: 'data' needs 2+ elements");
        case Refusal::BadId:
            return QStringLiteral("malformed: 'data' needs a CAN id from 0 to 0x1FFFFFFF");
    }
    // Reached only for None.
    return QString();
}

}  // namespace CanBridgeLine
