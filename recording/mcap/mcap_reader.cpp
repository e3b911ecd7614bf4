#include "mcap_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mcap_records.h"

namespace mcap {

// --- sources ---

FileReader::FileReader(std::FILE *file) : m_file(file)
{
    if (m_file && fseeko(m_file, 0, SEEK_END) == 0) {
        const off_t end = ftello(m_file);
        m_size = end > 0 ? uint64_t(end) : 0;
    }
}

FileReader::~FileReader()
{
    if (m_file) std::fclose(m_file);
}

uint64_t FileReader::read(uint8_t *out, uint64_t offset, uint64_t size)
{
    if (!m_file || offset >= m_size) return 0;
    size = std::min(size, m_size - offset);
    if (m_position != offset && fseeko(m_file, off_t(offset), SEEK_SET) != 0) {
        m_position = UINT64_MAX;
        return 0;
    }
    const size_t n = std::fread(out, 1, size, m_file);
    m_position = offset + n;
    if (n != size) m_position = UINT64_MAX;
    return n;
}

uint64_t BufferReader::read(uint8_t *out, uint64_t offset, uint64_t size)
{
    if (offset >= m_size) return 0;
    size = std::min(size, m_size - offset);
    std::memcpy(out, m_data + offset, size);
    return size;
}

namespace {

Status readError(uint64_t offset)
{
    return Status(StatusCode::ReadFailed, "failed to read at offset " + std::to_string(offset));
}

// Reads `size` bytes at `offset` into `buf` (resized), or fails.
Status readExact(IReadable &src, uint64_t offset, uint64_t size, ByteArray &buf)
{
    if (offset > src.size() || size > src.size() - offset)
        return Status(StatusCode::InvalidFile,
                      "read past the end of the file at offset " + std::to_string(offset));
    buf.resize(size);
    if (size > 0 && src.read(buf.data(), offset, size) != size) return readError(offset);
    return {};
}

// Reads the opcode and length of the record at `offset`, checking that the whole record lies
// before `limit`.
Status readRecordHeader(IReadable &src, uint64_t offset, uint64_t limit, uint8_t *opcode,
                        uint64_t *length)
{
    uint8_t h[kRecordHeaderSize];
    if (offset > limit || limit - offset < kRecordHeaderSize)
        return Status(StatusCode::InvalidRecord,
                      "truncated record header at offset " + std::to_string(offset));
    if (src.read(h, offset, kRecordHeaderSize) != kRecordHeaderSize) return readError(offset);
    uint64_t len = 0;
    for (int i = 0; i < 8; ++i) len |= uint64_t(h[1 + i]) << (8 * i);
    if (len > limit - offset - kRecordHeaderSize)
        return Status(StatusCode::InvalidRecord, std::string(opcodeName(h[0])) +
                                                     " record at offset " + std::to_string(offset) +
                                                     " runs past the end of its section");
    *opcode = h[0];
    *length = len;
    return {};
}

Status checkChunk(const Chunk &chunk, ByteOffset offset)
{
    if (!chunk.compression.empty())
        return Status(StatusCode::UnsupportedCompression,
                      "chunk at offset " + std::to_string(offset) +
                          " uses unsupported compression '" + chunk.compression + "'");
    if (chunk.uncompressedSize != chunk.compressedSize)
        return Status(StatusCode::InvalidChunk,
                      "chunk at offset " + std::to_string(offset) + " has inconsistent sizes");
    if (chunk.uncompressedCrc != 0 &&
        crc32(chunk.records, chunk.compressedSize) != chunk.uncompressedCrc)
        return Status(StatusCode::CrcMismatch,
                      "chunk at offset " + std::to_string(offset) + " fails its CRC check");
    return {};
}

void report(const ProblemCallback &cb, const Status &s)
{
    if (cb && !s.ok()) cb(s);
}

}  // namespace

// --- reader ---

McapReader::~McapReader()
{
    close();
}

Status McapReader::open(const std::string &path)
{
    close();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        const int err = errno;
        return Status(StatusCode::OpenFailed, "failed to open " + path + ": " + std::strerror(err));
    }
    m_file = std::make_unique<FileReader>(f);
    const Status s = open(*m_file);
    if (!s.ok()) close();
    return s;
}

