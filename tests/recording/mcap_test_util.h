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

// A record out of place, as a flipped bit or a bad length makes it, at chunk `chunk` of the
// layout (at least two more chunks must follow it): "index-as-data-end" (the chunk's first
// message index reads as a Data End record), "chunk-as-footer", "chunk-as-unknown" (its opcode
// reads as a Footer or no known record) or "chunk-longer" (its record's length runs over the
// next chunk and that chunk's message indexes). Returns the bytes the damage takes from the
// file: what a reader must pass over, 0 where nothing is lost; none when the record to hit is
// not where the layout puts it.
inline std::optional<uint64_t> putRecordOutOfPlace(QByteArray &bytes, const Layout &layout,
                                                   size_t chunk, const QString &damage)
{
    auto *data = reinterpret_cast<uint8_t *>(bytes.data());
    const mcap::ChunkIndex &hit = layout.chunks.at(chunk);
    const uint64_t at = hit.chunkStartOffset;
    uint64_t lost = 0;
    if (damage == QLatin1String("index-as-data-end")) {
        const uint64_t index = at + hit.chunkLength;
        if (data[index] != uint8_t(mcap::Opcode::MessageIndex)) return std::nullopt;
        data[index] = uint8_t(mcap::Opcode::DataEnd);
        for (int i = 0; i < 8; ++i) lost |= uint64_t(data[index + 1 + i]) << (8 * i);
        lost += mcap::kRecordHeaderSize;
    } else if (damage == QLatin1String("chunk-as-footer")) {
        data[at] = uint8_t(mcap::Opcode::Footer);
    } else if (damage == QLatin1String("chunk-as-unknown")) {
        data[at] = 0x46;
    } else {
        const uint64_t length =
            layout.chunks.at(chunk + 2).chunkStartOffset - at - mcap::kRecordHeaderSize;
        for (int i = 0; i < 8; ++i) data[at + 1 + i] = uint8_t(length >> (8 * i));
    }
    return lost;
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

}  // namespace McapTestUtil

#endif
