/*
 * Drives a bootloader through a TCP channel to localhost. Each command is a 4-byte header (tag,
 * flags, reserved, parameter count) followed by little-endian 32-bit parameters. It is wrapped in
 * a framing packet of start byte, type, 16-bit length and a CRC-16 with polynomial 0x1021. The
 * bootloader answers with an ACK and then a response packet, which readResponse checks field by
 * field. writeMemory needs the maximum packet size that ping() reads, and each failure is kept in
 * m_lastError.
 */
#include "kboot_programmer.h"

#include <QEventLoop>
#include <QTimer>
#include <QtDebug>

#include "tcp_device_channel.h"

namespace {

constexpr quint8 kTagFlashEraseRegion = 0x02;
constexpr quint8 kTagWriteMemory = 0x04;
constexpr quint8 kTagGetProperty = 0x07;
constexpr quint8 kTagReset = 0x0B;
constexpr quint8 kTagGenericResponse = 0xA0;
constexpr quint8 kTagPropertyResponse = 0xA7;
constexpr quint8 kNoEcho = 0xFF;

constexpr int kPingResponseBytes = 10;
constexpr int kHeaderBytes = 6;  // start byte, type, length, CRC
// An ACK is a bare start byte plus type, with no length or CRC.
constexpr int kAckBytes = 2;
// The ACK and one response packet with two parameters.
constexpr int kFinalResponseBytes = 20;
// Sleeps of 2000 ms or longer use a coarse timer, since millisecond precision matters only for
// short pauses.
constexpr int kPreciseSleepLimitMs = 2000;

// Reads bytes at..at+3 without a bounds check, so the caller must ensure they exist; readResponse
// checks the parameter count against the payload size before it calls this.
quint32 le32(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Low byte first, so 0x1234 appends 0x34 and then 0x12.
void appendLe16(QByteArray *b, quint16 v)
{
    b->append(char(v & 0xFF));
    b->append(char(v >> 8));
}

void appendLe32(QByteArray *b, quint32 v)
{
    for (int k = 0; k < 4; ++k) b->append(char((v >> (8 * k)) & 0xFF));
}

bool startsWithPacket(const QByteArray &bytes, quint8 type)
{
    return bytes.size() >= 2 && quint8(bytes[0]) == KBootProgrammer::kStartByte &&
           quint8(bytes[1]) == type;
}

}  // namespace

// The channel is parented to this object, which therefore owns and deletes it.
KBootProgrammer::KBootProgrammer(quint16 port, QObject *parent)
    : QObject(parent), m_channel(new TcpDeviceChannel(QStringLiteral("localhost"), port, this))
{
}

KBootProgrammer::~KBootProgrammer() = default;

quint16 KBootProgrammer::localPort() const
{
    return m_channel->localPort();
}

bool KBootProgrammer::fail(const QString &error)
{
    m_lastError = error;
    return false;
}

// Runs a nested event loop, so queued events are handled during the pause; a negative time is
// treated as zero.
void KBootProgrammer::sleepMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, ms), ms < kPreciseSleepLimitMs ? Qt::PreciseTimer : Qt::CoarseTimer,
                       &loop, &QEventLoop::quit);
    loop.exec();
}

