/*
 * Frames RTCM 3 messages from a byte stream and decodes station and MSM4 messages. rtcm3_dec_input
 * takes a message through hunting, three header checks and collection in rtcm3_dec_state, then
 * checks CRC-24Q when its last byte arrives. rtcm3_dec_take lets a caller pass whole runs of bytes
 * that need no decision. After input returns 1, rtcm3_dec_decode looks up the type in kKinds and
 * hands the buffer to the station or MSM4 decoder, which read fields with the bit readers below.
 * Decode the message before feeding bytes that start a new one, since those overwrite buf from the
 * front.
 */
#include "rtcm3.h"

#include <cstring>

namespace {

// CRC-24Q eight bytes at a time: the register is kept in the upper 24 bits of 32, and v[k][b]
// is the register after byte b followed by k zero bytes.
struct crc24_table {
    // v[0] is the one-byte table; v[k] lets a byte that has k more bytes after it in the same
    // 8-byte block be folded in with a single lookup.
    uint32_t v[8][256];
    constexpr crc24_table() : v()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            // The byte enters at the top of the register, so the polynomial sits in bits 8..31 and
            // the low eight bits stay zero throughout.
            uint32_t c = i << 24;
            for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x864CFB00u : c << 1;
            v[0][i] = c;
        }
        // Runs v[k-1][i] through one more zero byte: shift its top byte out and fold it back in
        // through v[0].
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                v[k][i] = (v[k - 1][i] << 8) ^ v[0][v[k - 1][i] >> 24];
    }
};
// Being constexpr, the 8 KiB table is built at compile time.
constexpr crc24_table kCrc24;

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// RTCM MSM signal mapping: observation code by signal id (index 1..32; index 0 unused).
// clang-format off
const char kGpsCodes[RTCM3_MAX_SIG_ID + 1][4] = {
    "",                                                   // 0
    "",   "1C", "1P", "1W", "",   "",   "",   "2C",       // 1..8
    "2P", "2W", "",   "",   "",   "",   "2S", "2L",       // 9..16
    "2X", "",   "",   "",   "",   "5I", "5Q", "5X",       // 17..24
    "",   "",   "",   "",   "",   "1S", "1L", "1X",       // 25..32
};
const char kGalileoCodes[RTCM3_MAX_SIG_ID + 1][4] = {
    "",
    "",   "1C", "1A", "1B", "1X", "1Z", "",   "6C",
    "6A", "6B", "6X", "6Z", "",   "7I", "7Q", "7X",
    "",   "8I", "8Q", "8X", "",   "5I", "5Q", "5X",
    "",   "",   "",   "",   "",   "",   "",   "",
};
const char kBeidouCodes[RTCM3_MAX_SIG_ID + 1][4] = {
    "",
    "",   "2I", "2Q", "2X", "",   "",   "",   "6I",
    "6Q", "6X", "",   "",   "",   "7I", "7Q", "7X",
    "",   "",   "",   "",   "",   "5D", "5P", "5X",
    "7D", "",   "",   "",   "",   "1D", "1P", "1X",
};
// clang-format on

// Fixed bit positions of the messages decoded here.
enum {
    kTypeBit = 24,
    kStaidBit = 36,
    kEpochBit = 48,
    // Each 38-bit coordinate is followed by two more bits, so the coordinates are 40 bits apart.
    kStationXBit = 58,
    kStationYBit = 98,
    kStationZBit = 138,
    kAntHeightBit = 176,
    // The MSM header ends with the 64-bit satellite mask and the 32-bit signal mask: 97 + 64 =
    // 161, 161 + 32 = 193. The cell mask starts at 193.
    kSatMaskBit = 97,
    kSigMaskBit = 161,
    kMsmHeaderEnd = 193,
    // Bits per satellite and per cell, used to check that the whole MSM4 body fits before any of
    // it is read.
    kMsm4SatBits = 8 + 10,
    kMsm4CellBits = 15 + 22 + 4 + 1 + 6,
    // rtcm3_dec_input checks the reserved bits at pos 2, the length at pos 3 and the type at pos
    // 5. rtcm3_dec_take leaves these bytes to it.
    kHeaderChecked = 5,  // bytes received once the reserved bits and the type have passed
};

