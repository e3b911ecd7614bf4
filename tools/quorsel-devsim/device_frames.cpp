/*
 * Builds the simulated device's output. sampleAt turns the device state and the time since start
 * into a MotionSample of a vehicle driving a circle at 10 deg/s. The other functions encode one
 * sample as a KR91, KR81 or KR83 binary frame, a GGA, RMC or SXT NMEA sentence, or a pair of RTCM
 * 3 messages. The NMEA writers read the device's solution records, which solutionsOf fills from
 * the sample. The binary frames pack the sample's fields directly with fixed scale factors.
 */
#include "device_frames.h"

#include <QtMath>
#include <cmath>

#include "device_state.h"
#include "protocol/geodesy.h"
#include "protocol/gnss_time.h"
#include "protocol/nmea_writer.h"
#include "rtcm3_frame_builder.h"
#include "tavrel_frame_builder.h"

namespace {

// Standard gravity, which turns accelerations in g into m/s².
constexpr double kG = 9.80665;
constexpr double kEarthRadius = 6378137.0;
constexpr double kTurnRateDps = 10.0;  // one circle every 36 s
constexpr double kSpeed = 3.5;         // m/s
// Added to the sample height wherever a solution or RTCM height is produced, and also reported as
// a value of its own.
constexpr double kUndulation = 8.5;    // m

using testframes::put;
using testframes::putD;
using testframes::putF;

void putF3(QByteArray &out, const double v[3], double scale = 1.0)
{
    for (int i = 0; i < 3; ++i) putF(out, float(v[i] * scale));
}

// Divides by the unit, rounds and saturates to int16: 400 m/s at 0.01 m/s is 40000, which becomes
// 32767.
qint16 scaled16(double value, double unit)
{
    return qint16(qBound(-32768.0, std::round(value / unit), 32767.0));
}

gps_time_t gpsTime(const QDateTime &utc)
{
    const QDate d = utc.date();
    const QTime t = utc.time();
    // The seconds carry the milliseconds as a fraction, so the GPS time keeps the sub-second part.
    const calendar_t cal = {float(d.year()),   float(d.month()),
                            float(d.day()),    float(t.hour()),
                            float(t.minute()), float(t.second() + t.msec() / 1000.0)};
    return utc_cal_to_gps_time(cal);
}

// The solution records the device's own sentence writers print from.
struct Solutions {
    gps_time_t time;
    gnss_sol_t gnss;
    ins_sol_t ins;
    vec3_t rate;  // rad/s
};

Solutions solutionsOf(const MotionSample &m)
{
    Solutions s{};
    s.time = gpsTime(m.utc);
    s.gnss.week = s.time.week;
    s.gnss.tow_ms = s.time.tow_ms;
    s.gnss.nv = quint8(m.satellites);
    // Heading satellites are set to four fewer than position satellites, as in the binary frames.
    s.gnss.nv_heading = quint8(m.satellites - 4);
    s.gnss.solq_pos = quint8(m.solutionQuality);
    s.gnss.solq_heading = 4;
    s.gnss.lat = qDegreesToRadians(m.lat);
    s.gnss.lon = qDegreesToRadians(m.lon);
    s.gnss.height = m.height + kUndulation;
    s.gnss.vel_enu = {float(m.velEnu[0]), float(m.velEnu[1]), float(m.velEnu[2])};
    s.gnss.speed = float(std::hypot(m.velEnu[0], m.velEnu[1]));
    s.gnss.hdop = 0.8f;
    s.gnss.undulation = float(kUndulation);
    s.gnss.diff_age = 1.0f;
    s.ins.vel_enu = s.gnss.vel_enu;
    s.ins.roll = float(qDegreesToRadians(m.eulDeg[0]));
    s.ins.pitch = float(qDegreesToRadians(m.eulDeg[1]));
    s.ins.yaw = float(-qDegreesToRadians(m.eulDeg[2]));  // counter-clockwise positive
    s.ins.lat = s.gnss.lat;
    s.ins.lon = s.gnss.lon;
    s.ins.height = s.gnss.height;
    s.ins.status = 3;
    s.rate = {float(qDegreesToRadians(m.gyrDps[0])), float(qDegreesToRadians(m.gyrDps[1])),
              float(qDegreesToRadians(m.gyrDps[2]))};
    return s;
}

// The NMEA writers return the sentence length written into buf.
QByteArray sentence(int length, const char *buf)
{
    return QByteArray(buf, length);
}

int msOfMinute(const QTime &t)
{
    return t.second() * 1000 + t.msec();
}

void putUtc(QByteArray &out, const QDateTime &utc)
{
    const QDate d = utc.date();
    const QTime t = utc.time();
    // The year is sent as two digits, then month, day, hour and minute as single bytes, then the
    // milliseconds of the minute as uint16: 12:34:56.789 gives 56789.
    for (int v : {d.year() - 2000, d.month(), d.day(), t.hour(), t.minute()}) out.append(char(v));
    put<quint16>(out, quint16(msOfMinute(t)));
}

double groundSpeed(const MotionSample &m)
{
    return std::hypot(m.velEnu[0], m.velEnu[1]);
}

}  // namespace

