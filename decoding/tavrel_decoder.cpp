/*
 * Drives the protocol library's byte framer held in m_state, feeding each chunk with
 * tavrel_dec_take and tavrel_dec_input while a TavrelLogScope routes the library's log lines into
 * m_lastWarning. A result of -1 is classified from that warning and counted in BadFrameLog, whose
 * pending reports a single-shot timer settles later. A result of 1 yields one DataFrame per packet
 * kind found in the state, each starting with a per-type counter. KR91 and KR81 use fixed headers
 * and scale raw fields into units, while KR83 builds its header and values by walking the same
 * group table under the packet's bitmap, caching headers per bitmap.
 */
#include "tavrel_decoder.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimer>
#include <cmath>

namespace {

// The device firmware scales with single-precision constants; keep them so values match.
constexpr double kGravity = double(9.8f);
// double(57.29578f) is not exactly 57.29578; the float rounding is kept on purpose.
constexpr double kRadToDeg = double(57.29578f);

// Field groups of a KR83 frame, in the order they appear in the frame (not the wire order).
struct Kr83Group {
    // Bit position in the KR83 bitmap; when it is set, the group's names and values appear.
    int bit;
    // Ten slots fit the events group; unused slots stay null and are skipped when headers are
    // built.
    const char *names[10];
};
// Both kr83Header and decodeKr83 walk this table in order, which keeps header names and values in
// the same column positions.
const Kr83Group kKr83Groups[] = {
    {KR83_SYS_TIME, {"sys_time"}},
    {KR83_UTC, {"utc"}},
    {KR83_ACC, {"acc_x", "acc_y", "acc_z"}},
    {KR83_GYR, {"gyr_x", "gyr_y", "gyr_z"}},
    {KR83_MAG, {"mag_x", "mag_y", "mag_z"}},
    {KR83_EUL, {"roll", "pitch", "imu_yaw"}},
    {KR83_QUAT, {"quat_w", "quat_x", "quat_y", "quat_z"}},
    {KR83_PRESSURE, {"pressure"}},
    {KR83_TEMPERATURE, {"temperature"}},
    {KR83_INCLI, {"incli_x", "incli_y", "incli_z"}},
    {KR83_HSS, {"heave", "surge", "sway"}},
    {KR83_HSS_FRQ, {"heave_frq", "surge_frq", "sway_frq"}},
    {KR83_INS_VEL, {"ins_vel_e", "ins_vel_n", "ins_vel_u"}},
    {KR83_ACC_ENU, {"acc_e", "acc_n", "acc_u"}},
    {KR83_INS_POS, {"ins_lon", "ins_lat", "ins_msl"}},
    {KR83_SOL, {"solq_pos", "nv", "solq_heading", "nv_heading"}},
    {KR83_OD_VEL, {"od_vel"}},
    {KR83_UNDULATION, {"undulation"}},
    {KR83_DIFF_AGE, {"diff_age"}},
    {KR83_NODE_ID, {"node_id"}},
    {KR83_EVENTS,
     {"evt_gravity", "evt_mag", "evt_gnss_pos", "evt_gnss_vel", "evt_gnss_dual_heading", "evt_nhc",
      "evt_zupt", "evt_zaru", "evt_zihr", "evt_od"}},
    {KR83_KF_GB, {"kf_gb_x", "kf_gb_y", "kf_gb_z"}},
    {KR83_KF_WB, {"kf_wb_x", "kf_wb_y", "kf_wb_z"}},
    {KR83_GNSS_STD, {"gnss_pos_std_n", "gnss_vel_std_n", "gnss_std_resv"}},
    {KR83_GNSS_DUAL, {"gnss_dual_base_len", "gnss_dual_pitch_deg", "gnss_dual_heading_deg"}},
    {KR83_GNSS_POS, {"gnss_lon", "gnss_lat", "gnss_msl"}},
    {KR83_GNSS_VEL, {"gnss_vel_e", "gnss_vel_n", "gnss_vel_u"}},
};

const QStringList &kr91Header()
{
    // Twenty-six names; decodeKr91 must append its values in exactly this order.
    static const QStringList header{
        "pc_counter",  "sys_time", "main_status", "acc_x",    "acc_y",   "acc_z",  "gyr_x",
        "gyr_y",       "gyr_z",    "mag_x",       "mag_y",    "mag_z",   "roll",   "pitch",
        "imu_yaw",     "incli_x",  "incli_y",     "quat_w",   "quat_x",  "quat_y", "quat_z",
        "temperature", "pressure", "acc_norm",    "gyr_norm", "mag_norm"};
    return header;
}

const QStringList &kr81Header()
{
    // Forty-one names in column order, which is not byte order: decodeKr81 reads accelerations at
    // offset 18 before rates at offset 12.
    static const QStringList header{
        "pc_counter", "gps_wn",       "gps_tow",     "ins_status", "utc",      "acc_x",
        "acc_y",      "acc_z",        "gyr_x",       "gyr_y",      "gyr_z",    "mag_x",
        "mag_y",      "mag_z",        "temperature", "pressure",   "od_vel",   "roll",
        "pitch",      "ins_yaw",      "quat_w",      "quat_x",     "quat_y",   "quat_z",
        "solq_pos",   "solq_heading", "nv",          "nv_heading", "diff_age", "pdop",
        "hdop",       "undulation",   "ins_lat",     "ins_lon",    "ins_msl",  "ins_vel_e",
        "ins_vel_n",  "ins_vel_u",    "acc_e",       "acc_n",      "acc_u"};
    return header;
}

// Seconds since the epoch of the device's UTC fields; whatever QDateTime makes of an invalid
// date is passed on.
double utcSeconds(int year, int month, int day, int hour, int minute, int msOfMinute)
{
    // The year field counts from 2000, and the millisecond-of-minute value is split, e.g. 42500
    // becomes second 42, millisecond 500.
    const QDateTime t(QDate(year + 2000, month, day),
                      QTime(hour, minute, msOfMinute / 1000, msOfMinute % 1000), Qt::UTC);
    // Division in double keeps the millisecond fraction.
    return double(t.toMSecsSinceEpoch()) / 1000.0;
}

double norm3(double x, double y, double z)
{
    return std::sqrt(x * x + y * y + z * z);
}

// Clearing these bits before the header cache lookup lets bitmaps that differ only there share one
// cached header.
const uint32_t kKr83UsedBits = ~0x01F00000u;  // bits 20..24 carry no block

}  // namespace

