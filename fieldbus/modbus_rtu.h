// Modbus RTU framing as the program's master speaks it, without a line: the CRC, the requests
// of read holding registers (0x03), write single register (0x06) and the device's vendor
// function 0x50, and the search for and checks of a reply in whatever came back (stray bytes
// of the line before it, a refusal, a corrupted reply). Everything here takes any bytes.
#ifndef QUORSEL_MODBUS_RTU_H
#define QUORSEL_MODBUS_RTU_H

#include <QByteArray>
#include <QVector>
#include <cstdint>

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

// The register words of a read reply of `count` registers from `node`, checked: node,
// function, the byte count asked for and the CRC. False (`registers` unchanged) otherwise.
bool parseReadReply(const QByteArray &reply, uint8_t node, uint16_t count,
                    QVector<quint16> *registers);
// A write reply (the request's echo) from `node` with a good CRC.
bool isWriteReply(const QByteArray &reply, uint8_t node);
// A vendor-function reply from `node` whose data length fits in it and whose CRC matches.
bool isVendorReply(const QByteArray &reply, uint8_t node);

}  // namespace ModbusRtu

#endif