Status McapReader::open(IReadable &source)
{
    if (&source != m_file.get()) close();
    m_source = &source;
    const uint64_t size = source.size();
    uint8_t magic[kMagicSize];
    if (size < kMagicSize || source.read(magic, 0, kMagicSize) != kMagicSize ||
        std::memcmp(magic, kMagic, kMagicSize) != 0) {
        m_source = nullptr;
        return Status(StatusCode::MagicMismatch, "not an MCAP file (bad magic)");
    }
    uint8_t opcode = 0;
    uint64_t len = 0;
    ByteArray buf;
    Status s = readRecordHeader(source, kMagicSize, size, &opcode, &len);
    if (s.ok() && opcode != uint8_t(Opcode::Header))
        s = Status(StatusCode::InvalidFile, "MCAP file does not start with a Header record");
    if (s.ok()) s = readExact(source, kMagicSize + kRecordHeaderSize, len, buf);
    if (s.ok()) s = parseHeader(Record{kMagicSize, opcode, len, buf.data()}, &m_header);
    if (!s.ok()) {
        m_source = nullptr;
        return s;
    }
    m_dataStart = kMagicSize + kRecordHeaderSize + len;
    m_dataEnd = size;
    return {};
}

void McapReader::close()
{
    resetSummary();
    m_footer.reset();
    m_header = Header();
    m_source = nullptr;
    m_file.reset();
    m_dataStart = m_dataEnd = 0;
}

void McapReader::resetSummary()
{
    m_chunkIndexesUsable = false;
    m_statistics.reset();
    m_channels.clear();
    m_schemas.clear();
    m_chunkIndexes.clear();
    m_metadataIndexes.clear();
    m_attachmentIndexes.clear();
}

Status McapReader::addDefinition(const Record &r)
{
    // The first definition of an id wins; later repeats (allowed by the format) are ignored.
    if (r.opcode == uint8_t(Opcode::Channel)) {
        Channel channel;
        Status s = parseChannel(r, &channel);
        if (s.ok() && !m_channels.count(channel.id))
            m_channels.emplace(channel.id, std::make_shared<const Channel>(std::move(channel)));
        return s;
    }
    if (r.opcode == uint8_t(Opcode::Schema)) {
        Schema schema;
        Status s = parseSchema(r, &schema);
        if (s.ok() && !m_schemas.count(schema.id))
            m_schemas.emplace(schema.id, std::make_shared<const Schema>(std::move(schema)));
        return s;
    }
    return {};
}

Status McapReader::readFooter()
{
    m_footer.reset();
    const uint64_t size = m_source->size();
    const uint64_t need = kFooterRecordSize + kMagicSize;
    if (size < m_dataStart + need)
        return Status(StatusCode::InvalidFooter, "file too short for a footer");
    ByteArray buf;
    if (Status s = readExact(*m_source, size - need, need, buf); !s.ok()) return s;
    if (std::memcmp(buf.data() + kFooterRecordSize, kMagic, kMagicSize) != 0)
        return Status(StatusCode::InvalidFooter, "file does not end with the MCAP magic");
    uint64_t len = 0;
    for (int i = 0; i < 8; ++i) len |= uint64_t(buf[1 + i]) << (8 * i);
    if (buf[0] != uint8_t(Opcode::Footer) || len != kFooterContentSize)
        return Status(StatusCode::InvalidFooter, "no Footer record before the closing magic");
    Footer footer;
    if (Status s =
            parseFooter(Record{size - need, buf[0], len, buf.data() + kRecordHeaderSize}, &footer);
        !s.ok())
        return s;
    m_footer = footer;
    return {};
}

