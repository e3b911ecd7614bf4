// Opens the link again after a configuration dialog made the device reboot with new link
// parameters: the link drops at once and opens again kRebootDelayMs later with the new serial baud
// rate, or the new CAN bit rate and node id (everything else of the link stays), and the settings
// remember them. A request for a link of another kind, or one that comes while the link is down,
// is ignored. The window shows the wait and the failure from the signals.
#ifndef QUORSEL_DEVICE_RECONNECTOR_H
#define QUORSEL_DEVICE_RECONNECTOR_H

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "connection_manager.h"

class QSettings;

class DeviceReconnector : public QObject {
    Q_OBJECT
public:
    // The time the device takes to restart.
    static constexpr int kRebootDelayMs = 2000;
    // The watch on the manager's state that a serial reconnection sets up; cut once the
    // outcome is known.
    using Watcher = std::shared_ptr<QMetaObject::Connection>;

    // Who runs the steps once the wait is over: by default this object itself; a window that
    // has handlers of the same names hands them in here, and they call the steps below.
    struct Steps {
        std::function<void(const TransportConfig &config)> reconnectSerial;
        std::function<void(ConnectionManager::State state, int baudRate, const Watcher &watcher)>
            watchReconnectResult;
        std::function<void(const TransportConfig &config)> reconnectCan;
    };

    // Neither the manager nor the settings (which may be null) are owned.
    DeviceReconnector(ConnectionManager *manager, QSettings *settings, QObject *parent = nullptr);
    void setSteps(Steps steps) { m_steps = std::move(steps); }

    // Opens the serial link again with `config`, watching for the outcome.
    void reconnectSerial(const TransportConfig &config);
    // The serial reconnection's outcome: `watcher` is the connection that brought `state` here,
    // cut once the outcome is known.
    void watchReconnectResult(ConnectionManager::State state, int baudRate, const Watcher &watcher);
    // Opens the CAN link again with `config`; the state change reaches the window as for any
    // connection.
    void reconnectCan(const TransportConfig &config);

public slots:
    void scheduleSerialReconnect(int newBaudRate);
    void scheduleCanReconnect(int newBaudRate, uint8_t newNodeId);

signals:
    // A serial reconnection began: the link is down and the wait for the device runs.
    void serialReconnectStarted(int baudRate);
    // The port did not open again at the new rate (before serialReconnectFinished).
    void serialReconnectFailed(int baudRate);
    // The outcome of the serial reconnection is known: the wait is over.
    void serialReconnectFinished(int baudRate);

private:
    ConnectionManager *m_manager;
    QSettings *m_settings;
    Steps m_steps;
};

#endif
