/*
 * Keeps two snapshots of the flash-kept part of DeviceState: the factory one, taken once at
 * construction, and the saved one, which save() refreshes from the live state. reboot() marks the
 * device booting, turns its periodic output off, hands arriving input to a logger of dropped bytes
 * and starts a single-shot timer. When that timer fires, boot() copies the saved snapshot over the
 * live state, turns output on, sets the endpoint's required baud rate, gives the input back and
 * clears the booting flag. factoryReset() puts the factory snapshot in place of the saved one and
 * then reboots. Until attach() is called, reboot and boot skip the input and baud steps.
 */
#include "device_lifecycle.h"

#include <QJsonObject>
#include <QTimer>

#include "device_endpoint.h"
#include "event_log.h"
#include "stream_device.h"

DeviceLifecycle::DeviceLifecycle(DeviceState *state, EventLog *log, int bootMs, QObject *parent)
    : QObject(parent),
      m_state(state),
      m_log(log),
      m_bootTimer(new QTimer(this)),
      m_saved(capture(*state)),
      m_factory(m_saved)
{
    m_bootTimer->setSingleShot(true);
    m_bootTimer->setTimerType(Qt::PreciseTimer);
    // A negative boot time becomes 0; even then the single-shot timer fires from the event loop,
    // so boot() runs after reboot() has returned, never inside it.
    m_bootTimer->setInterval(qMax(0, bootMs));
    connect(m_bootTimer, &QTimer::timeout, this, &DeviceLifecycle::boot);
}

void DeviceLifecycle::attach(StreamDevice *device, DeviceEndpoint *endpoint)
{
    m_device = device;
    m_endpoint = endpoint;
}

DeviceLifecycle::StoredConfig DeviceLifecycle::capture(const DeviceState &s)
{
    StoredConfig c;
    c.profile = s.profile;
    c.urfr = s.urfr;
    c.coord = s.coord;
    c.motionModel = s.motionModel;
    for (int i = 0; i < 3; ++i) {
        c.antennaA[i] = s.antennaA[i];
        c.antennaB[i] = s.antennaB[i];
    }
    c.outputs = s.outputs;
    c.kr83Bitmap = s.kr83Bitmap;
    c.baudRate = s.baudRate;
    return c;
}

void DeviceLifecycle::restore(const StoredConfig &c, DeviceState *s)
{
    s->profile = c.profile;
    s->urfr = c.urfr;
    s->coord = c.coord;
    s->motionModel = c.motionModel;
    for (int i = 0; i < 3; ++i) {
        s->antennaA[i] = c.antennaA[i];
        s->antennaB[i] = c.antennaB[i];
    }
    s->outputs = c.outputs;
    s->kr83Bitmap = c.kr83Bitmap;
    s->baudRate = c.baudRate;
}

void DeviceLifecycle::save()
{
    m_saved = capture(*m_state);
    m_log->write(QStringLiteral("config_saved"), {{QStringLiteral("baud"), m_saved.baudRate}});
}

void DeviceLifecycle::reboot()
{
    // Calling reboot() again while booting restarts the timer, so the device stays deaf a full
    // boot time from the last call.
    m_booting = true;
    m_state->logEnabled = false;
    // Deaf while it boots: what arrives meanwhile is lost, as on a device whose UART is down.
    if (m_device)
        m_device->setInputTakeover([this](const QByteArray &bytes) {
            m_log->write(QStringLiteral("dropped"), {{QStringLiteral("bytes"), bytes.size()},
                                                     {QStringLiteral("reason"), "booting"}});
        });
    m_log->write(QStringLiteral("reboot"), {{QStringLiteral("boot_ms"), m_bootTimer->interval()}});
    m_bootTimer->start();
}

void DeviceLifecycle::factoryReset()
{
    // boot() restores m_saved, so replacing it here is what makes the coming reboot bring back the
    // factory configuration and keep it for later reboots.
    m_saved = m_factory;
    m_log->write(QStringLiteral("factory_reset"));
    reboot();
}

void DeviceLifecycle::boot()
{
    // Only the StoredConfig fields are overwritten; identity, calibration, position, sines and the
    // main status word keep their runtime values across a reboot.
    restore(m_saved, m_state);
    m_state->logEnabled = true;
    if (m_endpoint) m_endpoint->setRequiredBaud(m_state->baudRate);
    if (m_device) m_device->setInputTakeover({});
    m_booting = false;
    m_log->write(QStringLiteral("boot"), {{QStringLiteral("baud"), m_state->baudRate}});
}