Status McapReader::readSummary(ReadSummaryMethod method, const ProblemCallback &onProblem)
{
    const Status s = loadSummary(method, onProblem);
    m_chunkIndexesUsable = s.ok() && sortAndCheckChunkIndexes();
    return s;
}

Status McapReader::loadSummary(ReadSummaryMethod method, const ProblemCallback &onProblem)
{
    if (!m_source) return Status(StatusCode::NotOpen, "MCAP reader is not open");
    resetSummary();
    if (method == ReadSummaryMethod::ForceScan) return scan(onProblem);

    Status s = readFooter();
    if (s.ok() && m_footer->summaryStart == 0)
        s = Status(StatusCode::NoSummary, "the file has no summary section");
    if (s.ok()) s = readSummarySection(onProblem);
    if (s.ok() && !m_statistics) s = Status(StatusCode::NoSummary, "the summary has no statistics");
    // Metadata that the summary counts but does not index can only be found by scanning.
    if (s.ok() && m_statistics->metadataCount > m_metadataIndexes.size())
        s = Status(StatusCode::NoSummary, "the summary does not index all metadata");
    if (s.ok()) return s;
    if (method == ReadSummaryMethod::NoFallbackScan) return s;
    if (s.code != StatusCode::NoSummary) report(onProblem, s);
    return scan(onProblem);
}

bool McapReader::sortAndCheckChunkIndexes()
{
    std::sort(m_chunkIndexes.begin(), m_chunkIndexes.end(),
              [](const ChunkIndex &a, const ChunkIndex &b) {
                  return a.chunkStartOffset < b.chunkStartOffset;
              });
    // Each chunk with its message indexes must lie inside the data section, after the one
    // before it; only then may a reader step over a chunk by its index alone.
    uint64_t previousEnd = m_dataStart;
    for (const ChunkIndex &ci : m_chunkIndexes) {
        if (ci.chunkStartOffset < previousEnd || ci.chunkStartOffset > m_dataEnd) return false;
        const uint64_t room = m_dataEnd - ci.chunkStartOffset;
        if (ci.chunkLength < kRecordHeaderSize || ci.chunkLength > room ||
            ci.messageIndexLength > room - ci.chunkLength)
            return false;
        previousEnd = ci.chunkStartOffset + ci.chunkLength + ci.messageIndexLength;
    }
    return true;
}

Status McapReader::readSummarySection(const ProblemCallback &onProblem)
{
    (void)onProblem;
    const Footer &footer = *m_footer;
    const uint64_t footerOffset = m_source->size() - kFooterRecordSize - kMagicSize;
    if (footer.summaryStart < m_dataStart || footer.summaryStart > footerOffset)
        return Status(StatusCode::InvalidFooter, "summary start lies outside the file");
    uint64_t summaryEnd = footerOffset;
    if (footer.summaryOffsetStart != 0) {
        if (footer.summaryOffsetStart < footer.summaryStart ||
            footer.summaryOffsetStart > footerOffset)
            return Status(StatusCode::InvalidFooter, "summary offsets lie outside the summary");
        summaryEnd = footer.summaryOffsetStart;
    }
    ByteArray buf;
    // The CRC covers the summary and the footer up to its CRC field.
    const uint64_t crcLength = footerOffset + kRecordHeaderSize + 16 - footer.summaryStart;
    if (Status s = readExact(*m_source, footer.summaryStart, crcLength, buf); !s.ok()) return s;
    if (footer.summaryCrc != 0 && crc32(buf.data(), buf.size()) != footer.summaryCrc)
        return Status(StatusCode::CrcMismatch, "the summary fails its CRC check");

    RecordWalker walker(buf.data(), summaryEnd - footer.summaryStart, footer.summaryStart);
    Record r;
    while (walker.next(&r)) {
        Status s;
        switch (static_cast<Opcode>(r.opcode)) {
            case Opcode::Schema:
            case Opcode::Channel: s = addDefinition(r); break;
            case Opcode::Statistics: {
                Statistics stats;
                s = parseStatistics(r, &stats);
                if (s.ok()) m_statistics = std::move(stats);
                break;
            }
            case Opcode::ChunkIndex: {
                ChunkIndex ci;
                s = parseChunkIndex(r, &ci);
                if (s.ok()) m_chunkIndexes.push_back(std::move(ci));
                break;
            }
            case Opcode::MetadataIndex: {
                MetadataIndex mi;
                s = parseMetadataIndex(r, &mi);
                if (s.ok()) m_metadataIndexes.emplace(mi.name, mi);
                break;
            }
            case Opcode::AttachmentIndex: {
                AttachmentIndex ai;
                s = parseAttachmentIndex(r, &ai);
                if (s.ok()) m_attachmentIndexes.emplace(ai.name, ai);
                break;
            }
            default: break;  // summary offsets and records of later format versions
        }
        if (!s.ok()) return s;
    }
    if (!walker.status().ok()) return walker.status();
    m_dataEnd = footer.summaryStart;
    return {};
}