struct msg_kind;
typedef int (*decode_fn)(const msg_kind &kind, const uint8_t *msg, int len, rtcm3_obs_t *out);

// One entry per decoded message type; min_bits counts header and payload, not the CRC.
struct msg_kind {
    uint16_t type;
    // Checked by rtcm3_dec_decode. For MSM kinds it covers only the fixed header;
    // rtcm3_msm4_decode checks the rest.
    int min_bits;
    decode_fn decode;
    char sys;
    const char (*codes)[4];
};

// The length goes unused because min_bits was already checked: 176 bits (22 bytes) for 1005, 192
// bits (24 bytes) for 1006. Coordinates are counted in 0.0001 m.
int decode_station(const msg_kind &kind, const uint8_t *msg, int, rtcm3_obs_t *out)
{
    out->staid = (uint16_t)rtcm3_get_bits(msg, kStaidBit, 12);
    out->pos_x = rtcm3_get_bits38(msg, kStationXBit) * 0.0001;
    out->pos_y = rtcm3_get_bits38(msg, kStationYBit) * 0.0001;
    out->pos_z = rtcm3_get_bits38(msg, kStationZBit) * 0.0001;
    out->ant_height =
        kind.type == 1006 ? (float)(rtcm3_get_bits(msg, kAntHeightBit, 16) * 0.0001) : 0.0f;
    return RTCM3_DECODED_STATION;
}

int decode_msm4(const msg_kind &kind, const uint8_t *msg, int len, rtcm3_obs_t *out)
{
    return rtcm3_msm4_decode(msg, len, kind.sys, kind.codes, out);
}

const msg_kind kKinds[] = {
    {1005, 176, decode_station, 0, nullptr},
    {1006, 192, decode_station, 0, nullptr},
    {1074, kMsmHeaderEnd, decode_msm4, 'G', kGpsCodes},
    {1094, kMsmHeaderEnd, decode_msm4, 'E', kGalileoCodes},
    {1124, kMsmHeaderEnd, decode_msm4, 'C', kBeidouCodes},
};

const msg_kind *find_kind(uint16_t type)
{
    for (const msg_kind &k : kKinds)
        if (k.type == type) return &k;
    return nullptr;
}

// Returns the existing record for the same system and PRN, so repeated rtcm3_msm4_decode calls on
// one `out` merge their signals. A new record is zeroed. Returns nullptr once all 64 records are
// in use.
rtcm3_sat_obs_t *sat_record(rtcm3_obs_t *out, char sys, uint8_t prn)
{
    for (int i = 0; i < out->nobs; ++i)
        if (out->obs[i].sys == sys && out->obs[i].prn == prn) return &out->obs[i];
    if (out->nobs >= RTCM3_MAX_SAT) return nullptr;
    rtcm3_sat_obs_t *s = &out->obs[out->nobs++];
    std::memset(s, 0, sizeof *s);
    s->sys = sys;
    s->prn = prn;
    return s;
}

}  // namespace

// Example, the length field (pos 14, count 10): first 1, last 2, acc = buf[1]<<8 | buf[2], shift
// 0, mask 0x3FF. That gives the low 2 bits of buf[1] and all of buf[2].
uint32_t rtcm3_get_bits(const uint8_t *buf, int pos, int count)
{
    // A count of 0 returns before any byte is read.
    if (count <= 0) return 0;
    const int first = pos >> 3;
    const int last = (pos + count - 1) >> 3;
    uint64_t acc = 0;
    // 32 bits starting mid-byte span five bytes; 40 bits fit in the 64-bit accumulator.
    for (int i = first; i <= last; ++i) acc = (acc << 8) | buf[i];
    acc >>= (last + 1) * 8 - (pos + count);
    return (uint32_t)(acc & ((uint64_t(1) << count) - 1));
}

