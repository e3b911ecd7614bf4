// Any bytes, in any chunking, through the binary frame decoder and TavrelDecoder.
#include <cstddef>
#include <cstdint>

#include "fuzz_silence.h"
#include "protocol/tavrel_dec.h"
#include "tavrel_decoder.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    tavrel_dec_state state{};
    for (size_t i = 0; i < size; ++i) {
        const int r = tavrel_dec_input(&state, data[i]);
        if (r < -1 || r > 1) __builtin_trap();
        if (state.nbyte < 0 || state.nbyte > TAVREL_HEADER_LEN + TAVREL_MAX_PAYLOAD)
            __builtin_trap();
    }

    // The first byte picks a chunk size, so splits land everywhere.
    const size_t chunk = 1 + data[0] % 64;
    TavrelDecoder decoder;
    size_t frames = 0;
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded, [&frames](const DataFrame &f) {
        if (f.header.size() != f.data.size()) __builtin_trap();
        ++frames;
    });
    for (size_t i = 1; i < size; i += chunk) {
        const size_t n = i + chunk <= size ? chunk : size - i;
        decoder.feedBytes(QByteArray(reinterpret_cast<const char *>(data + i), int(n)));
    }
    return 0;
}
