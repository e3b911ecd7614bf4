/*
 * Counts rejected frames by kind and decides what reaches the log. rejected() counts every frame,
 * but warns only for the frame that opens an episode. settle() later writes either the closing
 * counts or an interval report, and finish() closes an open episode at once. m_reportFromMs marks
 * where the current count span starts, so each written line covers the span from there to the time
 * it is written for.
 */
#include "bad_frame_log.h"

#include <QDebug>

void BadFrameLog::rejected(qint64 nowMs, Kind kind, const QByteArray &warning)
{
    ++m_total.byKind[kind];
    ++m_sinceReport.byKind[kind];
    // Both count sets grow for every frame; only a frame that opens an episode logs a warning and
    // restarts the report span.
    if (!m_episode.occurred(nowMs)) return;
    m_reportFromMs = nowMs;
    if (!warning.isEmpty())
        qWarning().noquote() << QString::fromLatin1(warning);
    else
        qWarning().noquote() << "[TavrelDecoder] a frame with a cut-off packet was rejected";
}

void BadFrameLog::settle(qint64 nowMs)
{
    if (!m_episode.isOpen()) return;
    if (m_episode.endDue(nowMs)) {
        const ProblemEpisode::Summary episode = m_episode.end();
        // The span ends at the episode's last frame, not at nowMs, so the quiet wait after it does
        // not stretch the reported time.
        writeCounts(episode.lastMs, false);
    } else if (nowMs - m_reportFromMs >= kReportMs) {
        writeCounts(nowMs, true);
    }
}

qint64 BadFrameLog::dueAtMs() const
{
    if (!m_episode.isOpen()) return -1;
    // Whichever comes first: the end of the quiet wait or the next interval report. A span
    // starting at 5000 gives at most 65000.
    return qMin(m_episode.endDueAtMs(), m_reportFromMs + kReportMs);
}

void BadFrameLog::finish()
{
    if (!m_episode.isOpen()) return;
    writeCounts(m_episode.end().lastMs, false);
}

QString BadFrameLog::countsLine(const Counts &counts, qint64 spanMs, bool goesOn)
{
    return QStringLiteral(
               "[TavrelDecoder] %1 bad frames in %2 s: %3 with a bad length, %4 with a "
               "bad checksum, %5 with a cut-off packet%6")
        .arg(counts.total())
        .arg(QString::number(double(spanMs) / 1000.0, 'f', 1))
        .arg(counts.byKind[BadLength])
        .arg(counts.byKind[BadChecksum])
        .arg(counts.byKind[CutOffPacket])
        .arg(goesOn ? QStringLiteral("; they go on") : QString());
}

void BadFrameLog::writeCounts(qint64 toMs, bool goesOn)
{
    qInfo().noquote() << countsLine(m_sinceReport, toMs - m_reportFromMs, goesOn);
    // Resetting after each line makes every line count only its own span, while m_total keeps the
    // sum since the start.
    m_sinceReport = Counts();
    m_reportFromMs = toMs;
}
