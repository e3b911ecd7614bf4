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

class TcpDeviceChannel;

namespace ModbusRtu {

constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kWriteSingleRegister = 0x06;
constexpr uint8_t kVendorFunction = 0x50;
constexpr uint8_t kExceptionFlag = 0x80;
constexpr int kExceptionLength = 5;  // node, function | 0x80, code, CRC low, CRC high
// The largest register count one read may ask for (the reply's byte count is one byte).
constexpr int kMaxReadCount = 125;

// CRC-16/MODBUS: reflected 0xA001, initial 0xFFFF, no final XOR; sent low byte first.
uint16_t crc16(const uint8_t *data, uint16_t length);
uint16_t crc16(const QByteArray &bytes);
// The bytes with their CRC appended.
QByteArray withCrc(QByteArray bytes);
// True when the frame's last two bytes are the CRC of the bytes before them.
bool crcMatches(const QByteArray &frame);

QByteArray readRequest(uint8_t node, uint16_t start, uint16_t count);
QByteArray writeRequest(uint8_t node, uint16_t reg, uint16_t value);
QByteArray vendorRequest(uint8_t node, uint16_t sub, const QByteArray &data);
// The length of the vendor function's reply to `sub`, 0 when that sub-command has none.
int vendorReplyLength(uint16_t sub);

// Where a reply of `length` bytes to (node, function) lies in what arrived.
struct ReplySearch {
    enum Kind { NotFound, Reply, Exception };
    Kind kind = NotFound;
    int offset = -1;
    int exceptionCode = -1;
    // A reply that is complete but whose CRC does not match (or a buffer of exactly `length`
    // bytes without a recognisable start): handed on to the function's checks, which refuse it.
    bool crcOk = false;
};
// The first reply of `length` bytes starting with node and function whose CRC matches, else
// the first exception reply with a matching CRC, else the first complete candidate starting
// with node and function, else (when exactly `length` bytes arrived) the bytes themselves.
ReplySearch findReply(const QByteArray &received, uint8_t node, uint8_t function, int length);

}  // namespace ModbusRtu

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
    int writeSingleRegister(uint8_t node, uint16_t reg, uint16_t value, int timeoutMs);
    // Sub-commands 2, 3 and 4 wait for their reply; any other is sent without waiting.
    int vendorCommand(uint8_t node, uint16_t sub, const char *data, uint16_t length,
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
