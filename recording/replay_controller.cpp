#include "replay_controller.h"

#include <QDir>
#include <cmath>
#include <limits>

namespace {

QString fromUtf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

}  // namespace

ReplayController::ReplayController(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<DataFrame>("DataFrame");
    m_timer.setInterval(10);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReplayController::handlePlaybackTick);
}

ReplayController::~ReplayController()
{
    if (m_open) closeReader();
}

bool ReplayController::open(const QString &path, QString *error)
{
    auto failOpen = [error](const QString &reason) {
        if (error) *error = reason;
        return false;
    };
    if (m_open) closeReader();
    if (path.trimmed().isEmpty()) return failOpen(tr("Replay file path is empty."));

    const QByteArray nativePath = QDir::toNativeSeparators(path).toUtf8();
    mcap::Status s = m_reader.open(std::string(nativePath.constData(), size_t(nativePath.size())));
    if (!s.ok()) return failOpen(fromUtf8(s.message));
    s = m_reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan,
                             [](const mcap::Status &) {});
    if (!s.ok()) {
        m_reader.close();
        return failOpen(fromUtf8(s.message));
    }
    const auto &stats = m_reader.statistics();
    if (!stats || stats->messageCount == 0) {
        m_reader.close();
        return failOpen(tr("No decoded frames found in the selected MCAP file."));
    }

    m_startNs = stats->messageStartTime;
    // A damaged summary could claim an end before its start; treat that as no duration.
    m_durationNs = stats->messageEndTime >= stats->messageStartTime
                       ? stats->messageEndTime - stats->messageStartTime
                       : 0;
    m_positionNs = 0;
    m_basePositionNs = 0;
    m_filePath = path;
    m_open = true;
    m_playing = false;
    m_rate = 1.0;
    m_deviceInfo.clear();
    m_clock.invalidate();

    const auto range = m_reader.metadataIndexes().equal_range("device_info");
    if (range.first != range.second && m_reader.dataSource()) {
        mcap::Metadata metadata;
        if (m_reader.readMetadata(range.first->second, &metadata).ok()) {
            for (const auto &kv : metadata.metadata)
                m_deviceInfo.insert(fromUtf8(kv.first), fromUtf8(kv.second));
        }
    }

    newCursor(m_startNs);

    emit opened(path);
    emit rateChanged(1.0);
    emit playStateChanged(false);
    emit positionChanged(0, m_durationNs);
    return true;
}

void ReplayController::newCursor(quint64 fromNs)
{
    auto cursor = std::make_unique<Cursor>(
        m_reader.readMessages(fromNs, std::numeric_limits<quint64>::max()));
    cursor->it = cursor->view.begin();
    m_cursor = std::move(cursor);
    ++m_cursorGeneration;
}

void ReplayController::close()
{
    if (m_open) closeReader();
}

void ReplayController::closeReader()
{
    m_timer.stop();
    m_cursor.reset();
    ++m_cursorGeneration;
    m_reader.close();
    m_filePath.clear();
    m_deviceInfo.clear();
    m_startNs = m_durationNs = m_positionNs = m_basePositionNs = 0;
    m_open = false;
    m_playing = false;
    m_rate = 1.0;
    m_clock.invalidate();
    emit playStateChanged(false);
    emit positionChanged(0, 0);
    emit closed();
}

quint64 ReplayController::currentPositionNs() const
{
    if (!m_clock.isValid()) return m_positionNs;
    const long double pos = static_cast<long double>(m_clock.nsecsElapsed()) * m_rate +
                            static_cast<long double>(m_basePositionNs);
    if (!(pos > 0)) return 0;
    if (pos >= static_cast<long double>(m_durationNs)) return m_durationNs;
    return static_cast<quint64>(pos);
}

void ReplayController::rebase()
{
    m_basePositionNs = m_positionNs;
    m_clock.restart();
}

bool ReplayController::play()
{
    if (!m_open || cursorAtEnd()) return false;
    if (m_playing) return true;
    m_playing = true;
    rebase();
    emit playStateChanged(true);
    m_timer.start();
    return true;
}

void ReplayController::pause()
{
    if (m_playing) stopPlayback();
}

