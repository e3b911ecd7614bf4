// Lines that repeat for every client or every pause, told as episodes (ProblemEpisode), as the
// bad frames are: a loop that connects and closes a thousand times, or a consumer that falls
// behind again and again, wrote a line each time, and the log became the bottleneck. The first
// `linesPerEpisode` occurrences of an episode get their own line; those that follow are counted,
// their counts written every kReportMs while they go on and once more when the episode ends, after
// kQuietMs without one. The owner writes the lines; this only keeps the account. Occurrences are
// of two kinds at most (a client that comes, one that goes). Takes the time from its caller.
#ifndef QUORSEL_EPISODE_LOG_H
#define QUORSEL_EPISODE_LOG_H

#include <QString>
#include <QtGlobal>
#include <initializer_list>

#include "log_throttle.h"

class QTimer;

class EpisodeLog {
public:
    static constexpr qint64 kQuietMs = 10000;
    static constexpr qint64 kReportMs = 60000;

    explicit EpisodeLog(int linesPerEpisode = 1) : m_linesPerEpisode(linesPerEpisode) {}

    // One occurrence of `kind` (0 or 1). True when it gets its own line now.
    bool occurred(qint64 nowMs, int kind = 0);
    bool isOpen() const { return m_episode.isOpen(); }

    struct Report {
        enum Due { Nothing, GoesOn, Ended };
        Due due = Nothing;
        // Occurrences without a line of their own since the last line, by kind, and the time
        // since that line (to the last occurrence for an episode that ended).
        qint64 counted[2] = {0, 0};
        qint64 spanMs = 0;
        // The whole episode: its occurrences and the time from its first to its last.
        qint64 occurrences = 0;
        qint64 episodeMs = 0;
        qint64 countedTotal() const { return counted[0] + counted[1]; }
    };
    // What is due at `nowMs`: the end of an episode without an occurrence for kQuietMs, unless
    // its cause lasts (`mayEnd` false: a pause still on), or else a report of what was counted,
    // every kReportMs.
    Report take(qint64 nowMs, bool mayEnd = true);
    // When take() will have something; -1 while nothing can come due.
    qint64 dueAtMs(bool mayEnd = true) const;
    // Ends an open episode now (the owner goes away).
    Report finish(qint64 nowMs);

    // A span as the lines give it: seconds with one decimal.
    static QString seconds(qint64 ms);
    // Starts the owner's single-shot timer for the earliest of the logs' due times (dueAtMs),
    // at most kReportMs ahead; stops it when none is due.
    static void scheduleNext(QTimer *timer, qint64 nowMs, std::initializer_list<qint64> dueAtMs);

private:
    Report counts(qint64 toMs, Report::Due due);
    // Ends the open episode; its counts span to `nowMs`, or to its last occurrence when that
    // is later (-1: the episode ended by itself, after its quiet time).
    Report endEpisode(qint64 nowMs);

    int m_linesPerEpisode;
    ProblemEpisode m_episode{kQuietMs};
    int m_lines = 0;
    qint64 m_counted[2] = {0, 0};
    qint64 m_sinceMs = 0;  // the last line written
};

#endif
