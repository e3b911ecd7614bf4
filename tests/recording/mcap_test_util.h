// Helpers shared by the recording tests: temp files, raw MCAP files built record by record,
// and the records of a file as the conformance suite lists them.
#ifndef QUORSEL_MCAP_TEST_UTIL_H
#define QUORSEL_MCAP_TEST_UTIL_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "mcap_reader.h"
#include "mcap_records.h"

namespace McapTestUtil {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray toBytes(const std::string &s)
{
    return QByteArray(s.data(), int(s.size()));
}

// A file built record by record: magic and Header first; finish() adds DataEnd, an empty
// summary-less footer and the closing magic.
struct RawMcap {
    std::string bytes;

    RawMcap()
    {
        bytes.assign(reinterpret_cast<const char *>(mcap::kMagic), mcap::kMagicSize);
        mcap::appendHeader(bytes, mcap::Header{"test", "hand-made"});
    }

    void channel(mcap::ChannelId id, const std::string &topic, const mcap::KeyValueMap &meta)
    {
        mcap::Channel c;
        c.id = id;
        c.topic = topic;
        c.messageEncoding = "json";
        c.metadata = meta;
        mcap::appendChannel(bytes, c);
    }

    void message(mcap::ChannelId id, uint32_t seq, mcap::Timestamp logTime,
                 const std::string &payload)
    {
        mcap::Message m;
        m.channelId = id;
        m.sequence = seq;
        m.logTime = logTime;
        m.publishTime = logTime;
        m.data = reinterpret_cast<const uint8_t *>(payload.data());
        m.dataSize = payload.size();
        mcap::appendMessage(bytes, m);
    }

    // Ends the file with a summary that holds only `stats` (whatever it claims).
    QByteArray finishWithStatistics(const mcap::Statistics &stats)
    {
        std::string out = bytes;
        mcap::appendDataEnd(out, mcap::DataEnd{0});
        const mcap::ByteOffset summaryStart = out.size();
        mcap::appendStatistics(out, stats);
        mcap::appendFooter(out, mcap::Footer{summaryStart, 0, 0});
        out.append(reinterpret_cast<const char *>(mcap::kMagic), mcap::kMagicSize);
        return toBytes(out);
    }

