#include "modbus_frame.h"

#include <QDebug>

#include "tcp_device_channel.h"

namespace ModbusRtu {

uint16_t crc16(const uint8_t *data, uint16_t length)
{
    uint16_t crc = 0xFFFF;
    for (uint16_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : crc >> 1;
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
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

bool crcMatches(const QByteArray &frame)
{
    if (frame.size() < 3) return false;
    const uint16_t crc = crc16(frame.left(frame.size() - 2));
    return uint8_t(frame[frame.size() - 2]) == (crc & 0xFF) &&
           uint8_t(frame[frame.size() - 1]) == (crc >> 8);
}

namespace {

void appendWord(QByteArray *out, uint16_t word)
{
    out->append(char(word >> 8));
    out->append(char(word & 0xFF));
}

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
    for (int i = 0; i + 1 < size; ++i) {
        if (uint8_t(received[i]) != node) continue;
        const uint8_t code = uint8_t(received[i + 1]);
        if (code == function && i + length <= size) {
            if (crcMatches(received.mid(i, length))) {
                ReplySearch found;
                found.kind = ReplySearch::Reply;
                found.offset = i;
                found.crcOk = true;
                return found;
            }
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
    if (exception.kind != ReplySearch::NotFound) return exception;
    if (candidate.kind != ReplySearch::NotFound) return candidate;
    if (size == length) {
        candidate.kind = ReplySearch::Reply;
        candidate.offset = 0;
    }
    return candidate;
}

}  // namespace ModbusRtu

using namespace ModbusRtu;

ModbusFrame::ModbusFrame(quint16 port, QObject *parent)
    : QObject(parent), m_channel(new TcpDeviceChannel(QStringLiteral("localhost"), port, this))
{
}

QByteArray ModbusFrame::transact(const QByteArray &request, int expectedLength, int timeoutMs)
{
    m_outcome = NoReply;
    m_exceptionCode = -1;
    emit onDataSend(request);
    if (request.size() < 2) return QByteArray();
    const uint8_t node = uint8_t(request[0]);
    const uint8_t function = uint8_t(request[1]);

    // The wait ends at a checked reply or a checked refusal; anything else (stray bytes, a
    // reply still arriving, a corrupted one) waits for more until the time-out.
    const auto complete = [&](const QByteArray &got) {
        return findReply(got, node, function, expectedLength).crcOk;
    };
    const CommandResult result =
        m_channel->sendAndWaitBinary(request, expectedLength, timeoutMs, 1, complete);
    const ReplySearch found = findReply(result.response, node, function, expectedLength);
    if (found.kind == ReplySearch::Exception) {
        const QByteArray reply = result.response.mid(found.offset, kExceptionLength);
        emit onDataReceived(reply);
        m_outcome = Refused;
        m_exceptionCode = found.exceptionCode;
        qWarning().noquote() << QStringLiteral(
                                    "[modbus] node %1 refused function 0x%2: exception code %3")
                                    .arg(node)
                                    .arg(function, 2, 16, QLatin1Char('0'))
                                    .arg(found.exceptionCode);
        return QByteArray();
    }
    if (found.kind == ReplySearch::Reply) {
        const QByteArray reply = result.response.mid(found.offset, expectedLength);
        emit onDataReceived(reply);
        m_outcome = Ok;
        return reply;
    }
    qWarning().noquote() << "[modbus] request failed:" << result.error;
    qWarning().noquote() << QStringLiteral("[modbus] expected length: %1, actual size: %2")
                                .arg(expectedLength)
                                .arg(result.response.size());
    return QByteArray();
}

bool ModbusFrame::accept(bool ok)
{
    if (!ok) m_outcome = BadReply;
    return ok;
}

int ModbusFrame::readHoldingRegisters(uint8_t node, uint16_t start, uint16_t count,
                                      QVector<quint16> &out, int timeoutMs)
{
    if (count == 0 || count > kMaxReadCount) {
        m_outcome = BadReply;
        return -1;
    }
    const int length = 2 * count + 5;
    const QByteArray reply = transact(readRequest(node, start, count), length, timeoutMs);
    if (reply.isEmpty()) return -1;
    const int n = uint8_t(reply[2]);
    // A byte count other than the one asked for is not the answer to this request; taking it
    // would hand the caller fewer registers than it reads.
    const bool ok = uint8_t(reply[0]) == node && uint8_t(reply[1]) == kReadHoldingRegisters &&
                    n == 2 * count && n + 5 <= reply.size() && crcMatches(reply.left(n + 5));
    if (!accept(ok)) return -1;
    out.clear();
    out.reserve(n / 2);
    for (int i = 0; i < n / 2; ++i)
        out.append(quint16((uint8_t(reply[3 + 2 * i]) << 8) | uint8_t(reply[4 + 2 * i])));
    return 0;
}

int ModbusFrame::writeSingleRegister(uint8_t node, uint16_t reg, uint16_t value, int timeoutMs)
{
    const QByteArray reply = transact(writeRequest(node, reg, value), 8, timeoutMs);
    if (reply.isEmpty()) return -1;
    const bool ok = uint8_t(reply[0]) == node && uint8_t(reply[1]) == kWriteSingleRegister &&
                    crcMatches(reply.left(8));
    return accept(ok) ? 0 : -1;
}

int ModbusFrame::vendorCommand(uint8_t node, uint16_t sub, const char *data, uint16_t length,
                               int timeoutMs)
{
    const QByteArray request = vendorRequest(node, sub, QByteArray(data, data ? length : 0));
    const int replyLength = vendorReplyLength(sub);
    if (replyLength == 0) {
        m_exceptionCode = -1;
        emit onDataSend(request);
        const bool sent = m_channel->sendNoWait(request);
        m_outcome = sent ? Ok : NoReply;
        return sent ? 0 : -1;
    }
    const QByteArray reply = transact(request, replyLength, timeoutMs);
    if (reply.isEmpty()) return -1;
    const int dataLength = reply.size() >= 6 ? (uint8_t(reply[4]) << 8) | uint8_t(reply[5]) : -1;
    const bool ok = uint8_t(reply[0]) == node && uint8_t(reply[1]) == kVendorFunction &&
                    dataLength >= 0 && dataLength + 8 <= reply.size() &&
                    crcMatches(reply.left(dataLength + 8));
    return accept(ok) ? 0 : -1;
}
