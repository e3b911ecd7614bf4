// Any bytes as what came back from a Modbus RTU line after a request: the first three bytes
// pick the node, the function and how many registers were asked for, the rest is the line.
// The reply search must find the first reply with a good CRC wherever it lies past stray
// bytes, else a refusal with a good CRC, and what it hands on must lie inside what came.
#include <cstddef>
#include <cstdint>

#include "fuzz_silence.h"
#include "modbus_rtu.h"

namespace {

using namespace ModbusRtu;

int firstGoodReply(const QByteArray &line, uint8_t node, uint8_t function, int length)
{
    for (int i = 0; i + length <= line.size(); ++i)
        if (uint8_t(line[i]) == node && uint8_t(line[i + 1]) == function &&
            crcMatches(line.mid(i, length)))
            return i;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 4096) return 0;
    const uint8_t node = data[0];
    static const uint8_t kFunctions[] = {kReadHoldingRegisters, kWriteSingleRegister,
                                         kVendorFunction};
    const uint8_t function = kFunctions[data[1] % 3];
    const uint16_t count = uint16_t(1 + data[2] % kMaxReadCount);
    const int length = function == kReadHoldingRegisters  ? 2 * count + 5
                       : function == kWriteSingleRegister ? 8
                                                          : vendorReplyLength(2 + data[2] % 3);
    const QByteArray line(reinterpret_cast<const char *>(data + 3), int(size - 3));

    const ReplySearch found = findReply(line, node, function, length);
    const int good = firstGoodReply(line, node, function, length);
    if (good >= 0 && !(found.kind == ReplySearch::Reply && found.crcOk && found.offset == good))
        __builtin_trap();
    switch (found.kind) {
        case ReplySearch::NotFound:
            if (found.offset != -1 || found.crcOk) __builtin_trap();
            return 0;
        case ReplySearch::Exception: {
            if (!found.crcOk || found.offset < 0 || found.offset + kExceptionLength > line.size())
                __builtin_trap();
            const QByteArray refusal = line.mid(found.offset, kExceptionLength);
            if (uint8_t(refusal[0]) != node || uint8_t(refusal[1]) != (function | kExceptionFlag) ||
                found.exceptionCode != uint8_t(refusal[2]) || !crcMatches(refusal))
                __builtin_trap();
            return 0;
        }
        case ReplySearch::Reply: break;
    }
    if (found.offset < 0 || found.offset + length > line.size()) __builtin_trap();
    const QByteArray reply = line.mid(found.offset, length);
    if (found.crcOk && !crcMatches(reply)) __builtin_trap();

    // What the master makes of the reply: checked fields only, never more than asked for.
    if (function == kReadHoldingRegisters) {
        QVector<quint16> registers{0xBEEF};
        if (parseReadReply(reply, node, count, &registers)) {
            if (!found.crcOk || registers.size() != count) __builtin_trap();
            for (int i = 0; i < count; ++i)
                if (registers[i] !=
                    quint16(uint8_t(reply[3 + 2 * i]) << 8 | uint8_t(reply[4 + 2 * i])))
                    __builtin_trap();
        } else if (registers.size() != 1 || registers[0] != 0xBEEF) {
            __builtin_trap();
        }
    } else if (function == kWriteSingleRegister) {
        if (isWriteReply(reply, node) && !found.crcOk) __builtin_trap();
    } else if (isVendorReply(reply, node) && uint8_t(reply[1]) != kVendorFunction) {
        __builtin_trap();
    }
    return 0;
}
