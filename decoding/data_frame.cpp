/*
 * Helpers around DataFrame: node keys and labels, JSON in both directions, and the two times a
 * recorder files a frame under. toJson goes through a per-thread FrameJsonWriter. fromJson rejects
 * text with repeated keys and fills any missing string field from the caller's defaults.
 * mcapLogTimeNs prefers the device's "utc" field; failing that, it places "sys_time" on the
 * receive time line through an anchor stored per node key on that node's first frame.
 */
#include "data_frame.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <limits>
#include <string>

#include "compact_json.h"
#include "json_reader.h"

namespace DataFrameUtils {

namespace {

// Only operands of the same sign can overflow, so the sign of b picks the end: max + 1 gives max.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

// Subtraction overflows only when b has the sign opposite to a, so a negative b saturates high
// (max - (-1) gives max) and a positive b saturates low.
qint64 saturatingSub(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

// Truncates toward zero, saturating at the ends of the signed range.
qint64 saturatingToInt64(double v)
{
    // 2^63 and above, infinity included, saturate here, since those values lie outside the qint64
    // range.
    if (v >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

// Unsigned values above 2^63 - 1 become the largest qint64, so even a huge receive time yields a
// signed anchor.
qint64 toSigned(quint64 v)
{
    return v > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                           : qint64(v);
}

}  // namespace

quint64 hostTimeUs()
{
    // Milliseconds scaled to microseconds, so the last three digits are always zero.
    return quint64(QDateTime::currentMSecsSinceEpoch()) * 1000u;
}

bool valueByName(const DataFrame &frame, const QString &name, double *out)
{
    // indexOf finds the first field of that name; a name whose index lies past the end of data
    // counts as absent.
    const int i = frame.header.indexOf(name);
    if (i < 0 || i >= frame.data.size()) return false;
    const QJsonValue v = frame.data.at(i);
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (out) *out = d;
        // A non-finite double is still written to out, but the call reports false.
        return std::isfinite(d);
    }
    bool ok = false;
    // Any other value goes through its string form, so a number held as text such as "12.5"
    // counts; a non-string value gives an empty string and fails.
    const double d = v.toString().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return false;
    if (out) *out = d;
    return true;
}

QString sessionNodeKey(const QString &sessionId, const QString &nodeId)
{
    // The colon is added even for an empty node id: "can_0" and "" give "can_0:".
    return sessionId + QLatin1Char(':') + nodeId;
}

void splitSessionNodeKey(const QString &key, QString *sessionId, QString *nodeId)
{
    // Splits at the first colon, so the node part keeps any later colons; a key with no colon is
    // all session.
    const int colon = key.indexOf(QLatin1Char(':'));
    if (sessionId) *sessionId = colon < 0 ? key : key.left(colon);
    if (nodeId) *nodeId = colon < 0 ? QString() : key.mid(colon + 1);
}

QString nodeLabel(const QString &sessionId, const QString &nodeId)
{
    if (nodeId.isEmpty()) return sessionId;
    // For example, "can_0" and "5" give "can_0 / node 5".
    return QStringLiteral("%1 / node %2").arg(sessionId, nodeId);
}

QString nodeLabelFromKey(const QString &key)
{
    QString session, node;
    splitSessionNodeKey(key, &session, &node);
    return nodeLabel(session, node);
}

QByteArray toJson(const DataFrame &frame)
{
    // The writer and its buffer are reused per thread.
    thread_local FrameJsonWriter writer;
    thread_local std::string out;
    out.clear();
    writer.append(&out, frame);
    // The bytes are copied out, so the thread-local buffer can be cleared by the next call.
    return QByteArray(out.data(), int(out.size()));
}

bool fromJson(const QByteArray &json, const QString &defaultSessionId, const QString &defaultNodeId,
              const QString &defaultType, DataFrame *out, QString *error)
{
    if (!out) {
        if (error) *error = QStringLiteral("Frame output pointer is null.");
        return false;
    }
    // Payloads come from files and peers: Qt's parser would lose for good every object or
    // array in them that a repeated key replaces, so such text never reaches it.
    bool repeatedKey = false;
    if (!json::isStrictValue(json, &repeatedKey)) {
        if (error)
            *error = repeatedKey ? QStringLiteral("Decoded payload repeats a key.")
                                 : QStringLiteral("Decoded payload is not valid JSON.");
        return false;
    }
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = perr.error != QJsonParseError::NoError
                         ? perr.errorString()
                         : QStringLiteral("Decoded payload is not a JSON object.");
        return false;
    }
    const QJsonObject o = doc.object();
    // An absent or non-string key falls back to the caller's default, e.g. a numeric "node_id" is
    // replaced by defaultNodeId.
    auto stringOr = [&o](const char *key, const QString &fallback) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? v.toString() : fallback;
    };
    out->sessionId = stringOr("session_id", defaultSessionId);
    out->nodeId = stringOr("node_id", defaultNodeId);
    out->type = stringOr("type", defaultType);

