/*
 * Turns the device byte stream into named frames of NMEA sentences. feedBytes() drives the C
 * parser state m_state, and each completed sentence reaches onSentence(), which numbers it per
 * sentence type and picks one decode method. Each decode method appends values in the exact order
 * of its header list and emits them through emitFrame(). GSV instead builds its header per
 * sentence from the satellites that have a signal. Date and time fields become UTC seconds since
 * the Unix epoch.
 */
#include "nmea_decoder.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <climits>
#include <cmath>

namespace {

// 1852 m per nautical mile over 3600 s per hour: 10 knots give about 5.144 m/s.
const double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

// The order must match the appends in decodeGga(). The list is built once, and the same one is
// returned on every call.
const QStringList &ggaHeader()
{
    static const QStringList header{"pc_counter", "utc",  "ins_lat", "ins_lon", "solq_pos",
                                    "nv",         "hdop", "ins_msl", "diff_age"};
    return header;
}

const QStringList &rmcHeader()
{
    static const QStringList header{"pc_counter", "utc",          "ins_lat",           "ins_lon",
                                    "rmc_mode",   "ground_speed", "course_over_ground"};
    return header;
}

const QStringList &sxtHeader()
{
    static const QStringList header{
        "pc_counter", "utc",        "ins_lat",      "ins_lon", "ins_msl",  "ins_yaw",
        "pitch",      "spped_yaw",  "ground_speed", "roll",    "solq_pos", "solq_heading",
        "nv",         "nv_heading", "gyr_x",        "gyr_y",   "gyr_z",    "ins_vel_e",
        "ins_vel_n",  "ins_vel_u",  "ins_status"};
    return header;
}

struct GsvSystem {
    const char *type;
    QChar letter;
};
// Indexed by the parser's constellation code; code 0 (GN and other talkers) gives no frame.
const GsvSystem kGsvSystems[] = {
    {nullptr, QChar()}, {"GPGSV", 'G'}, {"GLGSV", 'R'},
    {"GAGSV", 'E'},     {"GBGSV", 'C'}, {"GQGSV", 'Q'},
};

// Date and time fields come from the device as doubles; one that is no integer Qt can take
// makes the date-time invalid instead of overflowing the conversion.
int field(double v)
{
    return v >= -1e6 && v <= 1e6 ? int(v) : -1;
}
int yearField(double v)
{
    return v >= -1e6 && v <= 1e6 ? int(v) : 0;
}  // Qt has no year 0

// Seconds since the epoch of a UTC date and time, with millisecond resolution; whatever the
// framework makes of an impossible date or time is passed on.
double utcSeconds(const QDate &date, double hour, double minute, int second, int ms)
{
    const QDateTime t(date, QTime(field(hour), field(minute), second, ms), Qt::UTC);
    return double(t.toMSecsSinceEpoch()) / 1000.0;
}

QDate dateOf(double year, double month, double day)
{
    return QDate(yearField(year), field(month), field(day));
}

}  // namespace

NmeaDecoder::NmeaDecoder(QObject *parent) : IFrameDecoder(parent) {}

void NmeaDecoder::feedBytes(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
    const int n = data.size();
    for (int i = 0; i < n; ++i) {
        // The index moves on by what nmea_dec_take() returns, and the byte then at i goes to
        // nmea_dec_input(). A result of 1 marks a completed sentence in m_state, and the loop's
        // ++i then steps past that byte.
        i += nmea_dec_take(&m_state, p + i, n - i);
        if (i < n && nmea_dec_input(&m_state, p[i]) == 1) onSentence();
    }
}

void NmeaDecoder::feedCanFrame(uint, const QByteArray &, bool, bool) {}

QString NmeaDecoder::name() const
{
    return QStringLiteral("NmeaDecoder");
}

QStringList NmeaDecoder::supportedTypes() const
{
    return {QStringLiteral("GGA"),   QStringLiteral("RMC"),   QStringLiteral("SXT"),
            QStringLiteral("GPGSV"), QStringLiteral("GLGSV"), QStringLiteral("GAGSV"),
            QStringLiteral("GBGSV"), QStringLiteral("GQGSV")};
}

