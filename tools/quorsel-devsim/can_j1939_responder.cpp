/*
 * Dispatches 29-bit frames that reach the simulated device. Requests sent to this node or to the
 * global address ask for the address claim or a group. Proprietary-A frames addressed to this node
 * read or write registers. The responder uses the device's node, options and register access
 * directly, logs each step and sends every answer through the device. A register access checks
 * faults first, then calls the device's read or write, and replies only when that succeeds.
 */
#include "can_j1939_responder.h"

#include <QJsonObject>

#include "can_device.h"
#include "can_wire.h"

using namespace CanWire;

CanJ1939Responder::CanJ1939Responder(CanDevice &device) : m_device(device) {}

void CanJ1939Responder::handle(uint32_t id, const QByteArray &payload)
{
    // Priority is in bits 26–28, PDU format in bits 16–23, destination in bits 8–15 and source
    // address in bits 0–7. Bits 24 and 25 are not looked at.
    const uint32_t priority = (id >> 26) & 0x7;
    const uint8_t pf = uint8_t(id >> 16);
    const uint8_t ps = uint8_t(id >> 8);
    const uint8_t sa = uint8_t(id);
    // A request is served whether it is sent to the global address or to this node.
    if (pf == kPfRequest && (ps == kGlobalAddress || ps == m_device.m_node)) {
        handleRequest(sa, payload);
        return;
    }
    // Anything else, including proprietary-A frames for another node, is dropped without a log
    // entry.
    if (pf != kPfProprietaryA || ps != m_device.m_node) return;
    handleRegisterAccess(priority, sa, payload);
}

void CanJ1939Responder::handleRequest(uint8_t from, const QByteArray &payload)
{
    if (payload.size() < 3) return;
    // The requested PGN comes in three little-endian bytes; shorter requests were dropped above.
    const uint32_t pgn = uint32_t(uint8_t(payload[0])) | uint32_t(uint8_t(payload[1])) << 8 |
                         uint32_t(uint8_t(payload[2])) << 16;
    m_device.log(QStringLiteral("j1939_request"), {{"pgn", qint64(pgn)}, {"from", from}});
    if (pgn == uint32_t(kPfAddressClaimed) << 8) {
        sendAddressClaim();
        return;
    }
    // Each group whose PGN is 0xFF00 plus its kGroups byte is sent. Any other PGN is only logged.
    for (int g = 0; g < kGroupCount; ++g)
        if (pgn == (0xFF00u | kGroups[g])) m_device.sendGroup(g);
}

void CanJ1939Responder::handleRegisterAccess(uint32_t priority, uint8_t from,
                                             const QByteArray &payload)
{
    if (payload.size() != 8) {
        m_device.log(QStringLiteral("j1939_ignored"), {{"reason", "not 8 bytes"}});
        return;
    }
    // The register is in bytes 0–1 little-endian, the operation in byte 2 and the value in bytes
    // 4–7. Byte 3 is not read.
    const uint16_t reg = uint16_t(uint8_t(payload[0]) | uint8_t(payload[1]) << 8);
    const uint8_t op = uint8_t(payload[2]);
    if (m_device.m_options.faults.j1939Unanswered(reg, op == kOpWrite)) {
        m_device.log(QStringLiteral("j1939_ignored"),
                     {{"reason", "fault"}, {"reg", reg}, {"op", op}});
        return;
    }
    // For a write, the reply echoes the written value; a read overwrites it with the register's
    // content.
    int32_t value = int32_t(le32(payload, 4));
    uint32_t code = 0;
    if (op == kOpWrite) {
        code = m_device.writeRegister(reg, value);
        m_device.log(QStringLiteral("j1939_write"),
                     {{"reg", reg}, {"value", value}, {"code", qint64(code)}});
        // A restart is not answered, and neither is the sync trigger.
        if (code == 0 && reg == kRegControl) {
            m_device.applyControl(value);
            // A control write of 0 still gets the reply below; only a nonzero one ends here.
            if (value != 0) return;
        }
        if (reg == kRegSyncTrigger) return;
    } else if (op == kOpRead) {
        code = m_device.readRegister(reg, &value);
        m_device.log(QStringLiteral("j1939_read"), {{"reg", reg}, {"code", qint64(code)}});
    } else {
        m_device.log(QStringLiteral("j1939_ignored"),
                     {{"reason", "unknown operation"}, {"op", op}});
        return;
    }
    // Register access over J1939 has no refusal message: a request the device cannot serve
    // gets no answer, and the host sees a time-out.
    if (code != 0) return;
    // The reply mirrors the request layout with byte 3 zero. It goes at the request's priority to
    // the requester, from this node.
    QByteArray reply(8, '\0');
    put16(reply, 0, reg);
    reply[2] = char(op);
    put32(reply, 4, value);
    m_device.send(j1939Id(priority, kPfProprietaryA, from, uint8_t(m_device.m_node)), reply);
}

void CanJ1939Responder::sendAddressClaim()
{
    // NAME: identity number from the serial, manufacturer code 0x7A5, arbitrary address
    // capable; the node id in the lowest byte keeps several simulated nodes apart.
    const uint64_t node = uint64_t(m_device.m_node);
    // Bytes go out lowest first. With node 5, p[0] is 0x05 and p[7] is 0x80.
    const uint64_t name = 0x80000000ull << 32 | uint64_t(0x7A5) << 21 | 0x1234u << 8 | node;
    QByteArray p(8, '\0');
    for (int k = 0; k < 8; ++k) p[k] = char((name >> (8 * k)) & 0xFF);
    m_device.send(j1939Id(kPriority, kPfAddressClaimed, kGlobalAddress, uint8_t(node)), p);
}
