// The frames that wait for the recorder, counted in bytes of memory (estimated), and what
// happens when too many wait. A source that can wait (a network device, which TCP then slows
// down) is held back until the recorder has caught up with half of the limit; one that cannot
// (a serial port, a CAN bus) loses the oldest waiting frames instead, in one episode from when
// that starts to when the recorder has caught up. Either way the memory the frames take stays
// bounded. The backlog decides; its owner asks the source to wait and tells what was dropped.
#ifndef QUORSEL_FRAME_BACKLOG_H
#define QUORSEL_FRAME_BACKLOG_H

#include <deque>

#include "data_frame.h"

class FrameBacklog {
public:
    static constexpr qint64 kLimitBytes = 64 * 1024 * 1024;
    // A source held back still delivers what was already on its way. Beyond this the oldest
    // frames go all the same, so that no source can take the memory.
    static constexpr qint64 kHardLimitBytes = 4 * kLimitBytes;

    void push(const DataFrame &frame);
    // More waits than the limit: the source is to be held back, or frames dropped (shed).
    bool isOverLimit() const { return m_bytes > kLimitBytes; }
    // After a push over the limit, with whether the source waits now: a waiting source is held
    // (beyond the hard limit its oldest frames go all the same), one that cannot wait loses its
    // oldest frames down to the limit. True when this starts an episode of dropped frames.
    bool shed(bool sourceWaits);

    bool isEmpty() const { return m_frames.empty(); }
    DataFrame take();
    // Frames nobody will write (the recording ended or could not start): gone. settle(true)
    // follows.
    void clear();

    // What becomes of a held source and a dropping episode once the consumer took frames.
    struct Settled {
        bool releaseInput = false;  // the source may go on
        bool episodeEnded = false;  // the recorder caught up after dropping
        qint64 dropped = 0;         // frames dropped in that episode
    };
    // Half of the limit left, or `final` (the recording ended): a held source goes on and a
    // dropping episode ends.
    Settled settle(bool final = false);

    qint64 bytes() const { return m_bytes; }
    bool isHoldingInput() const { return m_inputHeld; }
    qint64 droppedFrames() const { return m_droppedTotal; }

    // What a frame takes in memory, roughly: its record, the values and the texts.
    static qint64 costOf(const DataFrame &frame);

private:
    struct Entry {
        DataFrame frame;
        qint64 cost;
    };
    // True when this starts an episode.
    bool dropOldest(qint64 downTo);

    std::deque<Entry> m_frames;
    qint64 m_bytes = 0;
    bool m_inputHeld = false;
    bool m_dropping = false;
    qint64 m_droppedInEpisode = 0;
    qint64 m_droppedTotal = 0;
};

#endif