namespace devframes {

MotionSample sampleAt(const DeviceState &state, double t, const QDateTime &utc)
{
    MotionSample m;
    m.utc = utc;
    m.sysTimeMs = quint32(qint64(t * 1000.0));
    m.mainStatus = state.mainStatus;
    // The heading grows at omega = 0.1745 rad/s. At 3.5 m/s the radius is 3.5 / 0.1745 ≈ 20.05 m,
    // and the circle starts at the state's position heading north and turns clockwise around a
    // centre one radius to the east.
    const double omega = qDegreesToRadians(kTurnRateDps);
    const double psi = omega * t;  // heading, from north clockwise
    // When the device is still, the position stays fixed, but the heading, yaw and z rate keep
    // turning.
    const double speed = state.still ? 0.0 : kSpeed;
    const double radius = speed / omega;
    const double east = radius * (1.0 - std::cos(psi));
    const double north = radius * std::sin(psi);

    // Roll and pitch sway sinusoidally, and the x and y rates below are their time derivatives:
    // d/dt 5 sin(0.5t) = 2.5 cos(0.5t).
    const double roll = 5.0 * std::sin(0.5 * t);
    const double pitch = 3.0 * std::sin(0.3 * t);
    const double yaw = std::fmod(qRadiansToDegrees(psi), 360.0);
    m.eulDeg[0] = roll;
    m.eulDeg[1] = pitch;
    m.eulDeg[2] = yaw;
    m.gyrDps[0] = 2.5 * std::cos(0.5 * t);
    m.gyrDps[1] = 0.9 * std::cos(0.3 * t);
    m.gyrDps[2] = kTurnRateDps;

    const double r = qDegreesToRadians(roll), p = qDegreesToRadians(pitch),
                 y = qDegreesToRadians(yaw);
    // Gravity alone, in g and in the body frame for the current roll and pitch, gives (0, 0, 1)
    // when level; the turn's centripetal acceleration appears only in accEnu.
    m.accG[0] = std::sin(p);
    m.accG[1] = -std::sin(r) * std::cos(p);
    m.accG[2] = std::cos(r) * std::cos(p);
    // A 30 µT horizontal field rotated by the yaw, with a constant downward part.
    m.magUt[0] = 30.0 * std::cos(y);
    m.magUt[1] = -30.0 * std::sin(y);
    m.magUt[2] = -35.0;
    // Yaw, pitch, roll (Z, Y, X) to a quaternion.
    const double cy = std::cos(y / 2), sy = std::sin(y / 2);
    const double cp = std::cos(p / 2), sp = std::sin(p / 2);
    const double cr = std::cos(r / 2), sr = std::sin(r / 2);
    // W first; zero angles give (1, 0, 0, 0).
    m.quat[0] = cr * cp * cy + sr * sp * sy;
    m.quat[1] = sr * cp * cy - cr * sp * sy;
    m.quat[2] = cr * sp * cy + sr * cp * sy;
    m.quat[3] = cr * cp * sy - sr * sp * cy;

    // Small-offset conversion from metres to degrees, with longitude scaled by the cosine of the
    // start latitude: 20 m north adds about 0.00018°.
    m.lat = state.latitude + qRadiansToDegrees(north / kEarthRadius);
    m.lon = state.longitude +
            qRadiansToDegrees(east / (kEarthRadius * std::cos(qDegreesToRadians(state.latitude))));
    m.height = state.height;
    // Velocity is east v·sin ψ and north v·cos ψ, with the heading clockwise from north. The
    // acceleration is its derivative, of magnitude v·ω ≈ 0.61 m/s², pointing at the circle's
    // centre.
    m.velEnu[0] = speed * std::sin(psi);
    m.velEnu[1] = speed * std::cos(psi);
    m.accEnu[0] = speed * omega * std::cos(psi);
    m.accEnu[1] = -speed * omega * std::sin(psi);
    m.temperature = 25.0 + 0.5 * std::sin(0.01 * t);
    return m;
}

QByteArray kr91Frame(const MotionSample &m)
{
    testframes::Kr91Values v;
    v.status = m.mainStatus;
    // The temperature is rounded to whole degrees in one signed byte.
    v.temperature = qint8(std::lround(m.temperature));
    v.pressure = float(m.pressure);
    v.sysTime = m.sysTimeMs;
    for (int i = 0; i < 3; ++i) {
        v.acc[i] = float(m.accG[i]);
        v.gyr[i] = float(m.gyrDps[i]);
        v.mag[i] = float(m.magUt[i]);
        v.eul[i] = float(m.eulDeg[i]);
    }
    for (int i = 0; i < 4; ++i) v.quat[i] = float(m.quat[i]);
    return testframes::frame(testframes::kr91Packet(v));
}

QByteArray kr81Frame(const MotionSample &m)
{
    QByteArray p;
    p.append(char(0x81));
    put<quint16>(p, 0);
    p.append(char(0x03));  // INS status
    const gps_time_t t = gpsTime(m.utc);
    put<quint16>(p, t.week);
    put<quint32>(p, t.tow_ms);
    put<quint16>(p, 0);
    // Rates are in 0.001 rad/s (10 deg/s gives 175), accelerations in 0.0048828 m/s² after
    // multiplying by g, and magnetic field in 0.030517 µT.
    for (double g : m.gyrDps) put<qint16>(p, scaled16(qDegreesToRadians(g), 0.001));
    for (double a : m.accG) put<qint16>(p, scaled16(a * kG, 0.0048828));
    for (double b : m.magUt) put<qint16>(p, scaled16(b, 0.030517));
    // The pressure is sent as an offset from 100000 in whole units.
    put<qint16>(p, scaled16(m.pressure - 100000.0, 1.0));
    put<qint16>(p, scaled16(groundSpeed(m), 0.01));
    p.append(char(qint8(std::lround(m.temperature))));
    putUtc(p, m.utc);
    put<qint16>(p, scaled16(m.eulDeg[0], 0.01));
    put<qint16>(p, scaled16(m.eulDeg[1], 0.01));
    // Yaw is sent in hundredths of a degree, kept in 0..35999: 359.996° rounds to 36000, which is
    // sent as 0.
    put<quint16>(p, quint16(std::lround(m.eulDeg[2] * 100.0) % 36000));
    for (double q : m.quat) put<qint16>(p, scaled16(q, 0.0001));
    // Longitude comes before latitude, both in 1e-7 degrees, and the height is in millimetres.
    put<qint32>(p, qint32(std::llround(m.lon * 1e7)));
    put<qint32>(p, qint32(std::llround(m.lat * 1e7)));
    put<qint32>(p, qint32(std::llround(m.height * 1000.0)));
    for (int v : {12, 8, m.solutionQuality, m.satellites, 4, m.satellites - 4, 1})
        p.append(char(v));  // PDOP, HDOP, quality, sats, heading quality, sats, diff age
    put<qint16>(p, scaled16(kUndulation, 0.01));
    p.append('\0');
    for (double v : m.velEnu) put<qint16>(p, scaled16(v, 0.01));
    for (double a : m.accEnu) put<qint16>(p, scaled16(a, 0.0048828));
    // Pads the payload with zeros to a fixed 104 bytes before framing.
    p.append(QByteArray(104 - p.size(), '\0'));
    return testframes::frame(p);
}

QByteArray kr83Frame(const MotionSample &m, quint32 bitmap)
{
    QByteArray p = testframes::kr83Head(bitmap, 0x0001, 0x03);
    const double eul[3] = {m.eulDeg[0], m.eulDeg[1], m.eulDeg[2]};
    const double incli[3] = {m.eulDeg[0], m.eulDeg[1], 0};
    const double kfGb[3] = {0.0012, -0.0008, 0.0021};
    const double kfWb[3] = {0.0003, -0.0001, 0.0002};
    const double gnssStd[3] = {0.02, 0.05, 0};
    const double dual[3] = {1.0, m.eulDeg[1], m.eulDeg[2]};
    // Longitude, latitude and height as doubles, shared by bits 14 and 30.
    auto position = [&p, &m] {
        putD(p, m.lon);
        putD(p, m.lat);
        putD(p, m.height);
    };
    // Bits 0..19 in order, then the late blocks in the device's own order; 20..24 carry none.
    static const int kOrder[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                 14, 15, 16, 17, 18, 19, 25, 26, 27, 30, 31, 28, 29};
    // Each set bit appends its block. Bitmap 0x19 (bits 0, 3 and 4) adds acceleration, Euler
    // angles and quaternion: 12 + 12 + 16 = 40 bytes after the head.
    for (int bit : kOrder) {
        if (!(bitmap & (1u << bit))) continue;
        switch (bit) {
            case 0: putF3(p, m.accG, kG); break;
            case 1:
                for (double g : m.gyrDps) putF(p, float(qDegreesToRadians(g)));
                break;
            case 2: putF3(p, m.magUt); break;
            case 3: putF3(p, eul); break;
            case 4:
                for (double q : m.quat) putF(p, float(q));
                break;
            // The system time is sent in microseconds as a 64-bit value.
            case 5: put<quint64>(p, quint64(m.sysTimeMs) * 1000); break;
            case 6:
                // The seven UTC bytes from putUtc are followed by one pad byte.
                putUtc(p, m.utc);
                p.append('\0');
                break;
            case 7: putF(p, float(m.pressure)); break;
            case 8: putF(p, float(m.temperature)); break;
            case 9: putF3(p, incli); break;
            case 10: putF3(p, m.shipMotion); break;
            case 11: putF3(p, m.shipMotionHz); break;
            case 12: putF3(p, m.velEnu); break;
            case 13: putF3(p, m.accEnu); break;
            case 14:
            case 30: position(); break;
            case 15:
                for (int v : {m.solutionQuality, m.satellites, 4, m.satellites - 4})
                    p.append(char(v));
                break;
            case 16: putF(p, float(groundSpeed(m))); break;
            case 17: putF(p, float(kUndulation)); break;
            case 18: putF(p, 1.0f); break;
            case 19: p.append(QByteArray(4, '\0')); break;
            case 25: p.append(QByteArray(64, '\0')); break;
            case 26: putF3(p, kfGb); break;
            case 27: putF3(p, kfWb); break;
            case 31: putF3(p, m.velEnu); break;
            case 28: putF3(p, gnssStd); break;
            case 29: putF3(p, dual); break;
        }
    }
    return testframes::frame(p);
}

QByteArray ggaSentence(const MotionSample &m)
{
    const Solutions s = solutionsOf(m);
    char buf[NMEA_WRITE_MAX];
    return sentence(nmea_write_gga(s.time.week, s.time.tow_ms, &s.gnss, &s.ins, buf), buf);
}

QByteArray rmcSentence(const MotionSample &m)
{
    const Solutions s = solutionsOf(m);
    char buf[NMEA_WRITE_MAX];
    return sentence(nmea_write_rmc(s.time.week, s.time.tow_ms, &s.gnss, &s.ins, buf), buf);
}

QByteArray sxtSentence(const MotionSample &m)
{
    const Solutions s = solutionsOf(m);
    char buf[NMEA_WRITE_MAX];
    return sentence(nmea_write_sxt(s.time.week, s.time.tow_ms, &s.ins, &s.rate, &s.gnss, buf), buf);
}

QByteArray rtcmEpoch(const MotionSample &m)
{
    // Latitude and longitude are in radians, and the height includes the undulation, for the
    // station's ECEF position.
    const double llh[3] = {qDegreesToRadians(m.lat), qDegreesToRadians(m.lon),
                           m.height + kUndulation};
    double ecef[3];
    llh_to_ecef(llh, ecef);
    const quint32 tow = gpsTime(m.utc).tow_ms;
    rtcmframes::Msm4 msm;
    msm.type = 1074;
    msm.epoch = tow;
    msm.sigIds = {2};
    int i = 0;
    for (int prn : {3, 8, 14, 22, 27, 31}) {
        // Rough ranges between about 20000 and 25000 km, drifting slowly.
        const double rangeMs = 68.0 + 3.0 * i + 0.001 * (tow % 100000) / 100.0;
        const int whole = int(rangeMs);
        // The range is split into whole milliseconds and the remaining fraction in 1/1024 ms: 68.5
        // ms gives 68 and 512.
        msm.sats.push_back({prn, whole, int((rangeMs - whole) * 1024) & 1023});
        rtcmframes::Msm4Cell cell;
        cell.prn = prn;
        cell.sigId = 2;
        // The carrier-to-noise value rises by one per satellite, starting at 38.
        cell.cnr = 38 + i;
        msm.cells.push_back(cell);
        ++i;
    }
    // The station message for station 0 comes first, then the MSM4 message, each framed separately
    // and joined into one buffer.
    return rtcmframes::frame(rtcmframes::stationPayload(0, ecef[0], ecef[1], ecef[2])) +
           rtcmframes::frame(rtcmframes::msm4Payload(msm));
}

}  // namespace devframes
