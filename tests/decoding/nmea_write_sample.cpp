// Writes GGA and RMC sentences with the protocol library for the writer checks of
// nmea_log_check.py. Each input line "year month day hour minute second lat lon height"
// (UTC, degrees, metres) gives two output lines: the GGA of nmea_make_gga and an RMC of the
// same fix.
#include <cstdio>
#include <cstring>

#include "protocol/geodesy.h"
#include "protocol/gnss_time.h"
#include "protocol/nmea_writer.h"

int main()
{
    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
        calendar_t utc;
        double lat, lon, height;
        if (std::sscanf(line, "%f %f %f %f %f %f %lf %lf %lf", &utc.year, &utc.month, &utc.day,
                        &utc.hour, &utc.minute, &utc.second, &lat, &lon, &height) != 9) {
            std::fprintf(stderr, "nmea_write_sample: bad input line: %s", line);
            return 2;
        }
        char gga[NMEA_WRITE_MAX];
        char rmc[NMEA_WRITE_MAX];
        if (nmea_make_gga(utc, lon, lat, height, gga) <= 0) return 1;

        gnss_sol_t gnss;
        std::memset(&gnss, 0, sizeof gnss);
        ins_sol_t ins;
        std::memset(&ins, 0, sizeof ins);
        gnss.solq_pos = 1;
        gnss.lat = lat * GEO_DEG_TO_RAD;
        gnss.lon = lon * GEO_DEG_TO_RAD;
        gnss.height = height;
        const gps_time_t t = utc_cal_to_gps_time(utc);
        if (nmea_write_rmc(t.week, t.tow_ms, &gnss, &ins, rmc) <= 0) return 1;
        std::fputs(gga, stdout);
        std::fputs(rmc, stdout);
    }
    return 0;
}
