#include "can_bridge_line.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace CanBridgeLine {

namespace {

QJsonArray dataArray(uint32_t id, const QByteArray &payload)
{
    return QJsonArray{qint64(id), QString::fromLatin1(payload.toHex())};
}

bool idFromJson(const QJsonValue &value, uint32_t *id)
{
    if (!value.isDouble()) return false;
    const double v = value.toDouble();
    if (!std::isfinite(v) || v != std::floor(v) || v < 0 || v > double(CanFrame::kMaxId))
        return false;
    *id = uint32_t(v);
    return true;
}

Decoded decode(const QByteArray &line, bool needsPayload)
{
    Decoded d;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        d.refusal = Refusal::NotAnObject;
        return d;
    }
    const QJsonObject object = doc.object();
    const QJsonArray data = object.value(QLatin1String("data")).toArray();
    if (needsPayload && data.size() < 2) {
        d.refusal = Refusal::DataTooShort;
        return d;
    }
    if (!idFromJson(data.at(0), &d.frame.id)) {
        d.refusal = Refusal::BadId;
        return d;
    }
    d.frame.payload = QByteArray::fromHex(data.at(1).toString().toLatin1());
    const QJsonValue fd = object.value(QLatin1String("fd"));
    const QJsonValue brs = object.value(QLatin1String("brs"));
    d.hasFd = !fd.isUndefined();
    d.hasBrs = !brs.isUndefined();
    d.frame.isFd = fd.toBool(false);
    d.frame.isBrs = brs.toBool(false);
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
    if (!fd && asked.payload.size() > CanFrame::kMaxClassicPayload) return false;
    const bool brs = request.hasBrs ? asked.isBrs : linkBrs;
    *frame = CanFrame{asked.id, asked.payload, fd, fd && brs && linkBrs};
    return true;
}

QString refusalText(Refusal refusal)
{
    switch (refusal) {
        case Refusal::None: break;
        case Refusal::NotAnObject: return QStringLiteral("invalid JSON payload");
        case Refusal::DataTooShort: return QStringLiteral("malformed: 'data' needs 2+ elements");
        case Refusal::BadId:
            return QStringLiteral("malformed: 'data' needs a CAN id from 0 to 0x1FFFFFFF");
    }
    return QString();
}

}  // namespace CanBridgeLine
