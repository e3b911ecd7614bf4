#include "frame_backlog.h"

#include <QCoreApplication>

qint64 FrameBacklog::costOf(const DataFrame &frame)
{
    // The record with its place in the queue, each value (a number takes 8 bytes and its
    // offset in the array), the names (decoders share one list per frame type, replayed frames
    // do not) and the texts.
    return 160 + 16 * qint64(frame.data.size()) + 16 * qint64(frame.header.size()) +
           2 * qint64(frame.sessionId.size() + frame.nodeId.size() + frame.type.size());
}

void FrameBacklog::push(const DataFrame &frame)
{
    const qint64 cost = costOf(frame);
    m_frames.push_back({frame, cost});
    m_bytes += cost;
    if (m_bytes <= kLimitBytes) return;
    // Asked again for every frame beyond the limit: the link may have changed to one that
    // cannot wait since the last time.
    const bool held = m_hold && m_hold(true);
    if (held) m_inputHeld = true;
    if (!held)
        dropOldest(kLimitBytes);
    else if (m_bytes > kHardLimitBytes)
        dropOldest(kHardLimitBytes);
}

void FrameBacklog::dropOldest(qint64 downTo)
{
    if (!m_dropping) {
        m_dropping = true;
        m_droppedInEpisode = 0;
        if (m_warn)
            m_warn(QCoreApplication::translate(
                "LogRecorder",
                "The recorder falls behind the device and the device cannot wait: the "
                "oldest waiting frames are dropped until it has caught up"));
    }
    while (m_bytes > downTo && !m_frames.empty()) {
        m_bytes -= m_frames.front().cost;
        m_frames.pop_front();
        ++m_droppedInEpisode;
        ++m_droppedTotal;
    }
}

DataFrame FrameBacklog::take()
{
    Entry entry = std::move(m_frames.front());
    m_frames.pop_front();
    m_bytes -= entry.cost;
    return std::move(entry.frame);
}

void FrameBacklog::clear()
{
    m_frames.clear();
    m_bytes = 0;
    settle(true);
}

void FrameBacklog::settle(bool final)
{
    if (!final && m_bytes > kLimitBytes / 2) return;
    if (m_inputHeld) {
        m_inputHeld = false;
        if (m_hold) m_hold(false);
    }
    if (m_dropping) {
        m_dropping = false;
        if (m_warn)
            m_warn(QCoreApplication::translate(
                       "LogRecorder",
                       "The recorder has caught up with the device: %1 frames were dropped")
                       .arg(m_droppedInEpisode));
    }
}
