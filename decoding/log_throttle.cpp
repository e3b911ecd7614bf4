/*
 * Keeps repeated warnings from flooding the log. LogThrottle decides for each occurrence whether a
 * line is written now or counted. ProblemEpisode gathers a run of occurrences into one beginning
 * and one end. ThrottledWarnings keeps one LogThrottle per message text behind a single-shot
 * timer: warn() writes or counts, arming the timer whenever something is counted, and
 * writeSummaries() writes each due count and rearms for what is still counted.
 */
#include "log_throttle.h"

#include <QDebug>
#include <QTimer>

bool LogThrottle::occurred(qint64 nowMs, qint64 *earlier)
{
    // The first occurrence always passes. With a 1000 ms interval and a line at 0, occurrences at
    // 200 and 400 are counted, and one at 1300 passes with earlier = 2.
    if (m_anyLine && nowMs - m_lastLineMs < m_intervalMs) {
        ++m_counted;
        return false;
    }
    if (earlier) *earlier = m_counted;
    m_counted = 0;
    m_anyLine = true;
    m_lastLineMs = nowMs;
    return true;
}

qint64 LogThrottle::takeSummary(qint64 nowMs)
{
    if (m_counted == 0 || nowMs - m_lastLineMs < m_intervalMs) return 0;
    const qint64 counted = m_counted;
    m_counted = 0;
    // A summary line also starts a new interval, so further occurrences are counted until 1000 ms
    // after it.
    m_lastLineMs = nowMs;
    return counted;
}

qint64 LogThrottle::summaryDueAtMs() const
{
    return m_counted == 0 ? -1 : m_lastLineMs + m_intervalMs;
}

bool ProblemEpisode::occurred(qint64 nowMs, qint64 amount)
{
    // Counts and the first time are reset only when an episode begins; end() leaves them as they
    // are until the next one.
    const bool begins = !m_open;
    if (begins) {
        m_open = true;
        m_firstMs = nowMs;
        m_occurrences = 0;
        m_amount = 0;
    }
    m_lastMs = nowMs;
    ++m_occurrences;
    m_amount += amount;
    return begins;
}

ProblemEpisode::Summary ProblemEpisode::end()
{
    if (!m_open) return Summary();
    m_open = false;
    return Summary{m_occurrences, m_amount, m_firstMs, m_lastMs};
}

ThrottledWarnings::ThrottledWarnings(const QString &tag, QObject *parent, qint64 intervalMs)
    : QObject(parent), m_tag(tag), m_intervalMs(intervalMs), m_timer(new QTimer(this))
{
    m_clock.start();
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ThrottledWarnings::writeSummaries);
}

void ThrottledWarnings::warn(const QString &text, const QString &detail)
{
    auto it = m_throttles.find(text);
    if (it == m_throttles.end()) it = m_throttles.insert(text, LogThrottle(m_intervalMs));
    qint64 earlier = 0;
    if (!it->occurred(m_clock.elapsed(), &earlier)) {
        scheduleSummaries();
        return;
    }
    QString line = m_tag + QLatin1Char(' ') + text;
    if (!detail.isEmpty()) line += QLatin1Char(' ') + detail;
    // This line stands for the ones counted since the last report as well.
    if (earlier > 0) line += QStringLiteral(" (%1 more since the last report)").arg(earlier + 1);
    qWarning().noquote() << line;
}

void ThrottledWarnings::writeSummaries()
{
    const qint64 now = m_clock.elapsed();
    for (auto it = m_throttles.begin(); it != m_throttles.end(); ++it) {
        const qint64 counted = it->takeSummary(now);
        if (counted > 0)
            qWarning().noquote().nospace()
                << m_tag << ' ' << it.key() << " (" << counted << " more since the last report)";
    }
    scheduleSummaries();
}

void ThrottledWarnings::scheduleSummaries()
{
    // While the timer runs, nothing is rescheduled; writeSummaries() rearms it after it fires. The
    // delay is clamped to 0..interval, so a due time already past fires at once.
    if (m_timer->isActive()) return;
    qint64 due = -1;
    for (const LogThrottle &throttle : qAsConst(m_throttles)) {
        const qint64 at = throttle.summaryDueAtMs();
        if (at >= 0 && (due < 0 || at < due)) due = at;
    }
    if (due >= 0) m_timer->start(int(qBound<qint64>(0, due - m_clock.elapsed(), m_intervalMs)));
}
