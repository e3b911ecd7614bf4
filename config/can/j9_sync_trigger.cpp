/*
 * Sends sync triggers through the J1939 device, one per target PGN, and reports through the log
 * signal. triggerOnce rejects an empty list, sends through sendTriggers, and only when every
 * trigger went out logs one info line naming all the labels; sendTriggers logs nothing and only
 * counts.
 */
#include "j9_sync_trigger.h"

#include <QCoreApplication>
#include <QStringList>

#include "j9_tavrel_device.h"

namespace {

// The trigger's texts, in the J1939 dialog's translation context.
class SyncText {
    Q_DECLARE_TR_FUNCTIONS(dialog_j9_config)
};

}  // namespace

J9SyncTrigger::J9SyncTrigger(J9TavrelDevice *device, QObject *parent)
    : QObject(parent), m_device(device)
{
}

int J9SyncTrigger::sendTriggers(const QVector<Target> &targets)
{
    int sent = 0;
    // Every target is tried even after one fails; triggerOnce compares this sum with the target
    // count.
    for (const Target &target : targets) sent += m_device->sendSyncTrigger(target.pgn);
    return sent;
}

bool J9SyncTrigger::triggerOnce(const QVector<Target> &targets)
{
    if (targets.isEmpty()) {
        emit log(TavrelDevice::LogErr, SyncText::tr("SYNC: No frame has Sync checked"));
        return false;
    }
    if (sendTriggers(targets) < targets.size()) {
        emit log(TavrelDevice::LogErr,
                 SyncText::tr("SYNC: The trigger could not be sent (no connection to the CAN "
                              "bridge)"));
        return false;
    }
    QStringList labels;
    for (const Target &target : targets) labels << target.label;
    // The labels are joined with commas after the node id, e.g. two targets A and B on node 3 give
    // "SYNC[Node 3]: A,B".
    emit log(TavrelDevice::LogInfo, SyncText::tr("SYNC[Node %1]: %2")
                                        .arg(m_device->nodeId())
                                        .arg(labels.join(QLatin1Char(','))));
    return true;
}