Status McapReader::scan(const ProblemCallback &onProblem)
{
    resetSummary();
    Statistics stats;
    ByteArray buf;
    const uint64_t size = m_source->size();
    uint64_t pos = m_dataStart;
    long lastChunk = -1;  // message indexes that follow a chunk belong to it
    auto countMessage = [&stats](const Message &m) {
        if (stats.messageCount == 0) {
            stats.messageStartTime = stats.messageEndTime = m.logTime;
        } else {
            stats.messageStartTime = std::min(stats.messageStartTime, m.logTime);
            stats.messageEndTime = std::max(stats.messageEndTime, m.logTime);
        }
        ++stats.messageCount;
        ++stats.channelMessageCounts[m.channelId];
    };

    m_dataEnd = size;
    bool done = false;
    while (!done && pos < size) {
        uint8_t opcode = 0;
        uint64_t len = 0;
        Status s = readRecordHeader(*m_source, pos, size, &opcode, &len);
        if (!s.ok()) {
            // A recording cut short (the program died while writing) ends here.
            report(onProblem, s);
            break;
        }
        const Opcode op = static_cast<Opcode>(opcode);
        const uint64_t next = pos + kRecordHeaderSize + len;
        const bool wanted = op == Opcode::Chunk || op == Opcode::Message || op == Opcode::Channel ||
                            op == Opcode::Schema || op == Opcode::Metadata ||
                            op == Opcode::Attachment || op == Opcode::MessageIndex;
        if (wanted) s = readExact(*m_source, pos + kRecordHeaderSize, len, buf);
        if (!s.ok()) {
            report(onProblem, s);
            break;
        }
        const Record r{pos, opcode, len, buf.data()};
        if (op != Opcode::MessageIndex) lastChunk = -1;
        switch (op) {
            case Opcode::Chunk: {
                Chunk chunk;
                s = parseChunk(r, &chunk);
                if (!s.ok()) break;
                ChunkIndex ci;
                ci.messageStartTime = chunk.messageStartTime;
                ci.messageEndTime = chunk.messageEndTime;
                ci.chunkStartOffset = pos;
                ci.chunkLength = kRecordHeaderSize + len;
                ci.compression = chunk.compression;
                ci.compressedSize = chunk.compressedSize;
                ci.uncompressedSize = chunk.uncompressedSize;
                m_chunkIndexes.push_back(ci);
                lastChunk = long(m_chunkIndexes.size()) - 1;
                ++stats.chunkCount;
                s = checkChunk(chunk, pos);
                if (!s.ok()) break;
                RecordWalker walker(chunk.records, chunk.compressedSize);
                Record inner;
                while (walker.next(&inner)) {
                    Status is;
                    if (inner.opcode == uint8_t(Opcode::Message)) {
                        Message m;
                        is = parseMessage(inner, &m);
                        if (is.ok()) countMessage(m);
                    } else {
                        is = addDefinition(inner);
                    }
                    report(onProblem, is);
                }
                s = walker.status();
                break;
            }
            case Opcode::MessageIndex:
                if (lastChunk >= 0) {
                    MessageIndex mi;
                    ChunkIndex &ci = m_chunkIndexes[size_t(lastChunk)];
                    if (parseMessageIndex(r, &mi).ok()) {
                        ci.messageIndexOffsets[mi.channelId] = pos;
                        ci.messageIndexLength += kRecordHeaderSize + len;
                    }
                }
                break;
            case Opcode::Message: {
                Message m;
                s = parseMessage(r, &m);
                if (s.ok()) countMessage(m);
                break;
            }
            case Opcode::Channel:
            case Opcode::Schema: s = addDefinition(r); break;
            case Opcode::Metadata: {
                Metadata md;
                s = parseMetadata(r, &md);
                if (s.ok()) {
                    m_metadataIndexes.emplace(md.name,
                                              MetadataIndex{pos, kRecordHeaderSize + len, md.name});
                    ++stats.metadataCount;
                }
                break;
            }
            case Opcode::Attachment: {
                Attachment a;
                s = parseAttachment(r, &a);
                if (s.ok()) {
                    AttachmentIndex ai{pos,          kRecordHeaderSize + len, a.logTime,
                                       a.createTime, a.data.size(),           a.name,
                                       a.mediaType};
                    m_attachmentIndexes.emplace(a.name, ai);
                    ++stats.attachmentCount;
                }
                break;
            }
            case Opcode::DataEnd:
            case Opcode::Footer:
                m_dataEnd = pos;
                done = true;
                break;
            default: break;
        }
        report(onProblem, s);
        pos = next;
    }

    stats.channelCount = uint32_t(m_channels.size());
    stats.schemaCount = uint16_t(std::min<size_t>(m_schemas.size(), UINT16_MAX));
    m_statistics = std::move(stats);
    return {};
}

