/*
 * Formats GGA, RMC, VTG, TRA and SXT sentences from GNSS and INS solution records into a caller
 * buffer of NMEA_WRITE_MAX bytes, returning the length, or 0 with an empty string. Each writer
 * builds a sentence_writer, which empties the buffer and holds the "C" numeric locale while it
 * lives, appends fields with put and closes with finish, which adds the checksum and CR LF. GPS
 * week and millisecond are turned into UTC calendar time through the gnss_time functions. Two
 * process-wide values are shared: the talker that nmea_set_talker changes, and the last velocity
 * direction that nmea_write_sxt keeps between calls.
 */
#include "nmea_writer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <locale.h>
#define NMEA_HAVE_USELOCALE 1
#endif

#include "geodesy.h"

namespace {

char g_talker[3] = "GP";
float g_last_vel_direction = 0.0f;  // radians; SXT repeats it while the vehicle is at rest

const float kRadToDegF = 57.29578f;
const double kTwoPi = 6.283185307179586;
// One knot is 0.514444 m/s, so 10 m/s is written as about 19.44 knots.
const double kKnotsPerMps = 1.0 / 0.514444444;

// printf with "." as the decimal point on this thread, whatever locale the application set.
class c_numeric_scope {
public:
    c_numeric_scope()
    {
#ifdef NMEA_HAVE_USELOCALE
        // Created once and kept for the process; if creation fails, no switch happens and numbers
        // follow whatever locale is current.
        static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
        if (c_locale) m_previous = uselocale(c_locale);
#endif
    }
    ~c_numeric_scope()
    {
#ifdef NMEA_HAVE_USELOCALE
        // m_previous stays null when no switch was made, so nothing is restored then.
        if (m_previous) uselocale(m_previous);
#endif
    }
    // Copying is deleted so that the saved locale is restored exactly once.
    c_numeric_scope(const c_numeric_scope &) = delete;
    c_numeric_scope &operator=(const c_numeric_scope &) = delete;

private:
#ifdef NMEA_HAVE_USELOCALE
    locale_t m_previous = (locale_t)0;
#endif
};

// Appends formatted text to the caller's buffer, never past NMEA_WRITE_MAX bytes.
class sentence_writer {
public:
    explicit sentence_writer(char *buf) : m_buf(buf) { m_buf[0] = '\0'; }

#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    void
    put(const char *fmt, ...)
    {
        if (m_overflow) return;
        const int room = NMEA_WRITE_MAX - m_len;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(m_buf + m_len, (size_t)room, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, so n >= room means the text was cut; later puts
        // are then ignored, so a cut sentence can only end as 0 from finish.
        if (n < 0 || n >= room) {
            m_overflow = true;
            return;
        }
        m_len += n;
    }

    // Appends the checksum over everything after "$" and CR LF; returns the length, or 0
    // (and an empty buffer) when the sentence did not fit.
    int finish()
    {
        uint8_t sum = 0;
        // Starts at index 1 to leave out the "$"; it runs before "*" is appended, so the checksum
        // never covers itself.
        for (int i = 1; i < m_len; ++i) sum ^= (uint8_t)m_buf[i];
        put("*%02X\r\n", sum);
        if (m_overflow) {
            m_buf[0] = '\0';
            return 0;
        }
        return m_len;
    }

private:
    char *m_buf;
    int m_len = 0;
    bool m_overflow = false;
    // Declared last, so the locale switch begins after the buffer is emptied and lasts until the
    // writer is destroyed, after finish has formatted its text.
    c_numeric_scope m_numeric;
};

// A time of week within 5 ms of the next second is written as that second, so that
// hundredths never round up to "60.00".
calendar_t utc_rounded_to_second(uint16_t week, uint32_t tow_ms)
{
    gps_time_t t = {week, tow_ms};
    // For tow_ms 1000995, rest is 995 and 5 ms are added, giving 1001000; at rest 994 the time
    // stays, and "%05.2f" writes 0.994 s past the second as ".99".
    const uint32_t rest = tow_ms % 1000;
    if (rest > 994) t = gps_time_add_ms(t, 1000 - rest);
    return gps_time_to_utc_cal(t);
}

// ",ddmm.mmmmmmmm,N|S,dddmm.mmmmmmmm,E|W": |angle| in whole degrees and decimal minutes, the
// seconds rounded to `ndec` decimals first.
void put_position(sentence_writer &w, double lat, double lon, int ndec)
{
    double la[3], lo[3];
    angle_to_dms(std::fabs(lat * GEO_RAD_TO_DEG), la, ndec);
    angle_to_dms(std::fabs(lon * GEO_RAD_TO_DEG), lo, ndec);
    // Width 11 with 8 decimals gives two integer digits of minutes, e.g. 5.25 minutes becomes
    // "05.25000000" after the degrees.
    w.put(",%02.0f%011.8f,%s,%03.0f%011.8f,%s", la[0], la[2] / 60.0 + la[1], lat < 0 ? "S" : "N",
          lo[0], lo[2] / 60.0 + lo[1], lon < 0 ? "W" : "E");
}

// ",hhmmss.ss" of a UTC calendar time.
void put_time(sentence_writer &w, const calendar_t &utc)
{
    w.put(",%02.0f%02.0f%05.2f", utc.hour, utc.minute, utc.second);
}

int empty_sentence(char *buf, const char *type, int commas)
{
    sentence_writer w(buf);
    // "%.*s" takes the first `commas` commas of a 16-comma literal, so `commas` must not exceed
    // 16.
    w.put("$%s%s%.*s", g_talker, type, commas, ",,,,,,,,,,,,,,,,");
    return w.finish();
}

// Missing records: nothing to write (the buffer, when there is one, gets an empty string).
int refuse(char *buf)
{
    if (buf) buf[0] = '\0';
    return 0;
}

}  // namespace

void nmea_set_talker(const char *talker)
{
    if (!talker) return;
    for (int i = 0; i < 2; ++i) {
        const char c = talker[i];
        // A terminator fails the "<= ' '" test, so a one-character talker is rejected; any refused
        // character leaves the talker as it was.
        if (c <= ' ' || c > '~' || std::strchr("$*,!\\", c)) return;
    }
    g_talker[0] = talker[0];
    g_talker[1] = talker[1];
}

int nmea_make_gga(calendar_t utc, double lon_deg, double lat_deg, double height, char *buf)
{
    if (!buf) return 0;
    gnss_sol_t gnss;
    std::memset(&gnss, 0, sizeof gnss);
    // Quality 1 keeps nmea_write_gga from writing an empty sentence; the zeroed INS record has
    // status 0, so the GNSS position is used, and the zero undulation makes `height` the altitude
    // written.
    gnss.solq_pos = 1;
    gnss.lat = lat_deg * GEO_DEG_TO_RAD;
    gnss.lon = lon_deg * GEO_DEG_TO_RAD;
    gnss.height = height;
    ins_sol_t ins;
    std::memset(&ins, 0, sizeof ins);
    const gps_time_t t = utc_cal_to_gps_time(utc);
    return nmea_write_gga(t.week, t.tow_ms, &gnss, &ins, buf);
}

int nmea_write_gga(uint16_t week, uint32_t tow_ms, const gnss_sol_t *gnss, const ins_sol_t *ins,
                   char *buf)
{
    if (!gnss || !ins || !buf) return refuse(buf);
    if (gnss->solq_pos == 0 && ins->status != 3) return empty_sentence(buf, "GGA", 14);

    // Only the position comes from the INS; quality, satellites, HDOP, undulation and age still
    // come from the GNSS record.
    const bool use_ins = ins->status == 3 || ins->status == 6;
    const double lat = use_ins ? ins->lat : gnss->lat;
    const double lon = use_ins ? ins->lon : gnss->lon;
    const double height = use_ins ? ins->height : gnss->height;

    sentence_writer w(buf);
    w.put("$%sGGA", g_talker);
    put_time(w, utc_rounded_to_second(week, tow_ms));
    put_position(w, lat, lon, 8);
    // The altitude field is height less the geoid separation; the station id is always written as
    // "0000".
    w.put(",%d,%02d,%.1f,%.3f,M,%.3f,M,%.1f,%04d", gnss->solq_pos, gnss->nv, gnss->hdop,
          height - gnss->undulation, gnss->undulation, gnss->diff_age, 0);
    return w.finish();
}

int nmea_write_rmc(uint16_t week, uint32_t tow_ms, const gnss_sol_t *gnss, const ins_sol_t *ins,
                   char *buf)
{
    if (!gnss || !ins || !buf) return refuse(buf);
    if (gnss->solq_pos == 0 && ins->status != 3) return empty_sentence(buf, "RMC", 13);

    // Unlike GGA, only status 3 takes the INS position here.
    const bool use_ins = ins->status == 3;
    const double lat = use_ins ? ins->lat : gnss->lat;
    const double lon = use_ins ? ins->lon : gnss->lon;
    const float speed = vec3_norm(&gnss->vel_enu);
    // atan2(east, north) measures clockwise from north: east 1, north 0 gives 90, and west 1 gives
    // -90, lifted to 270.
    double course = std::atan2((double)gnss->vel_enu.x, (double)gnss->vel_enu.y) * kRadToDegF;
    if (course < 0) course += 360.0;
    const char *mode;
    switch (gnss->solq_pos) {
        case 1: mode = "P"; break;
        case 2: mode = "D"; break;
        case 4: mode = "R"; break;
        case 5: mode = "F"; break;
        case 6: mode = "E"; break;
        default: mode = "A"; break;
    }
    const calendar_t utc = utc_rounded_to_second(week, tow_ms);

    sentence_writer w(buf);
    w.put("$%sRMC", g_talker);
    put_time(w, utc);
    w.put(",A");
    put_position(w, lat, lon, 7);
    // The date is ddmmyy; the magnetic variation is written as "0.0,E" and the status field as
    // "V".
    w.put(",%4.2f,%4.2f,%02.0f%02.0f%02d,%.1f,%s,%s,%s", speed * kKnotsPerMps, course, utc.day,
          utc.month, (int)utc.year % 100, 0.0, "E", mode, "V");
    return w.finish();
}

int nmea_write_vtg(const ins_sol_t *ins, const gnss_sol_t *gnss, char *buf)
{
    if (!gnss || !ins || !buf) return refuse(buf);
    // Only the GNSS quality is checked here; the speed and courses come from the INS record.
    if (gnss->solq_pos == 0) return empty_sentence(buf, "VTG", 9);

    const float speed = vec3_norm(&ins->vel_enu);
    sentence_writer w(buf);
    w.put("$%sVTG,%4.2f,%s,%4.2f,%s,%4.2f,%s,%4.2f,%s,%s", g_talker,
          yaw_to_heading(ins->yaw) * kRadToDegF, "T", ins->yaw * kRadToDegF, "M",
          speed * kKnotsPerMps, "N", speed * 3.6, "K", "A");
    return w.finish();
}

int nmea_write_tra(const ins_sol_t *ins, const gnss_sol_t *gnss, char *buf)
{
    if (!gnss || !ins || !buf) return refuse(buf);
    sentence_writer w(buf);
    w.put("$%sTRA", g_talker);
    // Takes its time from the GNSS record, not from separate arguments, and always writes a full
    // sentence.
    put_time(w, utc_rounded_to_second(gnss->week, gnss->tow_ms));
    w.put(",%03.2f,%03.2f,%03.2f,%01d,%02d,%02.2f,%04d", yaw_to_heading(ins->yaw) * kRadToDegF,
          ins->pitch * kRadToDegF, ins->roll * kRadToDegF, gnss->solq_pos, gnss->nv, gnss->diff_age,
          0);
    return w.finish();
}

int nmea_write_sxt(uint16_t week, uint32_t tow_ms, const ins_sol_t *ins, const vec3_t *rate,
                   const gnss_sol_t *gnss, char *buf)
{
    if (!gnss || !ins || !rate || !buf) return refuse(buf);
    // Below 0.2 m/s the direction is left at its last value, so a vehicle at rest keeps its last
    // heading of travel.
    if (vec3_norm(&ins->vel_enu) >= 0.2f) {
        double direction = std::atan2((double)ins->vel_enu.x, (double)ins->vel_enu.y);
        if (direction < 0) direction += kTwoPi;
        g_last_vel_direction = (float)direction;
    }
    const float horizontal[2] = {ins->vel_enu.x, ins->vel_enu.y};
    const gps_time_t t = {week, tow_ms};
    // Unlike the other writers, the time is not rounded to the next second here.
    const calendar_t utc = gps_time_to_utc_cal(t);

    sentence_writer w(buf);
    // The speed field uses only the east and north components; the height is less the geoid
    // separation and the last field is always 0.
    w.put(
        "$%sSXT,%04.0f%02.0f%02.0f%02.0f%02.0f%05.2f,%.9f,%.9f,%.4f,%.2f,%.2f,%.2f,%.3f,%.2f,"
        "%d,%d,%d,%d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%d,%d",
        g_talker, utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second,
        ins->lon * GEO_RAD_TO_DEG, ins->lat * GEO_RAD_TO_DEG, ins->height - gnss->undulation,
        yaw_to_heading(ins->yaw) * kRadToDegF, ins->pitch * kRadToDegF,
        g_last_vel_direction * kRadToDegF, vec_norm(horizontal, 2), ins->roll * kRadToDegF,
        gnss->solq_pos, gnss->solq_heading, gnss->nv, gnss->nv_heading, rate->x * kRadToDegF,
        rate->y * kRadToDegF, rate->z * kRadToDegF, ins->vel_enu.x, ins->vel_enu.y, ins->vel_enu.z,
        ins->status, 0);
    return w.finish();
}
