// The account of the bad frames a device sends, for the message log. A device with a bad cable
// or the wrong baud rate sends thousands of them a second, for hours: a line for each filled the
// disk and, with an output nobody read, stopped the decoding. Bad frames are an episode
// (ProblemEpisode): one warning when they begin (the first one's own text), a line with their
// counts every kReportMs while they go on, and one once none came for kQuietMs (or when the
// decoder goes). The counts since the start are kept. Takes the time from its caller.
#ifndef QUORSEL_BAD_FRAME_LOG_H
#define QUORSEL_BAD_FRAME_LOG_H

#include <QByteArray>
#include <QString>

#include "log_throttle.h"

class BadFrameLog {
public:
    static constexpr qint64 kQuietMs = 10000;
    static constexpr qint64 kReportMs = 60000;

    enum Kind { BadLength, BadChecksum, CutOffPacket, KindCount };
    struct Counts {
        qint64 byKind[KindCount] = {};
        qint64 total() const
        {
            return byKind[BadLength] + byKind[BadChecksum] + byKind[CutOffPacket];
        }
    };

    // One rejected frame, with the warning the protocol library wrote for it (empty for none).
    void rejected(qint64 nowMs, Kind kind, const QByteArray &warning);
    // Writes what is due at `nowMs`: the counts of an episode that is over, or of a report
    // interval that is.
    void settle(qint64 nowMs);
    // When settle() will have something to write; -1 while no episode is open.
    qint64 dueAtMs() const;
    // Ends an open episode now, with its counts.
    void finish();

    // Every rejected frame so far.
    const Counts &total() const { return m_total; }

    // The line with the counts of a span; `goesOn` while the episode lasts.
    static QString countsLine(const Counts &counts, qint64 spanMs, bool goesOn);

private:
    void writeCounts(qint64 toMs, bool goesOn);

    ProblemEpisode m_episode{kQuietMs};
    Counts m_total;
    Counts m_sinceReport;
    qint64 m_reportFromMs = 0;
};

#endif
