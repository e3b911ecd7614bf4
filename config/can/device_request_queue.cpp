/*
 * Runs device requests one at a time. A call made while idle runs its own request and then drains
 * the queue. A call made meanwhile either queues its request or replaces a waiting one with the
 * same key.
 */
#include "device_request_queue.h"

#include <QPointer>

DeviceRequestQueue::DeviceRequestQueue(QObject *parent) : QObject(parent) {}

bool DeviceRequestQueue::run(const QString &key, Request request)
{
    if (!request) return true;
    if (m_running) {
        for (Entry &entry : m_queue) {
            if (entry.key == key) {
                entry.request = std::move(request);
                return false;
            }
        }
        m_queue.append({key, std::move(request)});
        return true;
    }

    // self tells whether a request deleted this queue, so members are touched only while it still
    // exists.
    QPointer<DeviceRequestQueue> self(this);
    m_running = true;
    request();
    // A request may end with the window (and this queue) gone.
    while (self && !m_queue.isEmpty()) {
        const Request next = m_queue.takeFirst().request;
        next();
    }
    if (self) m_running = false;
    return true;
}