void NmeaDecoder::onSentence()
{
    const QString type = QString::fromLatin1(m_state.type, 3).trimmed();
    // The first sentence of a type gets 1, so pc_counter runs from 1 separately for each type.
    const int counter = ++m_counters[type];  // VTG is counted too, and gives no frame
    if (type == QLatin1String("GGA"))
        decodeGga(counter);
    else if (type == QLatin1String("RMC"))
        decodeRmc(counter);
    else if (type == QLatin1String("SXT"))
        decodeSxt(counter);
    else if (type == QLatin1String("GSV"))
        decodeGsv(counter);
}

void NmeaDecoder::decodeGga(int counter)
{
    const nmea_gga_t &g = m_state.gga;
    // GGA carries no date: today's UTC date is the best guess for a live fix.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    QJsonArray d;
    d.append(counter);
    // Seconds are truncated to an integer and the milliseconds left at 0, so a time of 12:00:05.8
    // gives 12:00:05.
    d.append(utcSeconds(today, g.hour, g.minute, field(g.second), 0));
    d.append(g.lat);
    d.append(g.lon);
    d.append(int(g.quality));
    d.append(int(g.nv));
    d.append(double(g.hdop));
    d.append(g.alt);
    d.append(double(g.diff_age));
    emitFrame(QStringLiteral("GGA"), ggaHeader(), std::move(d));
}

void NmeaDecoder::decodeRmc(int counter)
{
    const nmea_rmc_t &r = m_state.rmc;
    QJsonArray d;
    d.append(counter);
    d.append(utcSeconds(dateOf(r.year, r.month, r.day), r.hour, r.minute, field(r.second), 0));
    d.append(r.lat);
    d.append(r.lon);
    // The mode character is sent as its code: 'A' becomes 65.
    d.append(int(uchar(r.mode)));
    d.append(double(r.speed) * kMetresPerSecondPerKnot);
    d.append(double(r.course));
    emitFrame(QStringLiteral("RMC"), rmcHeader(), std::move(d));
}

void NmeaDecoder::decodeSxt(int counter)
{
    const nmea_sxt_t &x = m_state.sxt;
    const int second = field(x.second);
    // The fraction of the seconds becomes milliseconds: 7.5 s gives second 7 and ms 500. When the
    // seconds are out of range, second is -1 and ms stays 0.
    const int ms = second >= 0 ? int((x.second - second) * 1000.0) : 0;
    QJsonArray d;
    d.append(counter);
    d.append(utcSeconds(dateOf(x.year, x.month, x.day), x.hour, x.minute, second, ms));
    // These appends must stay in step with sxtHeader(): vel_heading fills spped_yaw and speed
    // fills ground_speed.
    for (double v : {x.lat, x.lon, x.alt, x.yaw, x.pitch, x.vel_heading, x.speed, x.roll})
        d.append(v);
    for (uint8_t v : {x.solq_pos, x.solq_heading, x.nv, x.nv_heading}) d.append(int(v));
    for (double v : {x.gyr_x, x.gyr_y, x.gyr_z, x.vel_e, x.vel_n, x.vel_u}) d.append(v);
    d.append(int(x.status));
    emitFrame(QStringLiteral("SXT"), sxtHeader(), std::move(d));
}

void NmeaDecoder::decodeGsv(int counter)
{
    const nmea_gsv_t &g = m_state.gsv;
    // Only codes above NMEA_SYS_OTHER and up to NMEA_SYS_QZSS select an entry of kGsvSystems; any
    // other code gives no frame.
    if (g.system <= NMEA_SYS_OTHER || g.system > NMEA_SYS_QZSS) return;
    const GsvSystem &sys = kGsvSystems[g.system];
    QStringList header{QStringLiteral("pc_counter"), QStringLiteral("nv")};
    QJsonArray d{counter, g.in_view};
    for (const nmea_gsv_sat_t &sat : g.sats) {
        // Satellites without a PRN or a signal are left out of both lists, so header and data stay
        // the same length. A GPS satellite with PRN 7 and SNR 42 adds G07_snr = 42.
        if (sat.prn <= 0 || sat.snr <= 0) continue;
        header.append(
            QStringLiteral("%1%2_snr").arg(sys.letter).arg(sat.prn, 2, 10, QLatin1Char('0')));
        d.append(sat.snr);
    }
    if (header.size() == 2) return;  // no satellite with a signal: nothing to show
    emitFrame(QLatin1String(sys.type), header, std::move(d));
}
