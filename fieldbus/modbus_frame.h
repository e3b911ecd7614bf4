// The Modbus RTU master framing for a device on an RS-485 line reached through the raw byte
// bridge on the local host: read holding registers (0x03), write single register (0x06) and
// the device's vendor function 0x50. Each request is sent once; the reply is looked for in what
// comes back, past stray bytes of the line, and checked (CRC-16/MODBUS, node, function, counts).
// A device that refuses a request answers with an exception reply; it is told apart from a
// silent device (lastOutcome, lastExceptionCode). GUI thread only: the wait runs a local event
// loop.
#ifndef QUORSEL_MODBUS_FRAME_H
#define QUORSEL_MODBUS_FRAME_H

#include <QByteArray>
#include <QObject>
#include <QVector>
#include <cstdint>

#include "modbus_rtu.h"

class TcpDeviceChannel;

class ModbusFrame : public QObject {
    Q_OBJECT
public:
    // How the last exchange ended.
    enum Outcome { Ok, NoReply, BadReply, Refused };

    // Starts connecting to the raw bridge on "localhost":port at once.
    ModbusFrame(quint16 port, QObject *parent = nullptr);

    // The reply of exactly `expectedLength` bytes, or an empty array on failure.
    QByteArray transact(const QByteArray &request, int expectedLength, int timeoutMs);

    // 0 with the register words in `out`, or -1 (`out` unchanged).
    int readHoldingRegisters(uint8_t node, uint16_t start, uint16_t count, QVector<quint16> &out,
                             int timeoutMs);
    [[nodiscard]] int writeSingleRegister(uint8_t node, uint16_t reg, uint16_t value,
                                          int timeoutMs);
    // Sub-commands 2, 3 and 4 wait for their reply; any other is sent without waiting.
    [[nodiscard]] int vendorCommand(uint8_t node, uint16_t sub, const char *data, uint16_t length,
                                    int timeoutMs);

    static uint16_t crc16(const uint8_t *data, uint16_t length)
    {
        return ModbusRtu::crc16(data, length);
    }

    Outcome lastOutcome() const { return m_outcome; }
    // The device's exception code when the last request was refused, else -1.
    int lastExceptionCode() const { return m_exceptionCode; }

signals:
    void onDataSend(QByteArray ba);
    void onDataReceived(QByteArray ba);

private:
    // Checks a reply the function's way; sets BadReply when it fails.
    bool accept(bool ok);

    TcpDeviceChannel *m_channel;
    Outcome m_outcome = Ok;
    int m_exceptionCode = -1;
};

#endif