TavrelDecoder::TavrelDecoder(QObject *parent)
    : IFrameDecoder(parent), m_badFrameTimer(new QTimer(this))
{
    m_elapsed.start();
    // The default clock counts milliseconds since construction; setClock replaces it.
    m_clock = [this] { return m_elapsed.elapsed(); };
    // A child: it moves to the decoder thread with the decoder.
    m_badFrameTimer->setSingleShot(true);
    connect(m_badFrameTimer, &QTimer::timeout, this, &TavrelDecoder::settleBadFrames);
}

TavrelDecoder::~TavrelDecoder()
{
    m_badFrames.finish();
}

void TavrelDecoder::tavrelLogLine(const QByteArray &line)
{
    // Only the latest line is kept; onRejected reads it right after the library rejects a frame.
    m_lastWarning = line;
}

void TavrelDecoder::onRejected(qint64 nowMs)
{
    // The library's texts tell the kind; a cut-off packet has none.
    BadFrameLog::Kind kind = BadFrameLog::CutOffPacket;
    if (m_lastWarning.contains("length error"))
        kind = BadFrameLog::BadLength;
    else if (m_lastWarning.contains("checksum error"))
        kind = BadFrameLog::BadChecksum;
    m_badFrames.rejected(nowMs, kind, m_lastWarning);
    // Cleared so an older warning is not attributed to a later rejection that logged nothing.
    m_lastWarning.clear();
}

