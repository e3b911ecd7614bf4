#include "replay_controller.h"

#include <cmath>
#include <limits>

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
    if (m_open) closeReader();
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
    emit playStateChanged(false);
    emit positionChanged(m_positionNs, m_reader.durationNs());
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
    const quint64 generation = m_cursorGeneration;
    if (m_reader.frame(&frame)) emit frameReady(frame);
    // A receiver may have closed, reopened or moved the recording meanwhile.
    if (generation != m_cursorGeneration) return true;
    const quint64 start = m_reader.startNs();
    m_positionNs = logTime > start ? logTime - start : 0;
    // A message stored out of order may lie beyond the recorded end; keep the position in range.
    m_positionNs = qMin(m_positionNs, m_reader.durationNs());
    m_reader.next();
    emit positionChanged(m_positionNs, m_reader.durationNs());
    return true;
}

void ReplayController::handlePlaybackTick()
{
    if (!m_open || !m_playing || !m_reader.isOpen()) return;
    const quint64 target = m_reader.startNs() + qMin(currentPositionNs(), m_reader.durationNs());
    const quint64 generation = m_cursorGeneration;
    while (!m_reader.atEnd() && m_reader.logTimeNs() <= target) {
        DataFrame frame;
        if (m_reader.frame(&frame)) emit frameReady(frame);
        // A receiver may have closed, reopened, paused or moved the recording meanwhile.
        if (generation != m_cursorGeneration || !m_playing) return;
        m_reader.next();
    }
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
