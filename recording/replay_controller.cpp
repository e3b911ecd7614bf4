#include "replay_controller.h"

#include <QDebug>
#include <QDir>
#include <cmath>
#include <limits>
#include <utility>

#include "recording_format.h"

namespace {

// Problems logged one by one per recording; a file damaged all over is then summed up at close.
constexpr int kLoggedProblems = 10;
constexpr quint64 kMaxTime = std::numeric_limits<quint64>::max();

using RecordingFormat::fromUtf8;

}  // namespace

ReplayController::ReplayController(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<DataFrame>("DataFrame");
    qRegisterMetaType<RecordingDamage>("RecordingDamage");
    m_timer.setInterval(10);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReplayController::handlePlaybackTick);
}

ReplayController::~ReplayController()
{
    if (m_open) closeReader();
}

void ReplayController::onProblem(const std::optional<RecordingProblem> &problem)
{
    if (!problem) return;  // met before
    if (m_problems.size() < kKeptProblems) m_problems.append(*problem);
    if (m_loggedProblems < kLoggedProblems)
        qWarning().noquote() << "[ReplayController]" << problem->text;
    else if (m_loggedProblems == kLoggedProblems)
        qWarning().noquote() << "[ReplayController] further problems of this recording are"
                             << "counted, not logged one by one";
    ++m_loggedProblems;
    // Problems met while opening are told once the recording is open. Later ones are met deep
    // inside the reader: they are told from the event loop, where a receiver may do anything
    // (close the recording, say), once for all met meanwhile.
    if (!m_open || m_damagePending) return;
    m_damagePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_damagePending = false;
            if (m_open) emit damageChanged(m_damage.damage());
        },
        Qt::QueuedConnection);
}

QList<RecordingProblem> ReplayController::takeProblems()
{
    return std::exchange(m_problems, {});
}

bool ReplayController::open(const QString &path, QString *error)
{
    if (m_open) closeReader();
    m_loggedProblems = 0;
    m_problems.clear();
    auto failOpen = [this, error](const QString &reason) {
        m_reader.close();
        m_damage.clear();
        if (error) *error = reason;
        return false;
    };
    if (path.trimmed().isEmpty()) return failOpen(tr("Replay file path is empty."));

    const QByteArray nativePath = QDir::toNativeSeparators(path).toUtf8();
    mcap::Status s = m_reader.open(std::string(nativePath.constData(), size_t(nativePath.size())));
    if (!s.ok()) return failOpen(fromUtf8(s.message));
    s = m_reader.readSummary(
        mcap::ReadSummaryMethod::AllowFallbackScan,
        [this](const mcap::Status &problem) { onProblem(m_damage.noteReadProblem(problem)); });
    if (!s.ok()) return failOpen(fromUtf8(s.message));
    // No messages, or a summary that ends before it starts.
    const QString unplayable = RecordingRead::summaryProblem(m_reader);
    if (!unplayable.isEmpty()) return failOpen(unplayable);

    m_startNs = m_reader.statistics()->messageStartTime;
    m_durationNs = m_reader.statistics()->messageEndTime - m_startNs;
    m_positionNs = 0;
    m_basePositionNs = 0;
    m_filePath = path;
    m_open = true;
    m_playing = false;
    m_rate = 1.0;
    m_clock.invalidate();
    m_deviceInfo = RecordingRead::deviceInfo(m_reader);
    moveCursor(0);

    emit opened(path);
    emit rateChanged(1.0);
    emit playStateChanged(false);
    emit positionChanged(0, m_durationNs);
    if (m_open && !m_damage.damage().isEmpty()) emit damageChanged(m_damage.damage());
    return true;
}

void ReplayController::moveCursor(quint64 positionNs)
{
    auto cursor = std::make_unique<Cursor>(m_reader.readMessages(
        [this](const mcap::Status &problem) { onProblem(m_damage.noteReadProblem(problem)); },
        RecordingRead::firstLogTime(m_startNs, positionNs), kMaxTime));
    cursor->it = cursor->view.begin();
    m_cursor = std::move(cursor);
    ++m_cursorGeneration;
    skipRefusedTimes();
}

void ReplayController::advance()
{
    ++m_cursor->it;
    skipRefusedTimes();
}

