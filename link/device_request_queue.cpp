/*
 * A request that finds the queue idle runs in runNow. runNow then drains what was queued meanwhile
 * before clearing m_running. run, runIfIdle and runReleased differ only in what they do while
 * m_running is set.
 */
#include "device_request_queue.h"

#include <QPointer>

DeviceRequestQueue::DeviceRequestQueue(QObject *parent) : QObject(parent) {}

bool DeviceRequestQueue::run(const QString &key, Request request)
{
    // A null request counts as done and is never queued.
    if (!request) return true;
    if (m_running) return enqueue(key, std::move(request));
    runNow(std::move(request));
    return true;
}

void DeviceRequestQueue::run(Request request)
{
    run(QString(), std::move(request));
}

bool DeviceRequestQueue::runIfIdle(Request request)
{
    if (m_running) return false;
    if (request) runNow(std::move(request));
    return true;
}

void DeviceRequestQueue::runReleased(const std::function<void()> &section)
{
    if (!section) return;
    if (!m_running) {
        section();
        return;
    }
    QPointer<DeviceRequestQueue> self(this);
    m_running = false;
    section();
    // A request that came during the section has run and left the queue idle again.
    if (self) m_running = true;
}

bool DeviceRequestQueue::enqueue(const QString &key, Request request)
{
    if (!key.isEmpty()) {
        for (Entry &entry : m_queue) {
            // The newer request takes the old entry's place, so it keeps the old one's position in
            // the order.
            if (entry.key == key) {
                entry.request = std::move(request);
                return false;
            }
        }
    }
    m_queue.append({key, std::move(request)});
    return true;
}

void DeviceRequestQueue::runNow(Request request)
{
    QPointer<DeviceRequestQueue> self(this);
    m_running = true;
    emit busyChanged(true);
    // A request may end with its owner (and this queue) gone.
    if (self) request();
    // A request queued by one of these runs joins the tail and runs in this same loop.
    while (self && !m_queue.isEmpty()) {
        const Request next = m_queue.takeFirst().request;
        next();
    }
    if (!self) return;
    m_running = false;
    emit busyChanged(false);
}
