#include "frame_backlog.h"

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
}

bool FrameBacklog::shed(bool sourceWaits)
{
    if (!isOverLimit()) return false;
    if (!sourceWaits) return dropOldest(kLimitBytes);
    m_inputHeld = true;
    return m_bytes > kHardLimitBytes && dropOldest(kHardLimitBytes);
}

bool FrameBacklog::dropOldest(qint64 downTo)
{
    const bool starts = !m_dropping;
    if (starts) {
        m_dropping = true;
        m_droppedInEpisode = 0;
    }
    while (m_bytes > downTo && !m_frames.empty()) {
        m_bytes -= m_frames.front().cost;
        m_frames.pop_front();
        ++m_droppedInEpisode;
        ++m_droppedTotal;
    }
    return starts;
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
}

FrameBacklog::Settled FrameBacklog::settle(bool final)
{
    Settled settled;
    if (!final && m_bytes > kLimitBytes / 2) return settled;
    settled.releaseInput = m_inputHeld;
    m_inputHeld = false;
    if (m_dropping) {
        m_dropping = false;
        settled.episodeEnded = true;
        settled.dropped = m_droppedInEpisode;
    }
    return settled;
}