void TavrelDecoder::settleBadFrames()
{
    const qint64 now = m_clock();
    m_badFrames.settle(now);
    // A negative due time means nothing is pending.
    const qint64 due = m_badFrames.dueAtMs();
    if (due < 0)
        m_badFrameTimer->stop();
    else if (!m_badFrameTimer->isActive())
        m_badFrameTimer->start(int(qBound<qint64>(0, due - now, BadFrameLog::kReportMs)));
}

void TavrelDecoder::feedBytes(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
    const int n = data.size();
    // One timestamp serves the whole chunk, so every rejection in it is recorded at the same time.
    const qint64 now = m_clock();
    m_badFrames.settle(now);
    // A snapshot of the total tells, after the loop, whether this chunk rejected anything.
    const qint64 rejectedBefore = m_badFrames.total().total();
    {
        // The library's warnings come here, not to the message log.
        const TavrelLogScope capture(this);
        for (int i = 0; i < n; ++i) {
            // take consumes a run of bytes and returns how many; if it used them all, the loop
            // ends. Otherwise input takes the next single byte and the loop's increment moves past
            // it.
            i += tavrel_dec_take(&m_state, p + i, n - i);
            if (i == n) continue;
            const int result = tavrel_dec_input(&m_state, p[i]);
            if (result == -1) onRejected(now);
            if (result != 1) continue;
            // One frame per packet kind the binary frame carried, KR91 first, then KR83, KR81.
            const uint8_t kr91Tag = m_state.kr91[0];
            // One binary frame can hold several packet kinds, so each state buffer is checked
            // independently; the tag byte selects the KR90 or KR91 name.
            if (kr91Tag == 0x90 || kr91Tag == 0x91)
                decodeKr91(kr91Tag == 0x91 ? QStringLiteral("KR91") : QStringLiteral("KR90"));
            if (m_state.kr83.tag == TAVREL_KR83_TAG) decodeKr83();
            if (m_state.kr81[0] == TAVREL_KR81_TAG) decodeKr81();
        }
    }
    // Timer work happens only when this chunk added rejections.
    if (m_badFrames.total().total() != rejectedBefore) settleBadFrames();
}

void TavrelDecoder::feedCanFrame(uint, const QByteArray &, bool, bool) {}

QString TavrelDecoder::name() const
{
    return QStringLiteral("TavrelDecoder");
}

QStringList TavrelDecoder::supportedTypes() const
{
    return {QStringLiteral("KR90"), QStringLiteral("KR91"), QStringLiteral("KR83"),
            QStringLiteral("KR81")};
}

int TavrelDecoder::nextPacketCounter(const QString &type)
{
    // Counters start at 1, since a missing key defaults to 0 before the increment.
    return ++m_counters[type];
}

void TavrelDecoder::decodeKr91(const QString &type)
{
    // Offsets are relative to the KR91 buffer; main_status is the u16 at 1, temperature the signed
    // byte at 3, pressure the float at 4, and sys_time the u32 at 8.
    const uint8_t *p = m_state.kr91;
    const double acc[3] = {tavrel_f32le(p + 12), tavrel_f32le(p + 16), tavrel_f32le(p + 20)};
    const double gyr[3] = {tavrel_f32le(p + 24), tavrel_f32le(p + 28), tavrel_f32le(p + 32)};
    const double mag[3] = {tavrel_f32le(p + 36), tavrel_f32le(p + 40), tavrel_f32le(p + 44)};
    const double roll = tavrel_f32le(p + 48);
    const double pitch = tavrel_f32le(p + 52);

    QJsonArray d;
    d.append(nextPacketCounter(type));
    d.append(double(tavrel_u32le(p + 8)));
    d.append(tavrel_u16le(p + 1));
    for (double v : acc) d.append(v);
    for (double v : gyr) d.append(v);
    for (double v : mag) d.append(v);
    d.append(roll);
    d.append(pitch);
    d.append(double(tavrel_f32le(p + 56)));
    d.append(roll);
    d.append(pitch);
    for (int k = 0; k < 4; ++k) d.append(double(tavrel_f32le(p + 60 + 4 * k)));
    d.append(int(int8_t(p[3])));
    d.append(double(tavrel_f32le(p + 4)));
    // Norms are computed from the floats already read, widened to double.
    d.append(norm3(acc[0], acc[1], acc[2]));
    d.append(norm3(gyr[0], gyr[1], gyr[2]));
    d.append(norm3(mag[0], mag[1], mag[2]));
    emitFrame(type, kr91Header(), std::move(d));
}

