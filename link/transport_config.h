// The parameters of one device link: serial port, TCP host or CAN adapter.
#ifndef QUORSEL_TRANSPORT_CONFIG_H
#define QUORSEL_TRANSPORT_CONFIG_H

#include <QMetaType>
#include <QString>

enum TransportType {
    TransportNone = 0,
    TransportSerial = 1,  // name: port, value: baud rate
    TransportTcp = 2,     // name: host, value: TCP port
    TransportCan = 3,     // name: interface, value: nominal bit rate
};

struct TransportConfig {
    int type = TransportNone;
    QString name;
    int value = 0;
    int dataBitrate = 0;  // CAN FD data phase, 0 when not used
    bool canFd = true;
    bool brs = true;
    int nodeId = 0;  // CAN node of the device, 0 when unknown

    // "Serial: COM3,115200", "TCP: host,5944", "CAN: can0,500000,D:2000000,FD,BRS",
    // "No Connection".
    QString toString() const;
};

// The session id of frames decoded from a live link of this type: "uart_0" serial, "tcp_0"
// TCP, "can_0" CAN; empty for any other type.
QString transportSessionId(int type);

Q_DECLARE_METATYPE(TransportConfig)

#endif
