#include "nmea_dec.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "geodesy.h"
#include "gnss_time.h"
#include "nmea_writer.h"

namespace {

// Sequence of the last GSV sentence per constellation code. Shared by every parser state in the
// process: the program runs a single parser, on the decoder thread.
struct gsv_sequence {
    int total;
    int index;
};
gsv_sequence g_gsv_sequence[6];

// --- Number readers. Independent of the C locale (the host application may set one whose
// decimal separator is a comma) and free of overflow.

bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits up to the first other character, modulo 2^32 (callers want the low bits).
uint32_t read_hex(const char *p)
{
    uint32_t v = 0;
    for (int d; (d = hex_value(*p)) >= 0; ++p) v = (v << 4) | (uint32_t)d;
    return v;
}

// Decimal number as atof reads it: leading white space, a sign, digits, fraction, exponent;
// 0 when nothing numeric begins the text.
double read_double(const char *p)
{
    while (is_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == '+' || *p == '-') return 0.0;  // atof accepts one sign only
    double v = 0.0;
    const char *end = p + std::strlen(p);
    const std::from_chars_result r = std::from_chars(p, end, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: an exponent decides which, else leading zeros.
        const char *e = std::strpbrk(p, "eE");
        const bool tiny = e ? e[1] == '-' : (*p == '0' || *p == '.');
        v = tiny ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    return negative ? -v : v;
}

// Integer as sscanf "%d" reads it; false when no digit begins the text. Saturates.
bool scan_int(const char *p, int *out)
{
    while (is_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!is_digit(*p)) return false;
    long long v = 0;
    for (; is_digit(*p); ++p) {
        if (v < 1LL << 40) v = v * 10 + (*p - '0');
    }
    if (negative) v = -v;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
    return true;
}

// Integer as atoi reads it (0 when no number begins the text).
int read_int(const char *p)
{
    int v = 0;
    scan_int(p, &v);
    return v;
}

// A GSV sentence counter: digits only, nothing else, at most NMEA_GSV_TOTAL_MAX.
bool read_count(const char *p, int *out)
{
    if (!is_digit(*p)) return false;
    int v = 0;
    for (; is_digit(*p); ++p) {
        v = v * 10 + (*p - '0');
        if (v > NMEA_GSV_TOTAL_MAX) return false;
    }
    if (*p) return false;
    *out = v;
    return true;
}

// --- Sentences. f[0] is field 1 ("$GPGGA"); n fields are present.

struct fields {
    char *f[NMEA_FIELDS_MAX];
    int n;

    bool has(int i) const { return i < n; }  // i counts from 0 (field i + 1)
    double num(int i) const { return i < n ? read_double(f[i]) : 0.0; }
    int integer(int i) const { return i < n ? read_int(f[i]) : 0; }
    char first(int i, char absent) const { return i < n ? f[i][0] : absent; }
};

// Latitude, hemisphere, longitude, hemisphere from field index i on. Only "N" and "E" are
// positive: an empty hemisphere counts as S or W, an absent one as N or E.
void read_position(const fields &fl, int i, double *lat, double *lon)
{
    *lat = nmea_ddmm_to_deg(fl.num(i));
    if (fl.first(i + 1, 'N') != 'N') *lat = -*lat;
    *lon = nmea_ddmm_to_deg(fl.num(i + 2));
    if (fl.first(i + 3, 'E') != 'E') *lon = -*lon;
}

int parse_gga(nmea_dec_state *s, const fields &fl)
{
    nmea_gga_t g;
    std::memset(&g, 0, sizeof g);
    nmea_split3(fl.num(1), &g.hour, &g.minute, &g.second);
    read_position(fl, 2, &g.lat, &g.lon);
    g.quality = (uint8_t)fl.integer(6);
    g.nv = (uint8_t)fl.integer(7);
    g.hdop = (float)fl.num(8);
    g.alt = fl.num(9);
    g.undulation = (float)fl.num(11);
    g.diff_age = (float)fl.num(13);
    s->gga = g;
    return 1;
}

int parse_rmc(nmea_dec_state *s, const fields &fl)
{
    nmea_rmc_t r;
    std::memset(&r, 0, sizeof r);
    nmea_split3(fl.num(1), &r.hour, &r.minute, &r.second);
    char status = fl.first(2, 'A');
    if (status == '\0') status = 'A';
    read_position(fl, 3, &r.lat, &r.lon);
    r.speed = (float)fl.num(7);
    r.course = (float)fl.num(8);
    nmea_split3(fl.num(9), &r.day, &r.month, &r.year);
    r.year += r.year < 80 ? 2000 : 1900;
    r.mode = fl.first(12, 'A');
    if (r.mode == '\0') r.mode = 'A';
    if (status == 'V') r.mode = 'N';
    s->rmc = r;
    return 1;
}

int system_of_talker(char c)
{
    switch (c) {
        case 'P': return NMEA_SYS_GPS;
        case 'L': return NMEA_SYS_GLONASS;
        case 'A': return NMEA_SYS_GALILEO;
        case 'B': return NMEA_SYS_BEIDOU;
        case 'Q': return NMEA_SYS_QZSS;
        default: return NMEA_SYS_OTHER;
    }
}

int parse_gsv(nmea_dec_state *s, const fields &fl)
{
    nmea_gsv_t &g = s->gsv;
    // The sentence number picks the satellite slots: only a well-formed 1 <= index <= total
    // may touch them. Anything else is dropped whole.
    int total = 0, index = 0;
    if (!fl.has(2) || !read_count(fl.f[1], &total) || !read_count(fl.f[2], &index) || index < 1 ||
        index > total)
        return 0;
    g.total = total;
    g.index = index;
    if (fl.has(3)) scan_int(fl.f[3], &g.in_view);

    g.system = system_of_talker(fl.f[0][2]);
    if (g.system == NMEA_SYS_OTHER) {
        std::memset(g.sats, 0, sizeof g.sats);
    } else {
        gsv_sequence &seq = g_gsv_sequence[g.system];
        const bool continues = index == seq.index + 1 && total == seq.total;
        if (index == 1 || !continues) std::memset(g.sats, 0, sizeof g.sats);
        seq.total = total;
        seq.index = index;
    }

    const int n = fl.n;
    const int trailing = n % 4 != 0 ? 1 : 0;  // newer sentences end with a signal id
    const int k = (n - 4 - trailing) / 4;
    if (n - 1 > 0 && trailing) g.signal_id = (int)read_hex(fl.f[n - 1]);
    const int first_slot = 4 * (index - 1);
    if (k > 0 && first_slot <= NMEA_GSV_SLOTS - 1 && n > 7) {
        for (int j = 0; j < k && first_slot + j < NMEA_GSV_SLOTS; ++j) {
            nmea_gsv_sat_t &sat = g.sats[first_slot + j];
            char *const *sf = fl.f + 4 + 4 * j;
            scan_int(sf[0], &sat.prn);
            scan_int(sf[1], &sat.elevation);
            scan_int(sf[2], &sat.azimuth);
            scan_int(sf[3], &sat.snr);
        }
    }
    return index == total ? 1 : 0;
}

// SXT fields after the time (field index 1), in sentence order.
struct sxt_number {
    int field;
    double nmea_sxt_t::*value;
};
const sxt_number kSxtNumbers[] = {
    {2, &nmea_sxt_t::lon},    {3, &nmea_sxt_t::lat},    {4, &nmea_sxt_t::alt},
    {5, &nmea_sxt_t::yaw},    {6, &nmea_sxt_t::pitch},  {7, &nmea_sxt_t::vel_heading},
    {8, &nmea_sxt_t::speed},  {9, &nmea_sxt_t::roll},   {14, &nmea_sxt_t::gyr_x},
    {15, &nmea_sxt_t::gyr_y}, {16, &nmea_sxt_t::gyr_z}, {17, &nmea_sxt_t::vel_e},
    {18, &nmea_sxt_t::vel_n}, {19, &nmea_sxt_t::vel_u},
};
struct sxt_count {
    int field;
    uint8_t nmea_sxt_t::*value;
};
const sxt_count kSxtCounts[] = {
    {10, &nmea_sxt_t::solq_pos},
    {11, &nmea_sxt_t::solq_heading},
    {12, &nmea_sxt_t::nv},
    {13, &nmea_sxt_t::nv_heading},
};

int parse_sxt(nmea_dec_state *s, const fields &fl)
{
    nmea_sxt_t x;
    std::memset(&x, 0, sizeof x);
    x.status = s->sxt.status;
    x.reserved = s->sxt.reserved;

    // yyyymmddhhmmss.ss
    const double t = fl.num(1);
    x.year = std::floor(t / 1e10);
    const double r = t - x.year * 1e10;
    x.month = std::floor(r / 1e8);
    x.day = std::floor((r - x.month * 1e8) / 1e6);
    nmea_split3(t - std::floor(t / 1e6) * 1e6, &x.hour, &x.minute, &x.second);

    for (const sxt_number &n : kSxtNumbers) x.*n.value = fl.num(n.field);
    for (const sxt_count &c : kSxtCounts) x.*c.value = (uint8_t)fl.integer(c.field);
    if (fl.has(20)) x.status = (uint8_t)fl.integer(20);
    if (fl.has(21)) x.reserved = (uint8_t)fl.integer(21);
    s->sxt = x;
    return 1;
}

int parse_vtg(nmea_dec_state *s, const fields &fl)
{
    if (fl.has(1)) s->vtg.course = fl.num(1);
    return 1;
}

struct sentence {
    const char *type;
    int (*parse)(nmea_dec_state *, const fields &);
};
const sentence kSentences[] = {
    {"GGA", parse_gga}, {"RMC", parse_rmc}, {"GSV", parse_gsv},
    {"SXT", parse_sxt}, {"VTG", parse_vtg},
};

int complete_line(nmea_dec_state *s)
{
    char *const line = s->buf;
    const int len = s->len;
    char *const star = (char *)std::memchr(line, '*', (size_t)len);
    if (!star) return 0;
    uint8_t sum = 0;
    for (const char *p = line + 1; p < star; ++p) sum ^= (uint8_t)*p;
    if ((read_hex(star + 1) & 0xFF) != sum) return 0;

    for (int i = 0; i < 3; ++i) s->type[i] = 3 + i < len ? line[3 + i] : '\0';

    fields fl;
    fl.n = 0;
    fl.f[fl.n++] = line;
    for (char *p = line; p < line + len; ++p) {
        if (*p != ',') continue;
        *p = '\0';
        if (fl.n == NMEA_FIELDS_MAX) break;
        fl.f[fl.n++] = p + 1;
    }
    // The checksum is not a field: the last field ends at its "*".
    char *last_star = std::strchr(fl.f[fl.n - 1], '*');
    if (last_star) *last_star = '\0';

    if (std::strlen(line) < 3) return 0;  // no sentence type after the talker
    for (const sentence &t : kSentences)
        if (std::strncmp(line + 3, t.type, 3) == 0) return t.parse(s, fl);
    return 0;
}

// "$G", "$H" and "$V" begin the sentences of interest; "$P" (proprietary), "$B" and anything
// else are never assembled.
bool starts_line(char previous, uint8_t byte)
{
    return previous == '$' && (byte == 'G' || byte == 'H' || byte == 'V');
}

}  // namespace

int nmea_dec_take(nmea_dec_state *s, const uint8_t *data, int n)
{
    if (n <= 0) return 0;
    if (s->pos == 0) {
        // Only a "$" can be followed by the byte that starts a line.
        if (s->buf[1] == '$') return 0;
        const void *hit = std::memchr(data, '$', size_t(n));
        const int count = hit ? int(static_cast<const uint8_t *>(hit) - data) : n;
        if (count > 0) {
            s->buf[0] = count >= 2 ? char(data[count - 2]) : s->buf[1];
            s->buf[1] = char(data[count - 1]);
        }
        return count;
    }
    // The byte after a stored "$" may start the line again.
    if (s->buf[s->pos - 1] == '$') return 0;
    int count = NMEA_LINE_MAX - s->pos;  // characters that still fit
    if (count > n) count = n;
    if (count <= 0) return 0;
    const void *lf = std::memchr(data, '\n', size_t(count));
    if (lf) count = int(static_cast<const uint8_t *>(lf) - data);
    const void *dollar = std::memchr(data, '$', size_t(count));
    if (dollar) count = int(static_cast<const uint8_t *>(dollar) - data) + 1;
    std::memcpy(s->buf + s->pos, data, size_t(count));
    s->pos += count;
    return count;
}

int nmea_dec_input(nmea_dec_state *s, uint8_t byte)
{
    if (s->pos == 0) {
        s->buf[0] = s->buf[1];
        s->buf[1] = (char)byte;
        if (starts_line(s->buf[0], byte)) s->pos = 2;
        return 0;
    }
    // A "$" never stands inside a sentence: where one starts a line, the open line was no
    // sentence (bytes of a binary frame that happened to hold "$G", say) and is dropped, so
    // that the sentence behind it is not joined to it and lost.
    if (starts_line(s->buf[s->pos - 1], byte)) {
        s->buf[0] = '$';
        s->buf[1] = (char)byte;
        s->pos = 2;
        return 0;
    }
    if (s->pos > NMEA_LINE_MAX - 1) {
        // The line is dropped with this byte, which goes into the window all the same: a "$"
        // here may begin the next sentence.
        s->pos = 0;
        s->buf[1] = (char)byte;
        return -1;
    }
    if (byte != '\n') {
        s->buf[s->pos++] = (char)byte;
        return 0;
    }
    s->buf[s->pos] = '\0';
    s->len = s->pos;
    s->pos = 0;
    return complete_line(s);
}

double nmea_ddmm_to_deg(double x)
{
    return std::floor(x / 100.0) + std::fmod(x, 100.0) / 60.0;
}

void nmea_split3(double x, double *a, double *b, double *c)
{
    *a = std::floor(x / 10000.0);
    *b = std::floor((x - *a * 10000.0) / 100.0);
    *c = x - *a * 10000.0 - *b * 100.0;
}

void nmea_to_solution(gnss_sol_t *sol, const nmea_dec_state *s)
{
    if (!sol || !s) return;
    if (std::strncmp(s->type, "GGA", 3) == 0) {
        sol->lat = s->gga.lat * GEO_DEG_TO_RAD;
        sol->lon = s->gga.lon * GEO_DEG_TO_RAD;
        sol->height = s->gga.alt + s->gga.undulation;
        sol->undulation = s->gga.undulation;
        sol->nv = s->gga.nv;
        sol->hdop = s->gga.hdop;
        sol->diff_age = s->gga.diff_age;
        sol->solq_pos = s->gga.quality;
    }
    if (std::strncmp(s->type, "RMC", 3) == 0) {
        switch (s->rmc.mode) {
            case 'A':
            case 'P': sol->solq_pos = 1; break;
            case 'D': sol->solq_pos = 2; break;
            case 'R': sol->solq_pos = 4; break;
            case 'F': sol->solq_pos = 5; break;
            case 'E': sol->solq_pos = 6; break;
            default: sol->solq_pos = 0; break;
        }
        sol->speed = s->rmc.speed;
        sol->course = s->rmc.course;
        const calendar_t utc = {(float)s->rmc.year, (float)s->rmc.month,  (float)s->rmc.day,
                                (float)s->rmc.hour, (float)s->rmc.minute, (float)s->rmc.second};
        const gps_time_t g = utc_cal_to_gps_time(utc);
        sol->week = g.week;
        sol->tow_ms = g.tow_ms;
    }
}