int32_t rtcm3_get_sbits(const uint8_t *buf, int pos, int count)
{
    const uint32_t u = rtcm3_get_bits(buf, pos, count);
    if (count <= 0 || count >= 32) return (int32_t)u;
    // XOR-then-subtract sign extension. Example, count 15, u = 0x4000: (0 - 0x4000) = -16384.
    const uint32_t sign = uint32_t(1) << (count - 1);
    return (int32_t)((u ^ sign) - sign);
}

double rtcm3_get_bits38(const uint8_t *buf, int pos)
{
    // Example: all 38 bits set gives -1 * 64 + 63 = -1.
    return (double)(int32_t)rtcm3_get_bits(buf, pos, 32) * 64.0 + rtcm3_get_bits(buf, pos + 32, 6);
}

uint32_t rtcm3_crc24q(const uint8_t *data, int len)
{
    const auto &t = kCrc24.v;
    uint32_t crc = 0;
    int i = 0;
    // The register's three bytes meet the first three data bytes (its low byte is zero). Each of
    // the eight bytes then uses the table for the count of bytes after it: t[7] for the first,
    // t[0] for the last.
    for (; i + 8 <= len; i += 8) {
        const uint32_t a = crc ^ be32(data + i);
        const uint32_t b = be32(data + i + 4);
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
              t[3][b >> 24] ^ t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
    }
    // Leftover 0..7 bytes go one at a time. For len 13 that is one block, then 5 bytes.
    for (; i < len; ++i) crc = (crc << 8) ^ t[0][(crc >> 24) ^ data[i]];
    // Drops the always-zero low byte to give the 24-bit CRC.
    return crc >> 8;
}

const char (*rtcm3_signal_codes(char sys))[4]
{
    switch (sys) {
        case 'G': return kGpsCodes;
        case 'E': return kGalileoCodes;
        case 'C': return kBeidouCodes;
        default: return nullptr;
    }
}

int rtcm3_dec_take(rtcm3_dec_state *state, const uint8_t *data, int n)
{
    if (n <= 0) return 0;
    // While hunting, rtcm3_dec_input ignores every byte before the next preamble, so these are
    // skipped unstored. A preamble at data[0] yields 0.
    if (state->pos <= 0) {
        const void *hit = std::memchr(data, RTCM3_PREAMBLE, size_t(n));
        return hit ? int(static_cast<const uint8_t *>(hit) - data) : n;
    }
    if (state->pos < kHeaderChecked) return 0;
    // Stops one byte short of the end, so the last byte goes through rtcm3_dec_input and its CRC
    // check. Example: len 20, pos 5 gives 20 + 3 - 1 - 5 = 17, leaving pos 22 of 23.
    int count = state->len + RTCM3_CRC_LEN - 1 - state->pos;
    if (count > n) count = n;
    if (count <= 0) return 0;
    std::memcpy(state->buf + state->pos, data, size_t(count));
    state->pos += count;
    return count;
}

int rtcm3_dec_input(rtcm3_dec_state *state, uint8_t byte)
{
    if (state->pos <= 0) {
        if (byte == RTCM3_PREAMBLE) {
            state->buf[0] = byte;
            state->pos = 1;
        }
        return 0;
    }
    state->buf[state->pos++] = byte;
    switch (state->pos) {
        case 2:
            // The six reserved bits must be zero. Otherwise the message is dropped and hunting
            // resumes at the next byte.
            if (byte & 0xFC) state->pos = 0;
            return 0;
        // Payload length plus the 3 header bytes: at most 1026, so with the CRC it fits in the
        // 1200-byte buffer.
        case 3: state->len = (int)rtcm3_get_bits(state->buf, 14, 10) + RTCM3_HEADER_LEN; return 0;
        case 5:
            state->type = (uint16_t)rtcm3_get_bits(state->buf, kTypeBit, 12);
            if (state->type < RTCM3_MIN_TYPE || state->type > RTCM3_MAX_TYPE) state->pos = 0;
            return 0;
        default: break;
    }
    // Messages are at least 6 bytes long, so the header cases above always return before this
    // point.
    if (state->pos < state->len + RTCM3_CRC_LEN) return 0;
    // Reset before the CRC check, so the next byte hunts either way. buf, len and type still hold
    // the message for rtcm3_dec_decode.
    state->pos = 0;
    const uint32_t crc = rtcm3_crc24q(state->buf, state->len);
    // The CRC covers header and payload and is compared with the 24 bits right after them.
    return crc == rtcm3_get_bits(state->buf, state->len * 8, 24) ? 1 : 0;
}

