// Any bytes through the NMEA parser and NmeaDecoder in any chunking; the same bytes read as
// solution records through every sentence writer and the time and angle helpers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_silence.h"
#include "nmea_decoder.h"
#include "protocol/geodesy.h"
#include "protocol/gnss_time.h"
#include "protocol/nmea_dec.h"
#include "protocol/nmea_writer.h"

namespace {

// Copies the next bytes of the input over `out` (zeros once the input is used up).
template <typename T>
void take(const uint8_t *&p, size_t &left, T *out)
{
    std::memset(out, 0, sizeof *out);
    const size_t n = left < sizeof *out ? left : sizeof *out;
    std::memcpy(out, p, n);
    p += n;
    left -= n;
}

void parseWritten(const char *buf, int n, bool expectSentence)
{
    if (n < 0 || n >= NMEA_WRITE_MAX || (size_t)n != std::strlen(buf)) __builtin_trap();
    if (n == 0) return;
    nmea_dec_state s{};
    int complete = 0;
    for (int i = 0; i < n; ++i) complete += nmea_dec_input(&s, (uint8_t)buf[i]) == 1;
    if (expectSentence && complete != 1) __builtin_trap();
}

void writers(const uint8_t *p, size_t left)
{
    gnss_sol_t gnss;
    ins_sol_t ins;
    vec3_t rate;
    gps_time_t t;
    calendar_t cal;
    double lat, lon, h;
    take(p, left, &gnss);
    take(p, left, &ins);
    take(p, left, &rate);
    take(p, left, &t);
    take(p, left, &cal);
    take(p, left, &lat);
    take(p, left, &lon);
    take(p, left, &h);
    // Exactly the documented size on the heap, so that any overrun is caught.
    std::unique_ptr<char[]> buf(new char[NMEA_WRITE_MAX]);
    parseWritten(buf.get(), nmea_write_gga(t.week, t.tow_ms, &gnss, &ins, buf.get()), true);
    parseWritten(buf.get(), nmea_write_rmc(t.week, t.tow_ms, &gnss, &ins, buf.get()), true);
    parseWritten(buf.get(), nmea_write_vtg(&ins, &gnss, buf.get()), true);
    parseWritten(buf.get(), nmea_write_tra(&ins, &gnss, buf.get()), false);
    parseWritten(buf.get(), nmea_write_sxt(t.week, t.tow_ms, &ins, &rate, &gnss, buf.get()), true);
    parseWritten(buf.get(), nmea_make_gga(cal, lon, lat, h, buf.get()), true);

    const gps_time_t g = utc_cal_to_gps_time(cal);
    if (g.tow_ms >= GPS_WEEK_MS) __builtin_trap();
    (void)gps_time_to_utc_cal(t);
    (void)gps_leap_seconds(t);
    const float w = wrap_pi(ins.yaw);
    if (std::isfinite(ins.yaw) && !(w > -3.1416f && w <= 3.1416f)) __builtin_trap();
    double llh[3];
    const double ecef[3] = {lat, lon, h};
    ecef_to_llh(ecef, llh);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    nmea_dec_state state{};
    int results[2] = {0, 0};  // lines dropped as too long, sentences completed
    for (size_t i = 0; i < size; ++i) {
        const int r = nmea_dec_input(&state, data[i]);
        if (r) ++results[r > 0];
        if (r < -1 || r > 1) __builtin_trap();
        if (state.pos < 0 || state.pos > NMEA_LINE_MAX) __builtin_trap();
        if (r == 1 && std::memcmp(state.type, "GGA", 3) && std::memcmp(state.type, "RMC", 3) &&
            std::memcmp(state.type, "GSV", 3) && std::memcmp(state.type, "SXT", 3) &&
            std::memcmp(state.type, "VTG", 3))
            __builtin_trap();
        if (r == 1 && !std::memcmp(state.type, "GSV", 3) &&
            !(state.gsv.index >= 1 && state.gsv.index == state.gsv.total &&
              state.gsv.total <= NMEA_GSV_TOTAL_MAX))
            __builtin_trap();
    }

    // The first byte picks a chunk size, so splits land everywhere.
    const size_t chunk = 1 + data[0] % 64;

    // The bulk take passes over bytes exactly as the byte input would.
    nmea_dec_state taken{};
    int takenResults[2] = {0, 0};
    for (size_t start = 0; start < size; start += chunk) {
        const int end = int(start + chunk <= size ? start + chunk : size);
        for (int i = int(start); i < end; ++i) {
            const int n = nmea_dec_take(&taken, data + i, end - i);
            if (n < 0 || n > end - i) __builtin_trap();
            i += n;
            if (i == end) break;
            const int r = nmea_dec_input(&taken, data[i]);
            if (r) ++takenResults[r > 0];
        }
    }
    if (takenResults[0] != results[0] || takenResults[1] != results[1] || taken.pos != state.pos ||
        std::memcmp(taken.buf, state.buf, size_t(state.pos)) != 0)
        __builtin_trap();
    NmeaDecoder decoder;
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded, [](const DataFrame &f) {
        if (f.header.size() != f.data.size() || f.header.value(0) != "pc_counter") __builtin_trap();
    });
    for (size_t i = 1; i < size; i += chunk) {
        const size_t n = i + chunk <= size ? chunk : size - i;
        decoder.feedBytes(QByteArray(reinterpret_cast<const char *>(data + i), int(n)));
    }

    writers(data, size);
    return 0;
}
