/*
 * Implements the base class's register access over the parser's J1939 calls. Every request goes to
 * the current node id at the priority fixed at construction. Waiting reads and writes go through
 * runWithRetry with a readable detail line, while the no-wait writes and the sync trigger are
 * single sends. readConfig adds two optional build-date registers to the base class's identity
 * read.
 */
#include "j9_tavrel_device.h"

#include "can_parser.h"
#include "device_register.h"

using namespace DeviceRegister;

// The priority is clamped into 0-7, so 9 becomes 7 and -1 becomes 0.
J9TavrelDevice::J9TavrelDevice(CanParser *parser, int priority, QObject *parent)
    : TavrelDevice(parent), m_parser(parser), m_priority(uint8_t(qBound(0, priority, 7)))
{
    attachParser(parser);
}

bool J9TavrelDevice::writeReg(ushort reg, int value)
{
    // The value appears in decimal and as 32-bit hex. For register 122 with value -1 this gives
    // "WRITE: KRREG[0x007a] = -1 (0xffffffff)".
    const QString detail = QStringLiteral("WRITE: KRREG[0x%1] = %2 (0x%3)")
                               .arg(reg, 4, 16, QLatin1Char('0'))
                               .arg(value)
                               .arg(uint32_t(value), 8, 16, QLatin1Char('0'));
    // The node id is taken once, so every retry addresses the same node.
    const uint8_t node = nodeId();
    return runWithRetry(
        [&](QString *) {
            // With no parser, each attempt simply fails instead of dereferencing null. The lambda
            // leaves runWithRetry's error text untouched.
            return m_parser && m_parser->j9WriteReg(node, m_priority, reg, value, kReplyTimeoutMs);
        },
        detail, &CanParser::sleepMs, QStringLiteral("WRITE"), kRetryPauseMs);
}

bool J9TavrelDevice::readReg(ushort reg, QByteArray &out)
{
    const QString detail = QStringLiteral("READ: KRREG[0x%1]").arg(reg, 4, 16, QLatin1Char('0'));
    const uint8_t node = nodeId();
    return runWithRetry(
        [&](QString *) {
            return m_parser && m_parser->j9ReadReg(node, m_priority, reg, out, kReplyTimeoutMs);
        },
        detail, &CanParser::sleepMs, QStringLiteral("READ"), kRetryPauseMs);
}

bool J9TavrelDevice::writeNodeIdNoWait(uint8_t id)
{
    // Both go out even when the first did not: either register makes the device move.
    const bool first = writeRegNoWait(RegNodeId, id);
    const bool second = writeRegNoWait(RegNodeIdAlt, id);
    return first && second;
}

bool J9TavrelDevice::writeRegNoWait(ushort reg, int value)
{
    return m_parser && m_parser->j9WriteRegNoWait(nodeId(), m_priority, reg, value);
}

bool J9TavrelDevice::sendSyncTrigger(uint16_t pgn)
{
    return m_parser && m_parser->j9SendSyncTrigger(nodeId(), m_priority, pgn);
}

bool J9TavrelDevice::readConfig(J9DeviceConfig &out)
{
    const bool ok = readIdentity(out.name, out.firmwareVersion, out.nodeId, out.baudCode);
    QByteArray value;
    // The build date is shown when present; firmware without it is still read completely.
    if (readReg(RegBuildYearMonth, value)) out.buildYearMonth = uint16_t(toUInt32(value));
    if (readReg(RegBuildDay, value)) out.buildDayCode = uint16_t(toUInt32(value));
    return ok;
}
