/*
 * Converts between calendar dates, Unix-second timestamps with a fractional part, and GPS week
 * plus millisecond of week, applying the GPS − UTC leap-second table between GPS and UTC.
 * cal_to_tstamp() is the base: the leap-second row starts and the UTC-to-GPS path are built on it.
 * The GPS-to-calendar path instead walks a four-year month table. The week arithmetic at the end
 * works in total milliseconds and splits the result back into week and tow.
 */
#include "gnss_time.h"

#include <cmath>

namespace {

// GPS - UTC, newest first; a row applies from the first day of its month, 00:00:00 UTC.
struct leap_row {
    float year;
    float month;
    float gps_minus_utc;  // negative seconds: what to add to GPS time to get UTC
};
// Searched from the top; the row with year 0 ends every search.
const leap_row kLeapSeconds[] = {
    {2017, 1, -18}, {2015, 7, -17}, {2012, 7, -16}, {2009, 1, -15}, {2006, 1, -14},
    {1999, 1, -13}, {1997, 7, -12}, {1996, 1, -11}, {1994, 7, -10}, {1993, 7, -9},
    {1992, 7, -8},  {1991, 1, -7},  {1990, 1, -6},  {1988, 1, -5},  {1985, 7, -4},
    {1983, 7, -3},  {1982, 7, -2},  {1981, 7, -1},  {0, 0, 0},
};

// The day of a common year on which each month starts, counted from 1.
const int kDaysBeforeMonth[12] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
// The months of one four-year cycle from 1970, whose third year is a leap year: 1461 days in all.
const int kCycleMonthDays[48] = {
    31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,  // 1970
    31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,  // 1971
    31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,  // 1972, leap year
    31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,  // 1973
};

// Float calendar fields come from callers (and through them from devices): anything that does
// not fit a sane integer is refused rather than converted with undefined behaviour.
bool truncate_field(float v, int64_t *out)
{
    if (!(v > -1e9f && v < 1e9f)) return false;
    *out = (int64_t)v;
    return true;
}

tstamp_t add_seconds(tstamp_t t, double x)
{
    // Keeps frac in [0, 1): frac 0.5 plus x = -0.7 gives f = -0.2, sec one lower and frac 0.8.
    const double f = t.frac + x;
    const double whole = std::floor(f);
    t.sec += (int64_t)whole;
    t.frac = f - whole;
    if (t.frac >= 1.0) {  // f just below an integer can round up here
        t.sec += 1;
        t.frac = 0.0;
    }
    return t;
}

int64_t row_start(const leap_row &row)
{
    const calendar_t c = {row.year, row.month, 1, 0, 0, 0};
    return cal_to_tstamp(c).sec;
}

}  // namespace

tstamp_t cal_to_tstamp(calendar_t cal)
{
    const tstamp_t zero = {0, 0.0};
    int64_t year, month, day, hour, minute;
    if (!truncate_field(cal.year, &year) || !truncate_field(cal.month, &month) ||
        !truncate_field(cal.day, &day) || !truncate_field(cal.hour, &hour) ||
        !truncate_field(cal.minute, &minute) || !(std::fabs(cal.second) < 1e9f))
        return zero;
    if (year < 1970 || year > 2099 || month < 1 || month > 12) return zero;
    // (year - 1969) / 4 counts the leap years before this one, and -2 removes the 1-based month
    // start and day. 1972-03-01 gives 730 + 0 + 60 + 1 - 2 = 789, and the next line adds that
    // year's 29 February to make 790.
    int64_t days = (year - 1970) * 365 + (year - 1969) / 4 + kDaysBeforeMonth[month - 1] + day - 2;
    if (month > 2 && year % 4 == 0) ++days;
    const double second = cal.second;
    const double whole = std::floor(second);
    tstamp_t t;
    t.sec = days * 86400 + hour * 3600 + minute * 60 + (int64_t)whole;
    t.frac = second - whole;
    return t;
}

tstamp_t gps_to_tstamp(int week, double seconds)
{
    // Not a number counts as out of range: converted to an integer it would be undefined.
    if (!(seconds >= -1e9 && seconds <= 1e9)) seconds = 0.0;
    const double whole = std::trunc(seconds);
    tstamp_t t;
    t.sec = (int64_t)GPS_EPOCH_UNIX + (int64_t)week * GPS_WEEK_SECONDS + (int64_t)whole;
    t.frac = 0.0;
    return add_seconds(t, seconds - whole);  // a negative rest borrows from `sec`
}

