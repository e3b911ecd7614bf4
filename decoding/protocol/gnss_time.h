// Calendar time, GPS week/millisecond and UTC, with the GPS - UTC leap-second table.
// Plain value functions; nothing here allocates or keeps state.
#ifndef QUORSEL_GNSS_TIME_H
#define QUORSEL_GNSS_TIME_H

#include <cstdint>

// Broken-down time; `second` carries the fraction.
struct calendar_t {
    float year;
    float month;
    float day;
    float hour;
    float minute;
    float second;
};

// Whole seconds since 1970-01-01 00:00:00 of the time scale in use, plus a fraction in [0, 1).
// `sec` is 64-bit so that GPS weeks past 2038 (and up to week 65535) stay representable.
struct tstamp_t {
    int64_t sec;
    double frac;
};

struct gps_time_t {
    uint16_t week;    // weeks since 1980-01-06
    uint32_t tow_ms;  // milliseconds of the week, below 604800000
};

enum {
    GPS_EPOCH_UNIX = 315964800,  // 1980-01-06 00:00:00 UTC in Unix seconds
    GPS_WEEK_SECONDS = 604800,
    GPS_WEEK_MS = 604800000,
};

// Calendar (1970..2099, month 1..12) to seconds since 1970; anything else gives {0, 0}.
tstamp_t cal_to_tstamp(calendar_t cal);
// GPS week and seconds of week to seconds since 1970 on the GPS scale. Seconds outside
// [-1e9, 1e9] (or not a number) count as 0.
tstamp_t gps_to_tstamp(int week, double seconds);
// GPS scale to UTC scale through the leap-second table.
tstamp_t tstamp_gps_to_utc(tstamp_t t);

calendar_t gps_time_to_utc_cal(gps_time_t t);
// A UTC calendar time before the GPS epoch (or out of range) gives week 0, 0 ms.
gps_time_t utc_cal_to_gps_time(calendar_t utc);

gps_time_t gps_time_add_ms(gps_time_t t, uint32_t ms);
// Negative results clamp to week 0, 0 ms.
gps_time_t gps_time_add_ms_floor(gps_time_t t, int32_t ms);
// a - b in milliseconds, saturated to the int32 range.
int32_t gps_time_diff_ms(gps_time_t a, gps_time_t b);
// GPS - UTC in whole seconds at that instant (18 from 2017 on).
uint16_t gps_leap_seconds(gps_time_t t);

#endif
