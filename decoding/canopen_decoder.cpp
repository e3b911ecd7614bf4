/*
 * Decodes the device's CAN frames into named values. Each frame gets a type text built from its id
 * and FD flags, and a counter for that type. Its id then picks a layout: from the PDO table by
 * COB-ID base for ids up to 0x7FF, or from the J1939 group table by id & 0xFFFF00 for higher ones.
 * A layout lists fields with an offset, a little-endian raw kind and a scale; readField reads each
 * field, and a table built on first use supplies the header names and the bytes the layout needs.
 * A decoded frame is emitted as a DataFrame with the counter first, while frames with no layout or
 * too short a payload are only counted.
 */
#include "canopen_decoder.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <cstdint>
#include <iterator>

namespace {

// Counter entries kept before the map is emptied; the identifiers come from the bus.
constexpr int kMaxCountedTypes = 512;

// How the bytes at a field's offset are read: the multi-byte integer kinds are little-endian, and
// Utc is the eight-byte date form that utcSeconds reads.
enum class Raw : uint8_t { U8, I8, U16, I16, U32, I32, Utc };
// The device documents each scale as a multiplication or a division by a decimal constant;
// both are kept as written so values match the device's own tools to the last digit.
enum class Op : uint8_t { None, Mul, Div };

// One value of a layout: its header name, its byte offset in the payload, its raw kind, and the
// scale op applied with k, which None ignores.
struct Field {
    const char *name;
    uint8_t offset;
    Raw raw;
    Op op;
    double k;
};

// A table entry matched by exact key; fields points at one of the Field arrays below, and count is
// its length.
struct Layout {
    uint key;  // COB-ID base (PDO) or id & 0xFFFF00 (J1939 group)
    const Field *fields;
    int count;
};

// Bytes a raw kind occupies, used to work out a layout's extent.
int rawSize(Raw raw)
{
    switch (raw) {
        case Raw::U8:
        case Raw::I8: return 1;
        case Raw::U16:
        case Raw::I16: return 2;
        case Raw::U32:
        case Raw::I32: return 4;
        case Raw::Utc: return 8;
    }
    return 8;
}

// Expands to an array and its element count, which fill a Layout's fields and count.
#define FIELDS(name) name, int(sizeof(name) / sizeof(name[0]))

// CANopen transmit PDOs, COB-ID = base + node.
const Field kTpdo1[] = {{"acc_x", 0, Raw::I16, Op::Div, 1000},
                        {"acc_y", 2, Raw::I16, Op::Div, 1000},
                        {"acc_z", 4, Raw::I16, Op::Div, 1000}};
const Field kTpdo2[] = {{"gyr_x", 0, Raw::I16, Op::Div, 10},
                        {"gyr_y", 2, Raw::I16, Op::Div, 10},
                        {"gyr_z", 4, Raw::I16, Op::Div, 10}};
const Field kTpdo3[] = {{"roll", 0, Raw::I16, Op::Div, 100},
                        {"pitch", 2, Raw::I16, Op::Div, 100},
                        {"imu_yaw", 4, Raw::I16, Op::Div, 100}};
const Field kQuat[] = {{"quat_w", 0, Raw::I16, Op::Div, 10000},
                       {"quat_x", 2, Raw::I16, Op::Div, 10000},
                       {"quat_y", 4, Raw::I16, Op::Div, 10000},
                       {"quat_z", 6, Raw::I16, Op::Div, 10000}};
// No scale: the raw signed 32-bit value is reported as it is.
const Field kPressurePdo[] = {{"pressure", 0, Raw::I32, Op::None, 0}};
const Field kIncliPdo[] = {{"incli_x", 0, Raw::I32, Op::Div, 100},
                           {"incli_y", 4, Raw::I32, Op::Div, 100}};

// Keys are COB-ID bases: id 0x185 minus its node 5 gives 0x180, which is kTpdo1.
const Layout kPdos[] = {
    {0x180, FIELDS(kTpdo1)}, {0x280, FIELDS(kTpdo2)},       {0x380, FIELDS(kTpdo3)},
    {0x480, FIELDS(kQuat)},  {0x680, FIELDS(kPressurePdo)}, {0x780, FIELDS(kIncliPdo)},
};

// J1939 proprietary groups of the device.
const Field kPos[] = {{"ins_lat", 0, Raw::I32, Op::Mul, 1e-7},
                      {"ins_lon", 4, Raw::I32, Op::Mul, 1e-7}};
const Field kAlt[] = {{"ins_msl", 0, Raw::I32, Op::Mul, 0.01},
                      {"undulation", 4, Raw::I16, Op::Mul, 0.01},
                      {"diff_age", 6, Raw::U16, Op::Mul, 0.01}};
const Field kStatus[] = {{"solq_pos", 0, Raw::U8, Op::None, 0},
                         {"solq_heading", 1, Raw::U8, Op::None, 0},
                         {"nv", 2, Raw::U8, Op::None, 0},
                         {"nv_heading", 3, Raw::U8, Op::None, 0},
                         {"ins_status", 4, Raw::U8, Op::None, 0}};
const Field kVel[] = {{"ins_vel_e", 0, Raw::I16, Op::Mul, 0.01},
                      {"ins_vel_n", 2, Raw::I16, Op::Mul, 0.01},
                      {"ins_vel_u", 4, Raw::I16, Op::Mul, 0.01}};
const Field kUtc[] = {{"utc", 0, Raw::Utc, Op::None, 0}};
const Field kAcc[] = {{"acc_x", 0, Raw::I16, Op::Mul, 0.00048828},
                      {"acc_y", 2, Raw::I16, Op::Mul, 0.00048828},
                      {"acc_z", 4, Raw::I16, Op::Mul, 0.00048828}};
const Field kGyr[] = {{"gyr_x", 0, Raw::I16, Op::Mul, 0.061035},
                      {"gyr_y", 2, Raw::I16, Op::Mul, 0.061035},
                      {"gyr_z", 4, Raw::I16, Op::Mul, 0.061035}};
const Field kMag[] = {{"mag_x", 0, Raw::I16, Op::Mul, 0.030517},
                      {"mag_y", 2, Raw::I16, Op::Mul, 0.030517},
                      {"mag_z", 4, Raw::I16, Op::Mul, 0.030517}};
const Field kRpy[] = {{"roll", 0, Raw::I32, Op::Mul, 0.001},
                      {"pitch", 4, Raw::I32, Op::Mul, 0.001}};
const Field kYaw[] = {{"ins_yaw", 0, Raw::I32, Op::Mul, 0.001},
                      {"imu_yaw", 4, Raw::I32, Op::Mul, 0.001}};
// Bytes 2 and 3 of the TP group carry nothing the program shows.
const Field kTp[] = {{"temperature", 0, Raw::I16, Op::Mul, 0.01},
                     {"pressure", 4, Raw::I32, Op::Mul, 0.01}};
const Field kIncli[] = {{"incli_x", 0, Raw::I32, Op::Mul, 0.001},
                        {"incli_y", 4, Raw::I32, Op::Mul, 0.001}};
// The CAN FD group with everything an IMU reports; the 32-bit angles sit at unaligned offsets.
const Field kFull[] = {
    {"main_status", 0, Raw::U16, Op::None, 0},    {"sys_time", 4, Raw::U32, Op::None, 0},
    {"acc_x", 8, Raw::I16, Op::Mul, 0.00048828},  {"acc_y", 10, Raw::I16, Op::Mul, 0.00048828},
    {"acc_z", 12, Raw::I16, Op::Mul, 0.00048828}, {"gyr_x", 14, Raw::I16, Op::Mul, 0.061035},
    {"gyr_y", 16, Raw::I16, Op::Mul, 0.061035},   {"gyr_z", 18, Raw::I16, Op::Mul, 0.061035},
    {"mag_x", 20, Raw::I16, Op::Mul, 0.030517},   {"mag_y", 22, Raw::I16, Op::Mul, 0.030517},
    {"mag_z", 24, Raw::I16, Op::Mul, 0.030517},   {"roll", 26, Raw::I32, Op::Mul, 0.001},
    {"pitch", 30, Raw::I32, Op::Mul, 0.001},      {"imu_yaw", 34, Raw::I32, Op::Mul, 0.001},
    {"quat_w", 38, Raw::I16, Op::Div, 10000},     {"quat_x", 40, Raw::I16, Op::Div, 10000},
    {"quat_y", 42, Raw::I16, Op::Div, 10000},     {"quat_z", 44, Raw::I16, Op::Div, 10000},
    {"temperature", 46, Raw::I16, Op::Mul, 0.01}};

// Keys have the low byte cleared: id 0x18FF1005 & 0xFFFF00 gives 0xFF1000, the kPos group, for
// node 5. kQuat serves both this table and the 0x480 PDO.
const Layout kGroups[] = {
    {0xFF1000, FIELDS(kPos)},   {0xFF1400, FIELDS(kAlt)},  {0xFF1800, FIELDS(kStatus)},
    {0xFF2600, FIELDS(kVel)},   {0xFF2F00, FIELDS(kUtc)},  {0xFF3400, FIELDS(kAcc)},
    {0xFF3700, FIELDS(kGyr)},   {0xFF3A00, FIELDS(kMag)},  {0xFF3D00, FIELDS(kRpy)},
    {0xFF4100, FIELDS(kYaw)},   {0xFF4300, FIELDS(kTp)},   {0xFF4600, FIELDS(kQuat)},
    {0xFF4A00, FIELDS(kIncli)}, {0xFF5A00, FIELDS(kFull)},
};

#undef FIELDS

// A linear search in which the first entry with an equal key wins; null means the frame has no
// layout.
const Layout *findLayout(const Layout *begin, const Layout *end, uint key)
{
    for (const Layout *l = begin; l != end; ++l)
        if (l->key == key) return l;
    return nullptr;
}

struct LayoutInfo {
    QStringList header;  // "pc_counter", then the field names
    int extent = 0;      // bytes the layout reads; a shorter payload is not decoded
};

// Built once and shared by every frame of a layout.
const LayoutInfo &layoutInfo(const Layout &layout)
{
    // A function-local static, so the language builds the table once, on the first call. It is
    // keyed by Layout address, so only pointers into kPdos and kGroups are present.
    static const QHash<const Layout *, LayoutInfo> infos = [] {
        QHash<const Layout *, LayoutInfo> h;
        auto add = [&h](const Layout *begin, const Layout *end) {
            for (const Layout *l = begin; l != end; ++l) {
                LayoutInfo info;
                info.header.append(QStringLiteral("pc_counter"));
                for (int i = 0; i < l->count; ++i) {
                    const Field &f = l->fields[i];
                    info.header.append(QLatin1String(f.name));
                    // The extent is the farthest byte any field reads. In kFull, temperature at 46
                    // with two bytes gives 48.
                    info.extent = qMax(info.extent, f.offset + rawSize(f.raw));
                }
                h.insert(l, info);
            }
        };
        add(std::begin(kPdos), std::end(kPdos));
        add(std::begin(kGroups), std::end(kGroups));
        return h;
    }();
    // The result is dereferenced without a check, so the layout passed in must come from one of
    // the two tables.
    return *infos.constFind(&layout);
}

// Date and time as the device sends them: year since 2000, month, day, hour, minute, second,
// then milliseconds (uint16). An impossible date gives what the framework makes of it.
double utcSeconds(const uint8_t *p)
{
    // The year byte is unsigned, while month to second are read as signed bytes.
    const QDate date(int(p[0]) + 2000, int(int8_t(p[1])), int(int8_t(p[2])));
    // Milliseconds come from bytes 6 and 7, low byte first.
    const QTime time(int(int8_t(p[3])), int(int8_t(p[4])), int(int8_t(p[5])), p[6] | (p[7] << 8));
    // The date and time are taken as UTC and returned as seconds since the epoch with a fraction:
    // a milliseconds field of 250 adds 0.25.
    return double(QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch()) / 1000.0;
}

double readField(const uint8_t *payload, const Field &f)
{
    const uint8_t *p = payload + f.offset;
    const uint32_t u16 = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    double v = 0;
    switch (f.raw) {
        case Raw::U8: v = p[0]; break;
        case Raw::I8: v = int8_t(p[0]); break;
        case Raw::U16: v = u16; break;
        // The signed kinds are reinterpreted through their unsigned width: bytes 0x18 0xFC give
        // 0xFC18, which is -1000, and acc_x in kTpdo1 divides that by 1000 to give -1.0.
        case Raw::I16: v = int16_t(uint16_t(u16)); break;
        case Raw::U32:
        case Raw::I32: {
            const uint32_t u32 = u16 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            v = f.raw == Raw::U32 ? double(u32) : double(int32_t(u32));
            break;
        }
        // The date kind returns at once and skips the scale step.
        case Raw::Utc: return utcSeconds(p);
    }
    switch (f.op) {
        case Op::None: return v;
        // For ins_lat, a raw 473977000 times 1e-7 gives 47.3977.
        case Op::Mul: return v * f.k;
        case Op::Div: return v / f.k;
    }
    return v;
}

}  // namespace

