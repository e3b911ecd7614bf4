// Any line as the CAN bridge reads it, as a bus frame and as a send request. A line read
// without refusal must survive the bridge's own encoding unchanged, and the frame the bridge
// would send for it must fit the link.
#include <cstddef>
#include <cstdint>

#include "can_bridge_line.h"
#include "fuzz_silence.h"

namespace {

void checkDecoded(const CanBridgeLine::Decoded &d)
{
    using namespace CanBridgeLine;
    if (!d.ok()) {
        if (refusalText(d.refusal).isEmpty()) __builtin_trap();
        return;
    }
    const CanFrame &f = d.frame;
    if (f.id > CanFrame::kMaxId) __builtin_trap();

    const Decoded bus = decodeBusFrame(encodeBusFrame(f));
    if (!bus.ok() || bus.frame != f || !bus.hasFd || !bus.hasBrs) __builtin_trap();
    const Decoded request = decodeSendRequest(encodeSendRequest(f.id, f.payload));
    if (!request.ok() || request.frame.id != f.id || request.frame.payload != f.payload ||
        request.hasFd || request.hasBrs)
        __builtin_trap();

    for (const bool linkFd : {false, true}) {
        for (const bool linkBrs : {false, true}) {
            CanFrame out;
            if (!frameToSend(d, linkFd, linkBrs, &out)) continue;
            const int most = out.isFd ? CanFrame::kMaxFdPayload : CanFrame::kMaxClassicPayload;
            if (out.id != f.id || out.payload.size() > most) __builtin_trap();
            if ((out.isFd && !linkFd) || (out.isBrs && (!out.isFd || !linkBrs))) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), int(size));
    checkDecoded(CanBridgeLine::decodeBusFrame(line));
    checkDecoded(CanBridgeLine::decodeSendRequest(line));
    return 0;
}
