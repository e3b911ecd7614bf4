/*
 * Builds Modbus RTU request frames and finds and checks replies in received bytes. Each request is
 * a six-byte header of node, function and two big-endian words, with a CRC appended by withCrc.
 * Each reply path runs in two steps. findReply first picks the offset of a reply inside a buffer
 * that may hold stray bytes or a refusal. Then parseReadReply, isWriteReply or isVendorReply
 * checks the bytes from that offset. The CRC travels low byte first, while register words travel
 * high byte first.
 */
#include "modbus_rtu.h"

namespace ModbusRtu {

uint16_t crc16(const uint8_t *data, uint16_t length)
{
    uint16_t crc = 0xFFFF;
    for (uint16_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Each byte is folded in bit by bit, low bit first. An empty input returns the initial
        // 0xFFFF unchanged.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

uint16_t crc16(const QByteArray &bytes)
{
    return crc16(reinterpret_cast<const uint8_t *>(bytes.constData()), uint16_t(bytes.size()));
}

QByteArray withCrc(QByteArray bytes)
{
    const uint16_t crc = crc16(bytes);
    // Low byte first, the order crcMatches compares against.
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

bool crcMatches(const QByteArray &frame)
{
    // A frame needs at least one byte before its two CRC bytes.
    if (frame.size() < 3) return false;
    const uint16_t crc = crc16(frame.left(frame.size() - 2));
    return uint8_t(frame[frame.size() - 2]) == (crc & 0xFF) &&
           uint8_t(frame[frame.size() - 1]) == (crc >> 8);
}

namespace {

// Big-endian, unlike the CRC: 0x1234 goes out as 0x12 then 0x34.
void appendWord(QByteArray *out, uint16_t word)
{
    out->append(char(word >> 8));
    out->append(char(word & 0xFF));
}

// Six bytes; with the CRC, read and write requests are 8 bytes, e.g. readRequest(1, 0, 2) gives 01
// 03 00 00 00 02 and two CRC bytes.
QByteArray header(uint8_t node, uint8_t function, uint16_t first, uint16_t second)
{
    QByteArray out;
    out.append(char(node));
    out.append(char(function));
    appendWord(&out, first);
    appendWord(&out, second);
    return out;
}

}  // namespace

QByteArray readRequest(uint8_t node, uint16_t start, uint16_t count)
{
    return withCrc(header(node, kReadHoldingRegisters, start, count));
}

QByteArray writeRequest(uint8_t node, uint16_t reg, uint16_t value)
{
    return withCrc(header(node, kWriteSingleRegister, reg, value));
}

QByteArray vendorRequest(uint8_t node, uint16_t sub, const QByteArray &data)
{
    // The second header word is the data length, and the data follows before the CRC, so the frame
    // is data.size() + 8 bytes, the same layout isVendorReply checks.
    return withCrc(header(node, kVendorFunction, sub, uint16_t(data.size())) + data);
}

int vendorReplyLength(uint16_t sub)
{
    switch (sub) {
        case 2: return 8;
        case 3: return 9;
        case 4: return 11;
        default: return 0;
    }
}

ReplySearch findReply(const QByteArray &received, uint8_t node, uint8_t function, int length)
{
    ReplySearch candidate;
    ReplySearch exception;
    const int size = received.size();
    // Stops one short of the end so that the function byte at i + 1 exists.
    for (int i = 0; i + 1 < size; ++i) {
        if (uint8_t(received[i]) != node) continue;
        const uint8_t code = uint8_t(received[i + 1]);
        // A complete window with a good CRC returns at once, so it wins over any exception or
        // bad-CRC candidate found earlier.
        if (code == function && i + length <= size) {
            if (crcMatches(received.mid(i, length))) {
                ReplySearch found;
                found.kind = ReplySearch::Reply;
                found.offset = i;
                found.crcOk = true;
                return found;
            }
            // Only the first complete window with node and function is kept, with crcOk left
            // false.
            if (candidate.kind == ReplySearch::NotFound) {
                candidate.kind = ReplySearch::Reply;
                candidate.offset = i;
            }
        } else if (code == (function | kExceptionFlag) && i + kExceptionLength <= size &&
                   exception.kind == ReplySearch::NotFound &&
                   crcMatches(received.mid(i, kExceptionLength))) {
            exception.kind = ReplySearch::Exception;
            exception.offset = i;
            exception.exceptionCode = uint8_t(received[i + 2]);
            exception.crcOk = true;
        }
    }
    // Reached only when no good reply matched. For a buffer of exactly `length` bytes with no
    // node/function start and no complete candidate, offset 0 is returned so that the later check
    // refuses it.
    if (exception.kind != ReplySearch::NotFound) return exception;
    if (candidate.kind != ReplySearch::NotFound) return candidate;
    if (size == length) {
        candidate.kind = ReplySearch::Reply;
        candidate.offset = 0;
    }
    return candidate;
}

bool parseReadReply(const QByteArray &reply, uint8_t node, uint16_t count,
                    QVector<quint16> *registers)
{
    if (reply.size() < 3) return false;
    // The frame is node, function, byte count, n data bytes and two CRC bytes: for count 2, n is 4
    // and the frame is 9 bytes.
    const int n = uint8_t(reply[2]);
    // A byte count other than the one asked for is not the answer to this request; taking it
    // would hand the caller fewer registers than it reads.
    const bool ok = uint8_t(reply[0]) == node && uint8_t(reply[1]) == kReadHoldingRegisters &&
                    n == 2 * count && n + 5 <= reply.size() && crcMatches(reply.left(n + 5));
    if (!ok) return false;
    // Cleared only after every check passed, so a false return leaves the vector as it was.
    registers->clear();
    registers->reserve(n / 2);
    for (int i = 0; i < n / 2; ++i)
        registers->append(quint16((uint8_t(reply[3 + 2 * i]) << 8) | uint8_t(reply[4 + 2 * i])));
    return true;
}

bool isWriteReply(const QByteArray &reply, uint8_t node)
{
    // The echo is 8 bytes like the request; any bytes after them are ignored.
    return reply.size() >= 8 && uint8_t(reply[0]) == node &&
           uint8_t(reply[1]) == kWriteSingleRegister && crcMatches(reply.left(8));
}

bool isVendorReply(const QByteArray &reply, uint8_t node)
{
    if (reply.size() < 6) return false;
    // Bytes 4-5 are the big-endian data length; the frame is 6 header bytes, the data and 2 CRC
    // bytes.
    const int dataLength = (uint8_t(reply[4]) << 8) | uint8_t(reply[5]);
    return uint8_t(reply[0]) == node && uint8_t(reply[1]) == kVendorFunction &&
           dataLength + 8 <= reply.size() && crcMatches(reply.left(dataLength + 8));
}

}  // namespace ModbusRtu
