// DataFrame: one decoded (or replayed) frame of named signals, and the helpers shared by every
// subsystem that stores, shows or records frames.
#ifndef QUORSEL_DATA_FRAME_H
#define QUORSEL_DATA_FRAME_H

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

struct DataFrame {
    QString sessionId;        // "uart_0", "tcp_0", "can_0", "modbus_<n>" or what a recording holds
    QString nodeId;           // CAN node id in decimal; empty for other sources
    QString type;             // "KR91", "GGA", "RTCM3(1005)", ...
    quint64 timestampUs = 0;  // microseconds since the Unix epoch; 0 = not set
    QStringList header;       // field names, index-aligned with data
    QJsonArray data;          // field values
    QByteArray raw;           // never filled by a producer, never serialised
};

Q_DECLARE_METATYPE(DataFrame)
Q_DECLARE_METATYPE(QList<DataFrame>)

namespace DataFrameUtils {

// First field `name` with a finite value; string values holding a number count.
bool valueByName(const DataFrame &frame, const QString &name, double *out);

// The node key "session:node" (the colon is always there) and its display label.
QString sessionNodeKey(const QString &sessionId, const QString &nodeId);
void splitSessionNodeKey(const QString &key, QString *sessionId, QString *nodeId);
QString nodeLabel(const QString &sessionId, const QString &nodeId);
QString nodeLabelFromKey(const QString &key);

// Compact JSON object with sorted keys; "timestamp_us" is a decimal string, "raw" is not written.
QByteArray toJson(const DataFrame &frame);
bool fromJson(const QByteArray &json, const QString &defaultSessionId, const QString &defaultNodeId,
              const QString &defaultType, DataFrame *out, QString *error);

// Topic of a frame in a recording: session[/node]/type.
QString mcapTopic(const DataFrame &frame);

// When the frame was received, in ns since the epoch (host clock when the frame has no time).
quint64 mcapPublishTimeNs(const DataFrame &frame);

// When the device says the frame was made: its "utc" field, else its running "sys_time"
// clock placed on the host time line by one anchor per node key (kept by the caller),
// else the receive time.
quint64 mcapLogTimeNs(const DataFrame &frame, QHash<QString, qint64> *anchors);

// The same two times under the names the recorder files them by. A recording's index and the
// replay clock run on the receive time, which rises with the stream whatever the device's clock
// does, so the recorder writes it as a message's log time and keeps the device time as its
// publish time.
inline quint64 receiveTimeNs(const DataFrame &frame)
{
    return mcapPublishTimeNs(frame);
}
inline quint64 deviceTimeNs(const DataFrame &frame, QHash<QString, qint64> *anchors)
{
    return mcapLogTimeNs(frame, anchors);
}

QMap<QString, double> valueMap(const DataFrame &frame);

// Host clock in microseconds since the epoch, at millisecond resolution.
quint64 hostTimeUs();

}  // namespace DataFrameUtils

#endif
