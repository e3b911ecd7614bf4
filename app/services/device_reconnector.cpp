/*
 * Drops the device link and opens it again kRebootDelayMs later, keeping the manager's current
 * link config but replacing the serial baud rate, or the CAN bit rate and node id. Each delayed
 * step runs through m_steps, so steps handed in with setSteps run instead of this object's own
 * methods. A serial reconnection watches the manager's stateChanged until the first state other
 * than Connecting, then cuts the watch and reports the outcome. A CAN reconnection stores its new
 * values in the settings up front and only calls connectDevice.
 */
#include "device_reconnector.h"

#include <QSettings>
#include <QTimer>

#include "settings_keys.h"

// By default each step forwards to the method of the same name on this object.
DeviceReconnector::DeviceReconnector(ConnectionManager *manager, QSettings *settings,
                                     QObject *parent)
    : QObject(parent),
      m_manager(manager),
      m_settings(settings),
      m_steps{[this](const TransportConfig &config) { reconnectSerial(config); },
              [this](ConnectionManager::State state, int baudRate, const Watcher &watcher) {
                  watchReconnectResult(state, baudRate, watcher);
              },
              [this](const TransportConfig &config) { reconnectCan(config); }}
{
}

void DeviceReconnector::scheduleSerialReconnect(int newBaudRate)
{
    TransportConfig config = m_manager->config();
    if (config.type != TransportSerial) return;
    // Only the rate changes; every other field of the current link stays.
    config.value = newBaudRate;
    m_manager->disconnectDevice();
    emit serialReconnectStarted(newBaudRate);
    // Precise: a coarse timer may fire up to 5% early, before the device is back.
    QTimer::singleShot(kRebootDelayMs, Qt::PreciseTimer, this,
                       [this, config] { m_steps.reconnectSerial(config); });
}

void DeviceReconnector::reconnectSerial(const TransportConfig &config)
{
    const int baudRate = config.value;
    // The watcher is shared so the lambda and this call reach the same connection, whichever one
    // reports the outcome first.
    auto watcher = std::make_shared<QMetaObject::Connection>();
    // In place before the call: a serial link that opens reports Connected from inside it.
    *watcher = connect(m_manager, &ConnectionManager::stateChanged, this,
                       [this, baudRate, watcher](ConnectionManager::State state) {
                           m_steps.watchReconnectResult(state, baudRate, watcher);
                       });
    m_manager->connectDevice(config, DeviceIdentity());
    // A port that does not open leaves the manager Disconnected without a state change.
    if (static_cast<bool>(*watcher) && m_manager->state() == ConnectionManager::Disconnected)
        m_steps.watchReconnectResult(ConnectionManager::Disconnected, baudRate, watcher);
}

void DeviceReconnector::watchReconnectResult(ConnectionManager::State state, int baudRate,
                                             const Watcher &watcher)
{
    // Connecting is not an outcome, so the watch stays in place.
    if (state == ConnectionManager::Connecting) return;
    // The baud rate is remembered only once the link really opens.
    if (state == ConnectionManager::Connected && m_settings)
        m_settings->setValue(QLatin1String(kBaudRateKey), baudRate);
    if (state == ConnectionManager::Disconnected) emit serialReconnectFailed(baudRate);
    // Finished follows every outcome, coming after Failed when the port stayed closed.
    QObject::disconnect(*watcher);
    emit serialReconnectFinished(baudRate);
}

void DeviceReconnector::scheduleCanReconnect(int newBaudRate, uint8_t newNodeId)
{
    TransportConfig config = m_manager->config();
    if (config.type != TransportCan) return;
    // Unlike the serial path, the CAN values are saved before the reconnection is tried, whatever
    // its outcome.
    if (m_settings) {
        m_settings->setValue(QLatin1String(kCanNodeIdKey), int(newNodeId));
        m_settings->setValue(QLatin1String(kConnectCanNodeIdKey), int(newNodeId));
        m_settings->setValue(QLatin1String(kConnectCanBaudKey), newBaudRate);
    }
    m_manager->disconnectDevice();
    config.value = newBaudRate;
    config.nodeId = newNodeId;
    // No started signal here, so the window only sees the manager's own state changes.
    QTimer::singleShot(kRebootDelayMs, Qt::PreciseTimer, this,
                       [this, config] { m_steps.reconnectCan(config); });
}

void DeviceReconnector::reconnectCan(const TransportConfig &config)
{
    m_manager->connectDevice(config, DeviceIdentity());
}
