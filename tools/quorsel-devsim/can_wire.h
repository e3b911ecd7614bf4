// What the simulated CAN device's parts share of the wire: CANopen identifiers, objects and abort
// codes, the J1939 groups and request formats, the register numbers of the device's map, and
// the little-endian byte helpers of its frames. Written from the device's side, apart from the
// program's protocol code.
#ifndef QUORSEL_DEVSIM_CAN_WIRE_H
#define QUORSEL_DEVSIM_CAN_WIRE_H

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace CanWire {

// CANopen function codes (11-bit identifiers, node id added).
constexpr uint32_t kNmtId = 0x000;
constexpr uint32_t kSyncId = 0x080;
constexpr uint32_t kSdoRx = 0x600;  // client to server
constexpr uint32_t kSdoTx = 0x580;  // server to client
constexpr uint32_t kHeartbeat = 0x700;
// TPDO1 to TPDO6: acceleration, rate, angles, quaternion, pressure, inclination.
constexpr uint32_t kTpdoBase[6] = {0x180, 0x280, 0x380, 0x480, 0x680, 0x780};

// CiA 301 abort codes the device answers with.
constexpr uint32_t kAbortToggle = 0x05030000;
constexpr uint32_t kAbortCommand = 0x05040001;
constexpr uint32_t kAbortWriteOnly = 0x06010001;
constexpr uint32_t kAbortReadOnly = 0x06010002;
constexpr uint32_t kAbortNoObject = 0x06020000;
constexpr uint32_t kAbortLength = 0x06070010;
constexpr uint32_t kAbortNoSub = 0x06090011;
constexpr uint32_t kAbortValue = 0x06090030;
constexpr uint32_t kAbortState = 0x08000022;

constexpr uint16_t kObjDeviceType = 0x1000;
constexpr uint16_t kObjDeviceName = 0x1008;
constexpr uint16_t kObjHeartbeat = 0x1017;
constexpr uint16_t kObjTpdoComm = 0x1800;
constexpr uint16_t kObjProgramData = 0x1F50;
constexpr uint16_t kObjUart = 0x1F51;
constexpr uint8_t kUartToDevice = 0x10;
constexpr uint8_t kUartFromDevice = 0x11;
constexpr uint16_t kObjRegisters = 0x2000;
constexpr int kMaxProgramBytes = 4 * 1024 * 1024;

// J1939: the device's priority for its own groups, the register access and request groups.
constexpr uint32_t kPriority = 6;
constexpr uint8_t kPfProprietaryA = 0xEF;
constexpr uint8_t kPfRequest = 0xEA;
constexpr uint8_t kPfAddressClaimed = 0xEE;
constexpr uint8_t kGlobalAddress = 0xFF;
constexpr uint8_t kOpWrite = 6;
constexpr uint8_t kOpRead = 3;

// Registers of the device's map.
constexpr uint16_t kRegControl = 0;
constexpr uint16_t kRegName = 112;
constexpr uint16_t kRegSyncTrigger = 150;
constexpr uint16_t kRegBaudCode = 154;
constexpr uint16_t kRegNodeId = 156;
constexpr uint16_t kRegOutput = 157;
constexpr uint16_t kRegNodeIdAlt = 160;
constexpr uint16_t kRegZeroPoint = 165;
constexpr uint16_t kRegFramePeriodBase = 0x100;

constexpr char kDeviceName[] = "KR62N-CAN";

// The device's proprietary J1939 groups (PDU format 0xFF, the PDU specific byte here).
constexpr uint8_t kGroups[] = {0x10, 0x14, 0x18, 0x26, 0x2F, 0x34, 0x37,
                               0x3A, 0x3D, 0x41, 0x43, 0x46, 0x4A, 0x5A};
constexpr int kGroupCount = int(sizeof kGroups);
constexpr uint8_t kGroupFull = 0x5A;

inline uint32_t le32(const QByteArray &b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

inline void put16(QByteArray &b, int at, long v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

inline void put32(QByteArray &b, int at, long long v)
{
    for (int k = 0; k < 4; ++k) b[at + k] = char((v >> (8 * k)) & 0xFF);
}

// Up to four bytes, least significant first, zero-extended.
inline uint32_t leValue(const QByteArray &b)
{
    uint32_t v = 0;
    for (int k = 0; k < qMin(4, b.size()); ++k) v |= uint32_t(uint8_t(b[k])) << (8 * k);
    return v;
}

inline QByteArray le32Bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    put32(b, 0, v);
    return b;
}

inline QString hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex());
}

inline uint32_t j1939Id(uint32_t priority, uint8_t pf, uint8_t ps, uint8_t sa)
{
    return priority << 26 | uint32_t(pf) << 16 | uint32_t(ps) << 8 | sa;
}

}  // namespace CanWire

#endif