Status McapReader::readMetadata(const MetadataIndex &index, Metadata *out)
{
    if (!m_source) return Status(StatusCode::NotOpen, "MCAP reader is not open");
    uint8_t opcode = 0;
    uint64_t len = 0;
    Status s = readRecordHeader(*m_source, index.offset, m_source->size(), &opcode, &len);
    if (!s.ok()) return s;
    if (kRecordHeaderSize + len != index.length)
        return Status(StatusCode::InvalidRecord, "metadata index does not match its record");
    ByteArray buf;
    s = readExact(*m_source, index.offset + kRecordHeaderSize, len, buf);
    if (!s.ok()) return s;
    return parseMetadata(Record{index.offset, opcode, len, buf.data()}, out);
}

LinearMessageView McapReader::readMessages(Timestamp start, Timestamp end)
{
    return LinearMessageView(*this, start, end, {});
}

LinearMessageView McapReader::readMessages(const ProblemCallback &onProblem, Timestamp start,
                                           Timestamp end)
{
    return LinearMessageView(*this, start, end, onProblem);
}

// --- message view ---

struct LinearMessageView::Iterator::Impl {
    McapReader *reader;
    Timestamp start;
    Timestamp end;
    ProblemCallback onProblem;
    uint64_t pos;                         // next top-level record
    uint64_t limit;                       // end of the data section
    ByteArray buf;                        // content of the current top-level record
    std::unique_ptr<RecordWalker> chunk;  // walks the records of the current chunk
    ByteOffset chunkOffset = 0;
    size_t nextChunkIndex = 0;  // first chunk index entry at or after `pos`
    MessageView current;