    const QJsonValue ts = o.value(QLatin1String("timestamp_us"));
    quint64 time = 0;
    bool parsed = false;
    // The decimal string that toJson writes is tried first, because it keeps all 64 bits; a
    // non-string value gives empty text and skips this.
    const QString tsText = ts.toString();
    if (!tsText.isEmpty()) {
        bool ok = false;
        const quint64 v = tsText.toULongLong(&ok, 10);
        // toULongLong accepts a leading '-' on some inputs; a negative text is no time.
        if (ok && !tsText.trimmed().startsWith(QLatin1Char('-'))) {
            time = v;
            parsed = true;
        }
    }
    // A JSON number is a double, so values above 2^53 lose precision; negative, NaN or infinite
    // values leave the time at 0 (not set), and 2^64 and above saturate.
    if (!parsed && ts.isDouble()) {
        const double d = ts.toDouble();
        if (std::isfinite(d) && d >= 0)
            time = d >= 18446744073709551616.0 ? std::numeric_limits<quint64>::max() : quint64(d);
    }
    out->timestampUs = time;

    const QJsonValue data = o.value(QLatin1String("data"));
    // A missing or non-array data becomes an empty array; raw is always cleared, since JSON never
    // carries it.
    out->data = data.isArray() ? data.toArray() : QJsonArray();
    out->raw.clear();
    out->header.clear();
    const QJsonValue header = o.value(QLatin1String("header"));
    if (header.isArray()) {
        const QJsonArray names = header.toArray();
        out->header.reserve(names.size());
        // Non-string names become empty strings, which keeps the header index-aligned with data.
        for (const QJsonValue &n : names) out->header.append(n.toString());
    }
    // The frame is filled before this check, so out has already changed when false is returned,
    // e.g. when both the payload's type and defaultType are empty.
    if (out->type.isEmpty()) {
        if (error) *error = QStringLiteral("Decoded payload missing frame type.");
        return false;
    }
    return true;
}

QString mcapTopic(const DataFrame &frame)
{
    // For example, "can_0", "5" and "KR91" give "can_0/5/KR91"; with no node, "uart_0" and "GGA"
    // give "uart_0/GGA".
    QStringList parts{frame.sessionId};
    if (!frame.nodeId.isEmpty()) parts << frame.nodeId;
    parts << frame.type;
    return parts.join(QLatin1Char('/'));
}

quint64 mcapPublishTimeNs(const DataFrame &frame)
{
    // Microseconds times 1000. Zero means not set, so the host clock at millisecond resolution
    // stands in.
    if (frame.timestampUs != 0) return frame.timestampUs * 1000u;
    return quint64(QDateTime::currentMSecsSinceEpoch()) * 1000000u;
}

quint64 mcapLogTimeNs(const DataFrame &frame, QHash<QString, qint64> *anchors)
{
    const quint64 fallback = mcapPublishTimeNs(frame);
    double utc = 0;
    // "utc" counts as seconds since the epoch: 1.5 gives 1500000000 ns. A value of zero or less
    // gives 0, not the fallback.
    if (valueByName(frame, QStringLiteral("utc"), &utc)) {
        const double ns = utc * 1e9;
        if (!std::isfinite(ns) || !(ns > 0)) return 0;
        if (ns >= 18446744073709551616.0) return std::numeric_limits<quint64>::max();
        return quint64(ns);
    }
    double sysTimeMs = 0;
    // Without an anchor table or a "sys_time" field, the receive time is used.
    if (!anchors || !valueByName(frame, QStringLiteral("sys_time"), &sysTimeMs)) return fallback;

    // sys_time is in milliseconds: 2500 gives 2500000000 ns.
    const qint64 s = saturatingToInt64(sysTimeMs * 1e6);
    const QString key = sessionNodeKey(frame.sessionId, frame.nodeId);
    auto it = anchors->find(key);
    // The first frame of a node fixes anchor = receive time - device time, clamped at 0. Later
    // frames of that node add their own sys_time to the same anchor, so device steps keep their
    // spacing however the receive times jitter. Receive 10^18 ns with sys_time 2000 gives an
    // anchor of 10^18 - 2*10^9; a later sys_time of 2500 then gives 10^18 + 5*10^8.
    if (it == anchors->end()) {
        const qint64 anchor = saturatingSub(toSigned(fallback), s);
        it = anchors->insert(key, anchor < 0 ? 0 : anchor);
    }
    const qint64 t = saturatingAdd(s, it.value());
    // A negative sum, from a device clock stepping back past the anchor, is clamped to 0.
    return t < 0 ? 0 : quint64(t);
}

QMap<QString, double> valueMap(const DataFrame &frame)
{
    QMap<QString, double> map;
    // Only positions present in both lists count; a non-number value becomes 0, and a repeated
    // name keeps its last value.
    const int n = qMin(frame.header.size(), frame.data.size());
    for (int i = 0; i < n; ++i) map.insert(frame.header.at(i), frame.data.at(i).toDouble(0));
    return map;
}

}  // namespace DataFrameUtils
