// Byte-at-a-time NMEA 0183 parser: assembles lines, checks the checksum, cuts fields in place
// and parses GGA, RMC, GSV, VTG and the device's INS sentence SXT into one state record.
#ifndef QUORSEL_NMEA_DEC_H
#define QUORSEL_NMEA_DEC_H

#include <cstdint>

enum {
    NMEA_LINE_MAX = 256,  // "$" up to the character before the line feed: at most 255
    NMEA_FIELDS_MAX = 64,
    NMEA_GSV_SLOTS = 32,
    NMEA_GSV_TOTAL_MAX = 99,
};

// Constellation codes taken from the second talker character.
enum nmea_system {
    NMEA_SYS_OTHER = 0,    // GN and any other talker
    NMEA_SYS_GPS = 1,      // GP
    NMEA_SYS_GLONASS = 2,  // GL
    NMEA_SYS_GALILEO = 3,  // GA
    NMEA_SYS_BEIDOU = 4,   // GB
    NMEA_SYS_QZSS = 5,     // GQ
};

struct nmea_gga_t {
    double hour, minute, second;  // UTC of the fix
    double lat, lon;              // degrees, north and east positive
    double alt;                   // metres above mean sea level
    uint8_t nv;                   // satellites used
    uint8_t quality;              // fix quality
    float hdop;
    float undulation;  // geoid separation, metres
    float diff_age;    // seconds
};

struct nmea_rmc_t {
    double year, month, day, hour, minute, second;
    char mode;  // mode indicator; 'N' when the status is 'V'
    double lat, lon;
    float speed;   // knots
    float course;  // degrees
};

struct nmea_gsv_sat_t {
    int prn;
    int elevation;
    int azimuth;
    int snr;
};

struct nmea_gsv_t {
    int total;    // sentences in the group
    int index;    // number of the last sentence
    int in_view;  // satellites in view
    nmea_gsv_sat_t sats[NMEA_GSV_SLOTS];
    int signal_id;
    int system;  // nmea_system
};

struct nmea_sxt_t {
    double year, month, day, hour, minute, second;  // UTC
    double lon, lat;                                // degrees
    double alt;                                     // metres
    double yaw, pitch, vel_heading;                 // degrees
    double speed;                                   // metres per second
    uint8_t solq_pos, solq_heading, nv_heading, nv;
    double roll;                 // degrees
    double gyr_x, gyr_y, gyr_z;  // degrees per second
    double vel_e, vel_n, vel_u;  // metres per second
    uint8_t status;
    uint8_t reserved;
};

struct nmea_vtg_t {
    double course;  // degrees, true track
};

// Owned by the caller and initialised by zeroing; never allocates.
struct nmea_dec_state {
    int pos;  // write position in buf; 0 while hunting
    int len;  // length of the last complete line
    char buf[NMEA_LINE_MAX];
    char type[3];  // characters 4..6 of the last line with a good checksum, no terminator
    nmea_gga_t gga;
    nmea_rmc_t rmc;
    nmea_gsv_t gsv;
    nmea_sxt_t sxt;
    nmea_vtg_t vtg;
};

// 1: the byte completed a GGA, RMC, SXT or VTG, or the last GSV sentence of a group (read
// `type` and its record); -1: the line grew past 255 characters and was dropped; 0 otherwise.
// "$G", "$H" or "$V" start a line, also while one is open: the open line is then dropped.
int nmea_dec_input(nmea_dec_state *state, uint8_t byte);

// Takes the leading bytes of `data` that nmea_dec_input would only store or pass over (those
// before the next "$" while hunting, a line's characters before its line feed, up to and with
// a "$", while it fits) into the state as it would, and returns their count; 0 when the next
// byte needs nmea_dec_input. Lets a caller skip through foreign data without a call per byte.
int nmea_dec_take(nmea_dec_state *state, const uint8_t *data, int n);

// ddmm.mmmm / dddmm.mmmm to degrees.
double nmea_ddmm_to_deg(double x);
// hhmmss.ss to hours, minutes, seconds (and ddmmyy to day, month, year).
void nmea_split3(double x, double *a, double *b, double *c);

struct gnss_sol_t;
// GGA (position, quality) or RMC (mode, speed, course, GPS time) of the last sentence into `sol`.
void nmea_to_solution(gnss_sol_t *sol, const nmea_dec_state *state);

#endif
