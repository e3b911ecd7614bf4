/*
 * Lists serial ports either from QUORSEL_SERIAL_PORTS or from QSerialPortInfo, and recognises
 * Bluetooth ports by their description.
 */
#include "serial_port_list.h"

#include <QSerialPortInfo>
#include <QStringList>

QList<SerialPortEntry> availableSerialPorts()
{
    QList<SerialPortEntry> ports;
    // A variable that is set but empty yields an empty list, and the machine's ports are still not
    // enumerated.
    if (qEnvironmentVariableIsSet("QUORSEL_SERIAL_PORTS")) {
        const QStringList entries = qEnvironmentVariable("QUORSEL_SERIAL_PORTS")
                                        .split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &entry : entries) {
            const int bar = entry.indexOf(QLatin1Char('|'));
            SerialPortEntry port;
            // Only the first bar splits an entry: "/dev/pts/3|Test" gives name "/dev/pts/3" and
            // description "Test", "COM3" gives an empty description, and "|x" gives an empty name
            // and is skipped.
            port.name = (bar < 0 ? entry : entry.left(bar)).trimmed();
            if (bar >= 0) port.description = entry.mid(bar + 1).trimmed();
            if (!port.name.isEmpty()) ports.append(port);
        }
        return ports;
    }
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) ports.append({info.portName(), info.description()});
    return ports;
}

bool isBluetoothPort(const SerialPortEntry &port)
{
    // The match is case-sensitive, so a description containing "bluetooth" in lower case is not
    // flagged.
    return port.description.contains(QLatin1String("Bluetooth"), Qt::CaseSensitive) ||
           port.description.contains(QString::fromUtf8("蓝牙"), Qt::CaseSensitive);
}
