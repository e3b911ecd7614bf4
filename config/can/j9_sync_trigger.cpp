#include "j9_sync_trigger.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include "j9_tavrel_device.h"

namespace {

constexpr int kProgressMs = 1000;

// The trigger's texts, in the J1939 dialog's translation context.
class SyncText {
    Q_DECLARE_TR_FUNCTIONS(dialog_j9_config)
};

}  // namespace

J9SyncTrigger::J9SyncTrigger(J9TavrelDevice *device, QObject *parent)
    : QObject(parent), m_device(device), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &J9SyncTrigger::tick);
}

bool J9SyncTrigger::isRunning() const
{
    return m_timer->isActive();
}

int J9SyncTrigger::intervalMs() const
{
    return m_timer->interval();
}

int J9SyncTrigger::sendTriggers()
{
    int sent = 0;
    for (const Target &target : m_targets) sent += m_device->sendSyncTrigger(target.pgn);
    return sent;
}

bool J9SyncTrigger::triggerOnce()
{
    if (m_targets.isEmpty()) {
        emit log(TavrelDevice::LogErr, SyncText::tr("SYNC: No frame has Sync checked"));
        return false;
    }
    if (sendTriggers() < m_targets.size()) {
        emit log(TavrelDevice::LogErr,
                 SyncText::tr("SYNC: The trigger could not be sent (no connection to the CAN "
                              "bridge)"));
        return false;
    }
    QStringList labels;
    for (const Target &target : m_targets) labels << target.label;
    emit log(TavrelDevice::LogInfo, SyncText::tr("SYNC[Node %1]: %2")
                                        .arg(m_device->nodeId())
                                        .arg(labels.join(QLatin1Char(','))));
    return true;
}

J9SyncTrigger::Start J9SyncTrigger::start(int intervalMs)
{
    if (intervalMs < kMinIntervalMs) {
        emit log(TavrelDevice::LogErr,
                 SyncText::tr("SYNC-TIMER: Invalid interval %1ms, minimum is %2ms")
                     .arg(intervalMs)
                     .arg(kMinIntervalMs));
        return Start::IntervalTooShort;
    }
    if (m_targets.isEmpty()) {
        emit log(TavrelDevice::LogErr, SyncText::tr("SYNC-TIMER: No sync target selected"));
        return Start::NoTarget;
    }
    m_sentTotal = 0;
    m_reportedTotal = 0;
    m_progressClock.restart();
    m_timer->start(intervalMs);
    emit log(TavrelDevice::LogOk, SyncText::tr("SYNC-TIMER: Started (%1ms, targets=%2)")
                                      .arg(intervalMs)
                                      .arg(m_targets.size()));
    emit runningChanged(true);
    return Start::Started;
}

void J9SyncTrigger::tick()
{
    if (m_targets.isEmpty()) {
        stop(SyncText::tr("SYNC-TIMER: Stopped automatically - no sync target selected"), true);
        return;
    }
    const int sent = sendTriggers();
    m_sentTotal += sent;
    if (sent < m_targets.size()) {
        stop(SyncText::tr("SYNC-TIMER: Stopped - the trigger could not be sent (no connection "
                          "to the CAN bridge)"),
             true);
        return;
    }
    if (m_progressClock.elapsed() < kProgressMs) return;
    emit log(TavrelDevice::LogInfo,
             SyncText::tr("SYNC-TIMER: Running, interval=%1ms, targets=%2, sent +%3 (total %4)")
                 .arg(m_timer->interval())
                 .arg(m_targets.size())
                 .arg(m_sentTotal - m_reportedTotal)
                 .arg(m_sentTotal));
    m_reportedTotal = m_sentTotal;
    m_progressClock.restart();
}

void J9SyncTrigger::stop(const QString &reason, bool failed)
{
    if (!isRunning()) return;
    m_timer->stop();
    const QString line = reason.isEmpty() ? SyncText::tr("SYNC-TIMER: Stopped") : reason;
    emit log(failed ? TavrelDevice::LogErr : TavrelDevice::LogInfo, line);
    emit runningChanged(false);
}
