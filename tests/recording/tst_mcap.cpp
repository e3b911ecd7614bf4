// The MCAP layer: the conformance suite read in place, our writer read back through the
// summary and by scanning, and damaged files.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "chunk_index_store.h"
#include "file_size_limit.h"
#include "mcap_reader.h"
#include "mcap_records.h"
#include "mcap_test_util.h"
#include "mcap_writer.h"
#include "test_main.h"

using namespace McapTestUtil;

namespace {

QString conformanceDir()
{
    QString base = qEnvironmentVariable("QUORSEL_TESTDATA_DIR");
    if (base.isEmpty()) base = QStringLiteral(QUORSEL_TESTDATA_DIR);
    return base + QStringLiteral("/mcap/conformance");
}

QJsonValue num(uint64_t v)
{
    return QString::number(v);
}
QJsonValue str(const std::string &s)
{
    return QString::fromStdString(s);
}
QJsonValue bytes(const uint8_t *p, size_t n)
{
    QJsonArray a;
    for (size_t i = 0; i < n; ++i) a.append(QString::number(p[i]));
    return a;
}
QJsonValue strMap(const mcap::KeyValueMap &m)
{
    QJsonObject o;
    for (const auto &kv : m) o.insert(QString::fromStdString(kv.first), str(kv.second));
    return o;
}
template <typename M>
QJsonValue intMap(const M &m)
{
    QJsonObject o;
    for (const auto &kv : m) o.insert(QString::number(kv.first), num(kv.second));
    return o;
}

// One record in the suite's form: fields sorted by name, numbers as decimal strings.
QJsonObject toConformance(const mcap::Record &r, QString *error)
{
    QList<QPair<QString, QJsonValue>> f;
    mcap::Status s;
    switch (static_cast<mcap::Opcode>(r.opcode)) {
        case mcap::Opcode::Header: {
            mcap::Header h;
            s = mcap::parseHeader(r, &h);
            f = {{"library", str(h.library)}, {"profile", str(h.profile)}};
            break;
        }
        case mcap::Opcode::Footer: {
            mcap::Footer x;
            s = mcap::parseFooter(r, &x);
            f = {{"summary_crc", num(x.summaryCrc)},
                 {"summary_offset_start", num(x.summaryOffsetStart)},
                 {"summary_start", num(x.summaryStart)}};
            break;
        }
        case mcap::Opcode::Schema: {
            mcap::Schema x;
            s = mcap::parseSchema(r, &x);
            f = {{"data", bytes(x.data.data(), x.data.size())},
                 {"encoding", str(x.encoding)},
                 {"id", num(x.id)},
                 {"name", str(x.name)}};
            break;
        }
        case mcap::Opcode::Channel: {
            mcap::Channel x;
            s = mcap::parseChannel(r, &x);
            f = {{"id", num(x.id)},
                 {"message_encoding", str(x.messageEncoding)},
                 {"metadata", strMap(x.metadata)},
                 {"schema_id", num(x.schemaId)},
                 {"topic", str(x.topic)}};
            break;
        }
        case mcap::Opcode::Message: {
            mcap::Message x;
            s = mcap::parseMessage(r, &x);
            f = {{"channel_id", num(x.channelId)},
                 {"data", bytes(x.data, x.dataSize)},
                 {"log_time", num(x.logTime)},
                 {"publish_time", num(x.publishTime)},
                 {"sequence", num(x.sequence)}};
            break;
        }
        case mcap::Opcode::ChunkIndex: {
            mcap::ChunkIndex x;
            s = mcap::parseChunkIndex(r, &x);
            f = {{"chunk_length", num(x.chunkLength)},
                 {"chunk_start_offset", num(x.chunkStartOffset)},
                 {"compressed_size", num(x.compressedSize)},
                 {"compression", str(x.compression)},
                 {"message_end_time", num(x.messageEndTime)},
                 {"message_index_length", num(x.messageIndexLength)},
                 {"message_index_offsets", intMap(x.messageIndexOffsets)},
                 {"message_start_time", num(x.messageStartTime)},
                 {"uncompressed_size", num(x.uncompressedSize)}};
            break;
        }
        case mcap::Opcode::Attachment: {
            mcap::Attachment x;
            s = mcap::parseAttachment(r, &x);
            f = {{"create_time", num(x.createTime)},
                 {"data", bytes(x.data.data(), x.data.size())},
                 {"log_time", num(x.logTime)},
                 {"media_type", str(x.mediaType)},
                 {"name", str(x.name)}};
            break;
        }
        case mcap::Opcode::AttachmentIndex: {
            mcap::AttachmentIndex x;
            s = mcap::parseAttachmentIndex(r, &x);
            f = {{"create_time", num(x.createTime)}, {"data_size", num(x.dataSize)},
                 {"length", num(x.length)},          {"log_time", num(x.logTime)},
                 {"media_type", str(x.mediaType)},   {"name", str(x.name)},
                 {"offset", num(x.offset)}};
            break;
        }
        case mcap::Opcode::Statistics: {
            mcap::Statistics x;
            s = mcap::parseStatistics(r, &x);
            f = {{"attachment_count", num(x.attachmentCount)},
                 {"channel_count", num(x.channelCount)},
                 {"channel_message_counts", intMap(x.channelMessageCounts)},
                 {"chunk_count", num(x.chunkCount)},
                 {"message_count", num(x.messageCount)},
                 {"message_end_time", num(x.messageEndTime)},
                 {"message_start_time", num(x.messageStartTime)},
                 {"metadata_count", num(x.metadataCount)},
                 {"schema_count", num(x.schemaCount)}};
            break;
        }
        case mcap::Opcode::Metadata: {
            mcap::Metadata x;
            s = mcap::parseMetadata(r, &x);
            f = {{"metadata", strMap(x.metadata)}, {"name", str(x.name)}};
            break;
        }
        case mcap::Opcode::MetadataIndex: {
            mcap::MetadataIndex x;
            s = mcap::parseMetadataIndex(r, &x);
            f = {{"length", num(x.length)}, {"name", str(x.name)}, {"offset", num(x.offset)}};
            break;
        }
        case mcap::Opcode::SummaryOffset: {
            mcap::SummaryOffset x;
            s = mcap::parseSummaryOffset(r, &x);
            f = {{"group_length", num(x.groupLength)},
                 {"group_opcode", num(x.groupOpcode)},
                 {"group_start", num(x.groupStart)}};
            break;
        }
        case mcap::Opcode::DataEnd: {
            mcap::DataEnd x;
            s = mcap::parseDataEnd(r, &x);
            f = {{"data_section_crc", num(x.dataSectionCrc)}};
            break;
        }
        default: return {};
    }
    if (!s.ok()) *error = QString::fromStdString(s.message);
    QJsonArray fields;
    for (const auto &p : f) fields.append(QJsonArray{p.first, p.second});
    return QJsonObject{{"type", QString::fromLatin1(mcap::opcodeName(r.opcode))},
                       {"fields", fields}};
}

QJsonValue field(const QJsonObject &record, const QString &name)
{
    for (const QJsonValue &f : record.value("fields").toArray())
        if (f.toArray().at(0).toString() == name) return f.toArray().at(1);
    return {};
}

struct Frame {
    mcap::ChannelId channel;
    uint32_t sequence;
    mcap::Timestamp logTime;
    std::string payload;
};

// Writes `frames` with a small chunk size so that the file holds many chunks.
mcap::Status writeFile(const QString &path, const std::vector<Frame> &frames, uint64_t chunkSize,
                       bool withMetadata = true)
{
    mcap::McapWriter writer;
    mcap::McapWriterOptions options;
    options.profile = "tavrel.decoded";
    options.chunkSize = chunkSize;
    mcap::Status s = writer.open(path.toStdString(), options);
    if (!s.ok()) return s;
    if (withMetadata) {
        s = writer.write(mcap::Metadata{"device_info", {{"product_name", "X"}, {"a", "b"}}});
        if (!s.ok()) return s;
    }
    for (int i = 0; i < 3; ++i) {
        mcap::Channel c;
        c.topic = "topic" + std::to_string(i);
        c.messageEncoding = "json";
        c.metadata = {{"type", "T" + std::to_string(i)}};
        writer.addChannel(c);
        if (c.id != i + 1) return mcap::Status(mcap::StatusCode::InvalidChannelId, "bad id");
    }
    for (const Frame &f : frames) {
        mcap::Message m;
        m.channelId = f.channel;
        m.sequence = f.sequence;
        m.logTime = f.logTime;
        m.publishTime = f.logTime + 1;
        m.data = reinterpret_cast<const uint8_t *>(f.payload.data());
        m.dataSize = f.payload.size();
        s = writer.write(m);
        if (!s.ok()) return s;
    }
    return writer.close();
}

std::vector<Frame> sampleFrames(int n)
{
    std::vector<Frame> frames;
    for (int i = 0; i < n; ++i)
        frames.push_back({mcap::ChannelId(1 + i % 3), uint32_t(i + 1),
                          1000000000ull + uint64_t(i) * 1000 - (i % 7 == 3 ? 2500 : 0),
                          "{\"i\":" + std::to_string(i) + "}"});
    return frames;
}

std::vector<uint32_t> readSequences(mcap::McapReader &reader, mcap::Timestamp start = 0,
                                    mcap::Timestamp end = mcap::kMaxTime, int *problems = nullptr)
{
    std::vector<uint32_t> seq;
    auto view = reader.readMessages(
        [problems](const mcap::Status &) {
            if (problems) ++*problems;
        },
        start, end);
    for (auto it = view.begin(); it != view.end(); ++it) seq.push_back(it->message.sequence);
    return seq;
}

// The first place where two lists of chunk indexes of equal length differ in where a chunk
// and its message indexes lie; -1 when they agree throughout.
int firstDifferentChunkIndex(const std::vector<mcap::ChunkIndex> &a,
                             const std::vector<mcap::ChunkIndex> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i].chunkStartOffset != b[i].chunkStartOffset ||
            a[i].chunkLength != b[i].chunkLength ||
            a[i].messageIndexOffsets != b[i].messageIndexOffsets ||
            a[i].messageIndexLength != b[i].messageIndexLength)
            return int(i);
    return -1;
}

}  // namespace

