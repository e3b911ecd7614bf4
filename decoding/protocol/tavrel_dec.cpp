/*
 * Decodes the maker's framed binary stream into the packet slots of tavrel_dec_state.
 * tavrel_dec_input slides a two-byte window to find the sync, collects the 6-byte header, rejects
 * lengths over 512, and hands a full frame to complete_frame. complete_frame checks the CRC, then
 * parse_payload walks the tagged packets: KR91 and KR81 are copied raw, and KR83 is unpacked block
 * by block in kKr83Blocks order into tavrel_kr83_t. tavrel_dec_take fast-forwards through bytes
 * that need no decision, keeping the window and buffer exactly as per-byte input would.
 */
#include "tavrel_dec.h"

#include <cstring>

#include "tavrel_port.h"

namespace {

// MSB-first table for polynomial 0x1021, built at compile time.
struct crc_table {
    uint16_t v[256];
    constexpr crc_table() : v()
    {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = (uint16_t)(i << 8);
            for (int b = 0; b < 8; ++b) c = (uint16_t)((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            v[i] = c;
        }
    }
};
constexpr crc_table kCrcTable;

// Wire order of the KR83 blocks: bits 0..19, then 25, 26, 27, 30, 31, 28, 29.
struct kr83_block {
    uint8_t bit;
    uint8_t size;
};
// Blocks carry no tags, so a block's offset is the sum of the sizes of the earlier set blocks in
// this order. This order, not bit order, is what parse_kr83 follows.
const kr83_block kKr83Blocks[] = {
    {KR83_ACC, 12},        {KR83_GYR, 12},       {KR83_MAG, 12},       {KR83_EUL, 12},
    {KR83_QUAT, 16},       {KR83_SYS_TIME, 8},   {KR83_UTC, 8},        {KR83_PRESSURE, 4},
    {KR83_TEMPERATURE, 4}, {KR83_INCLI, 12},     {KR83_HSS, 12},       {KR83_HSS_FRQ, 12},
    {KR83_INS_VEL, 12},    {KR83_ACC_ENU, 12},   {KR83_INS_POS, 24},   {KR83_SOL, 4},
    {KR83_OD_VEL, 4},      {KR83_UNDULATION, 4}, {KR83_DIFF_AGE, 4},   {KR83_NODE_ID, 4},
    {KR83_EVENTS, 64},     {KR83_KF_GB, 12},     {KR83_KF_WB, 12},     {KR83_GNSS_POS, 24},
    {KR83_GNSS_VEL, 12},   {KR83_GNSS_STD, 12},  {KR83_GNSS_DUAL, 12},
};

void read_f32s(float *dst, const uint8_t *p, int n)
{
    for (int k = 0; k < n; ++k) dst[k] = tavrel_f32le(p + 4 * k);
}

void read_f64s(double *dst, const uint8_t *p, int n)
{
    for (int k = 0; k < n; ++k) dst[k] = tavrel_f64le(p + 8 * k);
}

// The device firmware passes the system time through a double; keep that (exact below 2^53).
uint64_t through_double(uint64_t v)
{
    // Above 2^53 the low bits are lost, e.g. 2^53 + 1 becomes 2^53.
    const double d = (double)v;
    // Values near UINT64_MAX round to 2^64, which does not fit in uint64_t, so they saturate
    // instead of converting.
    return d >= 18446744073709551616.0 ? UINT64_MAX : (uint64_t)d;
}

// `p` points at a block of the size kKr83Blocks gives for `bit`; the caller has checked that it
// fits.
void store_kr83_block(tavrel_kr83_t *r, int bit, const uint8_t *p)
{
    switch (bit) {
        case KR83_ACC: read_f32s(r->acc, p, 3); break;
        case KR83_GYR: read_f32s(r->gyr, p, 3); break;
        case KR83_MAG: read_f32s(r->mag, p, 3); break;
        case KR83_EUL: read_f32s(r->eul, p, 3); break;
        case KR83_QUAT: read_f32s(r->quat, p, 4); break;
        case KR83_SYS_TIME: r->sys_time = through_double(tavrel_u64le(p)); break;
        case KR83_UTC:
            r->utc.year = p[0];
            r->utc.month = p[1];
            r->utc.day = p[2];
            r->utc.hour = p[3];
            r->utc.minute = p[4];
            // The milliseconds are a 16-bit field at offset 5, between the minute and the reserved
            // byte.
            r->utc.ms = tavrel_u16le(p + 5);
            r->utc.reserved = p[7];
            break;
        case KR83_PRESSURE: r->pressure = tavrel_f32le(p); break;
        case KR83_TEMPERATURE: r->temperature = tavrel_f32le(p); break;
        case KR83_INCLI: read_f32s(r->incli, p, 3); break;
        case KR83_HSS: read_f32s(r->hss, p, 3); break;
        case KR83_HSS_FRQ: read_f32s(r->hss_frq, p, 3); break;
        case KR83_INS_VEL: read_f32s(r->ins_vel, p, 3); break;
        case KR83_ACC_ENU: read_f32s(r->acc_enu, p, 3); break;
        case KR83_INS_POS: read_f64s(r->ins_pos, p, 3); break;
        case KR83_SOL: std::memcpy(r->sol, p, 4); break;
        case KR83_OD_VEL: r->od_vel = tavrel_f32le(p); break;
        case KR83_UNDULATION: r->undulation = tavrel_f32le(p); break;
        case KR83_DIFF_AGE: r->diff_age = tavrel_f32le(p); break;
        case KR83_NODE_ID:
            r->node_id = p[0];
            std::memcpy(r->node_resv, p + 1, 3);
            break;
        case KR83_EVENTS:
            for (int k = 0; k < 16; ++k) r->evt[k] = tavrel_u32le(p + 4 * k);
            break;
        case KR83_KF_GB: read_f32s(r->kf_gb, p, 3); break;
        case KR83_KF_WB: read_f32s(r->kf_wb, p, 3); break;
        case KR83_GNSS_POS: read_f64s(r->gnss_pos, p, 3); break;
        case KR83_GNSS_VEL: read_f32s(r->gnss_vel, p, 3); break;
        case KR83_GNSS_STD: read_f32s(r->gnss_std, p, 3); break;
        case KR83_GNSS_DUAL: read_f32s(r->gnss_dual, p, 3); break;
        default: break;
    }
}

// Parses one KR83 packet starting at payload[i]; returns the index after it, or -1 when a
// block announced by the bitmap does not fit in the payload.
int parse_kr83(tavrel_kr83_t *r, const uint8_t *payload, int i, int len)
{
    const uint8_t *p = payload + i;
    r->tag = TAVREL_KR83_TAG;
    // Head layout: tag, u16 main status, ins status byte, u32 bitmap, 8 bytes in all.
    // parse_payload has checked that they are present.
    r->main_status = tavrel_u16le(p + 1);
    r->ins_status = p[3];
    r->bitmap = tavrel_u32le(p + 4);
    int j = i + TAVREL_KR83_HEAD_LEN;
    for (const kr83_block &b : kKr83Blocks) {
        // Blocks whose bit is clear are absent; their struct fields keep earlier values.
        if (!(r->bitmap & (1u << b.bit))) continue;
        // Example: bitmap 0x3 puts ACC at i+8..i+19 and GYR at i+20..i+31, and the packet ends at
        // i+32.
        if (j + b.size > len) return -1;
        store_kr83_block(r, b.bit, payload + j);
        j += b.size;
    }
    return j;
}

int parse_payload(tavrel_dec_state *s)
{
    const uint8_t *payload = s->buf + TAVREL_HEADER_LEN;
    const int len = s->len;
    int i = 0;
    while (i < len) {
        const int left = len - i;
        // Each known tag needs its whole packet in the payload, or the frame is rejected. A later
        // packet with the same tag overwrites the slot.
        switch (payload[i]) {
            case TAVREL_KR91_TAG:
                if (left < TAVREL_KR91_LEN) return -1;
                std::memcpy(s->kr91, payload + i, TAVREL_KR91_LEN);
                i += TAVREL_KR91_LEN;
                break;
            case TAVREL_KR81_TAG:
                if (left < TAVREL_KR81_LEN) return -1;
                std::memcpy(s->kr81, payload + i, TAVREL_KR81_LEN);
                i += TAVREL_KR81_LEN;
                break;
            case TAVREL_KR83_TAG:
                if (left < TAVREL_KR83_HEAD_LEN) return -1;
                i = parse_kr83(&s->kr83, payload, i, len);
                if (i < 0) return -1;
                break;
            // Bytes that are not a known tag are skipped one at a time.
            default: ++i; break;
        }
    }
    return 1;
}

}  // namespace

// `crc` is the running value, so complete_frame can chain two ranges and skip the stored CRC
// bytes.
uint16_t tavrel_crc16(uint16_t crc, const uint8_t *data, int len)
{
    for (int i = 0; i < len; ++i)
        crc = (uint16_t)((crc << 8) ^ kCrcTable.v[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

float tavrel_f32le(const uint8_t *p)
{
    // Copies the bit pattern into the host's float representation.
    const uint32_t u = tavrel_u32le(p);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

double tavrel_f64le(const uint8_t *p)
{
    const uint64_t u = tavrel_u64le(p);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

int tavrel_kr83_block_size(int bit)
{
    // Linear lookup; bits 20..24 and any other bit not in the table give 0.
    for (const kr83_block &b : kKr83Blocks)
        if (b.bit == bit) return b.size;
    return 0;
}

namespace {

// Kept out of line so the per-byte path below stays a handful of instructions.
__attribute__((noinline)) int reject_length(tavrel_dec_state *s)
{
    tavrel_log("[W/tavrel_dec] ");
    tavrel_log("vz length error: len=%d\n", s->len);
    tavrel_log("\n");
    // Back to hunting from the next byte.
    s->nbyte = 0;
    return -1;
}

__attribute__((noinline)) int complete_frame(tavrel_dec_state *s)
{
    // Reset first, so the next byte hunts whatever this frame's outcome.
    s->nbyte = 0;
    uint16_t crc = tavrel_crc16(0, s->buf, 4);
    // The CRC covers bytes 0..3 and the payload, skipping bytes 4..5 that hold the received CRC.
    crc = tavrel_crc16(crc, s->buf + TAVREL_HEADER_LEN, s->len);
    const uint16_t received = tavrel_u16le(s->buf + 4);
    // Slot tags are cleared before the CRC check, so after a rejected frame no slot appears to
    // come from it.
    s->kr91[0] = 0;
    s->kr81[0] = 0;
    s->kr83.tag = 0;
    if (crc != received) {
        tavrel_log("[W/tavrel_dec] ");
        tavrel_log("vz checksum error: frame:0x%X calcuate:0x%X, len:%d\n", received, crc, s->len);
        tavrel_log("\n");
        return -1;
    }
    return parse_payload(s);
}

}  // namespace

int tavrel_dec_take(tavrel_dec_state *s, const uint8_t *data, int n)
{
    if (n <= 0) return 0;
    if (s->nbyte == 0) {
        // Only a SYNC0 can be followed by the byte that completes the sync.
        if (s->buf[1] == TAVREL_SYNC0) return 0;
        const void *hit = std::memchr(data, TAVREL_SYNC0, size_t(n));
        const int count = hit ? int(static_cast<const uint8_t *>(hit) - data) : n;
        if (count > 0) {
            // Keeps the last two skipped bytes in buf[0..1] as tavrel_dec_input's window would.
            // Example: skipping 11 22 33 leaves 22 33. Skipping one byte shifts the old buf[1]
            // into buf[0].
            s->buf[0] = count >= 2 ? data[count - 2] : s->buf[1];
            s->buf[1] = data[count - 1];
        }
        return count;
    }
    // The length byte pair must pass through tavrel_dec_input to be checked.
    if (s->nbyte < TAVREL_HEADER_LEN) return 0;
    // Length checked: the payload only collects, up to the byte that completes the frame.
    int count = s->len + TAVREL_HEADER_LEN - 1 - s->nbyte;
    if (count > n) count = n;
    if (count <= 0) return 0;
    std::memcpy(s->buf + s->nbyte, data, size_t(count));
    s->nbyte += count;
    return count;
}

int tavrel_dec_input(tavrel_dec_state *s, uint8_t byte)
{
    int n = s->nbyte;
    if (n == 0) {
        s->buf[0] = s->buf[1];
        s->buf[1] = byte;
        // The window already holds 5A A5 in buf[0..1], so the frame continues at index 2.
        if (s->buf[0] == TAVREL_SYNC0 && byte == TAVREL_SYNC1) s->nbyte = 2;
        return 0;
    }
    s->buf[n++] = byte;
    s->nbyte = n;
    if (n < TAVREL_HEADER_LEN) return 0;
    if (n == TAVREL_HEADER_LEN) {
        // Read once all six header bytes are in. A length of 0 completes the frame on this same
        // byte, with an empty payload.
        s->len = tavrel_u16le(s->buf + 2);
        if (s->len > TAVREL_MAX_PAYLOAD) return reject_length(s);
    }
    if (n < s->len + TAVREL_HEADER_LEN) return 0;
    return complete_frame(s);
}
