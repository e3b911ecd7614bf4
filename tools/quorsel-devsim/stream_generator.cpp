#include "stream_generator.h"

#include <QDateTime>
#include <QTimer>

#include "device_frames.h"
#include "device_state.h"

namespace {

constexpr int kTickMs = 1;
// After a stall (a stopped process, a loaded machine) at most this many messages of one kind
// catch up in one tick; the rest is skipped, as a device's full output queue would drop it.
constexpr int kMaxCatchUp = 50;

}  // namespace

StreamGenerator::StreamGenerator(const DeviceState *state, QObject *parent)
    : QObject(parent), m_state(state), m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &StreamGenerator::tick);
}

void StreamGenerator::start()
{
    m_clock.start();
    m_timer->start();
}

QByteArray StreamGenerator::messageBytes(const QString &name, double seconds) const
{
    MotionSample m = devframes::sampleAt(*m_state, seconds, QDateTime::currentDateTimeUtc());
    applySineShapes(m_state->sines, seconds, &m);
    if (name == QLatin1String("KR91")) return devframes::kr91Frame(m);
    if (name == QLatin1String("KR81")) return devframes::kr81Frame(m);
    if (name == QLatin1String("KR83")) return devframes::kr83Frame(m, m_state->kr83Bitmap);
    if (name == QLatin1String("GGA")) return devframes::ggaSentence(m);
    if (name == QLatin1String("RMC")) return devframes::rmcSentence(m);
    if (name == QLatin1String("SXT")) return devframes::sxtSentence(m);
    if (name == QLatin1String("RTCM3")) return devframes::rtcmEpoch(m);
    return QByteArray();
}

void StreamGenerator::tick()
{
    const qint64 now = m_clock.elapsed();
    QByteArray out;
    for (const DeviceOutput &o : m_state->outputs) {
        if (o.mode != DeviceOutput::OnTime || o.periodMs <= 0) {
            m_nextDueMs.remove(o.name);
            continue;
        }
        auto due = m_nextDueMs.find(o.name);
        if (due == m_nextDueMs.end() || !m_state->logEnabled) {
            // Newly switched on, or silent: the next message is one period from now.
            m_nextDueMs.insert(o.name, now + o.periodMs);
            continue;
        }
        int sent = 0;
        while (*due <= now && sent < kMaxCatchUp) {
            out += messageBytes(o.name, double(*due) / 1000.0);
            *due += o.periodMs;
            ++sent;
        }
        if (*due <= now) *due = now + o.periodMs;
    }
    if (out.isEmpty()) return;
    if (m_okInOutput) out += "OK";
    emit output(out);
}
