// NMEA 0183 sentence writers: GGA, RMC, VTG, the heading sentence TRA and the device's INS
// sentence SXT, from the library's solution records. Every sentence begins with "$" and the
// process-wide talker ("GP" until nmea_set_talker changes it) and ends in "*", two upper-case
// hexadecimal checksum digits, CR and LF.
//
// The writers take no buffer size: they never write more than NMEA_WRITE_MAX bytes (NUL
// included), so every caller's buffer must hold that many. A sentence that would not fit
// (absurd values printed in full) is not written: the buffer holds an empty string and the
// writer returns 0. Numbers are written with "." as the decimal point whatever the C locale.
#ifndef QUORSEL_NMEA_WRITER_H
#define QUORSEL_NMEA_WRITER_H

#include <cstdint>

#include "gnss_time.h"
#include "vec.h"

enum {
    // One line the NMEA parser accepts: up to 255 characters before the line feed, plus the
    // line feed and the terminating NUL.
    NMEA_WRITE_MAX = 257,
};

// GNSS solution. `solq_pos` 0 means no solution.
struct gnss_sol_t {
    uint16_t week;    // GPS week
    uint32_t tow_ms;  // milliseconds of week
    uint8_t nv;
    uint8_t nv_heading;
    uint8_t solq_pos;  // written as the GGA fix quality
    uint8_t solq_heading;
    double lat, lon;  // radians
    double height;    // metres above the ellipsoid
    vec3_t vel_enu;   // metres per second
    float course;     // degrees
    float speed;
    float hdop;
    float undulation;  // metres
    float diff_age;    // seconds
};

// INS navigation solution.
struct ins_sol_t {
    vec3_t vel_enu;          // metres per second
    float pitch, roll, yaw;  // radians; yaw counter-clockwise positive
    double lat, lon;         // radians
    double height;           // metres above the ellipsoid
    int status;  // GGA reports this position instead of the GNSS one for 3 and 6, RMC for 3
};

// Sets the talker from the first two characters; anything that would break a sentence
// (missing, non-printable, or one of "$*,!\\") leaves the talker unchanged.
void nmea_set_talker(const char *talker);

// GGA with quality 1 for a UTC time and a position in degrees (longitude first) and metres.
int nmea_make_gga(calendar_t utc, double lon_deg, double lat_deg, double height, char *buf);

int nmea_write_gga(uint16_t week, uint32_t tow_ms, const gnss_sol_t *gnss, const ins_sol_t *ins,
                   char *buf);
int nmea_write_rmc(uint16_t week, uint32_t tow_ms, const gnss_sol_t *gnss, const ins_sol_t *ins,
                   char *buf);
int nmea_write_vtg(const ins_sol_t *ins, const gnss_sol_t *gnss, char *buf);
// Time from the GNSS record's week and millisecond.
int nmea_write_tra(const ins_sol_t *ins, const gnss_sol_t *gnss, char *buf);
// `rate` is the angular rate in radians per second.
int nmea_write_sxt(uint16_t week, uint32_t tow_ms, const ins_sol_t *ins, const vec3_t *rate,
                   const gnss_sol_t *gnss, char *buf);

#endif