void TavrelDecoder::decodeKr81()
{
    const uint8_t *p = m_state.kr81;
    // Signed little-endian 16-bit value at the offset, widened to double before scaling.
    auto i16 = [p](int off) { return double(tavrel_i16le(p + off)); };
    const QString type = QStringLiteral("KR81");

    QJsonArray d;
    d.append(nextPacketCounter(type));
    d.append(int(tavrel_u16le(p + 4)));
    // Milliseconds of the week become seconds.
    d.append(double(tavrel_u32le(p + 6)) / 1000.0);
    d.append(int(p[3]));
    d.append(utcSeconds(p[35], p[36], p[37], p[38], p[39], tavrel_u16le(p + 40)));
    // Raw 2048 gives 2048 × 0.0048828 ≈ 10.0, divided by kGravity ≈ 1.02.
    for (int k = 0; k < 3; ++k) d.append(i16(18 + 2 * k) * 0.0048828 / kGravity);
    // Raw 1000 gives 1.0 × kRadToDeg ≈ 57.3.
    for (int k = 0; k < 3; ++k) d.append(i16(12 + 2 * k) * 0.001 * kRadToDeg);
    for (int k = 0; k < 3; ++k) d.append(i16(24 + 2 * k) * 0.030517);
    d.append(int(int8_t(p[34])));
    // Offset by 100000: raw −1325 gives 98675.
    d.append(i16(30) + 100000);
    d.append(i16(32) * 0.01);
    d.append(i16(42) * 0.01);
    d.append(i16(44) * 0.01);
    d.append(double(tavrel_u16le(p + 46)) * 0.01);
    for (int k = 0; k < 4; ++k) d.append(i16(48 + 2 * k) * 0.0001);
    // Byte order is 70, 72, 71, 73 so the values follow the header's column order.
    d.append(int(p[70]));  // solq_pos
    d.append(int(p[72]));  // solq_heading
    d.append(int(p[71]));  // nv
    d.append(int(p[73]));  // nv_heading
    d.append(int(p[74]));  // diff_age
    // pdop and hdop are unsigned bytes in tenths.
    d.append(p[68] * 0.1);
    d.append(p[69] * 0.1);
    d.append(i16(75) * 0.01);
    // Latitude and longitude are 32-bit integers in units of 1e-7; the height at offset 64 is
    // scaled by 0.001.
    d.append(double(tavrel_i32le(p + 60)) * 1e-7);
    d.append(double(tavrel_i32le(p + 56)) * 1e-7);
    d.append(double(tavrel_i32le(p + 64)) * 0.001);
    for (int k = 0; k < 3; ++k) d.append(i16(78 + 2 * k) * 0.01);
    for (int k = 0; k < 3; ++k) d.append(i16(84 + 2 * k) * 0.0048828 / kGravity);
    emitFrame(type, kr81Header(), std::move(d));
}

