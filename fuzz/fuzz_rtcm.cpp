// Any bytes through the RTCM 3 framer, the message decoder and Rtcm3Decoder. A random mutation
// rarely keeps a CRC good, so the input is also decoded as an already framed message and
// wrapped as the payload of a frame with a correct CRC.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_silence.h"
#include "protocol/rtcm3.h"
#include "rtcm3_decoder.h"

namespace {

void checkResult(int r, const rtcm3_obs_t &obs)
{
    if (r != RTCM3_DECODED_OTHER && r != RTCM3_DECODED_MSM && r != RTCM3_DECODED_STATION &&
        r != RTCM3_DECODE_ERROR)
        __builtin_trap();
    if (obs.nobs > RTCM3_MAX_SAT) __builtin_trap();
    for (int i = 0; i < obs.nobs; ++i) {
        if (obs.obs[i].nsig > RTCM3_MAX_SIG) __builtin_trap();
        for (int k = 0; k < obs.obs[i].nsig; ++k)
            if (std::memchr(obs.obs[i].sig[k].code, 0, 4) == nullptr) __builtin_trap();
    }
}

rtcm3_obs_t g_obs;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;

    // 1. The raw bytes through the framer; every completed message decoded.
    rtcm3_dec_state state{};
    for (size_t i = 0; i < size; ++i) {
        const int r = rtcm3_dec_input(&state, data[i]);
        if (r < 0 || r > 1) __builtin_trap();
        if (state.pos < 0 || state.pos > RTCM3_HEADER_LEN + RTCM3_MAX_PAYLOAD + RTCM3_CRC_LEN)
            __builtin_trap();
        if (r == 1) checkResult(rtcm3_dec_decode(&state, &g_obs), g_obs);
    }

    // 2. The input as a framed message whose CRC was good: the decoders see any content.
    rtcm3_dec_state framed{};
    const size_t n =
        size < RTCM3_HEADER_LEN + RTCM3_MAX_PAYLOAD ? size : RTCM3_HEADER_LEN + RTCM3_MAX_PAYLOAD;
    std::memcpy(framed.buf, data, n);
    framed.len = int(n);
    framed.type = n >= 5 ? uint16_t(rtcm3_get_bits(framed.buf, 24, 12)) : 0;
    checkResult(rtcm3_dec_decode(&framed, &g_obs), g_obs);
    static const char msm_systems[] = {'G', 'E', 'C'};
    const char sys = msm_systems[data[0] % 3];
    std::memset(&g_obs, 0, sizeof g_obs);
    checkResult(rtcm3_msm4_decode(framed.buf, framed.len, sys, rtcm3_signal_codes(sys), &g_obs),
                g_obs);

    // 3. The raw bytes, then the input (after its 3-byte header) as the payload of a good frame,
    // through Rtcm3Decoder in chunks whose size the first byte picks.
    QByteArray stream(reinterpret_cast<const char *>(data), int(size));
    const size_t plen =
        size > 3 ? (size - 3 < RTCM3_MAX_PAYLOAD ? size - 3 : RTCM3_MAX_PAYLOAD) : 0;
    QByteArray msg;
    msg.append(char(RTCM3_PREAMBLE));
    msg.append(char((plen >> 8) & 0x03));
    msg.append(char(plen & 0xFF));
    if (plen) msg.append(reinterpret_cast<const char *>(data + 3), int(plen));
    const uint32_t crc =
        rtcm3_crc24q(reinterpret_cast<const uint8_t *>(msg.constData()), msg.size());
    msg.append(char(crc >> 16));
    msg.append(char(crc >> 8));
    msg.append(char(crc));
    // A preamble-free gap so the wrapped frame is found even after a partial one.
    stream.append(QByteArray(RTCM3_HEADER_LEN + RTCM3_MAX_PAYLOAD + RTCM3_CRC_LEN, '\0'));
    stream.append(msg);

    const int chunk = 1 + data[0] % 64;
    Rtcm3Decoder decoder;
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded, [](const DataFrame &f) {
        if (f.header.size() != f.data.size() || f.header.isEmpty()) __builtin_trap();
        if (f.header.first() != QLatin1String("pc_counter")) __builtin_trap();
    });
    for (int i = 0; i < stream.size(); i += chunk) decoder.feedBytes(stream.mid(i, chunk));
    return 0;
}
