// The simulator's command line, parsed into what main() builds: where the device is reached,
// what it says and streams, and how it misbehaves.
#ifndef QUORSEL_DEVSIM_OPTIONS_H
#define QUORSEL_DEVSIM_OPTIONS_H

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include "can_device.h"
#include "command_responder.h"
#include "device_state.h"
#include "mag_calibration.h"
#include "modbus_slave.h"
#include "serial_bootloader.h"

struct DevsimOptions {
    // Exactly one face: TCP, a pseudo-terminal or a CAN interface (--can: the CAN device in
    // place of the serial one).
    bool tcp = false;
    bool can = false;
    CanDeviceOptions canDevice;
    QHostAddress tcpAddress;
    quint16 tcpPort = 0;
    QString ptyPath;
    int requiredBaud = 0;
    int bootMs = 1000;  // how long a REBOOT or FRESET keeps the device silent

    QString logPath;  // empty: stderr
    // Where the RTCM 3 frames the host sends go, byte for byte (empty: nowhere).
    QString correctionsPath;
    DeviceState state;
    ResponderFaults faults;
    bool garbage = false;
    MagCalOptions magCal;
    ModbusSlaveOptions modbus;  // --modbus: the RS-485 device's Modbus face
    bool okInOutput = false;
    BootloaderOptions bootloader;  // the serial bootloader of --pty and --tcp
};

// Parses the arguments (argv[0] first). False with `error` set for bad input; `--help` prints
// the usage and exits.
bool parseDevsimOptions(const QStringList &arguments, DevsimOptions *options, QString *error);

#endif