QStringList TavrelDecoder::kr83Header(quint32 bitmap)
{
    // Masked before lookup so the cache key ignores bits 20..24.
    bitmap &= kKr83UsedBits;
    auto it = m_kr83Headers.constFind(bitmap);
    // The cached list is returned by value, so frames with the same bitmap share one QStringList.
    if (it != m_kr83Headers.constEnd()) return it.value();
    QStringList header{QStringLiteral("pc_counter"), QStringLiteral("main_status"),
                       QStringLiteral("ins_status")};
    for (const Kr83Group &g : kKr83Groups) {
        if (!(bitmap & (1u << g.bit))) continue;
        for (const char *name : g.names)
            if (name) header.append(QLatin1String(name));
    }
    // The whole cache is dropped at 64 entries, which bounds memory against bitmaps that keep
    // changing.
    if (m_kr83Headers.size() >= 64) m_kr83Headers.clear();
    m_kr83Headers.insert(bitmap, header);
    return header;
}

void TavrelDecoder::decodeKr83()
{
    const tavrel_kr83_t &r = m_state.kr83;
    const QString type = QStringLiteral("KR83");
    QJsonArray d;
    d.append(nextPacketCounter(type));
    d.append(int(r.main_status));
    d.append(int(r.ins_status));
    // add widens float fields; addD passes the double fields (ins_pos, gnss_pos) unchanged.
    auto add = [&d](const float *v, int n) {
        for (int k = 0; k < n; ++k) d.append(double(v[k]));
    };
    auto addD = [&d](const double *v, int n) {
        for (int k = 0; k < n; ++k) d.append(v[k]);
    };
    for (const Kr83Group &g : kKr83Groups) {
        if (!(r.bitmap & (1u << g.bit))) continue;
        switch (g.bit) {
            case KR83_SYS_TIME: d.append(double(r.sys_time) / 1000.0); break;
            case KR83_UTC:
                d.append(utcSeconds(r.utc.year, r.utc.month, r.utc.day, r.utc.hour, r.utc.minute,
                                    r.utc.ms));
                break;
            case KR83_ACC:
                // Accelerations are divided by kGravity and rates multiplied by kRadToDeg, using
                // the same constants as KR81.
                for (float v : r.acc) d.append(double(v) / kGravity);
                break;
            case KR83_GYR:
                for (float v : r.gyr) d.append(double(v) * kRadToDeg);
                break;
            case KR83_MAG: add(r.mag, 3); break;
            case KR83_EUL: add(r.eul, 3); break;
            case KR83_QUAT: add(r.quat, 4); break;
            case KR83_PRESSURE: add(&r.pressure, 1); break;
            case KR83_TEMPERATURE: add(&r.temperature, 1); break;
            case KR83_INCLI: add(r.incli, 3); break;
            case KR83_HSS: add(r.hss, 3); break;
            case KR83_HSS_FRQ: add(r.hss_frq, 3); break;
            case KR83_INS_VEL: add(r.ins_vel, 3); break;
            case KR83_ACC_ENU: add(r.acc_enu, 3); break;
            case KR83_INS_POS: addD(r.ins_pos, 3); break;
            case KR83_SOL:
                for (uint8_t v : r.sol) d.append(int(v));
                break;
            case KR83_OD_VEL: add(&r.od_vel, 1); break;
            case KR83_UNDULATION: add(&r.undulation, 1); break;
            case KR83_DIFF_AGE: add(&r.diff_age, 1); break;
            case KR83_NODE_ID: d.append(int(r.node_id)); break;
            case KR83_EVENTS:
                // Ten event values, one per name in the events group.
                for (int k = 0; k < 10; ++k) d.append(double(r.evt[k]));
                break;
            case KR83_KF_GB: add(r.kf_gb, 3); break;
            case KR83_KF_WB: add(r.kf_wb, 3); break;
            case KR83_GNSS_STD: add(r.gnss_std, 3); break;
            case KR83_GNSS_DUAL: add(r.gnss_dual, 3); break;
            case KR83_GNSS_POS: addD(r.gnss_pos, 3); break;
            case KR83_GNSS_VEL: add(r.gnss_vel, 3); break;
            default: break;
        }
    }
    // The header comes from the same bitmap and table walk, so its names line up with the values
    // just appended.
    emitFrame(type, kr83Header(r.bitmap), std::move(d));
}
