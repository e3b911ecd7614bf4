// Keeps a window's device exchanges to one at a time. A CAN or Modbus client serves one
// request-response exchange at a time, and an exchange waits in a local event loop, during which
// the window's other slots still run (the user changes another combo, a spin box loses focus).
// Such a request waits here until the running one has finished and then runs, in the order the
// requests came; a newer request under the same key replaces one still waiting (only the last
// choice of a control matters). Nothing is lost and nothing runs inside another's wait.
//
// GUI thread only; requests run on the stack of the call that found the queue idle.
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

    bool isBusy() const { return m_running; }
    int waiting() const { return m_queue.size(); }
    // Drops the requests that have not started.
    void clear() { m_queue.clear(); }

private:
    struct Entry {
        QString key;
        Request request;
    };
    bool m_running = false;
    QList<Entry> m_queue;
};

#endif
