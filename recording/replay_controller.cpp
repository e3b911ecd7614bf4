#include "replay_controller.h"

#include <QDebug>
#include <cmath>
#include <limits>

#include "recording_format.h"

namespace {

// Problems logged one by one per recording; a file damaged all over is then summed up at close.
constexpr int kLoggedProblems = 10;

}  // namespace

ReplayController::ReplayController(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<DataFrame>("DataFrame");
    qRegisterMetaType<RecordingDamage>("RecordingDamage");
    m_reader.setProblemHandler([this](const RecordingProblem &p) { onProblem(p); });
    m_timer.setInterval(10);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReplayController::handlePlaybackTick);
}

ReplayController::~ReplayController()
{
    if (m_open) closeReader();
}

void ReplayController::onProblem(const RecordingProblem &problem)
{
    if (m_loggedProblems < kLoggedProblems)
        qWarning().noquote() << "[ReplayController]" << problem.text;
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
            if (m_open) emit damageChanged(m_reader.damage());
        },
        Qt::QueuedConnection);
}

bool ReplayController::open(const QString &path, QString *error)
{
    if (m_open) closeReader();
    m_loggedProblems = 0;
    if (!m_reader.open(path, error)) return false;
    ++m_cursorGeneration;
    m_positionNs = 0;
    m_basePositionNs = 0;
    m_filePath = path;
    m_open = true;
    m_playing = false;
    m_rate = 1.0;
    m_clock.invalidate();

    emit opened(path);
    emit rateChanged(1.0);
    emit playStateChanged(false);
    emit positionChanged(0, m_reader.durationNs());
    if (m_open && !m_reader.damage().isEmpty()) emit damageChanged(m_reader.damage());
    return true;
}

void ReplayController::moveCursor(quint64 positionNs)
{
    m_reader.seek(positionNs);
    ++m_cursorGeneration;
}

void ReplayController::close()
{
    if (m_open) closeReader();
}

void ReplayController::closeReader()
{
    m_timer.stop();
    const RecordingDamage damage = m_reader.damage();
    if (m_loggedProblems > kLoggedProblems)
        qWarning().noquote() << "[ReplayController] closed" << m_filePath << "after"
                             << damage.skippedSpans << "skipped spans (" << damage.skippedBytes
                             << "bytes)," << damage.refusedMessages << "refused messages and"
                             << damage.otherProblems << "other problems";
    m_reader.close();
    ++m_cursorGeneration;
    m_filePath.clear();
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
    if (pos >= static_cast<long double>(m_reader.durationNs())) return m_reader.durationNs();
    return static_cast<quint64>(pos);
}

void ReplayController::rebase()
{
    m_basePositionNs = m_positionNs;
    m_clock.restart();
}

bool ReplayController::play()
{
    if (!m_open || m_reader.atEnd()) return false;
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
    m_positionNs = qMin(currentPositionNs(), m_reader.durationNs());
    m_timer.stop();
    m_playing = false;
    // What came due before the pause is handed out, as the position says: Step then goes on
    // from there instead of going back to a message the clock had already passed.
    if (!handOutDue(m_reader.startNs() + m_positionNs, false) || m_playing) return;
    emit playStateChanged(false);
    emit positionChanged(m_positionNs, m_reader.durationNs());
}

bool ReplayController::handOutDue(quint64 targetNs, bool whilePlaying)
{
    const quint64 generation = m_cursorGeneration;
    while (!m_reader.atEnd() && m_reader.logTimeNs() <= targetNs) {
        DataFrame frame;
        const bool ok = frameFromMessage(m_reader.message(), &frame);
        // On before the frame leaves: a receiver that pauses or steps goes on from the next one.
        m_reader.next();
        if (ok) emit frameReady(frame);
        // A receiver may have closed, reopened or moved the recording meanwhile.
        if (generation != m_cursorGeneration) return false;
        if (whilePlaying && !m_playing) return true;
    }
    return true;
}

bool ReplayController::frameFromMessage(const mcap::MessageView &message, DataFrame *frame)
{
    return m_reader.frame(message, channelMetadataValue(message, RecordingFormat::kSessionIdKey),
                          channelMetadataValue(message, RecordingFormat::kNodeIdKey),
                          channelMetadataValue(message, RecordingFormat::kTypeKey), frame);
}

QString ReplayController::channelMetadataValue(const mcap::MessageView &message, const char *key)
{
    return RecordingReader::channelMetadataValue(message, key);
}

void ReplayController::setRate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0 || qFuzzyCompare(m_rate, rate)) return;
    if (m_playing) {
        m_positionNs = qMin(currentPositionNs(), m_reader.durationNs());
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
    const quint64 target = qMin<quint64>(positionNs, m_reader.durationNs());
    const bool wasPlaying = m_playing;
    if (wasPlaying) m_timer.stop();
    m_positionNs = target;
    moveCursor(target);
    emit positionChanged(target, m_reader.durationNs());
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
    seek(m_reader.durationNs());
    return true;
}

bool ReplayController::seekToFraction(double fraction)
{
    if (!m_open) return false;
    if (fraction > 1) fraction = 1;
    if (!(fraction > 0)) fraction = 0;
    seek(static_cast<qulonglong>(fraction * static_cast<double>(m_reader.durationNs())));
    return true;
}

bool ReplayController::step()
{
    if (!m_open || m_reader.atEnd()) return false;
    if (m_playing) {
        stopPlayback();
        // A receiver of the pause may have closed or moved the recording.
        if (!m_open || m_reader.atEnd()) return false;
    }
    const quint64 logTime = m_reader.logTimeNs();
    DataFrame frame;
    const bool ok = frameFromMessage(m_reader.message(), &frame);
    m_reader.next();
    const quint64 start = m_reader.startNs();
    m_positionNs = logTime > start ? logTime - start : 0;
    // A message stored out of order may lie beyond the recorded end; keep the position in range.
    m_positionNs = qMin(m_positionNs, m_reader.durationNs());
    const quint64 generation = m_cursorGeneration;
    if (ok) emit frameReady(frame);
    // A receiver may have closed, reopened or moved the recording meanwhile.
    if (generation != m_cursorGeneration) return true;
    emit positionChanged(m_positionNs, m_reader.durationNs());
    return true;
}

void ReplayController::handlePlaybackTick()
{
    if (!m_open || !m_playing || !m_reader.isOpen()) return;
    const quint64 target = m_reader.startNs() + qMin(currentPositionNs(), m_reader.durationNs());
    const quint64 generation = m_cursorGeneration;
    // A receiver that pauses stops the hand-out too.
    if (!handOutDue(target, true) || !m_playing) return;
    emit positionChanged(qMin(currentPositionNs(), m_reader.durationNs()), m_reader.durationNs());
    if (generation != m_cursorGeneration || !m_playing) return;
    if (m_reader.atEnd()) {
        m_positionNs = m_reader.durationNs();
        m_timer.stop();
        m_playing = false;
        emit playStateChanged(false);
        emit positionChanged(m_reader.durationNs(), m_reader.durationNs());
        emit finished();
    }
}
