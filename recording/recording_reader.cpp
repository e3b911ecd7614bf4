#include "recording_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <iterator>
#include <limits>

#include "mcap_records.h"
#include "recording_format.h"

namespace {

constexpr quint64 kMaxTime = std::numeric_limits<quint64>::max();

QString fromUtf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

// Problem texts are diagnostics, like the MCAP layer's own: they go to logs and to the tools'
// error output untranslated.
QString text(const char *s)
{
    return QString::fromLatin1(s);
}

}  // namespace

bool RecordingReader::SeenRanges::add(quint64 begin, quint64 end)
{
    end = qMax(end, begin + 1);
    auto it = m_ranges.upper_bound(begin);  // the first range that starts after `begin`
    if (it != m_ranges.begin()) {
        const auto before = std::prev(it);
        if (before->second > begin) return false;
        if (before->second == begin) {
            begin = before->first;
            m_ranges.erase(before);
        }
    }
    while (it != m_ranges.end() && it->first <= end) {
        end = qMax(end, it->second);
        it = m_ranges.erase(it);
    }
    m_ranges.emplace(begin, end);
    return true;
}

RecordingReader::RecordingReader() = default;

RecordingReader::~RecordingReader() = default;

mcap::ProblemCallback RecordingReader::mcapProblems()
{
    return [this](const mcap::Status &status) { onMcapProblem(status); };
}

void RecordingReader::onMcapProblem(const mcap::Status &status)
{
    RecordingProblem problem;
    problem.text = fromUtf8(status.message);
    problem.offset = status.offset;
    if (status.skipped > 0) {
        if (!m_skipped.add(status.offset, status.offset + status.skipped)) return;
        problem.skippedBytes = status.skipped;
        m_damage.skippedBytes += status.skipped;
        ++m_damage.skippedSpans;
    } else {
        if (!m_notes.emplace(status.offset, status.message).second) return;
        ++m_damage.otherProblems;
    }
    if (m_onProblem) m_onProblem(problem);
}

void RecordingReader::refuse(const mcap::MessageView &view, const QString &why)
{
    const quint64 end = view.recordOffset + mcap::messageRecordSize(view.message.dataSize);
    if (!m_refused.add(view.recordOffset, end)) return;
    ++m_damage.refusedMessages;
    if (!m_onProblem) return;
    RecordingProblem problem;
    problem.text = text("message at offset %1 refused: %2").arg(view.recordOffset).arg(why);
    problem.offset = view.recordOffset;
    problem.refusedMessage = true;
    m_onProblem(problem);
}

bool RecordingReader::open(const QString &path, QString *error)
{
    auto failOpen = [this, error](const QString &reason) {
        close();
        if (error) *error = reason;
        return false;
    };
    close();
    if (path.trimmed().isEmpty())
        return failOpen(
            QCoreApplication::translate("ReplayController", "Replay file path is empty."));

    const QByteArray nativePath = QDir::toNativeSeparators(path).toUtf8();
    mcap::Status s = m_reader.open(std::string(nativePath.constData(), size_t(nativePath.size())));
    if (!s.ok()) return failOpen(fromUtf8(s.message));
    s = m_reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan, mcapProblems());
    if (!s.ok()) return failOpen(fromUtf8(s.message));
    const auto &stats = m_reader.statistics();
    if (!stats || stats->messageCount == 0)
        return failOpen(QCoreApplication::translate(
            "ReplayController", "No decoded frames found in the selected MCAP file."));
    // Only a damaged or hand-made summary ends before it starts; its duration would be absurd.
    if (stats->messageEndTime < stats->messageStartTime)
        return failOpen(QCoreApplication::translate(
            "ReplayController",
            "The recording is damaged: its last message time lies before its first."));

    m_startNs = stats->messageStartTime;
    m_durationNs = stats->messageEndTime - stats->messageStartTime;

    const auto range = m_reader.metadataIndexes().equal_range(RecordingFormat::kDeviceInfo);
    if (range.first != range.second && m_reader.dataSource()) {
        mcap::Metadata metadata;
        if (m_reader.readMetadata(range.first->second, &metadata).ok()) {
            for (const auto &kv : metadata.metadata)
                m_deviceInfo.insert(fromUtf8(kv.first), fromUtf8(kv.second));
        }
    }
    seek(0);
    return true;
}

void RecordingReader::close()
{
    m_cursor.reset();
    m_reader.close();
    m_startNs = m_durationNs = 0;
    m_deviceInfo.clear();
    m_damage = RecordingDamage();
    m_skipped.clear();
    m_refused.clear();
    m_notes.clear();
}

void RecordingReader::seek(quint64 offsetNs)
{
    // From the start, every message is looked at, so that one logged before the recording's
    // first time is refused where it lies instead of vanishing unseen.
    quint64 from = 0;
    if (offsetNs != 0) from = offsetNs > kMaxTime - m_startNs ? kMaxTime : m_startNs + offsetNs;
    auto cursor = std::make_unique<Cursor>(m_reader.readMessages(mcapProblems(), from, kMaxTime));
    cursor->it = cursor->view.begin();
    m_cursor = std::move(cursor);
    skipRefusedTimes();
}

void RecordingReader::next()
{
    ++m_cursor->it;
    skipRefusedTimes();
}

QString RecordingReader::timeProblem(const mcap::MessageView &view) const
{
    const quint64 t = view.message.logTime;
    if (t < m_startNs || t - m_startNs > m_durationNs)
        return text("its log time %1 ns lies outside the recording's time span").arg(t);
    return QString();
}

void RecordingReader::skipRefusedTimes()
{
    // Such a message has no place on the play clock: waited for, it would hold back every
    // message after it.
    while (!atEnd()) {
        const QString problem = timeProblem(*m_cursor->it);
        if (problem.isEmpty()) return;
        refuse(*m_cursor->it, problem);
        ++m_cursor->it;
    }
}

QString RecordingReader::channelMetadataValue(const mcap::MessageView &message, const char *key)
{
    if (!message.channel) return QString();
    const auto it = message.channel->metadata.find(key);
    return it == message.channel->metadata.end() ? QString() : fromUtf8(it->second);
}

bool RecordingReader::frame(DataFrame *out)
{
    const mcap::MessageView &view = message();
    return frame(view, channelMetadataValue(view, RecordingFormat::kSessionIdKey),
                 channelMetadataValue(view, RecordingFormat::kNodeIdKey),
                 channelMetadataValue(view, RecordingFormat::kTypeKey), out);
}

bool RecordingReader::frame(const mcap::MessageView &view, const QString &sessionId,
                            const QString &nodeId, const QString &type, DataFrame *out)
{
    if (view.message.dataSize > quint64(std::numeric_limits<int>::max())) {
        refuse(view, text("its payload is too large"));
        return false;
    }
    const QByteArray payload = QByteArray::fromRawData(
        reinterpret_cast<const char *>(view.message.data), int(view.message.dataSize));
    QString error;
    if (!DataFrameUtils::fromJson(payload, sessionId, nodeId, type, out, &error)) {
        refuse(view, text("it is not a frame: %1").arg(error));
        return false;
    }
    // A log time of 0 leaves it 0: the pipeline gives such a frame the time it is published.
    if (out->timestampUs == 0) out->timestampUs = view.message.logTime / 1000u;
    return true;
}