// toUpper applies to the whole string, prefix included, so 0xabc gives "0X00000ABC".
QString KBootProgrammer::toHex(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// Works most significant bit first. The crc argument seeds the calculation, so one CRC can run
// over several pieces, as buildFramingPacket does.
quint16 KBootProgrammer::crc16(const QByteArray &bytes, quint16 crc)
{
    for (char c : bytes) {
        crc ^= quint16(quint8(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16(crc << 1 ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QByteArray KBootProgrammer::buildFramingPacket(quint8 type, const QByteArray &payload)
{
    QByteArray packet;
    packet.reserve(kHeaderBytes + payload.size());
    packet.append(char(kStartByte));
    packet.append(char(type));
    appendLe16(&packet, quint16(payload.size()));
    // The CRC runs over the four header bytes and then the payload, leaving out the CRC field
    // itself. A Reset command's 4-byte payload therefore yields a 10-byte packet.
    const quint16 crc = crc16(payload, crc16(packet));
    appendLe16(&packet, crc);
    packet.append(payload);
    return packet;
}

// For an erase with two parameters this gives 4 + 2*4 = 12 bytes.
QByteArray KBootProgrammer::buildCommand(quint8 tag, const QList<quint32> &parameters)
{
    QByteArray command;
    command.append(char(tag));
    command.append('\0');  // flags
    command.append('\0');  // reserved
    command.append(char(parameters.size()));
    for (quint32 p : parameters) appendLe32(&command, p);
    return command;
}

// Checks the start byte and the ping-response type, then compares a CRC over the first 8 bytes
// with the little-endian value in bytes 8 and 9.
bool KBootProgrammer::checkPingResponse(const QByteArray &bytes, QString *error)
{
    auto fail = [error](const char *why) {
        if (error) *error = QString::fromLatin1(why);
        return false;
    };
    if (bytes.size() < kPingResponseBytes) return fail("Ping failed: response too short");
    if (!startsWithPacket(bytes, PacketPingResponse))
        return fail("Ping failed: invalid response packet");
    const quint16 crc = crc16(bytes.left(8));
    const quint16 stored = quint16(quint8(bytes[8]) | quint8(bytes[9]) << 8);
    if (crc != stored) return fail("Ping failed: response CRC mismatch");
    return true;
}

bool KBootProgrammer::ping()
{
    m_lastError.clear();
    const CommandResult r = m_channel->sendAndWaitBinary(QByteArray::fromHex("5aa6"),
                                                         kPingResponseBytes, kPingTimeoutMs, 1);
    // Only channel failures get a debug warning; a malformed reply just sets the error.
    if (!r.ok) {
        fail(QStringLiteral("Ping failed: %1").arg(r.error));
        qWarning().noquote() << "[KBootProgrammer] ping failed:" << m_lastError;
        return false;
    }
    QString error;
    if (!checkPingResponse(r.response, &error)) return fail(error);
    sleepMs(kPingSettleMs);

    // The properties are read in this order and the first failure stops the loop; values read
    // before it stay stored.
    const std::pair<quint32, quint32 *> properties[] = {
        {PropertyMaxPacketSize, &m_maxPacketSize},
        {PropertyFlashSize, &m_flashSize},
        {PropertyDeviceId, &m_deviceId},
        {PropertySectorSize, &m_sectorSize},
    };
    for (const auto &[tag, field] : properties)
        if (!getProperty(tag, field)) return false;
    return true;
}

// Parameter 0 is the status, which readResponse has already required to be zero; parameter 1 is
// the property value. kNoEcho skips the echo check.
bool KBootProgrammer::getProperty(quint32 tag, quint32 *out)
{
    m_lastError.clear();
    const KBootResponse r =
        sendCommand(buildCommand(kTagGetProperty, {tag}), kTagPropertyResponse, 2, kNoEcho,
                    kCommandTimeoutMs, QStringLiteral("GetProperty(%1)").arg(toHex(tag)));
    if (!r.ok) return false;
    if (out) *out = r.parameters.value(1);
    return true;
}

// The generic response must echo the erase tag in parameter 1.
bool KBootProgrammer::flashEraseRegion(quint32 address, quint32 length)
{
    m_lastError.clear();
    return sendCommand(buildCommand(kTagFlashEraseRegion, {address, length}), kTagGenericResponse,
                       2, kTagFlashEraseRegion, kEraseTimeoutMs, QStringLiteral("Flash erase"))
        .ok;
}

bool KBootProgrammer::reset()
{
    m_lastError.clear();
    return sendCommand(buildCommand(kTagReset, {}), kTagGenericResponse, 2, kTagReset,
                       kCommandTimeoutMs, QStringLiteral("Reset"))
        .ok;
}

// The command announces the address and the total size, and the data then follows in chunks of at
// most m_maxPacketSize. A size of 1000 with 256-byte packets sends chunks at 0, 256, 512 and 768;
// only the last, of 232 bytes, waits for the ACK together with the generic response. Progress gets
// the bytes sent so far after each chunk.
bool KBootProgrammer::writeMemory(quint32 address, const QByteArray &data, int packetTimeoutMs,
                                  const Progress &progress)
{
    m_lastError.clear();
    if (data.isEmpty()) return fail(QStringLiteral("Write-memory failed: image is empty"));
    if (m_maxPacketSize == 0)
        return fail(QStringLiteral("Write-memory failed: max packet size is not initialized"));
    const quint32 size = quint32(data.size());
    const QString name = QStringLiteral("Write-memory");
    if (!sendCommand(buildCommand(kTagWriteMemory, {address, size}), kTagGenericResponse, 2,
                     kTagWriteMemory, kCommandTimeoutMs, name)
             .ok)
        return false;

    const QString finalName = QStringLiteral("Write-memory final response");
    quint32 offset = 0;
    for (;;) {
        const quint32 length = qMin(m_maxPacketSize, size - offset);
        const quint32 end = offset + length;
        const bool last = end == size;
        const QString packetName =
            last ? finalName : QStringLiteral("Data packet at offset %1").arg(toHex(offset));
        QByteArray received;
        if (!sendDataPhase(data.mid(int(offset), int(length)),
                           last ? kFinalResponseBytes : kAckBytes, packetTimeoutMs, &received,
                           packetName))
            return false;
        if (last) {
            const KBootResponse r =
                readResponse(received, kTagGenericResponse, 2, kTagWriteMemory, finalName);
            // readResponse does not set m_lastError, so it is set here.
            if (!r.ok) return fail(r.error);
        }
        if (progress) progress(end, size);
        if (last) return true;
        offset = end;
    }
}

KBootResponse KBootProgrammer::sendCommand(const QByteArray &command, quint8 expectedTag,
                                           int minParameters, quint8 echoTag, int timeoutMs,
                                           const QString &name)
{
    // The expected reply length is 2 ACK bytes, a 6-byte header, a 4-byte command header and 4
    // bytes per parameter, so two parameters give 20.
    const CommandResult r = m_channel->sendAndWaitBinary(buildFramingPacket(PacketCommand, command),
                                                         12 + 4 * minParameters, timeoutMs, 1);
    if (!r.ok) {
        KBootResponse failed;
        failed.error = QStringLiteral("%1 failed: %2").arg(name, r.error);
        fail(failed.error);
        qWarning().noquote() << "[KBootProgrammer] cmd_packet failed:" << m_lastError;
        return failed;
    }
    const KBootResponse response =
        readResponse(r.response, expectedTag, minParameters, echoTag, name);
    if (!response.ok) fail(response.error);
    return response;
}

// Checks in order: ACK, framing start and type, CRC, declared length, payload tag, parameter
// count, status and echo. The first check that fails ends the parse with the command's name in the
// message.
KBootResponse KBootProgrammer::readResponse(const QByteArray &received, quint8 expectedTag,
                                            int minParameters, quint8 echoTag, const QString &name)
{
    KBootResponse r;
    auto failed = [&r, &name](const QString &what) {
        r.error = name + QLatin1Char(' ') + what;
        return r;
    };
    if (received.size() < 2) return failed(QStringLiteral("response is truncated"));
    if (!startsWithPacket(received, PacketAck)) return failed(QStringLiteral("missing ACK packet"));
    // Everything after the 2 ACK bytes is taken to be the response framing packet.
    const QByteArray packet = received.mid(kAckBytes);
    if (packet.size() < kHeaderBytes) return failed(QStringLiteral("framing packet is truncated"));
    if (!startsWithPacket(packet, PacketCommand))
        return failed(QStringLiteral("response framing packet is invalid"));
    // Over everything after the CRC field, so bytes trailing the packet fail the check too.
    const quint16 crc = crc16(packet.mid(kHeaderBytes), crc16(packet.left(4)));
    const quint16 stored = quint16(quint8(packet[4]) | quint8(packet[5]) << 8);
    if (crc != stored) return failed(QStringLiteral("response CRC mismatch"));
    const int length = quint8(packet[2]) | quint8(packet[3]) << 8;
    if (length + kHeaderBytes > packet.size())
        return failed(QStringLiteral("framing payload is truncated"));
    const QByteArray payload = packet.mid(kHeaderBytes, length);
    if (payload.size() < 4) return failed(QStringLiteral("response payload is truncated"));
    const quint8 tag = quint8(payload[0]);
    if (tag != expectedTag) {
        failed(QStringLiteral("response tag mismatch (%1)").arg(tag, 2, 16, QLatin1Char('0')));
        r.error = r.error.toUpper();
        return r;
    }
    // The count must fit the payload and reach the minimum; two parameters need a payload of at
    // least 12 bytes.
    const int count = quint8(payload[3]);
    if (4 + 4 * count > payload.size() || count < minParameters)
        return failed(QStringLiteral("response parameter count is invalid"));
    for (int i = 0; i < count; ++i) r.parameters << le32(payload, 4 + 4 * i);
    // A non-zero parameter 0 is the bootloader's status code, which is reported in hex.
    if (r.parameters.value(0) != 0)
        return failed(QStringLiteral("failed with status %1").arg(toHex(r.parameters[0])));
    if (echoTag != kNoEcho && r.parameters.value(1) != echoTag)
        return failed(QStringLiteral("command echo mismatch (%1)").arg(toHex(r.parameters[1])));
    r.ok = true;
    return r;
}

// received is filled even on failure, so the caller always gets what arrived. Only the leading
// ACK, NAK or abort is judged here, and the caller parses any final response.
bool KBootProgrammer::sendDataPhase(const QByteArray &chunk, int expectedBytes, int timeoutMs,
                                    QByteArray *received, const QString &name)
{
    const CommandResult r = m_channel->sendAndWaitBinary(buildFramingPacket(PacketData, chunk),
                                                         expectedBytes, timeoutMs, 1);
    *received = r.response;
    if (!r.ok) {
        fail(QStringLiteral("%1 failed: %2").arg(name, r.error));
        qWarning().noquote() << "[KBootProgrammer] cmd_send_data_packet failed:" << m_lastError;
        return false;
    }
    const QByteArray &bytes = r.response;
    if (bytes.size() < 2 || quint8(bytes[0]) != kStartByte)
        return fail(QStringLiteral("%1 failed: missing ACK packet").arg(name));
    switch (quint8(bytes[1])) {
        case PacketAck:
            // After a non-final chunk, anything beyond the bare ACK is an error; after the final
            // chunk, the extra bytes are the response the caller reads.
            if (expectedBytes == kAckBytes && bytes.size() > kAckBytes)
                return fail(QStringLiteral("%1 failed: unexpected trailing response").arg(name));
            return true;
        case PacketNak: return fail(QStringLiteral("%1 failed: bootloader NAK").arg(name));
        case PacketAbort: return fail(QStringLiteral("%1 failed: bootloader abort").arg(name));
        default: return fail(QStringLiteral("%1 failed: unexpected response").arg(name));
    }
}
