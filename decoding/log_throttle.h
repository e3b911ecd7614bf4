// Keeps floods out of the log. A local program can send bad input as fast as the loopback
// carries it, and a device can fall behind for minutes: a line per bad input or per stall made
// the log the bottleneck and filled the disk.
//
// LogThrottle: at most one line per interval for one kind of problem. The first occurrence is
// written at once; those that follow within the interval are counted and written as one line
// when it is over.
// ProblemEpisode: a problem that recurs while its cause lasts (a device slower than its input,
// no descriptor left) is one episode: one warning when it begins, and one line with its count
// once it has not recurred for a quiet time.
// Both take the time from their caller (milliseconds of a monotonic clock), so their rules are
// tested without waiting.
//
// ThrottledWarnings: the warnings of one component through a LogThrottle per message text.
#ifndef QUORSEL_LOG_THROTTLE_H
#define QUORSEL_LOG_THROTTLE_H

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

class QTimer;

class LogThrottle {
public:
    static constexpr qint64 kDefaultIntervalMs = 1000;

    explicit LogThrottle(qint64 intervalMs = kDefaultIntervalMs) : m_intervalMs(intervalMs) {}

    // One occurrence. True when a line is to be written for it now; `earlier` then receives
    // the occurrences counted without a line since the last one (usually 0).
    bool occurred(qint64 nowMs, qint64 *earlier = nullptr);
    // The occurrences counted without a line, once the interval of the last line is over: their
    // number, to be written as one line now. 0 while there are none or the interval still runs.
    qint64 takeSummary(qint64 nowMs);
    // When takeSummary() will return a count; -1 while nothing is counted.
    qint64 summaryDueAtMs() const;

private:
    qint64 m_intervalMs;
    qint64 m_lastLineMs = 0;
    bool m_anyLine = false;
    qint64 m_counted = 0;
};

class ProblemEpisode {
public:
    explicit ProblemEpisode(qint64 quietMs) : m_quietMs(quietMs) {}

    // One occurrence, with an amount (bytes dropped, say). True when it begins an episode: the
    // moment for the one warning.
    bool occurred(qint64 nowMs, qint64 amount = 1);
    bool isOpen() const { return m_open; }
    // Open and without an occurrence for the quiet time: time to end it.
    bool endDue(qint64 nowMs) const { return m_open && nowMs - m_lastMs >= m_quietMs; }
    qint64 endDueAtMs() const { return m_open ? m_lastMs + m_quietMs : -1; }

    struct Summary {
        qint64 occurrences = 0;
        qint64 amount = 0;
        qint64 firstMs = 0;  // times of the first and the last occurrence
        qint64 lastMs = 0;
    };
    // Closes the episode (whether due or not) and tells what it was; all zero when none was open.
    Summary end();

private:
    qint64 m_quietMs;
    bool m_open = false;
    qint64 m_firstMs = 0;
    qint64 m_lastMs = 0;
    qint64 m_occurrences = 0;
    qint64 m_amount = 0;
};

class ThrottledWarnings : public QObject {
    Q_OBJECT
public:
    // `tag` is the component's bracketed log tag, such as "[CanProxyServer]".
    explicit ThrottledWarnings(const QString &tag, QObject *parent = nullptr,
                               qint64 intervalMs = LogThrottle::kDefaultIntervalMs);

    // Logs "<tag> <text>" as a warning, or counts it when the same text was logged less than
    // the interval ago; what was counted follows as one line "<tag> <text> (N more since the
    // last report)", standing for N occurrences, when the interval is over. The text names the kind
    // of problem: keep varying values out of it; `detail` (a peer, say) follows it on the line
    // written at once, not in the count.
    void warn(const QString &text, const QString &detail = QString());

private:
    void writeSummaries();
    void scheduleSummaries();

    QString m_tag;
    qint64 m_intervalMs;
    QHash<QString, LogThrottle> m_throttles;
    QElapsedTimer m_clock;
    QTimer *m_timer;
};

#endif
