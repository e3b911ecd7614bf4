// Any bytes as a recording: the reader's summary, scan, message view and metadata, and the
// record-by-record walk must stay inside the input and end.
#include <cstddef>
#include <cstdint>

#include "mcap_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mcap::BufferReader source(data, size);
    for (auto method :
         {mcap::ReadSummaryMethod::AllowFallbackScan, mcap::ReadSummaryMethod::ForceScan}) {
        mcap::McapReader reader;
        if (!reader.open(source).ok()) return 0;
        if (!reader.readSummary(method, [](const mcap::Status &) {}).ok()) continue;
        uint64_t count = 0;
        auto view = reader.readMessages([](const mcap::Status &) {});
        for (auto it = view.begin(); it != view.end(); ++it) {
            if (it->message.dataSize > size) __builtin_trap();
            if (++count > size) __builtin_trap();  // every message takes bytes of the input
        }
        // Starting later never yields more.
        uint64_t later = 0;
        auto tail = reader.readMessages(1000);
        for (auto it = tail.begin(); it != tail.end(); ++it) ++later;
        if (later > count) __builtin_trap();
        for (const auto &entry : reader.metadataIndexes()) {
            mcap::Metadata md;
            // Only that reading stays inside the input counts here, not whether it succeeds.
            (void)reader.readMetadata(entry.second, &md);
        }
    }
    mcap::RecordStream stream(source);
    mcap::Record r;
    while (stream.next(&r))
        if (r.dataSize > size) __builtin_trap();
    return 0;
}
