/*
 * Carries a device's register operations over CANopen through one CanParser: a register becomes
 * SDO object 0x2000 + register, sub-index 0. Each waiting SDO read or write goes through
 * runWithRetry with a log detail, CanParser::sleepMs and a 40 ms pause. No-wait writes, NMT and
 * SYNC go straight to the parser and report only whether the frame left. readConfig fills a
 * CoDeviceConfig from those same reads.
 */
#include "co_tavrel_device.h"

#include "can_parser.h"
#include "device_register.h"

using namespace DeviceRegister;

namespace {

// NMT and SYNC use fixed broadcast identifiers; an NMT command picks its node through the payload,
// not the id.
constexpr uint32_t kNmtId = 0x000;
constexpr uint32_t kSyncId = 0x080;
constexpr uint8_t kNmtStart = 0x01;
constexpr uint8_t kNmtStop = 0x02;

}  // namespace

CoTavrelDevice::CoTavrelDevice(CanParser *parser, QObject *parent)
    : TavrelDevice(parent), m_parser(parser)
{
    attachParser(parser);
}

bool CoTavrelDevice::sdoWrite(ushort index, uchar sub, int value)
{
    // Example: index 0x1017, sub 0, value -1 gives "SDO WRITE: [0x1017.0] = -1 (0xffffffff)", the
    // cast showing the 32-bit pattern.
    const QString detail = QStringLiteral("SDO WRITE: [0x%1.%2] = %3 (0x%4)")
                               .arg(index, 4, 16, QLatin1Char('0'))
                               .arg(sub)
                               .arg(value)
                               .arg(uint32_t(value), 8, 16, QLatin1Char('0'));
    const uint8_t node = nodeId();
    return runWithRetry(
        [&](QString *refusal) {
            // Without a parser an attempt just fails. The abort code tells a refusal from silence,
            // and only a refusal hands its text back through refusal.
            if (m_parser && m_parser->sdoDownload(node, index, sub, value, kSdoTimeoutMs))
                return true;
            if (m_parser && m_parser->lastAbortCode() != 0)
                *refusal = CanParser::sdoAbortText(m_parser->lastAbortCode());
            return false;
        },
        detail, &CanParser::sleepMs, QStringLiteral("WRITE"), kRetryPauseMs);
}

bool CoTavrelDevice::sdoRead(ushort index, uchar sub, QByteArray &out)
{
    const QString detail =
        QStringLiteral("SDO READ: [0x%1.%2]").arg(index, 4, 16, QLatin1Char('0')).arg(sub);
    const uint8_t node = nodeId();
    return runWithRetry(
        [&](QString *refusal) {
            // out is captured by reference, so a successful upload fills the caller's array
            // directly.
            if (m_parser && m_parser->sdoUpload(node, index, sub, out, kSdoTimeoutMs)) return true;
            if (m_parser && m_parser->lastAbortCode() != 0)
                *refusal = CanParser::sdoAbortText(m_parser->lastAbortCode());
            return false;
        },
        detail, &CanParser::sleepMs, QStringLiteral("READ"), kRetryPauseMs);
}

bool CoTavrelDevice::writeReg(ushort reg, int value)
{
    return sdoWrite(canopenObject(reg), 0, value);
}

bool CoTavrelDevice::readReg(ushort reg, QByteArray &out)
{
    return sdoRead(canopenObject(reg), 0, out);
}

bool CoTavrelDevice::writeRegNoWait(ushort reg, int value)
{
    return m_parser && m_parser->sdoDownloadNoWait(nodeId(), canopenObject(reg), 0, value);
}

bool CoTavrelDevice::writeBaudCode(uint8_t code)
{
    return writeReg(RegBaudCode, code);
}

bool CoTavrelDevice::setHeartbeat(int ms)
{
    return sdoWrite(kObjHeartbeat, 0, ms);
}

bool CoTavrelDevice::setTpdoEventTimer(unsigned n, int ms)
{
    // n counts from 0: n = 2 is object 0x1802, TPDO 3; n above 5 fails before any frame.
    if (n > kMaxTpdo) return false;
    return sdoWrite(ushort(kObjTpdoComm + n), kSubEventTimer, ms);
}

bool CoTavrelDevice::setTpdoTransmissionType(unsigned n, uint8_t type)
{
    if (n > kMaxTpdo) return false;
    return sdoWrite(ushort(kObjTpdoComm + n), kSubTransmissionType, type);
}

bool CoTavrelDevice::setNodeOutput(bool start)
{
    // Byte 0 is the command, byte 1 this node's id, so only this node starts or stops.
    QByteArray payload(2, '\0');
    payload[0] = char(start ? kNmtStart : kNmtStop);
    payload[1] = char(nodeId());
    return m_parser && m_parser->sendFrame(kNmtId, payload);
}

bool CoTavrelDevice::sendSync()
{
    return m_parser && m_parser->sendFrame(kSyncId, QByteArray());
}

bool CoTavrelDevice::readConfig(CoDeviceConfig &out)
{
    // ok starts from the identity read and any later failed read clears it, except the direction
    // reads; every read still runs.
    bool ok = readIdentity(out.name, out.firmwareVersion, out.nodeId, out.baudCode);
    QByteArray value;

    // Older firmware has no direction registers: their reads only set the valid flags.
    if (readReg(RegIncliXDirection, value)) {
        out.incliXDirection = toUInt32(value) != 0;
        out.incliXValid = true;
    }
    if (readReg(RegIncliYDirection, value)) {
        out.incliYDirection = toUInt32(value) != 0;
        out.incliYValid = true;
    }

    if (sdoRead(kObjHeartbeat, 0, value))
        out.heartbeatMs = int32_t(toUInt32(value));
    else
        ok = false;

    for (unsigned n = 0; n <= kMaxTpdo; ++n) {
        const ushort index = ushort(kObjTpdoComm + n);
        if (sdoRead(index, kSubEventTimer, value))
            out.tpdoEventTimerMs[n] = int32_t(toUInt32(value));
        else
            ok = false;
        if (sdoRead(index, kSubTransmissionType, value))
            out.tpdoTransmissionType[n] = uint8_t(toUInt32(value));
        else
            ok = false;
    }
    return ok;
}