class TestMcap : public QObject {
    Q_OBJECT
private slots:
    void conformance_data()
    {
        QTest::addColumn<QString>("path");
        QDir dir(conformanceDir());
        QVERIFY2(dir.exists(), qPrintable("conformance suite missing: " + dir.path()));
        QDirIterator it(dir.path(), {"*.mcap"}, QDir::Files, QDirIterator::Subdirectories);
        int n = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QTest::newRow(qPrintable(QFileInfo(path).completeBaseName())) << path;
            ++n;
        }
        QVERIFY(n > 400);
    }

    // Every record of every variant, read by walking the file as a stream, equals the suite's
    // listing; the reader's summary (or scan), message view and metadata agree with it too.
    void conformance()
    {
        QFETCH(QString, path);
        const QByteArray file = readAll(path);
        QString jsonPath = path;
        jsonPath.replace(QRegularExpression("\\.mcap$"), ".json");
        const QJsonArray expected =
            QJsonDocument::fromJson(readAll(jsonPath)).object().value("records").toArray();
        QVERIFY(!expected.isEmpty());

        mcap::BufferReader source(reinterpret_cast<const uint8_t *>(file.constData()),
                                  uint64_t(file.size()));
        mcap::RecordStream stream(source);
        QJsonArray actual;
        mcap::Record r;
        while (stream.next(&r)) {
            if (r.opcode == uint8_t(mcap::Opcode::Chunk) ||
                r.opcode == uint8_t(mcap::Opcode::MessageIndex))
                continue;
            QString error;
            actual.append(toConformance(r, &error));
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        QVERIFY2(stream.status().ok(), stream.status().message.c_str());
        QCOMPARE(actual, expected);

        mcap::McapReader reader;
        QVERIFY(reader.open(source).ok());
        int problems = 0;
        QVERIFY(reader
                    .readSummary(mcap::ReadSummaryMethod::AllowFallbackScan,
                                 [&problems](const mcap::Status &) { ++problems; })
                    .ok());
        QCOMPARE(problems, 0);
        QJsonArray messages, metadata;
        QJsonObject stats;
        for (const QJsonValue &v : expected) {
            const QString type = v.toObject().value("type").toString();
            if (type == "Message") messages.append(v);
            if (type == "Metadata") metadata.append(v);
            if (type == "Statistics") stats = v.toObject();
        }
        QVERIFY(reader.statistics().has_value());
        QCOMPARE(reader.statistics()->messageCount, uint64_t(messages.size()));
        if (!stats.isEmpty()) {
            QCOMPARE(QString::number(reader.statistics()->messageStartTime),
                     field(stats, "message_start_time").toString());
            QCOMPARE(QString::number(reader.statistics()->channelCount),
                     field(stats, "channel_count").toString());
        }
        QJsonArray viewed;
        auto view = reader.readMessages();
        for (auto it = view.begin(); it != view.end(); ++it) {
            QVERIFY(it->channel);
            QCOMPARE(it->channel->id, it->message.channelId);
            viewed.append(QJsonObject{
                {"type", "Message"},
                {"fields",
                 QJsonArray{QJsonArray{"channel_id", num(it->message.channelId)},
                            QJsonArray{"data", bytes(it->message.data, it->message.dataSize)},
                            QJsonArray{"log_time", num(it->message.logTime)},
                            QJsonArray{"publish_time", num(it->message.publishTime)},
                            QJsonArray{"sequence", num(it->message.sequence)}}}});
        }
        QCOMPARE(viewed, messages);
        QCOMPARE(int(reader.metadataIndexes().size()), metadata.size());
        for (const auto &entry : reader.metadataIndexes()) {
            mcap::Metadata md;
            QVERIFY(reader.readMetadata(entry.second, &md).ok());
            QCOMPARE(strMap(md.metadata), field(metadata.at(0).toObject(), "metadata"));
        }
    }

    // Our writer's file, read through its summary and by a forced scan, gives the same
    // statistics, indexes and messages in file order; a time window filters by log time.
    void writerRoundTrip()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("round.mcap");
        const std::vector<Frame> frames = sampleFrames(500);
        QVERIFY(writeFile(path, frames, 300).ok());

        mcap::McapReader summary, scanned;
        QVERIFY(summary.open(path.toStdString()).ok());
        QCOMPARE(summary.header().profile, std::string("tavrel.decoded"));
        QCOMPARE(summary.header().library, std::string("libmcap 2.1.3"));
        QVERIFY(summary.readSummary(mcap::ReadSummaryMethod::NoFallbackScan).ok());
        QVERIFY(scanned.open(path.toStdString()).ok());
        QVERIFY(scanned.readSummary(mcap::ReadSummaryMethod::ForceScan).ok());

        const mcap::Statistics &a = *summary.statistics();
        const mcap::Statistics &b = *scanned.statistics();
        QCOMPARE(a.messageCount, uint64_t(500));
        QVERIFY(a.chunkCount > 20);
        QCOMPARE(a.channelCount, 3u);
        QCOMPARE(a.metadataCount, 1u);
        mcap::Timestamp first = frames[0].logTime, last = frames[0].logTime;
        for (const Frame &f : frames) {
            first = std::min(first, f.logTime);
            last = std::max(last, f.logTime);
        }
        QCOMPARE(a.messageStartTime, first);
        QCOMPARE(a.messageEndTime, last);
        for (const mcap::Statistics *s : {&a, &b}) {
            QCOMPARE(s->messageCount, a.messageCount);
            QCOMPARE(s->chunkCount, a.chunkCount);
            QCOMPARE(s->messageStartTime, a.messageStartTime);
            QCOMPARE(s->messageEndTime, a.messageEndTime);
            QVERIFY(s->channelMessageCounts == a.channelMessageCounts);
        }
        QCOMPARE(summary.chunkIndexes().size(), scanned.chunkIndexes().size());
        QCOMPARE(firstDifferentChunkIndex(summary.chunkIndexes(), scanned.chunkIndexes()), -1);
        QCOMPARE(summary.channels().at(2)->metadata.at("type"), std::string("T1"));

        std::vector<uint32_t> all;
        for (const Frame &f : frames) all.push_back(f.sequence);
        QVERIFY(readSequences(summary) == all);
        QVERIFY(readSequences(scanned) == all);

        // [start, end): every message with start <= log time < end, in file order, also where
        // the chunk indexes let the view step over the chunks before the window (messages
        // stored out of time order included).
        const std::pair<int, int> windows[] = {{100, 200}, {0, 50}, {480, 499}, {250, -1}};
        for (const auto &[from, to] : windows) {
            const mcap::Timestamp start = frames[size_t(from)].logTime;
            const mcap::Timestamp end = to < 0 ? mcap::kMaxTime : frames[size_t(to)].logTime;
            std::vector<uint32_t> window;
            for (const Frame &f : frames)
                if (f.logTime >= start && f.logTime < end) window.push_back(f.sequence);
            QVERIFY(!window.empty());
            QVERIFY(readSequences(summary, start, end) == window);
            QVERIFY(readSequences(scanned, start, end) == window);
        }

        const auto md = summary.metadataIndexes().find("device_info");
        QVERIFY(md != summary.metadataIndexes().end());
        mcap::Metadata metadata;
        QVERIFY(summary.readMetadata(md->second, &metadata).ok());
        QCOMPARE(metadata.metadata.at("product_name"), std::string("X"));
    }

    // Damage of every kind the reader meets: it reads what is intact, names each span it passed
    // over with its offset and length, and a view from the start yields every message that a
    // view from any later start yields. "scan" rows cut the summary off first, so the reader
    // rebuilds it by scanning and finds the next chunk by its CRC instead of by the index.
    void damagedFiles_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("scan");
        QTest::newRow("intact") << "none" << false;
        QTest::newRow("intact, scanned") << "none" << true;
        QTest::newRow("chunk length 2^63: read by the chunk index") << "chunk-length" << false;
        QTest::newRow("chunk length 2^63, scanned: on at the next good chunk")
            << "chunk-length" << true;
        QTest::newRow("chunk length a little short: read by the chunk index")
            << "chunk-length-short" << false;
        QTest::newRow("chunk length a little short, scanned") << "chunk-length-short" << true;
        QTest::newRow("bit flipped in a chunk: that chunk is lost") << "chunk-flip" << false;
        QTest::newRow("bit flipped in a chunk, scanned") << "chunk-flip" << true;
        QTest::newRow("two chunks in a row damaged, scanned") << "two-chunks" << true;
        QTest::newRow("junk over a message index: the index not trusted, nothing lost")
            << "index-junk" << false;
        QTest::newRow("junk over a message index, scanned: nothing lost") << "index-junk" << true;
        QTest::newRow("cut inside a chunk (a crash): complete chunks stay") << "cut-chunk" << true;
        QTest::newRow("bit flipped in the summary: rebuilt by scanning") << "flip-summary" << false;
        QTest::newRow("compressed chunk is passed over") << "compressed" << true;
        QTest::newRow("loose record longer than the file") << "huge-length" << true;
        QTest::newRow("header only") << "header-only" << true;
        QTest::newRow("not an MCAP file") << "garbage" << true;
    }

    void damagedFiles()
    {
        QFETCH(QString, damage);
        QFETCH(bool, scan);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("d.mcap");
        const std::vector<Frame> frames = sampleFrames(500);
        QVERIFY(writeFile(path, frames, 1000).ok());
        QByteArray bytes = readAll(path);

        // The layout of the intact file, and which messages each chunk holds.
        mcap::McapReader probe;
        QVERIFY(probe.open(path.toStdString()).ok());
        QVERIFY(probe.readSummary(mcap::ReadSummaryMethod::NoFallbackScan).ok());
        const std::vector<mcap::ChunkIndex> chunks = probe.chunkIndexes();
        const uint64_t summaryStart = probe.footer()->summaryStart;
        std::map<uint64_t, std::set<uint32_t>> inChunk;
        {
            auto view = probe.readMessages();
            for (auto it = view.begin(); it != view.end(); ++it)
                inChunk[it->messageOffset].insert(it->message.sequence);
        }
        probe.close();
        QVERIFY(chunks.size() > 10);
        const size_t m = chunks.size() / 2;
        const mcap::ChunkIndex &middle = chunks[m];
        const uint64_t chunkEnd = middle.chunkStartOffset + middle.chunkLength;
        const uint64_t spanEnd = chunkEnd + middle.messageIndexLength;
        const uint64_t next = chunks[m + 1].chunkStartOffset;

        std::set<uint32_t> expected;
        for (const Frame &f : frames) expected.insert(f.sequence);
        auto lose = [&](const mcap::ChunkIndex &ci) {
            for (uint32_t seq : inChunk[ci.chunkStartOffset]) expected.erase(seq);
        };
        std::vector<std::pair<uint64_t, uint64_t>> spans;  // offset, length
        bool opens = true;
        auto setLength = [&bytes](uint64_t at, uint64_t length) {
            for (int i = 0; i < 8; ++i) bytes[int(at + 1 + i)] = char((length >> (8 * i)) & 0xFF);
        };

        if (damage == "chunk-length") {
            setLength(middle.chunkStartOffset, uint64_t(1) << 63);
            if (scan) {
                lose(middle);
                spans.push_back({middle.chunkStartOffset, next - middle.chunkStartOffset});
            }
        } else if (damage == "chunk-length-short") {
            // Lands inside the chunk's records: the walk must not read them as records.
            setLength(middle.chunkStartOffset, middle.chunkLength / 2);
            if (scan) {
                lose(middle);
                spans.push_back({middle.chunkStartOffset, next - middle.chunkStartOffset});
            }
        } else if (damage == "chunk-flip") {
            bytes.data()[chunkEnd - 10] ^= 0x20;
            lose(middle);
            spans.push_back(
                {middle.chunkStartOffset, (scan ? next : spanEnd) - middle.chunkStartOffset});
        } else if (damage == "two-chunks") {
            bytes.data()[chunkEnd - 10] ^= 0x20;
            bytes.data()[chunks[m + 1].chunkStartOffset + chunks[m + 1].chunkLength - 10] ^= 0x04;
            lose(middle);
            lose(chunks[m + 1]);
            spans.push_back({middle.chunkStartOffset,
                             chunks[m + 2].chunkStartOffset - middle.chunkStartOffset});
        } else if (damage == "index-junk") {
            // The index would step over the junk unread, and so over whatever it hides: the
            // file is scanned.
            for (uint64_t i = chunkEnd; i < spanEnd; ++i) bytes[int(i)] = char(0xFF);
            spans.push_back({chunkEnd, next - chunkEnd});
        } else if (damage == "cut-chunk") {
            bytes.truncate(int(middle.chunkStartOffset + middle.chunkLength / 2));
            for (size_t i = m; i < chunks.size(); ++i) lose(chunks[i]);
            spans.push_back(
                {middle.chunkStartOffset, uint64_t(bytes.size()) - middle.chunkStartOffset});
        } else if (damage == "flip-summary") {
            bytes.data()[summaryStart + 30] ^= 0x01;
        } else if (damage == "garbage") {
            bytes = QByteArray(4096, 'x');
            opens = false;
        } else if (damage == "header-only") {
            bytes = toBytes(RawMcap().bytes);
            expected.clear();
        } else if (damage == "huge-length") {
            RawMcap raw;
            const uint64_t at = raw.bytes.size();
            raw.bytes.push_back(char(mcap::Opcode::Message));
            raw.bytes.append(std::string(8, '\x7f'));
            bytes = toBytes(raw.bytes);
            expected.clear();
            spans.push_back({at, uint64_t(bytes.size()) - at});
        } else if (damage == "compressed") {
            RawMcap raw;
            raw.channel(1, "t", {});
            mcap::Chunk c;
            c.compression = "lz4";
            c.uncompressedSize = 5;
            const uint64_t at = raw.bytes.size();
            mcap::appendChunk(raw.bytes, c, reinterpret_cast<const uint8_t *>("abcde"), 5);
            spans.push_back({at, raw.bytes.size() - at});
            raw.message(1, 7, 10, "{}");
            bytes = raw.finish();
            expected = {7};
        }
        if (scan && damage != "cut-chunk" && opens && summaryStart < uint64_t(bytes.size()) &&
            damage != "header-only" && damage != "huge-length" && damage != "compressed")
            bytes.truncate(int(summaryStart));
        QVERIFY(writeAll(path, bytes));

        mcap::McapReader reader;
        const mcap::Status opened = reader.open(path.toStdString());
        if (!opens) {
            QVERIFY(!opened.ok());
            QVERIFY(!opened.message.empty());
            return;
        }
        QVERIFY2(opened.ok(), opened.message.c_str());
        std::vector<mcap::Status> problems;
        auto collect = [&problems](const mcap::Status &s) { problems.push_back(s); };
        QVERIFY(reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan, collect).ok());
        QVERIFY(reader.statistics().has_value());
        // Spans of the scan and of the view are the same damage: count each once.
        std::set<std::pair<uint64_t, uint64_t>> reported;
        auto view = reader.readMessages(collect);
        std::set<uint32_t> read;
        for (auto it = view.begin(); it != view.end(); ++it) read.insert(it->message.sequence);
        for (const mcap::Status &p : problems) {
            QVERIFY(!p.message.empty());
            if (p.skipped > 0) reported.insert({p.offset, p.skipped});
        }
        QCOMPARE(read, expected);
        using Spans = std::set<std::pair<uint64_t, uint64_t>>;
        QCOMPARE(reported, Spans(spans.begin(), spans.end()));
        // A file without its summary is reported as such.
        QCOMPARE(problems.empty(), !scan && damage == "none");
        if (scan) QCOMPARE(reader.statistics()->messageCount, uint64_t(read.size()));

        // Starting later never yields a message that starting at 0 did not.
        std::vector<mcap::Timestamp> starts{1, 1000000000ull + 250000};
        for (const mcap::ChunkIndex &ci : chunks) starts.push_back(ci.messageStartTime + 1);
        for (mcap::Timestamp start : starts) {
            for (uint32_t seq : readSequences(reader, start))
                QVERIFY2(read.count(seq),
                         qPrintable(QString("message %1 from %2").arg(seq).arg(start)));
        }
    }

    // A summary that contradicts itself (its CRC made right, as by hand or by a faulty writer)
    // is not trusted: it is told once, as damage that lost nothing, and the file is read by
    // scanning, every message with it. Views that start late must not step over a chunk by
    // the bad index either.
    void summaryThatDoesNotAddUp_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("told");  // empty: nothing is told
        QTest::newRow("intact") << "none"
                                << "";
        QTest::newRow("statistics end before they start") << "stats-reversed"
                                                          << "its statistics end before they start";
        QTest::newRow("a message no channel counts")
            << "message-count"
            << "its statistics count 301 messages, their channels 300";
        QTest::newRow("a metadata record no index lists")
            << "metadata-count"
            << "its statistics count 2 metadata records, its index lists 1";
        QTest::newRow("a chunk no index lists") << "chunk-count"
                                                << "chunks, its index lists";
        QTest::newRow("a chunk at offset 0") << "chunk-at-0"
                                             << "puts a chunk at offset 0,";
        QTest::newRow("a chunk at offset 2^62") << "chunk-at-2^62"
                                                << "puts a chunk at offset 4611686018427387904,";
        QTest::newRow("a chunk at the summary itself") << "chunk-at-summary"
                                                       << "puts a chunk at";
        QTest::newRow("a chunk of length 2^63") << "chunk-length"
                                                << "a length of 9223372036854775808";
        QTest::newRow("a chunk that ends before it starts") << "chunk-reversed"
                                                            << "ends before it starts";
        QTest::newRow("a chunk later than the statistics' end")
            << "chunk-late"
            << "gives times outside the statistics' span";
        // The next chunk's entry gone, the count with it: only the file shows what is wrong.
        QTest::newRow("a chunk hidden in the message indexes of the one before")
            << "chunk-hidden"
            << "are not message indexes: a Chunk record lies at offset";
    }
    void summaryThatDoesNotAddUp()
    {
        QFETCH(QString, damage);
        QFETCH(QString, told);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("s.mcap");
        const std::vector<Frame> frames = sampleFrames(300);
        QVERIFY(writeFile(path, frames, 1000).ok());
        QByteArray bytes = readAll(path);
        auto *data = reinterpret_cast<uint8_t *>(bytes.data());
        auto u64 = [&data](uint64_t at) { return le64At(data + at); };
        auto put = [&data](uint64_t at, uint64_t v, int size) { putLe(data + at, v, size); };
        const uint64_t footer = uint64_t(bytes.size()) - mcap::kMagicSize - mcap::kFooterRecordSize;
        const uint64_t summaryStart = u64(footer + 9), offsetsStart = u64(footer + 17);
        uint64_t stats = 0;
        std::vector<uint64_t> chunkIndexes;
        for (uint64_t at = summaryStart; at < offsetsStart; at += 9 + u64(at + 1)) {
            if (data[at] == uint8_t(mcap::Opcode::Statistics)) stats = at + 9;
            if (data[at] == uint8_t(mcap::Opcode::ChunkIndex)) chunkIndexes.push_back(at + 9);
        }
        QVERIFY(stats != 0 && chunkIndexes.size() > 10);
        const uint64_t chunk = chunkIndexes[chunkIndexes.size() / 2];
        if (damage == "stats-reversed") put(stats + 34, u64(stats + 26) - 1, 8);
        if (damage == "message-count") put(stats, u64(stats) + 1, 8);
        if (damage == "metadata-count") put(stats + 18, 2, 4);
        if (damage == "chunk-count") put(stats + 22, chunkIndexes.size() + 1, 4);
        if (damage == "chunk-at-0") put(chunk + 16, 0, 8);
        if (damage == "chunk-at-2^62") put(chunk + 16, uint64_t(1) << 62, 8);
        if (damage == "chunk-at-summary") put(chunk + 16, summaryStart, 8);
        if (damage == "chunk-length") put(chunk + 24, uint64_t(1) << 63, 8);
        if (damage == "chunk-reversed") put(chunk + 8, u64(chunk) - 1, 8);
        if (damage == "chunk-late") put(chunk + 8, u64(stats + 34) + 1, 8);
        uint64_t footerAt = footer;
        if (damage == "chunk-hidden") {
            const uint64_t next = chunkIndexes[chunkIndexes.size() / 2 + 1];
            auto indexesLengthAt = [&u64](uint64_t ci) {
                return ci + 36 + (u64(ci + 32) & 0xFFFFFFFF);
            };
            put(indexesLengthAt(chunk),
                u64(next + 16) + u64(next + 24) + u64(indexesLengthAt(next)) - u64(chunk + 16) -
                    u64(chunk + 24),
                8);
            put(stats + 22, chunkIndexes.size() - 1, 4);
            // Cut the entry out; the summary offsets and the footer follow.
            const uint64_t entry = next - 9, removed = 9 + u64(entry + 1);
            for (uint64_t at = offsetsStart; data[at] == uint8_t(mcap::Opcode::SummaryOffset);
                 at += 9 + u64(at + 1)) {
                const uint64_t groupStart = u64(at + 10), groupLength = u64(at + 18);
                if (groupStart > entry)
                    put(at + 10, groupStart - removed, 8);
                else if (groupStart + groupLength > entry)
                    put(at + 18, groupLength - removed, 8);
            }
            put(footer + 17, offsetsStart - removed, 8);
            bytes.remove(int(entry), int(removed));
            data = reinterpret_cast<uint8_t *>(bytes.data());
            footerAt = footer - removed;
        }
        put(footerAt + 9 + 16, mcap::crc32(data + summaryStart, footerAt + 9 + 16 - summaryStart),
            4);
        QVERIFY(writeAll(path, bytes));

        mcap::McapReader reader;
        QVERIFY(reader.open(path.toStdString()).ok());
        std::vector<mcap::Status> problems;
        QVERIFY(reader
                    .readSummary(mcap::ReadSummaryMethod::AllowFallbackScan,
                                 [&problems](const mcap::Status &s) { problems.push_back(s); })
                    .ok());
        QCOMPARE(problems.size(), size_t(told.isEmpty() ? 0 : 1));
        if (!told.isEmpty()) {
            const QString text = QString::fromStdString(problems[0].message);
            QVERIFY2(text.startsWith("the summary does not add up (") && text.contains(told) &&
                         text.endsWith("); the file was read by scanning"),
                     qPrintable(text));
            QCOMPARE(problems[0].skipped, uint64_t(0));
            QCOMPARE(problems[0].offset, summaryStart);
        }
        QCOMPARE(reader.statistics()->messageCount, uint64_t(frames.size()));
        std::vector<uint32_t> all;
        for (const Frame &f : frames) all.push_back(f.sequence);
        QVERIFY(readSequences(reader) == all);
        // From the middle on, by time: every message logged there, none stepped over.
        const mcap::Timestamp from = frames[150].logTime;
        std::vector<uint32_t> later;
        for (const Frame &f : frames)
            if (f.logTime >= from) later.push_back(f.sequence);
        QVERIFY(readSequences(reader, from) == later);
    }

    // A record whose opcode was hit, or a chunk or message index record longer than its fields,
    // in files with a summary, without one (a footer that names none), without a footer, and cut
    // by a crash inside the last chunk ("crash") or while the summary was written ("summary
    // cut"): reading goes on after it and every message the file still holds is read, also by
    // views that start later; the damage is told once, as a span passed over only where bytes
    // were lost. The last whole chunk read as a Data End record is read by its CRC: taken for the
    // end, it lost its frames without a word. So was that chunk with no CRC (which another writer
    // may leave): a Data End or Footer record of a length not its own ends nothing, and is read
    // as the chunk its fields and records make. One that is no chunk is passed over, and in a
    // file whose chunks have no CRCs the chunks after it are read (without a footer they were
    // taken for the end of the file, and lost without a word).
    void recordsOutOfPlace_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("lastWhole");  // the last whole chunk is hit, else one in the middle
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("skipped");
        const QString dataEnd = "DataEnd record at offset %1 is no end of the data section";
        const QString header = "chunk at offset %1 has a damaged record header";
        const QString longer = "whose fields end after";
        const QString longIndex = "message index at offset %1 is a record of";
        for (const QString ending : {"summary", "no summary", "no footer"}) {
            QTest::addRow("message index read as a Data End record, %s", qPrintable(ending))
                << "index-as-data-end" << ending << false << dataEnd << true;
            QTest::addRow("chunk read as a Footer record, %s", qPrintable(ending))
                << "chunk-as-footer" << ending << false << header << false;
            QTest::addRow("chunk record longer than its fields, %s", qPrintable(ending))
                << "chunk-longer" << ending << false << longer << false;
            QTest::addRow("message index ending at a message of the next chunk, %s",
                          qPrintable(ending))
                << "index-to-message" << ending << false << longIndex << false;
            QTest::addRow("message index ending inside a record of the next chunk, %s",
                          qPrintable(ending))
                << "index-into-record" << ending << false << longIndex << false;
        }
        QTest::newRow("chunk read as an unknown record, no summary")
            << "chunk-as-unknown"
            << "no summary" << false << header << false;
        QTest::newRow("last whole chunk read as a Footer record, crash")
            << "chunk-as-footer"
            << "crash" << true << header << false;
        QTest::newRow("message index ending at a message of the next chunk, crash")
            << "index-to-message"
            << "crash" << false << longIndex << false;
        for (const QString ending :
             {"summary", "no summary", "no footer", "crash", "summary cut"}) {
            QTest::addRow("last whole chunk read as a Data End record, %s", qPrintable(ending))
                << "chunk-as-data-end" << ending << true << header << false;
            QTest::addRow("last whole chunk without a CRC read as a Data End record, %s",
                          qPrintable(ending))
                << "chunk-as-data-end-without-crc" << ending << true << header << false;
            QTest::addRow("last whole chunk without a CRC read as a Footer record, %s",
                          qPrintable(ending))
                << "chunk-as-footer-without-crc" << ending << true << header << false;
        }
        // With a footer, the end is known, and such a record was passed over already.
        for (const QString ending : {"no footer", "crash", "summary cut"})
            QTest::addRow("message index read as a Data End record among chunks without CRCs, %s",
                          qPrintable(ending))
                << "index-as-data-end-among-chunks-without-crcs" << ending << false << dataEnd
                << true;
    }
    void recordsOutOfPlace()
    {
        QFETCH(QString, damage);
        QFETCH(QString, ending);
        QFETCH(bool, lastWhole);
        QFETCH(QString, told);
        QFETCH(bool, skipped);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("o.mcap");
        const std::vector<Frame> frames = sampleFrames(300);
        QVERIFY(writeFile(path, frames, 1000).ok());
        const Layout layout = layoutOf(path);
        const std::vector<mcap::ChunkIndex> &chunks = layout.chunks;
        QVERIFY(chunks.size() > 10);
        // A crash cut the last chunk: the one before is the last whole one.
        const size_t hit =
            lastWhole ? chunks.size() - (ending == "crash" ? 2 : 1) : chunks.size() / 2;
        const uint64_t at = damage.startsWith("index-")
                                ? chunks[hit].chunkStartOffset + chunks[hit].chunkLength
                                : chunks[hit].chunkStartOffset;

        QByteArray bytes = readAll(path);
        const std::optional<uint64_t> lost = putRecordOutOfPlace(bytes, layout, hit, damage);
        QVERIFY(lost);
        // What the file still holds: a crash loses the frames of the chunk it cuts.
        std::vector<Frame> held = frames;
        uint64_t cut = 0;
        if (ending == "crash") {
            held.resize(frames.size() - messageCountOf(bytes, chunks.back()));
            cut = cutInLastChunk(bytes, layout);
        } else if (ending == "summary cut") {
            cutInSummary(bytes, layout);
        } else if (ending != "summary") {
            dropSummary(bytes, layout, ending == "no summary");
        }
        QVERIFY(writeAll(path, bytes));

        mcap::McapReader reader;
        QVERIFY(reader.open(path.toStdString()).ok());
        std::vector<mcap::Status> problems;
        auto collect = [&problems](const mcap::Status &s) { problems.push_back(s); };
        QVERIFY(reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan, collect).ok());
        std::vector<uint32_t> all;
        for (const Frame &f : held) all.push_back(f.sequence);
        auto view = reader.readMessages(collect);
        std::vector<uint32_t> read;
        for (auto it = view.begin(); it != view.end(); ++it) read.push_back(it->message.sequence);
        QCOMPARE(read.size(), all.size());
        QVERIFY(read == all);
        if (ending != "summary") QCOMPARE(reader.statistics()->messageCount, uint64_t(all.size()));

        // The scan and the view meet the same damage: told as one problem (a file cut before
        // its footer says so too, and a crash's cut chunk is passed over).
        std::set<std::tuple<uint64_t, uint64_t, std::string>> met;
        bool cutTold = false;
        for (const mcap::Status &p : problems) {
            if (p.message == "file does not end with the MCAP magic") continue;
            if (cut > 0 && p.offset == chunks.back().chunkStartOffset && p.skipped == cut) {
                cutTold = true;
                continue;
            }
            met.emplace(p.offset, p.skipped, p.message);
        }
        QCOMPARE(cutTold, cut > 0);
        QCOMPARE(met.size(), size_t(1));
        const auto &[offset, bytesSkipped, text] = *met.begin();
        QVERIFY2(QString::fromStdString(text).contains(told.arg(at)), text.c_str());
        QCOMPARE(offset, at);
        QCOMPARE(bytesSkipped, skipped ? *lost : uint64_t(0));

        // Later starts, with the chunk index to step by where there is one: every message at
        // or after the start, none missed.
        for (const mcap::ChunkIndex &ci : chunks) {
            std::vector<uint32_t> later;
            for (const Frame &f : held)
                if (f.logTime >= ci.messageStartTime + 1) later.push_back(f.sequence);
            QVERIFY2(readSequences(reader, ci.messageStartTime + 1) == later,
                     qPrintable(QString("from %1").arg(ci.messageStartTime + 1)));
        }
    }

    // Every single-bit flip of the length of every message index in a recording a crash cut
    // short, as a user tried them: each makes the record longer or shorter than its fields, and
    // reading still yields every message the file holds and tells the damage (a flip that made a
    // message index end inside the next chunk hid frames without a word).
    void messageIndexLengthFlips()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("f.mcap");
        const std::vector<Frame> frames = sampleFrames(300);
        QVERIFY(writeFile(path, frames, 1000).ok());
        const Layout layout = layoutOf(path);
        QVERIFY(layout.chunks.size() > 10);
        QByteArray crashed = readAll(path);
        std::vector<uint32_t> held;
        for (size_t i = 0; i < frames.size() - messageCountOf(crashed, layout.chunks.back()); ++i)
            held.push_back(frames[i].sequence);
        const uint64_t cut = cutInLastChunk(crashed, layout);
        const uint64_t cutAt = layout.chunks.back().chunkStartOffset;
        int flips = 0;
        for (size_t c = 0; c + 1 < layout.chunks.size(); ++c) {
            for (const auto &index : layout.chunks[c].messageIndexOffsets) {
                for (int bit = 0; bit < 64; ++bit, ++flips) {
                    QByteArray bytes = crashed;
                    auto *length = reinterpret_cast<uint8_t *>(bytes.data()) + index.second + 1;
                    putLe(length, le64At(length) ^ (uint64_t(1) << bit));
                    mcap::BufferReader file(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                            uint64_t(bytes.size()));
                    mcap::McapReader reader;
                    QVERIFY(reader.open(file).ok());
                    int told = 0;  // besides the crash's own damage
                    const auto count = [&](const mcap::Status &s) {
                        if (s.message != "file does not end with the MCAP magic" &&
                            !(s.offset == cutAt && s.skipped == cut))
                            ++told;
                    };
                    QVERIFY(
                        reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan, count).ok());
                    const QString which = QString("bit %1 of the message index at offset %2")
                                              .arg(bit)
                                              .arg(index.second);
                    QVERIFY2(readSequences(reader, 0, mcap::kMaxTime) == held, qPrintable(which));
                    QVERIFY2(told > 0, qPrintable(which));
                }
            }
        }
        QVERIFY(flips > 1000);
    }

    // Each whole chunk of a recording in turn with its opcode hit, whatever it then reads as
    // (nothing, a second Header, a message index, a statistics record, a Data End record, a kind
    // the format does not know...), with its CRC and with its CRC at 0 (not computed, which the
    // format allows, and other writers leave): in the recording with its summary (the chunk index
    // finds the chunk), cut by a crash inside its last chunk (no summary) and cut while its
    // summary was written. Every message the file still holds is read, also by a view from a
    // later time, and the chunk is told. A chunk read as a Data End record was taken for the end
    // of the recording, and its frames and those after it lost without a word; without a CRC, a
    // chunk hit as anything but a Data End or Footer record was passed over, its frames lost:
    // told as skipped with the summary, as nothing lost without it.
    void chunksReadAsAnyRecord_data()
    {
        QTest::addColumn<int>("opcode");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("crcs");
        const int opcodes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x08, 0x09,
                               0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x46, 0xFF};
        for (const QString ending : {"summary", "crash", "summary cut"})
            for (const int opcode : opcodes)
                QTest::addRow("read as 0x%02x, %s, no CRC", opcode, qPrintable(ending))
                    << opcode << ending << false;
        for (const QString ending : {"crash", "summary cut"})
            for (const int opcode : opcodes)
                QTest::addRow("read as 0x%02x, %s, with its CRC", opcode, qPrintable(ending))
                    << opcode << ending << true;
    }
    void chunksReadAsAnyRecord()
    {
        QFETCH(int, opcode);
        QFETCH(QString, ending);
        QFETCH(bool, crcs);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("r.mcap");
        const std::vector<Frame> frames = sampleFrames(300);
        QVERIFY(writeFile(path, frames, 1000).ok());
        const Layout layout = layoutOf(path);
        QVERIFY(layout.chunks.size() > 10);
        QByteArray damaged = readAll(path);
        if (!crcs)
            for (const mcap::ChunkIndex &ci : layout.chunks) dropChunkCrc(damaged, ci);
        size_t kept = frames.size();
        if (ending == "crash") {
            kept -= messageCountOf(damaged, layout.chunks.back());
            cutInLastChunk(damaged, layout);
        } else if (ending == "summary cut") {
            cutInSummary(damaged, layout);
        }
        const std::vector<Frame> held(frames.begin(), frames.begin() + long(kept));
        std::vector<uint32_t> all;
        for (const Frame &f : held) all.push_back(f.sequence);
        size_t hits = 0;
        for (const mcap::ChunkIndex &ci : layout.chunks) {
            if (ci.chunkStartOffset + ci.chunkLength > uint64_t(damaged.size())) continue;
            ++hits;
            QByteArray bytes = damaged;
            bytes[int(ci.chunkStartOffset)] = char(opcode);
            mcap::BufferReader file(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                    uint64_t(bytes.size()));
            mcap::McapReader reader;
            QVERIFY(reader.open(file).ok());
            bool told = false;
            QString other;
            const auto find = [&](const mcap::Status &s) {
                if (s.offset == ci.chunkStartOffset && s.skipped == 0 &&
                    s.message.find("has a damaged record header") != std::string::npos)
                    told = true;
                else if (s.message != "file does not end with the MCAP magic" &&
                         s.offset != layout.chunks.back().chunkStartOffset)
                    other = QString::fromStdString(s.message);
            };
            QVERIFY(reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan, find).ok());
            const QString which = QString("the chunk at offset %1").arg(ci.chunkStartOffset);
            // Where the summary is read, the view meets the chunk; a scan met it already.
            std::vector<uint32_t> read;
            auto view = reader.readMessages(find, 0, mcap::kMaxTime);
            for (auto it = view.begin(); it != view.end(); ++it)
                read.push_back(it->message.sequence);
            QVERIFY2(
                read == all,
                qPrintable(
                    QString("%1: %2 of %3 frames").arg(which).arg(read.size()).arg(all.size())));
            QVERIFY2(told, qPrintable(which));
            QVERIFY2(other.isEmpty(), qPrintable(which + ": " + other));
            // From the hit chunk's own first time on: it is not stepped over by its index.
            std::vector<uint32_t> later;
            for (const Frame &f : held)
                if (f.logTime >= ci.messageStartTime) later.push_back(f.sequence);
            QVERIFY2(readSequences(reader, ci.messageStartTime) == later, qPrintable(which));
        }
        QCOMPARE(hits, layout.chunks.size() - (ending == "crash" ? 1 : 0));
    }

    // Many records out of place in a file cut before its footer, where a Data End record ends
    // the data section only when no intact chunk follows it: each is passed over and told, the
    // chunk after them is read, and the file is read a few times over at most, not once per
    // record (a file of a few megabytes of them took hours to open).
    void runOfRecordsOutOfPlace()
    {
        constexpr int kRecords = 20000;
        RawMcap raw;
        for (int i = 0; i < kRecords; ++i) mcap::appendDataEnd(raw.bytes, mcap::DataEnd{0});
        std::string records;
        mcap::Channel channel;
        channel.id = 1;
        channel.topic = "t";
        channel.messageEncoding = "json";
        mcap::appendChannel(records, channel);
        const std::string payload = "{}";
        mcap::Message m;
        m.channelId = 1;
        m.logTime = m.publishTime = 1000;
        m.data = reinterpret_cast<const uint8_t *>(payload.data());
        m.dataSize = payload.size();
        mcap::appendMessage(records, m);
        mcap::Chunk c;
        c.messageStartTime = c.messageEndTime = 1000;
        c.uncompressedSize = records.size();
        c.uncompressedCrc =
            mcap::crc32(reinterpret_cast<const uint8_t *>(records.data()), records.size());
        mcap::appendChunk(raw.bytes, c, reinterpret_cast<const uint8_t *>(records.data()),
                          records.size());

        // Counts what reading takes from the file.
        struct CountingReader : mcap::BufferReader {
            using BufferReader::BufferReader;
            uint64_t read(uint8_t *out, uint64_t offset, uint64_t size) override
            {
                const uint64_t n = BufferReader::read(out, offset, size);
                taken += n;
                return n;
            }
            uint64_t taken = 0;
        } file(reinterpret_cast<const uint8_t *>(raw.bytes.data()), raw.bytes.size());
        mcap::McapReader reader;
        QVERIFY(reader.open(file).ok());
        int passedOver = 0;
        const auto count = [&passedOver](const mcap::Status &s) {
            if (s.message.find("lies before the end of the data section") != std::string::npos)
                ++passedOver;
        };
        QVERIFY(reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan, count).ok());
        QCOMPARE(reader.statistics()->messageCount, uint64_t(1));
        QCOMPARE(passedOver, kRecords);
        QVERIFY2(
            file.taken < 8 * raw.bytes.size(),
            qPrintable(
                QString("%1 bytes read of a file of %2").arg(file.taken).arg(raw.bytes.size())));
        QCOMPARE(readSequences(reader).size(), size_t(1));
    }

    // A message among the message indexes the chunk index gives a chunk, in a summary whose
    // lengths still add up (so it is taken without searching the file): the view from the start
    // reads the message and tells it, and views that start later no longer step over chunks by
    // that index, which would step over the message too.
    void messageAmongMessageIndexes()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("m.mcap");
        RawMcap raw;
        raw.channel(1, "t", {});
        auto message = [](uint32_t seq, mcap::Timestamp t, size_t payloadSize) {
            std::string out;
            const std::string payload(payloadSize, 'x');
            mcap::Message m;
            m.channelId = 1;
            m.sequence = seq;
            m.logTime = m.publishTime = t;
            m.data = reinterpret_cast<const uint8_t *>(payload.data());
            m.dataSize = payload.size();
            mcap::appendMessage(out, m);
            return out;
        };
        // A chunk of one message and its message index; its entry in the chunk index.
        auto chunk = [&raw, &message](uint32_t seq, mcap::Timestamp t) {
            const std::string records = message(seq, t, 31);
            mcap::Chunk c;
            c.messageStartTime = c.messageEndTime = t;
            c.uncompressedSize = records.size();
            c.uncompressedCrc =
                mcap::crc32(reinterpret_cast<const uint8_t *>(records.data()), records.size());
            mcap::ChunkIndex ci;
            ci.messageStartTime = ci.messageEndTime = t;
            ci.chunkStartOffset = raw.bytes.size();
            mcap::appendChunk(raw.bytes, c, reinterpret_cast<const uint8_t *>(records.data()),
                              records.size());
            ci.chunkLength = raw.bytes.size() - ci.chunkStartOffset;
            ci.messageIndexOffsets[1] = raw.bytes.size();
            mcap::appendMessageIndex(raw.bytes, mcap::MessageIndex{1, {{t, 0}}});
            ci.messageIndexLength = raw.bytes.size() - ci.messageIndexOffsets[1];
            ci.compressedSize = ci.uncompressedSize = records.size();
            return ci;
        };
        mcap::ChunkIndex first = chunk(1, 1000);
        const uint64_t among = raw.bytes.size();
        raw.bytes += message(2, 2000, 15);
        // The first chunk's indexes stretched over the message, as if it had two messages on
        // three channels: 31 + 46 bytes, 3 × 15 + 2 × 16.
        first.messageIndexLength = raw.bytes.size() - first.messageIndexOffsets[1];
        QCOMPARE(first.messageIndexLength, uint64_t(3 * 15 + 2 * 16));
        first.messageIndexOffsets[2] = first.messageIndexOffsets[3] = among;
        const mcap::ChunkIndex last = chunk(3, 3000);
        std::string out = raw.bytes;
        mcap::appendDataEnd(out, mcap::DataEnd{0});
        const uint64_t summaryStart = out.size();
        mcap::Statistics stats;
        stats.messageCount = 3;
        stats.channelCount = 1;
        stats.chunkCount = 2;
        stats.messageStartTime = 1000;
        stats.messageEndTime = 3000;
        stats.channelMessageCounts = {{1, 3}};
        mcap::appendStatistics(out, stats);
        mcap::appendChunkIndex(out, first);
        mcap::appendChunkIndex(out, last);
        mcap::appendFooter(out, mcap::Footer{summaryStart, 0, 0});
        out.append(reinterpret_cast<const char *>(mcap::kMagic), mcap::kMagicSize);
        QVERIFY(writeAll(path, toBytes(out)));

        mcap::McapReader reader;
        QVERIFY(reader.open(path.toStdString()).ok());
        std::vector<mcap::Status> problems;
        auto collect = [&problems](const mcap::Status &s) { problems.push_back(s); };
        QVERIFY(reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan, collect).ok());
        QVERIFY(problems.empty());
        auto view = reader.readMessages(collect);
        std::vector<uint32_t> read;
        for (auto it = view.begin(); it != view.end(); ++it) read.push_back(it->message.sequence);
        QVERIFY(read == std::vector<uint32_t>({1, 2, 3}));
        QCOMPARE(problems.size(), size_t(1));
        QVERIFY2(QString::fromStdString(problems[0].message)
                     .contains(QString("a Message record lies at offset %1").arg(among)),
                 problems[0].message.c_str());
        QCOMPARE(problems[0].skipped, uint64_t(0));
        QVERIFY(readSequences(reader, 1500) == std::vector<uint32_t>({2, 3}));
    }

    // A writer that creates its file takes the file's lock; it must not go on when another
    // writer got there first: holding the lock, or having replaced the file meanwhile.
    void lockCreatedFile_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("ok");
        QTest::newRow("nobody else") << "" << true;
        QTest::newRow("another writer holds it") << "held" << false;
        QTest::newRow("another writer replaced it") << "replaced" << false;
        QTest::newRow("another writer removed it") << "removed" << false;
    }
    void lockCreatedFile()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, ok);
        QTemporaryDir tmp;
        const std::string path = tmp.filePath("w.mcap").toStdString();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(other >= 0);
        if (meanwhile == "held") QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        if (meanwhile == "replaced" || meanwhile == "removed") QCOMPARE(::unlink(path.c_str()), 0);
        if (meanwhile == "replaced") QVERIFY(writeAll(tmp.filePath("w.mcap"), "theirs"));
        const mcap::Status s = mcap::McapWriter::lockCreatedFile(fd, path);
        QCOMPARE(s.ok(), ok);
        if (!ok) QCOMPARE(s.code, mcap::StatusCode::Busy);
        // Held from then on: nobody else gets the lock.
        if (ok) QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        ::close(other);
        ::close(fd);
    }

    // A long recording's summary holds thousands of chunk indexes (the writer keeps them in
    // blocks as it goes): read through the summary alone, every one of them matches what a scan
    // of the file finds, and the messages come back whole.
    void summaryOfThousandsOfChunks()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("long.mcap");
        const std::vector<Frame> frames = sampleFrames(6000);
        QVERIFY(writeFile(path, frames, 1).ok());  // every message a chunk of its own

        mcap::McapReader summary, scanned;
        QVERIFY(summary.open(path.toStdString()).ok());
        QVERIFY(summary.readSummary(mcap::ReadSummaryMethod::NoFallbackScan).ok());
        QVERIFY(scanned.open(path.toStdString()).ok());
        QVERIFY(scanned.readSummary(mcap::ReadSummaryMethod::ForceScan).ok());
        QCOMPARE(summary.statistics()->chunkCount, 6000u);
        QCOMPARE(summary.chunkIndexes().size(), size_t(6000));
        QCOMPARE(scanned.chunkIndexes().size(), size_t(6000));
        QCOMPARE(firstDifferentChunkIndex(summary.chunkIndexes(), scanned.chunkIndexes()), -1);
        QCOMPARE(summary.metadataIndexes().size(), size_t(1));
        std::vector<uint32_t> all;
        for (const Frame &f : frames) all.push_back(f.sequence);
        QVERIFY(readSequences(summary) == all);
    }

    // The summary's chunk index records wait for the close in an unnamed file beside the
    // recording, or in memory where the folder cannot take one; either way they come back whole
    // and in order (records smaller and larger than the pieces they are kept in), as often as
    // they are read, and nothing is left in the folder.
    void chunkIndexStore_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::newRow("unnamed file") << true;
        QTest::newRow("memory") << false;
    }

    void chunkIndexStore()
    {
        QFETCH(bool, inFile);
        QTemporaryDir tmp;
        mcap::ChunkIndexStore store;
        store.reset(inFile ? tmp.path().toStdString() : tmp.filePath("none").toStdString());
        if (inFile && !store.inFile())
            QSKIP("the temporary folder's file system has no unnamed files");
        QCOMPARE(store.inFile(), inFile);

        std::string all;
        for (int i = 0; i < 3000; ++i) {
            std::string record(i % 500 == 7 ? 100000 : 100 + i % 90, char('a' + i % 26));
            record[0] = char(i);
            QVERIFY(store.append(record).ok());
            all += record;
        }
        QCOMPARE(store.size(), uint64_t(all.size()));
        for (int pass = 0; pass < 2; ++pass) {
            std::string back;
            QVERIFY(store.read([&](const char *b, size_t n) { back.append(b, n); }).ok());
            QVERIFY2(
                back == all,
                qPrintable(
                    QString("pass %1: %2 of %3 bytes").arg(pass).arg(back.size()).arg(all.size())));
        }
        QVERIFY(QDir(tmp.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());

        store.reset(tmp.path().toStdString());
        QCOMPARE(store.size(), uint64_t(0));
        std::string back;
        QVERIFY(store.read([&](const char *b, size_t n) { back.append(b, n); }).ok());
        QVERIFY(back.empty());
    }

    // A full disk (here: the file size limit) surfaces as a write error from the write that
    // crosses it, sticks for every later call, and leaves a file whose complete chunks a
    // scan still reads.
    void writeFailureSticks()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("full.mcap");
        auto limit = std::make_unique<FileSizeLimit>(64 * 1024);
        QVERIFY(limit->ok());
        const mcap::Status s = writeFile(path, sampleFrames(20000), 4096, false);
        limit.reset();
        QCOMPARE(s.code, mcap::StatusCode::WriteFailed);
        QVERIFY2(s.message.find("failed to write") != std::string::npos, s.message.c_str());

        mcap::McapReader reader;
        QVERIFY(reader.open(path.toStdString()).ok());
        QVERIFY(reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan).ok());
        QVERIFY(reader.statistics()->messageCount > 100);
        QCOMPARE(uint64_t(readSequences(reader).size()), reader.statistics()->messageCount);
    }
};

QUORSEL_REGISTER_TEST(TestMcap)
#include "tst_mcap.moc"
