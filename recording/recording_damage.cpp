/*
 * Counts the damage met while reading a recording, each problem once: skipped spans and refused
 * messages are known by their start offsets, other notes by offset and text, so passing them again
 * after a rewind or seek hands back nothing. The RecordingRead functions judge the summary, read
 * device metadata, refuse messages by log time or payload, and pick a cursor's first log time.
 */
#include "recording_damage.h"

#include <QCoreApplication>
#include <iterator>
#include <limits>

#include "mcap_records.h"
#include "recording_format.h"

namespace {

constexpr quint64 kMaxTime = std::numeric_limits<quint64>::max();

using RecordingFormat::fromUtf8;

// Problem texts are diagnostics, like the MCAP layer's own: they go to logs and to the tools'
// error output untranslated.
QString text(const char *s)
{
    return QString::fromLatin1(s);
}

}  // namespace

bool RecordingDamageLog::SeenRanges::add(quint64 begin, quint64 end)
{
    // An empty or inverted range still marks `begin`: add(7, 7) stores [7, 8).
    end = qMax(end, begin + 1);
    auto it = m_ranges.upper_bound(begin);  // the first range that starts after `begin`
    // A range that starts at `begin` itself also lands before `it`, since upper_bound skips it,
    // and is caught here as met.
    if (it != m_ranges.begin()) {
        const auto before = std::prev(it);
        if (before->second > begin) return false;
        // Touching ranges merge: with [10, 20) stored, add(20, 30) leaves the single range [10,
        // 30).
        if (before->second == begin) {
            begin = before->first;
            m_ranges.erase(before);
        }
    }
    // Swallows later ranges that overlap or touch the new one, widening `end` over them.
    while (it != m_ranges.end() && it->first <= end) {
        end = qMax(end, it->second);
        it = m_ranges.erase(it);
    }
    m_ranges.emplace(begin, end);
    return true;
}

std::optional<RecordingProblem> RecordingDamageLog::noteReadProblem(const mcap::Status &status)
{
    RecordingProblem problem;
    problem.text = fromUtf8(status.message);
    problem.offset = status.offset;
    // A duplicate span is neither counted nor handed back.
    if (status.skipped > 0) {
        if (!m_skipped.add(status.offset, status.offset + status.skipped)) return std::nullopt;
        problem.skippedBytes = status.skipped;
        m_damage.skippedBytes += status.skipped;
        ++m_damage.skippedSpans;
    } else {
        // Without skipped bytes, a note repeats only when its offset and its text were both met
        // before.
        if (!m_notes.emplace(status.offset, status.message).second) return std::nullopt;
        ++m_damage.otherProblems;
    }
    return problem;
}

std::optional<RecordingProblem> RecordingDamageLog::noteRefused(const mcap::MessageView &view,
                                                                const QString &why)
{
    // Marks the whole message record, from its offset to its end as computed from the payload
    // size.
    const quint64 end = view.recordOffset + mcap::messageRecordSize(view.message.dataSize);
    if (!m_refused.add(view.recordOffset, end)) return std::nullopt;
    ++m_damage.refusedMessages;
    RecordingProblem problem;
    problem.text = text("message at offset %1 refused: %2").arg(view.recordOffset).arg(why);
    problem.offset = view.recordOffset;
    problem.refusedMessage = true;
    return problem;
}

void RecordingDamageLog::clear()
{
    m_damage = RecordingDamage();
    m_skipped.clear();
    m_refused.clear();
    m_notes.clear();
}

namespace RecordingRead {

QString summaryProblem(const mcap::McapReader &reader)
{
    const auto &stats = reader.statistics();
    if (!stats || stats->messageCount == 0)
        return QCoreApplication::translate("ReplayController",
                                           "No decoded frames found in the selected MCAP file.");
    if (stats->messageEndTime < stats->messageStartTime)
        return QCoreApplication::translate(
            "ReplayController",
            "The recording is damaged: its last message time lies before its first.");
    return QString();
}

QMap<QString, QString> deviceInfo(mcap::McapReader &reader)
{
    QMap<QString, QString> info;
    const auto range = reader.metadataIndexes().equal_range(RecordingFormat::kDeviceInfo);
    if (range.first == range.second || !reader.dataSource()) return info;
    mcap::Metadata metadata;
    if (!reader.readMetadata(range.first->second, &metadata).ok()) return info;
    for (const auto &kv : metadata.metadata) info.insert(fromUtf8(kv.first), fromUtf8(kv.second));
    return info;
}

QString logTimeProblem(const mcap::MessageView &view, quint64 startNs, quint64 durationNs)
{
    const quint64 t = view.message.logTime;
    // Subtracts instead of adding start and duration, so nothing overflows: with start 1000 and
    // duration 500, times 1000 to 1500 pass, 999 and 1501 are refused.
    if (t < startNs || t - startNs > durationNs)
        return text("its log time %1 ns lies outside the recording's time span").arg(t);
    return QString();
}

bool payloadFrame(const mcap::MessageView &view, const QString &sessionId, const QString &nodeId,
                  const QString &type, DataFrame *out, QString *why)
{
    // QByteArray sizes are int, so a larger payload cannot be wrapped.
    if (view.message.dataSize > quint64(std::numeric_limits<int>::max())) {
        *why = text("its payload is too large");
        return false;
    }
    // fromRawData does not copy: the view's bytes must stay valid while fromJson reads them.
    const QByteArray payload = QByteArray::fromRawData(
        reinterpret_cast<const char *>(view.message.data), int(view.message.dataSize));
    QString error;
    if (!DataFrameUtils::fromJson(payload, sessionId, nodeId, type, out, &error)) {
        *why = text("it is not a frame: %1").arg(error);
        return false;
    }
    // A log time of 0 leaves it 0: the pipeline gives such a frame the time it is published.
    if (out->timestampUs == 0) out->timestampUs = view.message.logTime / 1000u;
    return true;
}

quint64 firstLogTime(quint64 startNs, quint64 offsetNs)
{
    // Offset 0 starts at log time 0, not startNs, so messages logged before the start are reached.
    if (offsetNs == 0) return 0;
    // Saturates instead of wrapping: start kMaxTime - 5 with offset 10 gives kMaxTime.
    return offsetNs > kMaxTime - startNs ? kMaxTime : startNs + offsetNs;
}

}  // namespace RecordingRead