void ReplayController::stopPlayback()
{
    m_positionNs = qMin(currentPositionNs(), m_durationNs);
    m_timer.stop();
    m_playing = false;
    emit playStateChanged(false);
    emit positionChanged(m_positionNs, m_durationNs);
}

void ReplayController::setRate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0 || qFuzzyCompare(m_rate, rate)) return;
    if (m_playing) {
        m_positionNs = qMin(currentPositionNs(), m_durationNs);
        m_rate = rate;
        rebase();
    } else {
        m_rate = rate;
    }
    emit rateChanged(rate);
}

void ReplayController::seek(qulonglong positionNs)
{
    if (!m_open) return;
    const quint64 target = qMin<quint64>(positionNs, m_durationNs);
    const bool wasPlaying = m_playing;
    if (wasPlaying) m_timer.stop();
    m_positionNs = target;
    newCursor(m_startNs + target);
    emit positionChanged(target, m_durationNs);
    if (wasPlaying) {
        rebase();
        m_timer.start();
    }
}

bool ReplayController::seekToStart()
{
    if (!m_open) return false;
    seek(0);
    return true;
}

bool ReplayController::seekToEnd()
{
    if (!m_open) return false;
    seek(m_durationNs);
    return true;
}

bool ReplayController::seekToFraction(double fraction)
{
    if (!m_open) return false;
    if (fraction > 1) fraction = 1;
    if (!(fraction > 0)) fraction = 0;
    seek(static_cast<qulonglong>(fraction * static_cast<double>(m_durationNs)));
    return true;
}

bool ReplayController::step()
{
    if (!m_open || cursorAtEnd()) return false;
    if (m_playing) stopPlayback();
    const quint64 logTime = m_cursor->it->message.logTime;
    DataFrame frame;
    const quint64 generation = m_cursorGeneration;
    if (frameFromMessage(*m_cursor->it, &frame)) emit frameReady(frame);
    // A receiver may have closed, reopened or moved the recording meanwhile.
    if (generation != m_cursorGeneration) return true;
    m_positionNs = logTime > m_startNs ? logTime - m_startNs : 0;
    // A message stored out of order may lie beyond the recorded end; keep the position in range.
    m_positionNs = qMin(m_positionNs, m_durationNs);
    ++m_cursor->it;
    emit positionChanged(m_positionNs, m_durationNs);
    return true;
}

void ReplayController::handlePlaybackTick()
{
    if (!m_open || !m_playing || !m_cursor) return;
    const quint64 target = m_startNs + qMin(currentPositionNs(), m_durationNs);
    const quint64 generation = m_cursorGeneration;
    while (!cursorAtEnd() && m_cursor->it->message.logTime <= target) {
        DataFrame frame;
        if (frameFromMessage(*m_cursor->it, &frame)) emit frameReady(frame);
        // A receiver may have closed, reopened, paused or moved the recording meanwhile.
        if (generation != m_cursorGeneration || !m_playing) return;
        ++m_cursor->it;
    }
    emit positionChanged(qMin(currentPositionNs(), m_durationNs), m_durationNs);
    if (cursorAtEnd()) {
        m_positionNs = m_durationNs;
        m_timer.stop();
        m_playing = false;
        emit playStateChanged(false);
        emit positionChanged(m_durationNs, m_durationNs);
        emit finished();
    }
}

QString ReplayController::channelMetadataValue(const mcap::MessageView &view, const char *key)
{
    if (!view.channel) return QString();
    const auto it = view.channel->metadata.find(key);
    return it == view.channel->metadata.end() ? QString() : fromUtf8(it->second);
}

bool ReplayController::frameFromMessage(const mcap::MessageView &view, DataFrame *frame) const
{
    if (view.message.dataSize > quint64(std::numeric_limits<int>::max())) return false;
    const QByteArray payload = QByteArray::fromRawData(
        reinterpret_cast<const char *>(view.message.data), int(view.message.dataSize));
    const QString type = channelMetadataValue(view, "type");
    const QString node = channelMetadataValue(view, "node_id");
    const QString session = channelMetadataValue(view, "session_id");
    QString error;
    const bool ok = DataFrameUtils::fromJson(payload, session, node, type, frame, &error);
    if (ok && frame->timestampUs == 0 && view.message.logTime != 0)
        frame->timestampUs = view.message.logTime / 1000u;
    return ok;
}
