#include "recording_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <limits>

namespace {

QString fromUtf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

QString channelMetadataValue(const mcap::MessageView &view, const char *key)
{
    if (!view.channel) return QString();
    const auto it = view.channel->metadata.find(key);
    return it == view.channel->metadata.end() ? QString() : fromUtf8(it->second);
}

}  // namespace

RecordingReader::RecordingReader() = default;

RecordingReader::~RecordingReader() = default;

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
    s = m_reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan,
                             [](const mcap::Status &) {});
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

    const auto range = m_reader.metadataIndexes().equal_range("device_info");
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
}

void RecordingReader::seek(quint64 offsetNs)
{
    const quint64 from = offsetNs > std::numeric_limits<quint64>::max() - m_startNs
                             ? std::numeric_limits<quint64>::max()
                             : m_startNs + offsetNs;
    auto cursor =
        std::make_unique<Cursor>(m_reader.readMessages(from, std::numeric_limits<quint64>::max()));
    cursor->it = cursor->view.begin();
    m_cursor = std::move(cursor);
}

bool RecordingReader::frame(DataFrame *out) const
{
    const mcap::MessageView &view = *m_cursor->it;
    if (view.message.dataSize > quint64(std::numeric_limits<int>::max())) return false;
    const QByteArray payload = QByteArray::fromRawData(
        reinterpret_cast<const char *>(view.message.data), int(view.message.dataSize));
    QString error;
    const bool ok = DataFrameUtils::fromJson(payload, channelMetadataValue(view, "session_id"),
                                             channelMetadataValue(view, "node_id"),
                                             channelMetadataValue(view, "type"), out, &error);
    if (ok && out->timestampUs == 0 && view.message.logTime != 0)
        out->timestampUs = view.message.logTime / 1000u;
    return ok;
}
