// Byte-at-a-time decoder of the maker's binary frames:
//   5A A5 | len (u16 LE, <= 512) | crc16 (u16 LE) | payload of tagged packets
// The CRC is CRC-16/XMODEM over the four header bytes before it and the payload.
#ifndef QUORSEL_TAVREL_DEC_H
#define QUORSEL_TAVREL_DEC_H

#include <cstdint>

enum {
    TAVREL_SYNC0 = 0x5A,
    TAVREL_SYNC1 = 0xA5,
    TAVREL_HEADER_LEN = 6,
    TAVREL_MAX_PAYLOAD = 512,
    TAVREL_KR91_TAG = 0x91,
    TAVREL_KR81_TAG = 0x81,
    TAVREL_KR83_TAG = 0x83,
    TAVREL_KR91_LEN = 76,
    TAVREL_KR81_LEN = 104,
    TAVREL_KR83_HEAD_LEN = 8,
};

// KR83 data bitmap bits. Bits 20..24 carry no block.
enum tavrel_kr83_bit {
    KR83_ACC = 0,
    KR83_GYR = 1,
    KR83_MAG = 2,
    KR83_EUL = 3,
    KR83_QUAT = 4,
    KR83_SYS_TIME = 5,
    KR83_UTC = 6,
    KR83_PRESSURE = 7,
    KR83_TEMPERATURE = 8,
    KR83_INCLI = 9,
    KR83_HSS = 10,
    KR83_HSS_FRQ = 11,
    KR83_INS_VEL = 12,
    KR83_ACC_ENU = 13,
    KR83_INS_POS = 14,
    KR83_SOL = 15,
    KR83_OD_VEL = 16,
    KR83_UNDULATION = 17,
    KR83_DIFF_AGE = 18,
    KR83_NODE_ID = 19,
    KR83_EVENTS = 25,
    KR83_KF_GB = 26,
    KR83_KF_WB = 27,
    KR83_GNSS_STD = 28,
    KR83_GNSS_DUAL = 29,
    KR83_GNSS_POS = 30,
    KR83_GNSS_VEL = 31,
};

struct tavrel_utc_t {
    uint8_t year;  // minus 2000
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint16_t ms;  // milliseconds of the minute
    uint8_t reserved;
};

// The last KR83 packet. A slot is current only when its bit is set in `bitmap`;
// the others keep what an earlier packet put there.
struct tavrel_kr83_t {
    uint8_t tag;
    uint16_t main_status;
    uint8_t ins_status;
    uint32_t bitmap;
    float acc[3];
    float gyr[3];
    float mag[3];
    float eul[3];
    float quat[4];
    uint64_t sys_time;
    tavrel_utc_t utc;
    float pressure;
    float temperature;
    float incli[3];
    float hss[3];
    float hss_frq[3];
    float ins_vel[3];
    float acc_enu[3];
    double ins_pos[3];  // longitude, latitude, height
    uint8_t sol[4];     // solq_pos, nv, solq_heading, nv_heading
    float od_vel;
    float undulation;
    float diff_age;
    uint8_t node_id;
    uint8_t node_resv[3];
    uint32_t evt[16];
    float kf_gb[3];
    float kf_wb[3];
    float gnss_std[3];
    float gnss_dual[3];
    double gnss_pos[3];  // longitude, latitude, height
    float gnss_vel[3];
};

struct tavrel_dec_state {
    int nbyte;  // frame bytes stored; 0 while hunting for the sync
    int len;    // payload length of the frame being received
    uint8_t buf[TAVREL_HEADER_LEN + TAVREL_MAX_PAYLOAD];
    uint8_t kr91[TAVREL_KR91_LEN];  // raw packet; kr91[0] is 0x91 when the last good frame had one
    uint8_t kr81[TAVREL_KR81_LEN];  // raw packet; kr81[0] is 0x81 likewise
    tavrel_kr83_t kr83;
};

// Returns 1 for a good frame (payload parsed into the state), 0 while incomplete or hunting,
// -1 for a rejected frame (length over 512, CRC mismatch, a known packet cut off).
int tavrel_dec_input(tavrel_dec_state *state, uint8_t byte);

// Takes the leading bytes of `data` that tavrel_dec_input would only store or pass over (those
// before the next possible sync while hunting, the body of a frame up to its last byte) into
// the state as it would, and returns their count; 0 when the next byte needs tavrel_dec_input.
// Lets a caller skip through foreign data without a call per byte.
int tavrel_dec_take(tavrel_dec_state *state, const uint8_t *data, int n);

// CRC-16/XMODEM: poly 0x1021, init `crc`, MSB first, no reflection, no final XOR.
uint16_t tavrel_crc16(uint16_t crc, const uint8_t *data, int len);

// Size in bytes of the KR83 block carried by `bit`, 0 for bits without a block.
int tavrel_kr83_block_size(int bit);

// Little-endian readers for the raw KR91 / KR81 records.
static inline uint16_t tavrel_u16le(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}
static inline int16_t tavrel_i16le(const uint8_t *p)
{
    return (int16_t)tavrel_u16le(p);
}
static inline uint32_t tavrel_u32le(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline int32_t tavrel_i32le(const uint8_t *p)
{
    return (int32_t)tavrel_u32le(p);
}
static inline uint64_t tavrel_u64le(const uint8_t *p)
{
    return (uint64_t)tavrel_u32le(p) | ((uint64_t)tavrel_u32le(p + 4) << 32);
}
float tavrel_f32le(const uint8_t *p);
double tavrel_f64le(const uint8_t *p);

#endif
