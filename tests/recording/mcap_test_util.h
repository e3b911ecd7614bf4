// Helpers shared by the recording tests: temp files, raw MCAP files built record by record,
// and the records of a file as the conformance suite lists them.
#ifndef QUORSEL_MCAP_TEST_UTIL_H
#define QUORSEL_MCAP_TEST_UTIL_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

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

}  // namespace McapTestUtil

#endif
