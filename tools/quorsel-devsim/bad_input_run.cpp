/*
 * Gathers consecutive bad input into one run and writes a single summary event once the input goes
 * quiet or the application is about to quit. Each add() restarts the single-shot quiet timer, so a
 * run lasts until kQuietMs pass with no add(). The first add() of a run opens it and zeroes the
 * counters. end() stops the timer and writes the totals at most once per run.
 */
#include "bad_input_run.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTextCodec>
#include <QTimer>

#include "event_log.h"

BadInputRun::BadInputRun(EventLog *log, QObject *parent)
    : QObject(parent), m_log(log), m_quiet(new QTimer(this))
{
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(kQuietMs);
    connect(m_quiet, &QTimer::timeout, this, &BadInputRun::end);
    // Before the simulator writes its last event.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BadInputRun::end);
}

bool BadInputRun::add(Kind kind, qint64 bytes)
{
    const bool begins = !m_open;
    const double now = m_log->elapsedMs();
    if (begins) {
        m_open = true;
        m_startMs = now;
        m_bytes = m_lines = m_rtcmBad = m_noiseBytes = 0;
    }
    m_lastMs = now;
    m_bytes += bytes;
    switch (kind) {
        case Line: ++m_lines; break;
        case RtcmBad: ++m_rtcmBad; break;
        case Noise: m_noiseBytes += bytes; break;
    }
    m_quiet->start();
    return begins;
}

void BadInputRun::end()
{
    m_quiet->stop();
    // end() can be reached twice, from the quiet timer and then from aboutToQuit; the flag limits
    // it to one event per run.
    if (!m_open) return;
    m_open = false;
    m_log->write(QStringLiteral("bad_input"),
                 {{QStringLiteral("bytes"), m_bytes},
                  {QStringLiteral("lines"), m_lines},
                  {QStringLiteral("rtcm_bad"), m_rtcmBad},
                  {QStringLiteral("noise_bytes"), m_noiseBytes},
                  {QStringLiteral("ms"), qRound64(m_lastMs - m_startMs)}});
}

bool BadInputRun::isText(const QByteArray &line)
{
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        // Any control byte except tab, and DEL, makes the line non-text before decoding is tried.
        if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
    }
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(line.constData(), line.size(), &state);
    // A UTF-8 sequence cut off at the end of the line is counted in remainingChars, not
    // invalidChars, so both must be zero.
    return state.invalidChars == 0 && state.remainingChars == 0;
}