    // A chunk whose index says that none of its messages lies in range is stepped over with
    // its message indexes, without reading it: a view that starts late in a long file then
    // costs no read per earlier chunk.
    bool skipChunkByIndex()
    {
        if (!reader->m_chunkIndexesUsable) return false;
        const std::vector<ChunkIndex> &index = reader->m_chunkIndexes;
        while (nextChunkIndex < index.size() && index[nextChunkIndex].chunkStartOffset < pos)
            ++nextChunkIndex;
        if (nextChunkIndex == index.size()) return false;
        const ChunkIndex &ci = index[nextChunkIndex];
        if (ci.chunkStartOffset != pos || (ci.messageEndTime >= start && ci.messageStartTime < end))
            return false;
        pos += ci.chunkLength + ci.messageIndexLength;
        ++nextChunkIndex;
        return true;
    }

    bool accept(const Message &m, ByteOffset offset)
    {
        if (m.logTime < start || m.logTime >= end) return false;
        current.message = m;
        auto it = reader->m_channels.find(m.channelId);
        current.channel = it == reader->m_channels.end() ? nullptr : it->second;
        current.messageOffset = offset;
        return true;
    }

    void definition(const Record &r) { report(onProblem, reader->addDefinition(r)); }

    // Moves to the next message in range; false at the end.
    bool advance()
    {
        IReadable *src = reader->m_source;
        if (!src) return false;
        for (;;) {
            if (chunk) {
                Record r;
                if (chunk->next(&r)) {
                    if (r.opcode == uint8_t(Opcode::Message)) {
                        Message m;
                        Status s = parseMessage(r, &m);
                        report(onProblem, s);
                        if (s.ok() && accept(m, chunkOffset)) return true;
                    } else {
                        definition(r);
                    }
                    continue;
                }
                report(onProblem, chunk->status());
                chunk.reset();
            }
            if (pos >= limit) return false;
            if (skipChunkByIndex()) continue;
            uint8_t opcode = 0;
            uint64_t len = 0;
            Status s = readRecordHeader(*src, pos, limit, &opcode, &len);
            if (!s.ok()) {
                report(onProblem, s);
                pos = limit;
                return false;
            }
            const uint64_t here = pos;
            pos += kRecordHeaderSize + len;
            const Opcode op = static_cast<Opcode>(opcode);
            if (op == Opcode::DataEnd || op == Opcode::Footer) {
                pos = limit;
                return false;
            }
            if (op == Opcode::Chunk) {
                // Look at the chunk's time range before reading the whole of it.
                Timestamp cs = 0, ce = 0;
                s = readExact(*src, here + kRecordHeaderSize, std::min<uint64_t>(len, 16), buf);
                if (s.ok()) s = parseChunkTimes(buf.data(), buf.size(), &cs, &ce);
                if (s.ok() && (ce < start || cs >= end)) continue;
                if (s.ok()) s = readExact(*src, here + kRecordHeaderSize, len, buf);
                Chunk c;
                if (s.ok()) s = parseChunk(Record{here, opcode, len, buf.data()}, &c);
                if (s.ok()) s = checkChunk(c, here);
                if (!s.ok()) {
                    report(onProblem, s);
                    continue;
                }
                chunk = std::make_unique<RecordWalker>(c.records, c.compressedSize);
                chunkOffset = here;
                continue;
            }
            if (op != Opcode::Message && op != Opcode::Channel && op != Opcode::Schema) continue;
            s = readExact(*src, here + kRecordHeaderSize, len, buf);
            if (!s.ok()) {
                report(onProblem, s);
                continue;
            }
            const Record r{here, opcode, len, buf.data()};
            if (op != Opcode::Message) {
                definition(r);
                continue;
            }
            Message m;
            s = parseMessage(r, &m);
            report(onProblem, s);
            if (s.ok() && accept(m, here)) return true;
        }
    }
};

