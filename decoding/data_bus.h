// Hub of decoded data: every published frame at once, and per node the latest value of each
// field, announced at most every 33 ms.
#ifndef QUORSEL_DATA_BUS_H
#define QUORSEL_DATA_BUS_H

#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QSet>

#include "data_frame.h"
#include "latest_values.h"

class QTimer;

class DataBus : public QObject {
    Q_OBJECT
public:
    explicit DataBus(QObject *parent = nullptr);

    void publish(const DataFrame &frame);
    void publishStats(const QJsonArray &stats);
    void clear();

signals:
    void frameReceived(DataFrame frame);
    void nodeValuesUpdated(QString sessionId, QString nodeId, QMap<QString, double> map);
    void statsUpdated(QJsonArray fps);

private:
    void scheduleFlush();
    void flushDirty();

    QMap<QString, LatestValues> m_values;  // by node key
    QSet<QString> m_dirty;
    QTimer *m_flushTimer = nullptr;
};

#endif
