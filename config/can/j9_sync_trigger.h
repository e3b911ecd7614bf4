// The J1939 dialog's host-side sync trigger: writing a group's PGN to the node's sync trigger
// register makes the node send that group once. A trigger needs no answer, so it goes out at
// once, also between the frames of a waiting exchange. The dialog triggers its chosen groups
// once on request, or on each tick of its timer. GUI thread only.
#ifndef QUORSEL_J9_SYNC_TRIGGER_H
#define QUORSEL_J9_SYNC_TRIGGER_H

#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>

#include "tavrel_device.h"

class J9TavrelDevice;

class J9SyncTrigger : public QObject {
    Q_OBJECT
public:
    struct Target {
        uint16_t pgn;
        QString label;  // as the dialog shows it
    };

    // The shortest interval of the timed trigger.
    static constexpr int kMinIntervalMs = 10;

    // The device is not owned; its node is the one triggered.
    explicit J9SyncTrigger(J9TavrelDevice *device, QObject *parent = nullptr);

    // Triggers every target once, in order, and logs what it did: false without targets or
    // when a trigger did not go out.
    bool triggerOnce(const QVector<Target> &targets);
    // One trigger per target, in order, without a line of its own (a tick of the timed
    // trigger); how many went out.
    int sendTriggers(const QVector<Target> &targets);

signals:
    void log(TavrelDevice::LogLevel level, const QString &message);

private:
    J9TavrelDevice *m_device;
};

#endif
