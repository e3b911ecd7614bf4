// The J1939 dialog's host-side sync trigger: it makes the node send chosen groups once, or on a
// timer, through the node's sync trigger register. A trigger needs no answer, so it goes out at
// once, also between the frames of a waiting exchange. While the timer runs, the targets of the
// moment count (a group chosen or dropped meanwhile counts from the next tick); with none left
// it stops by itself. Progress is logged at most once a second, however short the interval.
// GUI thread only.
#ifndef QUORSEL_J9_SYNC_TRIGGER_H
#define QUORSEL_J9_SYNC_TRIGGER_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>

#include "tavrel_device.h"

class J9TavrelDevice;
class QTimer;

class J9SyncTrigger : public QObject {
    Q_OBJECT
public:
    struct Target {
        uint16_t pgn;
        QString label;  // as the dialog shows it
    };
    enum class Start { Started, IntervalTooShort, NoTarget };

    // The shortest interval of the timer.
    static constexpr int kMinIntervalMs = 10;

    // The device is not owned; its node is the one triggered.
    explicit J9SyncTrigger(J9TavrelDevice *device, QObject *parent = nullptr);

    void setTargets(const QVector<Target> &targets) { m_targets = targets; }
    bool isRunning() const;
    // The interval of the running (or last) timer.
    int intervalMs() const;

    // Triggers every target once; false (logged) without targets or when a trigger did not go
    // out. The timed trigger stops (logged) at a trigger that did not go out.
    bool triggerOnce();
    // Starts the timer; anything but Started is logged and starts nothing.
    Start start(int intervalMs);
    // Stops a running timer with `reason` as its log line (an error line when `failed`).
    void stop(const QString &reason, bool failed = false);

signals:
    void log(TavrelDevice::LogLevel level, const QString &message);
    // The timer started (true) or stopped (false).
    void runningChanged(bool running);

private:
    void tick();
    // One trigger per target; how many went out.
    int sendTriggers();

    J9TavrelDevice *m_device;
    QTimer *m_timer;
    QVector<Target> m_targets;
    QElapsedTimer m_progressClock;
    qint64 m_sentTotal = 0;
    qint64 m_reportedTotal = 0;
};

#endif