    QByteArray finish()
    {
        std::string out = bytes;
        mcap::appendDataEnd(out, mcap::DataEnd{0});
        mcap::appendFooter(out, mcap::Footer{0, 0, 0});
        out.append(reinterpret_cast<const char *>(mcap::kMagic), mcap::kMagicSize);
        return toBytes(out);
    }
};

// Where a recording's chunks and its summary lie, as its summary says; empty when it cannot
// be read.
struct Layout {
    std::vector<mcap::ChunkIndex> chunks;
    uint64_t summaryStart = 0;
};

inline Layout layoutOf(const QString &path)
{
    Layout layout;
    mcap::McapReader reader;
    if (reader.open(path.toStdString()).ok() &&
        reader.readSummary(mcap::ReadSummaryMethod::NoFallbackScan).ok()) {
        layout.chunks = reader.chunkIndexes();
        layout.summaryStart = reader.footer()->summaryStart;
    }
    return layout;
}

inline uint64_t le64At(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// `v` as the `size` bytes of a little-endian number at `p`.
inline void putLe(uint8_t *p, uint64_t v, int size = 8)
{
    for (int i = 0; i < size; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The message index record at `offset` of an intact file; none when there is none.
inline std::optional<mcap::MessageIndex> messageIndexAt(const QByteArray &bytes, uint64_t offset)
{
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    mcap::MessageIndex mi;
    const mcap::Record r{offset, data[offset], le64At(data + offset + 1),
                         data + offset + mcap::kRecordHeaderSize};
    if (!mcap::parseMessageIndex(r, &mi).ok()) return std::nullopt;
    return mi;
}

// Where, in the file, the message in the middle of a chunk's first message index lies; none when
// the record there is no message.
inline std::optional<uint64_t> middleMessageOf(const QByteArray &bytes, const mcap::ChunkIndex &ci)
{
    const std::optional<mcap::MessageIndex> mi =
        messageIndexAt(bytes, ci.chunkStartOffset + ci.chunkLength);
    if (!mi || mi->records.empty()) return std::nullopt;
    // Entries count from the chunk's records, which follow its fields: times, sizes, CRC and an
    // empty compression name.
    const uint64_t records = ci.chunkStartOffset + mcap::kRecordHeaderSize + 8 + 8 + 8 + 4 + 4 + 8;
    const uint64_t at = records + mi->records[mi->records.size() / 2].second;
    if (uint8_t(bytes.at(int(at))) != uint8_t(mcap::Opcode::Message)) return std::nullopt;
    return at;
}

// The chunk's CRC at 0 ("not computed", which the format allows), as a writer that computes
// none leaves it. The summary's CRC does not cover it.
inline void dropChunkCrc(QByteArray &bytes, const mcap::ChunkIndex &ci)
{
    // After the record header, the chunk's two times and its uncompressed size.
    constexpr uint64_t kCrcAt = mcap::kRecordHeaderSize + 8 + 8 + 8;
    putLe(reinterpret_cast<uint8_t *>(bytes.data()) + ci.chunkStartOffset + kCrcAt, 0, 4);
}

// A record out of place, as a flipped bit or a bad length makes it, at chunk `chunk` of the
// layout (at least two more chunks must follow it): "index-as-data-end" (the chunk's first
// message index reads as a Data End record; with "-among-chunks-without-crcs", in a file none of
// whose chunks has a CRC), "chunk-as-footer", "chunk-as-data-end", "chunk-as-header",
// "chunk-as-unknown" (its opcode reads as a Footer, a Data End, a second Header or no known
// record; any chunk may be hit so; the first three with "-without-crc": a chunk that has no
// CRC), "chunk-longer" (its record's length runs over the
// next chunk and that chunk's message indexes), "index-to-message" or "index-into-record" (the
// chunk's first message index is a record that ends where a message in the middle of the next
// chunk starts, or a byte after). Returns the bytes the damage takes from the file: what a
// reader must pass over, 0 where nothing is lost; none when the record to hit is not where the
// layout puts it.
inline std::optional<uint64_t> putRecordOutOfPlace(QByteArray &bytes, const Layout &layout,
                                                   size_t chunk, const QString &damage)
{
    auto *data = reinterpret_cast<uint8_t *>(bytes.data());
    const mcap::ChunkIndex &hit = layout.chunks.at(chunk);
    const uint64_t at = hit.chunkStartOffset;
    const uint64_t index = at + hit.chunkLength;
    if (damage.startsWith(QLatin1String("index-as-data-end"))) {
        if (data[index] != uint8_t(mcap::Opcode::MessageIndex)) return std::nullopt;
        data[index] = uint8_t(mcap::Opcode::DataEnd);
        if (damage.endsWith(QLatin1String("-among-chunks-without-crcs")))
            for (const mcap::ChunkIndex &ci : layout.chunks) dropChunkCrc(bytes, ci);
        return le64At(data + index + 1) + mcap::kRecordHeaderSize;
    }
    if (damage == QLatin1String("index-to-message") ||
        damage == QLatin1String("index-into-record")) {
        const std::optional<uint64_t> message = middleMessageOf(bytes, layout.chunks.at(chunk + 1));
        if (data[index] != uint8_t(mcap::Opcode::MessageIndex) || !message) return std::nullopt;
        const uint64_t end = *message + (damage == QLatin1String("index-into-record") ? 1 : 0);
        putLe(data + index + 1, end - index - mcap::kRecordHeaderSize);
    } else if (damage.startsWith(QLatin1String("chunk-as-footer"))) {
        data[at] = uint8_t(mcap::Opcode::Footer);
    } else if (damage.startsWith(QLatin1String("chunk-as-data-end"))) {
        data[at] = uint8_t(mcap::Opcode::DataEnd);
    } else if (damage.startsWith(QLatin1String("chunk-as-header"))) {
        data[at] = uint8_t(mcap::Opcode::Header);
    } else if (damage == QLatin1String("chunk-as-unknown")) {
        data[at] = 0x46;
    } else {
        putLe(data + at + 1,
              layout.chunks.at(chunk + 2).chunkStartOffset - at - mcap::kRecordHeaderSize);
    }
    if (damage.endsWith(QLatin1String("-without-crc"))) dropChunkCrc(bytes, hit);
    return 0;
}

// The file without its summary: ending with a footer that names none (`keepFooter`), or with
// its data section, as a crash leaves it.
inline void dropSummary(QByteArray &bytes, const Layout &layout, bool keepFooter)
{
    bytes.truncate(int(layout.summaryStart));
    if (!keepFooter) return;
    std::string footer;
    mcap::appendFooter(footer, mcap::Footer{0, 0, 0});
    footer.append(reinterpret_cast<const char *>(mcap::kMagic), mcap::kMagicSize);
    bytes += toBytes(footer);
}

// The file as a crash while its last chunk was written leaves it: cut in the middle of that
// chunk, with no summary and no footer. Returns what is left of that chunk, which a reader must
// pass over.
inline uint64_t cutInLastChunk(QByteArray &bytes, const Layout &layout)
{
    const mcap::ChunkIndex &last = layout.chunks.back();
    bytes.truncate(int(last.chunkStartOffset + last.chunkLength / 2));
    return last.chunkLength / 2;
}

// The file as a crash while its summary was written leaves it: the data section whole, its Data
// End record included, then the first half of the summary, and no footer. Nothing a reader must
// pass over is left.
inline void cutInSummary(QByteArray &bytes, const Layout &layout)
{
    const uint64_t summaryEnd = uint64_t(bytes.size()) - mcap::kFooterRecordSize - mcap::kMagicSize;
    bytes.truncate(int(layout.summaryStart + (summaryEnd - layout.summaryStart) / 2));
}

// How many messages a chunk holds, as its message indexes say.
inline size_t messageCountOf(const QByteArray &bytes, const mcap::ChunkIndex &ci)
{
    size_t count = 0;
    for (const auto &kv : ci.messageIndexOffsets)
        if (const std::optional<mcap::MessageIndex> mi = messageIndexAt(bytes, kv.second))
            count += mi->records.size();
    return count;
}

}  // namespace McapTestUtil

#endif