CanOpenDecoder::CanOpenDecoder(QObject *parent) : IFrameDecoder(parent) {}

// Raw byte streams carry nothing this decoder reads; it takes whole CAN frames only.
void CanOpenDecoder::feedBytes(const QByteArray &) {}

QString CanOpenDecoder::typeText(uint id, bool isFd, bool isBrs)
{
    // The id is written as 8 hex digits and then the whole text is upper-cased, so id 0x185 gives
    // "CAN:0X00000185".
    QString text = QStringLiteral("CAN:0x%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
    if (isFd) text += QLatin1String("[FD]");
    if (isBrs) text += QLatin1String("[BRS]");
    return text;
}

void CanOpenDecoder::feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs)
{
    const QString type = typeText(id, isFd, isBrs);
    // Once more than 512 types have been counted, every counter restarts; because ids come from
    // the bus, the map would otherwise grow with each new id.
    if (m_counters.size() > kMaxCountedTypes) m_counters.clear();
    // Counting comes before the layout checks, so a frame that is not decoded still advances its
    // type's counter.
    const int counter = ++m_counters[type];

    const Layout *layout = nullptr;
    uint node = 0;
    // For standard ids, the low 7 bits are the node and the rest is the PDO base. For extended
    // ids, the low byte is the node and the bits above it, up to bit 23, pick the group.
    if (id <= 0x7FF) {
        node = id & 0x7F;
        layout = findLayout(std::begin(kPdos), std::end(kPdos), id - node);
    } else {
        node = id & 0xFF;
        layout = findLayout(std::begin(kGroups), std::end(kGroups), id & 0xFFFF00);
    }
    if (!layout) return;
    // A payload shorter than its layout is counted but not decoded: reading past it would
    // invent values.
    const LayoutInfo &info = layoutInfo(*layout);
    if (payload.size() < info.extent) return;

    const auto *p = reinterpret_cast<const uint8_t *>(payload.constData());
    QJsonArray data;
    // The counter goes first, to match pc_counter at the head of the header.
    data.append(counter);
    for (int i = 0; i < layout->count; ++i) data.append(readField(p, layout->fields[i]));

    DataFrame decoded;
    decoded.sessionId = sessionId;
    decoded.nodeId = QString::number(node);
    decoded.type = type;
    // The time stamp is the host's time at decoding; it is not taken from the frame.
    decoded.timestampUs = DataFrameUtils::hostTimeUs();
    decoded.header = info.header;
    decoded.data = std::move(data);
    emit frameDecoded(decoded);
}

QString CanOpenDecoder::name() const
{
    return QStringLiteral("CanOpenDecoder");
}

// A fixed list, separate from the layout tables and from the type texts that feedCanFrame builds.
QStringList CanOpenDecoder::supportedTypes() const
{
    return {QStringLiteral("CANOPEN_TPDO1"), QStringLiteral("CANOPEN_TPDO2"),
            QStringLiteral("CANOPEN_TPDO3"), QStringLiteral("CANOPEN_TPDO4"),
            QStringLiteral("J1939_POS"),     QStringLiteral("J1939_ALT"),
            QStringLiteral("J1939_STATUS"),  QStringLiteral("J1939_VEL"),
            QStringLiteral("J1939_UTC"),     QStringLiteral("J1939_ACC"),
            QStringLiteral("J1939_GYR"),     QStringLiteral("J1939_QUAT"),
            QStringLiteral("J1939_MAG"),     QStringLiteral("J1939_RPY"),
            QStringLiteral("J1939_YAW"),     QStringLiteral("J1939_TP"),
            QStringLiteral("J1939_INCLI"),   QStringLiteral("J1939_FULL")};
}
