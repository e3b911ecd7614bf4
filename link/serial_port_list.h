// The computer's serial ports as the connection dialog and the device scanner list them.
//
// The environment variable QUORSEL_SERIAL_PORTS, when set, replaces the machine's enumeration
// ("path|description;path|description"): tests name the pseudo-terminals they created and never
// see, let alone open, the machine's own ports.
#ifndef QUORSEL_SERIAL_PORT_LIST_H
#define QUORSEL_SERIAL_PORT_LIST_H

#include <QList>
#include <QString>

struct SerialPortEntry {
    QString name;  // what QSerialPort opens: "ttyUSB0", "COM3" or a path
    QString description;
};

// In the enumeration's order; Bluetooth ports included.
QList<SerialPortEntry> availableSerialPorts();

// Ports whose description names Bluetooth (in English or Chinese, case-sensitive): a virtual
// port of a paired phone or headset that can block for seconds when opened, never a device.
bool isBluetoothPort(const SerialPortEntry &port);

#endif
