#include "device_reconnector.h"

#include <QSettings>
#include <QTimer>
#include <memory>

#include "connection_manager.h"

DeviceReconnector::DeviceReconnector(ConnectionManager *manager, QSettings *settings,
                                     QObject *parent)
    : QObject(parent), m_manager(manager), m_settings(settings)
{
}

void DeviceReconnector::scheduleSerialReconnect(int newBaudRate)
{
    TransportConfig config = m_manager->config();
    if (config.type != TransportSerial) return;
    config.value = newBaudRate;
    m_manager->disconnectDevice();
    emit serialReconnectStarted(newBaudRate);
    // Precise: a coarse timer may fire up to 5% early, before the device is back.
    QTimer::singleShot(kRebootDelayMs, Qt::PreciseTimer, this,
                       [this, config] { reconnectSerial(config); });
}

void DeviceReconnector::reconnectSerial(const TransportConfig &config)
{
    const int baudRate = config.value;
    auto watcher = std::make_shared<QMetaObject::Connection>();
    const auto watch = [this, baudRate, watcher](ConnectionManager::State state) {
        if (state == ConnectionManager::Connecting) return;
        if (state == ConnectionManager::Connected && m_settings)
            m_settings->setValue(QStringLiteral("global/baudrate"), baudRate);
        if (state == ConnectionManager::Disconnected) emit serialReconnectFailed(baudRate);
        QObject::disconnect(*watcher);
        emit serialReconnectFinished(baudRate);
    };
    // In place before the call: a serial link that opens reports Connected from inside it.
    *watcher = connect(m_manager, &ConnectionManager::stateChanged, this, watch);
    m_manager->connectDevice(config, DeviceIdentity());
    // A port that does not open leaves the manager Disconnected without a state change.
    if (static_cast<bool>(*watcher) && m_manager->state() == ConnectionManager::Disconnected)
        watch(ConnectionManager::Disconnected);
}

void DeviceReconnector::scheduleCanReconnect(int newBaudRate, uint8_t newNodeId)
{
    TransportConfig config = m_manager->config();
    if (config.type != TransportCan) return;
    if (m_settings) {
        m_settings->setValue(QStringLiteral("global/can_node_id"), int(newNodeId));
        m_settings->setValue(QStringLiteral("dialog_connect/can_node_id"), int(newNodeId));
        m_settings->setValue(QStringLiteral("dialog_connect/can_baud"), newBaudRate);
    }
    m_manager->disconnectDevice();
    config.value = newBaudRate;
    config.nodeId = newNodeId;
    QTimer::singleShot(kRebootDelayMs, Qt::PreciseTimer, this,
                       [this, config] { m_manager->connectDevice(config, DeviceIdentity()); });
}