tstamp_t tstamp_gps_to_utc(tstamp_t t)
{
    // Each row's offset is tried and kept once the shifted time is on or after the row's start.
    // GPS 2017-01-01 00:00:10 gives 2016-12-31 23:59:52 with -18, which is before 2017, then
    // 23:59:53 with -17, which is kept.
    for (const leap_row *row = kLeapSeconds; row->year > 0; ++row) {
        tstamp_t u = t;
        u.sec += (int64_t)row->gps_minus_utc;
        if (u.sec >= row_start(*row)) return u;
    }
    return t;
}

calendar_t gps_time_to_utc_cal(gps_time_t g)
{
    const tstamp_t t = tstamp_gps_to_utc(gps_to_tstamp(g.week, g.tow_ms / 1000.0));
    const int64_t day_number = t.sec / 86400;
    const int64_t second_of_day = t.sec % 86400;
    // The day within the four-year cycle; the cycle number, t.sec / 126230400 (1461 days of
    // seconds), gives the first year below.
    int64_t days = day_number % 1461;
    int month_index = 0;
    // For day 790, the loop subtracts 365, 365, 31 and 29, leaving 0 at month index 26: year 1970
    // + 2, month 3, day 1.
    while (month_index < 48 && days >= kCycleMonthDays[month_index]) {
        days -= kCycleMonthDays[month_index];
        ++month_index;
    }
    calendar_t c;
    c.year = (float)(1970 + 4 * (t.sec / 126230400) + month_index / 12);
    c.month = (float)(month_index % 12 + 1);
    c.day = (float)(days + 1);
    c.hour = (float)(second_of_day / 3600);
    c.minute = (float)((second_of_day % 3600) / 60);
    c.second = (float)((double)(second_of_day % 60) + t.frac);
    return c;
}

gps_time_t utc_cal_to_gps_time(calendar_t utc)
{
    tstamp_t t = cal_to_tstamp(utc);
    for (const leap_row *row = kLeapSeconds; row->year > 0; ++row) {
        if (t.sec >= row_start(*row)) {
            t.sec -= (int64_t)row->gps_minus_utc;
            break;
        }
    }
    gps_time_t g = {0, 0};
    const int64_t s = t.sec - GPS_EPOCH_UNIX;
    // A UTC time before the GPS epoch gives week 0, tow 0.
    if (s < 0) return g;
    int64_t week = s / GPS_WEEK_SECONDS;
    int64_t ms = (int64_t)(((double)(s - week * GPS_WEEK_SECONDS) + t.frac) * 1000.0 + 0.5);
    // Rounding to the nearest millisecond can reach a full week; it is carried into the next week.
    if (ms >= GPS_WEEK_MS) {
        ++week;
        ms -= GPS_WEEK_MS;
    }
    g.week = (uint16_t)week;
    g.tow_ms = (uint32_t)ms;
    return g;
}

gps_time_t gps_time_add_ms(gps_time_t t, uint32_t ms)
{
    const uint64_t total = (uint64_t)t.week * GPS_WEEK_MS + t.tow_ms + ms;
    gps_time_t r;
    r.week = (uint16_t)(total / GPS_WEEK_MS);
    r.tow_ms = (uint32_t)(total % GPS_WEEK_MS);
    return r;
}

gps_time_t gps_time_add_ms_floor(gps_time_t t, int32_t ms)
{
    const int64_t total = (int64_t)t.week * GPS_WEEK_MS + (int64_t)t.tow_ms + ms;
    gps_time_t r = {0, 0};
    // A result before week 0 is held at week 0, tow 0.
    if (total < 0) return r;
    r.week = (uint16_t)(total / GPS_WEEK_MS);
    r.tow_ms = (uint32_t)(total % GPS_WEEK_MS);
    return r;
}

int32_t gps_time_diff_ms(gps_time_t a, gps_time_t b)
{
    const int64_t d =
        ((int64_t)a.week - b.week) * GPS_WEEK_MS + ((int64_t)a.tow_ms - (int64_t)b.tow_ms);
    if (d > INT32_MAX) return INT32_MAX;
    if (d < INT32_MIN) return INT32_MIN;
    return (int32_t)d;
}

uint16_t gps_leap_seconds(gps_time_t g)
{
    const tstamp_t t = gps_to_tstamp(g.week, g.tow_ms / 1000.0);
    // The difference between GPS and UTC seconds: 18 for any time from 2017 on.
    return (uint16_t)(t.sec - tstamp_gps_to_utc(t).sec);
}