LinearMessageView::Iterator::Iterator(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LinearMessageView::Iterator::Iterator() = default;
LinearMessageView::Iterator::Iterator(Iterator &&) noexcept = default;
LinearMessageView::Iterator &LinearMessageView::Iterator::operator=(Iterator &&) noexcept = default;
LinearMessageView::Iterator::~Iterator() = default;

const MessageView &LinearMessageView::Iterator::operator*() const
{
    return m_impl->current;
}
const MessageView *LinearMessageView::Iterator::operator->() const
{
    return &m_impl->current;
}

LinearMessageView::Iterator &LinearMessageView::Iterator::operator++()
{
    if (m_impl && !m_impl->advance()) m_impl.reset();
    return *this;
}

LinearMessageView::LinearMessageView(McapReader &reader, Timestamp start, Timestamp end,
                                     ProblemCallback onProblem)
    : m_reader(&reader), m_start(start), m_end(end), m_onProblem(std::move(onProblem))
{
}

LinearMessageView::Iterator LinearMessageView::end()
{
    return Iterator();
}

LinearMessageView::Iterator LinearMessageView::begin()
{
    if (!m_reader->m_source || m_start >= m_end) return Iterator();
    auto impl = std::make_unique<Iterator::Impl>();
    impl->reader = m_reader;
    impl->start = m_start;
    impl->end = m_end;
    impl->onProblem = m_onProblem;
    impl->pos = m_reader->m_dataStart;
    impl->limit = std::min(m_reader->m_dataEnd, m_reader->m_source->size());
    Iterator it(std::move(impl));
    ++it;
    return it;
}

// --- record stream ---

RecordStream::RecordStream(IReadable &source) : m_source(source), m_pos(0) {}

bool RecordStream::next(Record *out, bool *insideChunk)
{
    if (m_done) return false;
    auto failWith = [this](Status s) {
        m_status = std::move(s);
        m_done = true;
        return false;
    };
    if (m_pos == 0) {
        uint8_t magic[kMagicSize];
        if (m_source.read(magic, 0, kMagicSize) != kMagicSize ||
            std::memcmp(magic, kMagic, kMagicSize) != 0)
            return failWith(Status(StatusCode::MagicMismatch, "not an MCAP file (bad magic)"));
        m_pos = kMagicSize;
    }
    if (m_chunkPos < m_chunkRecords.size()) {
        RecordWalker walker(m_chunkRecords.data() + m_chunkPos, m_chunkRecords.size() - m_chunkPos,
                            m_chunkBase + m_chunkPos);
        if (!walker.next(out)) return failWith(walker.status());
        m_chunkPos += out->recordSize();
        if (insideChunk) *insideChunk = true;
        return true;
    }
    const uint64_t size = m_source.size();
    uint8_t opcode = 0;
    uint64_t len = 0;
    if (Status s = readRecordHeader(m_source, m_pos, size, &opcode, &len); !s.ok())
        return failWith(s);
    if (Status s = readExact(m_source, m_pos + kRecordHeaderSize, len, m_buffer); !s.ok())
        return failWith(s);
    *out = Record{m_pos, opcode, len, m_buffer.data()};
    if (insideChunk) *insideChunk = false;
    m_pos += kRecordHeaderSize + len;
    if (opcode == uint8_t(Opcode::Chunk)) {
        Chunk c;
        Status s = parseChunk(*out, &c);
        if (s.ok()) s = checkChunk(c, out->offset);
        if (!s.ok()) return failWith(s);
        m_chunkRecords.assign(c.records, c.records + c.compressedSize);
        m_chunkPos = 0;
        m_chunkBase = 0;
    }
    if (opcode == uint8_t(Opcode::Footer)) {
        m_done = true;
        uint8_t magic[kMagicSize];
        if (size - m_pos != kMagicSize || m_source.read(magic, m_pos, kMagicSize) != kMagicSize ||
            std::memcmp(magic, kMagic, kMagicSize) != 0) {
            m_status = Status(StatusCode::InvalidFooter, "no closing magic after the footer");
            return false;
        }
    }
    return true;
}

}  // namespace mcap
