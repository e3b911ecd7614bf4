/*
 * Keeps the account of one ProblemEpisode: occurred grants lines up to the per-episode quota and
 * counts the rest by kind. take, dueAtMs and finish turn those counts into GoesOn or Ended
 * reports.
 */
#include "episode_log.h"

#include <QTimer>

bool EpisodeLog::occurred(qint64 nowMs, int kind)
{
    // When the episode reports true, the line quota and the counts start over.
    if (m_episode.occurred(nowMs)) {
        m_lines = 0;
        m_counted[0] = m_counted[1] = 0;
    }
    if (m_lines < m_linesPerEpisode) {
        ++m_lines;
        // m_sinceMs marks the last line, so later reports span from it.
        m_sinceMs = nowMs;
        return true;
    }
    ++m_counted[kind == 0 ? 0 : 1];
    return false;
}

EpisodeLog::Report EpisodeLog::take(qint64 nowMs, bool mayEnd)
{
    if (!m_episode.isOpen()) return Report();
    // The end is checked before a periodic report, so an episode that ends gives one Ended report
    // carrying its counts.
    if (mayEnd && m_episode.endDue(nowMs)) return endEpisode(-1);
    if (m_counted[0] + m_counted[1] > 0 && nowMs - m_sinceMs >= kReportMs) {
        Report report = counts(nowMs, Report::GoesOn);
        m_sinceMs = nowMs;
        return report;
    }
    return Report();
}

qint64 EpisodeLog::dueAtMs(bool mayEnd) const
{
    if (!m_episode.isOpen()) return -1;
    qint64 due = mayEnd ? m_episode.endDueAtMs() : -1;
    if (m_counted[0] + m_counted[1] > 0) {
        const qint64 report = m_sinceMs + kReportMs;
        if (due < 0 || report < due) due = report;
    }
    return due;
}

EpisodeLog::Report EpisodeLog::finish(qint64 nowMs)
{
    if (!m_episode.isOpen()) return Report();
    return endEpisode(nowMs);
}

EpisodeLog::Report EpisodeLog::endEpisode(qint64 nowMs)
{
    const ProblemEpisode::Summary episode = m_episode.end();
    // With -1 the span runs to the last occurrence: last at 5000 and the last line at 2000 give
    // spanMs 3000.
    Report report = counts(qMax(nowMs, episode.lastMs), Report::Ended);
    report.occurrences = episode.occurrences;
    report.episodeMs = episode.lastMs - episode.firstMs;
    return report;
}

EpisodeLog::Report EpisodeLog::counts(qint64 toMs, Report::Due due)
{
    Report report;
    report.due = due;
    report.counted[0] = m_counted[0];
    report.counted[1] = m_counted[1];
    report.spanMs = qMax<qint64>(0, toMs - m_sinceMs);
    m_counted[0] = m_counted[1] = 0;
    return report;
}

QString EpisodeLog::seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

void EpisodeLog::scheduleNext(QTimer *timer, qint64 nowMs, std::initializer_list<qint64> dueAtMs)
{
    qint64 due = -1;
    for (const qint64 d : dueAtMs)
        if (d >= 0 && (due < 0 || d < due)) due = d;
    if (due >= 0)
        timer->start(int(qBound<qint64>(0, due - nowMs, kReportMs)));
    else
        timer->stop();
}
