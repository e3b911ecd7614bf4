// The frames that wait for the recorder, counted in bytes of memory (estimated), and what
// happens when too many wait. A source that can wait (a network device, which TCP then slows
// down) is held back until the recorder has caught up with half of the limit; one that cannot
// (a serial port, a CAN bus) loses the oldest waiting frames instead, with one warning when that
// starts and one with the count when it ends. Either way the memory the frames take stays
// bounded.
#ifndef QUORSEL_FRAME_BACKLOG_H
#define QUORSEL_FRAME_BACKLOG_H

#include <QString>
#include <deque>
#include <functional>

#include "data_frame.h"

class FrameBacklog {
public:
    static constexpr qint64 kLimitBytes = 64 * 1024 * 1024;
    // A source held back still delivers what was already on its way. Beyond this the oldest
    // frames go all the same, so that no source can take the memory.
    static constexpr qint64 kHardLimitBytes = 4 * kLimitBytes;

    // Asks the source to wait (true) or to go on (false); returns whether it waits.
    using InputHold = std::function<bool(bool hold)>;
    using Warning = std::function<void(const QString &message)>;

    void setInputHold(InputHold hold) { m_hold = std::move(hold); }
    void setWarning(Warning warning) { m_warn = std::move(warning); }

    void push(const DataFrame &frame);
    bool isEmpty() const { return m_frames.empty(); }
    DataFrame take();
    // Frames nobody will write (the recording ended or could not start): gone, and the source
    // goes on as after settle(true).
    void clear();
    // Once the consumer took frames: lets the source go on and ends a dropping episode when
    // half of the limit is left; `final` (the recording ended) ends them at once.
    void settle(bool final = false);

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
    void dropOldest(qint64 downTo);

    std::deque<Entry> m_frames;
    qint64 m_bytes = 0;
    InputHold m_hold;
    Warning m_warn;
    bool m_inputHeld = false;
    bool m_dropping = false;
    qint64 m_droppedInEpisode = 0;
    qint64 m_droppedTotal = 0;
};

#endif