void ReplayController::skipRefusedTimes()
{
    // Such a message has no place on the play clock: waited for, it would hold back every
    // message after it.
    while (!atEnd()) {
        const QString problem = RecordingRead::logTimeProblem(message(), m_startNs, m_durationNs);
        if (problem.isEmpty()) return;
        onProblem(m_damage.noteRefused(message(), problem));
        ++m_cursor->it;
    }
}

void ReplayController::close()
{
    if (m_open) closeReader();
}

void ReplayController::closeReader()
{
    m_timer.stop();
    const RecordingDamage damage = m_damage.damage();
    if (m_loggedProblems > kLoggedProblems)
        qWarning().noquote() << "[ReplayController] closed" << m_filePath << "after"
                             << damage.skippedSpans << "skipped spans (" << damage.skippedBytes
                             << "bytes)," << damage.refusedMessages << "refused messages and"
                             << damage.otherProblems << "other problems";
    m_cursor.reset();
    m_reader.close();
    ++m_cursorGeneration;
    m_filePath.clear();
    m_deviceInfo.clear();
    m_damage.clear();
    m_problems.clear();
    m_startNs = m_durationNs = 0;
    m_positionNs = m_basePositionNs = 0;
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
    if (!m_open || atEnd()) return false;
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
    // What came due before the pause is handed out, as the position says: Step then goes on
    // from there instead of going back to a message the clock had already passed.
    if (!handOutDue(m_startNs + m_positionNs, false) || m_playing) return;
    emit playStateChanged(false);
    emit positionChanged(m_positionNs, m_durationNs);
}

bool ReplayController::handOutDue(quint64 targetNs, bool whilePlaying)
{
    const quint64 generation = m_cursorGeneration;
    while (!atEnd() && message().message.logTime <= targetNs) {
        DataFrame frame;
        const bool ok = frameFromMessage(message(), &frame);
        // On before the frame leaves: a receiver that pauses or steps goes on from the next one.
        advance();
        if (ok) emit frameReady(frame);
        // A receiver may have closed, reopened or moved the recording meanwhile.
        if (generation != m_cursorGeneration) return false;
        if (whilePlaying && !m_playing) return true;
    }
    return true;
}

bool ReplayController::frameFromMessage(const mcap::MessageView &message, DataFrame *frame)
{
    QString why;
    if (RecordingRead::payloadFrame(
            message, channelMetadataValue(message, RecordingFormat::kSessionIdKey),
            channelMetadataValue(message, RecordingFormat::kNodeIdKey),
            channelMetadataValue(message, RecordingFormat::kTypeKey), frame, &why))
        return true;
    onProblem(m_damage.noteRefused(message, why));
    return false;
}

QString ReplayController::channelMetadataValue(const mcap::MessageView &message, const char *key)
{
    if (!message.channel) return QString();
    const auto it = message.channel->metadata.find(key);
    return it == message.channel->metadata.end() ? QString() : fromUtf8(it->second);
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
    moveCursor(target);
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
    if (!m_open || atEnd()) return false;
    if (m_playing) {
        stopPlayback();
        // A receiver of the pause may have closed or moved the recording.
        if (!m_open || atEnd()) return false;
    }
    const quint64 logTime = message().message.logTime;
    DataFrame frame;
    const bool ok = frameFromMessage(message(), &frame);
    advance();
    const quint64 start = m_startNs;
    m_positionNs = logTime > start ? logTime - start : 0;
    // A message stored out of order may lie beyond the recorded end; keep the position in range.
    m_positionNs = qMin(m_positionNs, m_durationNs);
    const quint64 generation = m_cursorGeneration;
    if (ok) emit frameReady(frame);
    // A receiver may have closed, reopened or moved the recording meanwhile.
    if (generation != m_cursorGeneration) return true;
    emit positionChanged(m_positionNs, m_durationNs);
    return true;
}

void ReplayController::handlePlaybackTick()
{
    if (!m_open || !m_playing || !m_cursor) return;
    const quint64 target = m_startNs + qMin(currentPositionNs(), m_durationNs);
    const quint64 generation = m_cursorGeneration;
    // A receiver that pauses stops the hand-out too.
    if (!handOutDue(target, true) || !m_playing) return;
    emit positionChanged(qMin(currentPositionNs(), m_durationNs), m_durationNs);
    if (generation != m_cursorGeneration || !m_playing) return;
    if (atEnd()) {
        m_positionNs = m_durationNs;
        m_timer.stop();
        m_playing = false;
        emit playStateChanged(false);
        emit positionChanged(m_durationNs, m_durationNs);
        emit finished();
    }
}
