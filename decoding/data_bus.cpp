/*
 * Sends each published frame to listeners at once and keeps, per session and node key, the latest
 * value of each field, which a 33 ms timer announces in batches. publish stores the values and
 * marks the key dirty. flushDirty emits one nodeValuesUpdated per dirty key with that node's whole
 * map. clear announces an empty map for every known node before forgetting them all.
 */
#include "data_bus.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QThread>
#include <QTimer>

DataBus::DataBus(QObject *parent) : QObject(parent)
{
    // Registered under this name so that the map can travel through queued connections.
    qRegisterMetaType<QMap<QString, double>>("QMap<QString,double>");
    m_flushTimer = new QTimer(this);
    connect(m_flushTimer, &QTimer::timeout, this, &DataBus::flushDirty);
    scheduleFlush();
}

void DataBus::scheduleFlush()
{
    if (m_flushTimer->isActive()) return;
    if (QAbstractEventDispatcher::instance(thread())) {
        m_flushTimer->start(33);
    } else {
        qWarning()
            << "[DataBus] no event dispatcher on owning thread; nodeValuesUpdated will not fire";
    }
}

void DataBus::publish(const DataFrame &frame)
{
    const QString key = DataFrameUtils::sessionNodeKey(frame.sessionId, frame.nodeId);
    m_values[key].update(frame.header, frame.data);
    m_dirty.insert(key);
    scheduleFlush();
    // With no timer running, the dirty key is announced at once, so listeners still get values,
    // one signal per frame.
    if (!m_flushTimer->isActive()) flushDirty();
    emit frameReceived(frame);
}

void DataBus::publishStats(const QJsonArray &stats)
{
    emit statsUpdated(stats);
}

void DataBus::flushDirty()
{
    if (m_dirty.isEmpty()) return;
    // The set is swapped out before emitting, so a slot that publishes again marks its key for the
    // next flush, not for this loop.
    const QSet<QString> dirty = std::exchange(m_dirty, {});
    for (const QString &key : dirty) {
        QString session, node;
        DataFrameUtils::splitSessionNodeKey(key, &session, &node);
        const auto values = m_values.constFind(key);
        const bool known = values != m_values.cend();
        emit nodeValuesUpdated(session, node, known ? values->toMap() : QMap<QString, double>());
    }
}

void DataBus::clear()
{
    const QStringList keys = m_values.keys();
    for (const QString &key : keys) {
        QString session, node;
        DataFrameUtils::splitSessionNodeKey(key, &session, &node);
        emit nodeValuesUpdated(session, node, {});
    }
    m_values.clear();
    m_dirty.clear();
}
