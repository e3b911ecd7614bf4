// RTCM 3 (RTCM 10403): byte-at-a-time framer and decoder of the messages the program shows.
//   D3 | 6 reserved bits, 10-bit length | payload (type in its first 12 bits) | CRC-24Q
// Bit numbers count from the first bit of the preamble byte, most significant bit first.
// Decoded: station position 1005/1006 and the MSM4 observations of GPS, Galileo and BeiDou
// (1074, 1094, 1124). Every other type from 1000 to 1200 is framed and checked only.
#ifndef QUORSEL_RTCM3_H
#define QUORSEL_RTCM3_H

#include <cstdint>

enum {
    RTCM3_PREAMBLE = 0xD3,
    RTCM3_HEADER_LEN = 3,
    RTCM3_CRC_LEN = 3,
    RTCM3_MAX_PAYLOAD = 1023,
    RTCM3_BUF_LEN = 1200,
    RTCM3_MIN_TYPE = 1000,
    RTCM3_MAX_TYPE = 1200,
    RTCM3_MAX_SAT = 64,  // satellite records per message; also the MSM cell limit
    RTCM3_MAX_SIG = 6,   // signals kept per satellite
    RTCM3_MAX_SIG_ID = 32,
};

// Results of rtcm3_dec_decode.
enum {
    RTCM3_DECODED_OTHER = 0,    // a type this library does not decode
    RTCM3_DECODED_MSM = 1,      // 1074, 1094, 1124
    RTCM3_DECODED_STATION = 5,  // 1005, 1006
    RTCM3_DECODE_ERROR = -1,    // shorter than its fields need, or inconsistent
};

// One light-millisecond in metres: the unit of the MSM rough and fine ranges.
constexpr double RTCM3_LIGHT_MS = 299792.458;

struct rtcm3_dec_state {
    int pos;                     // bytes of the current message received; 0 while hunting
    int len;                     // header and payload bytes: the length field plus 3
    uint8_t buf[RTCM3_BUF_LEN];  // the message from the preamble on, CRC included
    uint16_t type;               // message type of the last message that got that far
};

struct rtcm3_sig_obs_t {
    char code[4];  // observation code such as "1C", "2W", "5Q"; empty when the id has none
    double pr;     // pseudorange in metres, 0 when not available
    double cp;     // carrier-phase range in metres (no wavelength applied), 0 when not available
    float cnr;     // dB-Hz
    uint8_t lock;  // lock time indicator
    uint8_t half;  // half-cycle ambiguity flag
};

struct rtcm3_sat_obs_t {
    char sys;     // 'G' GPS, 'E' Galileo, 'C' BeiDou
    uint8_t prn;  // 1..64
    uint8_t nsig;
    rtcm3_sig_obs_t sig[RTCM3_MAX_SIG];
};

// The decoding result; large (about 20 kB): keep it as a member or on the caller's stack.
struct rtcm3_obs_t {
    uint16_t staid;
    uint32_t tow_ms;             // MSM epoch, milliseconds of the GNSS week
    double pos_x, pos_y, pos_z;  // antenna reference point, ECEF metres
    float ant_height;            // metres; 1006 only
    uint8_t nobs;
    rtcm3_sat_obs_t obs[RTCM3_MAX_SAT];
};

// Feeds one byte. Returns 1 when it completed a message whose CRC is good (the message is in
// state->buf, state->len and state->type), 0 otherwise: hunting, collecting, or a message
// dropped for its reserved bits, its type (outside 1000..1200) or its CRC.
int rtcm3_dec_input(rtcm3_dec_state *state, uint8_t byte);

// Takes the leading bytes of `data` that rtcm3_dec_input would only store or pass over (those
// before the next preamble while hunting, the body of a message whose header passed, up to its
// last byte) into the state as it would, and returns their count; 0 when the next byte needs
// rtcm3_dec_input. Lets a caller skip through other data without a call per byte.
int rtcm3_dec_take(rtcm3_dec_state *state, const uint8_t *data, int n);

// Decodes the message just framed into `out`, which is cleared first in every case. Returns
// one of the RTCM3_DECODED_* values or RTCM3_DECODE_ERROR. Length checks count header and
// payload bits only: a message cut short never has its CRC bytes read as data.
int rtcm3_dec_decode(const rtcm3_dec_state *state, rtcm3_obs_t *out);

// The MSM4 part: `msg` from the preamble on, `len` its header and payload bytes (CRC
// excluded), `sys` the system letter and `codes` the system's observation codes indexed by
// signal id 1..32. Adds to the records already in `out`. Returns 1, or -1 when too short or
// inconsistent (then `out` may hold the station id and epoch only).
int rtcm3_msm4_decode(const uint8_t *msg, int len, char sys, const char (*codes)[4],
                      rtcm3_obs_t *out);

// Observation-code table of a system letter ('G', 'E', 'C'), or nullptr.
const char (*rtcm3_signal_codes(char sys))[4];

// `count` bits (0..32) from bit `pos`, most significant first.
uint32_t rtcm3_get_bits(const uint8_t *buf, int pos, int count);
// `count` bits as a two's-complement signed value.
int32_t rtcm3_get_sbits(const uint8_t *buf, int pos, int count);
// A 38-bit two's-complement integer: a signed 32-bit value times 64 plus 6 unsigned bits.
double rtcm3_get_bits38(const uint8_t *buf, int pos);

// CRC-24Q (polynomial 0x864CFB, initial value 0) of `len` bytes.
uint32_t rtcm3_crc24q(const uint8_t *data, int len);

#endif
