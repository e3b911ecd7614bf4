// The MCAP layer: the conformance suite read in place, our writer read back through the
// summary and by scanning, and damaged files.
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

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
        for (size_t i = 0; i < summary.chunkIndexes().size(); ++i) {
            const mcap::ChunkIndex &x = summary.chunkIndexes()[i];
            const mcap::ChunkIndex &y = scanned.chunkIndexes()[i];
            QCOMPARE(x.chunkStartOffset, y.chunkStartOffset);
            QCOMPARE(x.chunkLength, y.chunkLength);
            QVERIFY(x.messageIndexOffsets == y.messageIndexOffsets);
            QCOMPARE(x.messageIndexLength, y.messageIndexLength);
        }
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

    void damagedFiles_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("messages");  // readable after the damage; -1: open fails
        QTest::addColumn<bool>("problems");
        QTest::newRow("intact") << "none" << 500 << false;
        QTest::newRow("cut inside the summary: rebuilt by scanning")
            << "cut-summary" << 500 << true;
        QTest::newRow("cut inside a chunk: complete chunks stay") << "cut-chunk" << -2 << true;
        QTest::newRow("flipped byte in a chunk: only that chunk is lost")
            << "flip-chunk" << -3 << true;
        QTest::newRow("flipped byte in the summary: rebuilt by scanning")
            << "flip-summary" << 500 << true;
        QTest::newRow("compressed chunk is skipped") << "compressed" << 1 << true;
        QTest::newRow("not an MCAP file") << "garbage" << -1 << false;
        QTest::newRow("header only") << "header-only" << 0 << true;
        QTest::newRow("record length beyond the file") << "huge-length" << 0 << true;
    }

    void damagedFiles()
    {
        QFETCH(QString, damage);
        QFETCH(int, messages);
        QFETCH(bool, problems);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("d.mcap");
        QVERIFY(writeFile(path, sampleFrames(500), 2000).ok());
        QByteArray bytes = readAll(path);

        mcap::McapReader probe;
        QVERIFY(probe.open(path.toStdString()).ok());
        QVERIFY(probe.readSummary(mcap::ReadSummaryMethod::NoFallbackScan).ok());
        const auto chunks = probe.chunkIndexes();
        const uint64_t summaryStart = probe.footer()->summaryStart;
        probe.close();
        QVERIFY(chunks.size() > 4);
        const mcap::ChunkIndex &middle = chunks[chunks.size() / 2];

        if (damage == "cut-summary") {
            bytes.truncate(int(summaryStart + 20));
        } else if (damage == "cut-chunk") {
            bytes.truncate(int(middle.chunkStartOffset + middle.chunkLength / 2));
        } else if (damage == "flip-chunk") {
            bytes.data()[middle.chunkStartOffset + middle.chunkLength - 10] ^= 0x20;
        } else if (damage == "flip-summary") {
            bytes.data()[summaryStart + 30] ^= 0x01;
        } else if (damage == "garbage") {
            bytes = QByteArray(4096, 'x');
        } else if (damage == "header-only") {
            RawMcap raw;
            bytes = toBytes(raw.bytes);
        } else if (damage == "huge-length") {
            RawMcap raw;
            raw.bytes.push_back(char(mcap::Opcode::Message));
            raw.bytes.append(std::string(8, '\x7f'));
            bytes = toBytes(raw.bytes);
        } else if (damage == "compressed") {
            RawMcap raw;
            raw.channel(1, "t", {});
            mcap::Chunk c;
            c.compression = "lz4";
            c.uncompressedSize = 5;
            mcap::appendChunk(raw.bytes, c, reinterpret_cast<const uint8_t *>("abcde"), 5);
            raw.message(1, 7, 10, "{}");
            bytes = raw.finish();
        }
        QVERIFY(writeAll(path, bytes));

        mcap::McapReader reader;
        const mcap::Status opened = reader.open(path.toStdString());
        if (messages == -1) {
            QVERIFY(!opened.ok());
            QVERIFY(!opened.message.empty());
            return;
        }
        QVERIFY2(opened.ok(), opened.message.c_str());
        int problemCount = 0;
        QVERIFY(reader
                    .readSummary(mcap::ReadSummaryMethod::AllowFallbackScan,
                                 [&problemCount](const mcap::Status &) { ++problemCount; })
                    .ok());
        const int read = int(readSequences(reader, 0, mcap::kMaxTime, &problemCount).size());
        QCOMPARE(problemCount > 0, problems);
        QVERIFY(reader.statistics().has_value());
        if (messages == -2) {
            // Every chunk before the cut is readable, nothing after it.
            QVERIFY(read > 0 && read < 500);
            QCOMPARE(uint64_t(read), reader.statistics()->messageCount);
        } else if (messages == -3) {
            QVERIFY(read > 400 && read < 500);
        } else {
            QCOMPARE(read, messages);
        }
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