int rtcm3_dec_decode(const rtcm3_dec_state *state, rtcm3_obs_t *out)
{
    std::memset(out, 0, sizeof *out);
    const msg_kind *kind = find_kind(state->type);
    if (!kind) return RTCM3_DECODED_OTHER;
    const int len = state->len;
    if (len < RTCM3_HEADER_LEN || len > RTCM3_HEADER_LEN + RTCM3_MAX_PAYLOAD)
        return RTCM3_DECODE_ERROR;
    // Example: an MSM header needs 193 bits, so len must be at least 25 bytes.
    if (len * 8 < kind->min_bits) return RTCM3_DECODE_ERROR;
    return kind->decode(*kind, state->buf, len, out);
}

int rtcm3_msm4_decode(const uint8_t *msg, int len, char sys, const char (*codes)[4],
                      rtcm3_obs_t *out)
{
    const int bits = len * 8;
    if (bits < kMsmHeaderEnd) return RTCM3_DECODE_ERROR;

    const uint16_t staid = (uint16_t)rtcm3_get_bits(msg, kStaidBit, 12);
    const uint32_t epoch = rtcm3_get_bits(msg, kEpochBit, 30);

    uint8_t sats[RTCM3_MAX_SAT];
    int nsat = 0;
    // Read in two halves because rtcm3_get_bits returns at most 32 bits.
    const uint64_t sat_mask = (uint64_t)rtcm3_get_bits(msg, kSatMaskBit, 32) << 32 |
                              rtcm3_get_bits(msg, kSatMaskBit + 32, 32);
    // The most significant bit is satellite 1, so sats ends up in ascending PRN order.
    for (int b = 0; b < 64; ++b)
        if (sat_mask & (uint64_t(1) << (63 - b))) sats[nsat++] = (uint8_t)(b + 1);

    uint8_t sigs[RTCM3_MAX_SIG_ID];
    int nsig = 0;
    const uint32_t sig_mask = rtcm3_get_bits(msg, kSigMaskBit, 32);
    for (int b = 0; b < 32; ++b)
        if (sig_mask & (uint32_t(1) << (31 - b))) sigs[nsig++] = (uint8_t)(b + 1);

    // Cell mask, satellite-major; at most 64 cells by the standard.
    bool cell[RTCM3_MAX_SAT] = {};
    int ncell = 0, n = 0, p = kMsmHeaderEnd;
    if (nsig > 0) {
        ncell = nsat * nsig;
        // The cell mask has nsat*nsig bits. More than 64 cells would overrun the per-cell arrays.
        if (ncell > RTCM3_MAX_SAT || bits < kMsmHeaderEnd + ncell) return RTCM3_DECODE_ERROR;
        for (int c = 0; c < ncell; ++c) {
            cell[c] = rtcm3_get_bits(msg, kMsmHeaderEnd + c, 1) != 0;
            n += cell[c];
        }
        p += ncell;
    }
    // Example: 2 satellites and 2 signals with all 4 cells set give p = 197. That needs 197 + 36 +
    // 192 = 425 bits, so len must be at least 54.
    if (p + kMsm4SatBits * nsat + kMsm4CellBits * n > bits) return RTCM3_DECODE_ERROR;

    out->staid = staid;
    out->tow_ms = epoch;

    double rough[RTCM3_MAX_SAT];
    // The fields are stored field-major: every satellite's integer milliseconds, then every
    // fraction, and likewise for the cell fields below.
    for (int i = 0; i < nsat; ++i, p += 8) {
        const uint32_t ms = rtcm3_get_bits(msg, p, 8);
        // 255 marks a missing rough range; 0.0 then serves as the "unavailable" marker.
        rough[i] = ms == 255 ? 0.0 : ms * RTCM3_LIGHT_MS;
    }
    for (int i = 0; i < nsat; ++i, p += 10) {
        const uint32_t frac = rtcm3_get_bits(msg, p, 10);
        // Example: 70 ms with fraction 512 gives 70.5 * 299792.458 = 21135368.289 m.
        if (rough[i] != 0.0) rough[i] += frac * (1.0 / 1024.0) * RTCM3_LIGHT_MS;
    }

    double fine_pr[RTCM3_MAX_SAT], fine_cp[RTCM3_MAX_SAT];
    bool pr_ok[RTCM3_MAX_SAT], cp_ok[RTCM3_MAX_SAT];
    uint8_t lock[RTCM3_MAX_SAT], half[RTCM3_MAX_SAT], cnr[RTCM3_MAX_SAT];
    for (int j = 0; j < n; ++j, p += 15) {
        const int32_t v = rtcm3_get_sbits(msg, p, 15);
        // The most negative 15-bit value marks an invalid fine pseudorange; -2097152 plays the
        // same role for the 22-bit phase.
        pr_ok[j] = v != -16384;
        fine_pr[j] = v * (RTCM3_LIGHT_MS / 16777216.0);  // 2^-24 ms
    }
    for (int j = 0; j < n; ++j, p += 22) {
        const int32_t v = rtcm3_get_sbits(msg, p, 22);
        cp_ok[j] = v != -2097152;
        fine_cp[j] = v * (RTCM3_LIGHT_MS / 536870912.0);  // 2^-29 ms
    }
    for (int j = 0; j < n; ++j, p += 4) lock[j] = (uint8_t)rtcm3_get_bits(msg, p, 4);
    for (int j = 0; j < n; ++j, p += 1) half[j] = (uint8_t)rtcm3_get_bits(msg, p, 1);
    for (int j = 0; j < n; ++j, p += 6) cnr[j] = (uint8_t)rtcm3_get_bits(msg, p, 6);

    // With no satellites, only the station id and epoch are filled in.
    if (nsat == 0) return RTCM3_DECODED_MSM;

    // j advances for every set cell, even one that is dropped, so the cell arrays stay aligned
    // with the mask.
    int j = 0;  // index of the next set cell
    for (int i = 0; i < nsat; ++i) {
        rtcm3_sat_obs_t *sat = sat_record(out, sys, sats[i]);
        for (int k = 0; k < nsig; ++k) {
            if (!cell[i * nsig + k]) continue;
            const int c = j++;
            // A cell is dropped when the satellite got no record or already holds RTCM3_MAX_SIG
            // signals.
            if (!sat || sat->nsig >= RTCM3_MAX_SIG) continue;
            rtcm3_sig_obs_t &s = sat->sig[sat->nsig++];
            std::memset(&s, 0, sizeof s);
            // Copies three bytes; the memset above leaves code[3] as the terminator.
            if (codes) std::memcpy(s.code, codes[sigs[k]], 3);  // entries are NUL-padded
            // A range is reported only when both the rough and the fine part are valid; otherwise
            // it is 0.
            s.pr = rough[i] != 0.0 && pr_ok[c] ? rough[i] + fine_pr[c] : 0.0;
            s.cp = rough[i] != 0.0 && cp_ok[c] ? rough[i] + fine_cp[c] : 0.0;
            s.cnr = cnr[c];
            s.lock = lock[c];
            s.half = half[c];
        }
    }
    return RTCM3_DECODED_MSM;
}
