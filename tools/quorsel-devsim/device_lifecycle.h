// What survives a restart of the simulated device, and what a restart does. "SAVECONFIG" keeps
// the running configuration (profile, mounting, motion model, lever arms, outputs, KR83 map,
// serial baud rate); "REBOOT" makes the device deaf and silent for the boot time, then it
// comes back with the kept configuration (unsaved changes gone), its output on and its serial
// port at the kept baud rate; "FRESET" brings back the configuration the simulator started
// with, keeps it and reboots. Each step is logged ("config_saved", "reboot", "boot",
// "factory_reset"), so tests see when the device restarted and at which rate.
#ifndef QUORSEL_DEVSIM_DEVICE_LIFECYCLE_H
#define QUORSEL_DEVSIM_DEVICE_LIFECYCLE_H

#include <QObject>
#include <vector>

#include "device_state.h"

class DeviceEndpoint;
class EventLog;
class QTimer;
class StreamDevice;

class DeviceLifecycle : public QObject {
    Q_OBJECT
public:
    // The state as it is now is both the factory and the kept configuration.
    DeviceLifecycle(DeviceState *state, EventLog *log, int bootMs, QObject *parent = nullptr);

    // The device whose input a reboot takes over, and the endpoint whose baud rate follows
    // the kept one after a reboot.
    void attach(StreamDevice *device, DeviceEndpoint *endpoint);

    void save();
    void reboot();
    void factoryReset();
    bool isBooting() const { return m_booting; }

private:
    // The part of the device state that the device keeps in its flash.
    struct StoredConfig {
        int profile = 0;
        QString urfr;
        int coord = 0;
        QString motionModel;
        double antennaA[3] = {0, 0, 0};
        double antennaB[3] = {0, 0, 0};
        std::vector<DeviceOutput> outputs;
        quint32 kr83Bitmap = 0;
        int baudRate = 0;
    };
    static StoredConfig capture(const DeviceState &state);
    static void restore(const StoredConfig &config, DeviceState *state);
    void boot();

    DeviceState *m_state;
    EventLog *m_log;
    StreamDevice *m_device = nullptr;
    DeviceEndpoint *m_endpoint = nullptr;
    QTimer *m_bootTimer;
    StoredConfig m_saved;
    StoredConfig m_factory;
    bool m_booting = false;
};

#endif
