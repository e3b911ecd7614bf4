// Keeps a client's device exchanges to one at a time. A request-response client (the CAN bridge
// client, the Modbus RTU client, the command channel) serves one exchange at a time, and an
// exchange waits for its reply in a local event loop, during which other slots still run (the
// user changes another combo, a poll timer fires, a window is shown). Such a request waits here
// until the running one has finished and then runs, in the order the requests came; a newer
// request under the same key replaces one still waiting (only the last choice of a control
// matters). A window whose controls are off while it works may instead refuse what comes
// meanwhile (runIfIdle). Nothing queued is lost and nothing runs inside another's wait.
//
// The CAN configuration dialogs, the Modbus master and the serial configuration dialog each
// keep one. GUI thread only; requests run on the stack of the call that found the queue idle.
#ifndef QUORSEL_DEVICE_REQUEST_QUEUE_H
#define QUORSEL_DEVICE_REQUEST_QUEUE_H

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class DeviceRequestQueue : public QObject {
    Q_OBJECT
public:
    using Request = std::function<void()>;

    explicit DeviceRequestQueue(QObject *parent = nullptr);

    // Runs `request` now when nothing runs (and then whatever was queued meanwhile), otherwise
    // queues it. Returns true when it ran (or was queued behind a running one), false when it
    // replaced a queued request of the same key.
    bool run(const QString &key, Request request);
    // The same without a key: such a request never replaces another.
    void run(Request request);
    // Runs `request` (and then whatever was queued meanwhile) only when nothing runs; false, and
    // nothing done, while another request runs.
    bool runIfIdle(Request request);
    // Runs `section` inside a running request with the queue free: a request that comes during
    // it runs at once instead of after the running one. For an answer handed to a caller that
    // may wait in an event loop of its own (a reboot countdown), which must hold up no other
    // exchange. Outside a request it just runs `section`.
    void runReleased(const std::function<void()> &section);

    bool isBusy() const { return m_running; }
    int waiting() const { return m_queue.size(); }
    // Drops the requests that have not started.
    void clear() { m_queue.clear(); }

signals:
    // A request started on an idle queue (true), or the queue has run everything that waited
    // (false).
    void busyChanged(bool busy);

private:
    struct Entry {
        QString key;  // empty: never replaced
        Request request;
    };
    bool enqueue(const QString &key, Request request);
    void runNow(Request request);

    bool m_running = false;
    QList<Entry> m_queue;
};

#endif
