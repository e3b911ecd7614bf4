#include "mcap_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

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

uint64_t le64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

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
// before `limit`. A record that runs past it still has its opcode and length handed out.
Status readRecordHeader(IReadable &src, uint64_t offset, uint64_t limit, uint8_t *opcode,
                        uint64_t *length)
{
    uint8_t h[kRecordHeaderSize];
    if (offset > limit || limit - offset < kRecordHeaderSize)
        return Status(StatusCode::InvalidRecord,
                      "truncated record header at offset " + std::to_string(offset));
    if (src.read(h, offset, kRecordHeaderSize) != kRecordHeaderSize) return readError(offset);
    *opcode = h[0];
    *length = le64(h + 1);
    if (*length > limit - offset - kRecordHeaderSize)
        return Status(StatusCode::InvalidRecord, std::string(opcodeName(h[0])) +
                                                     " record at offset " + std::to_string(offset) +
                                                     " runs past the end of its section");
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

// The bytes a reader passed over because of `why`.
Status skippedSpan(uint64_t offset, uint64_t length, const Status &why)
{
    Status s(why.ok() ? StatusCode::InvalidRecord : why.code,
             "skipped " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                 ": " + why.message);
    s.offset = offset;
    s.skipped = length;
    return s;
}

// A record whose framing is sound but whose content cannot be used: its bytes are lost.
Status lostRecord(const Record &r, const Status &why)
{
    return why.ok() ? why : skippedSpan(r.offset, r.recordSize(), why);
}

uint64_t indexedSpanEnd(const ChunkIndex &ci)
{
    return ci.chunkStartOffset + ci.chunkLength + ci.messageIndexLength;
}

// The fields of an uncompressed chunk before its records: times, sizes, CRC, an empty
// compression name.
constexpr uint64_t kPlainChunkFields = 8 + 8 + 8 + 4 + 4 + 8;
constexpr uint64_t kPlainChunkHead = kRecordHeaderSize + kPlainChunkFields;

// The first offset in [from, limit) where an uncompressed chunk record starts whose records
// match its CRC, which must be set: where reading resumes after damage when no chunk index
// says where the next chunk lies. Only chunks that start before `startsBefore` count. `budget`
// bounds the bytes checked against CRCs that did not match, so that a file made of near-chunks
// cannot make the search run for hours. Returns `limit` when there is none.
uint64_t findGoodChunk(IReadable &src, uint64_t from, uint64_t limit, uint64_t *budget,
                       ByteArray &records, uint64_t startsBefore = UINT64_MAX)
{
    constexpr uint64_t kWindow = 1 << 20;
    ByteArray window;
    const uint64_t lastStart = std::min(limit, startsBefore);
    for (uint64_t base = from; base < lastStart;) {
        const uint64_t span = std::min(kWindow, lastStart - base);
        const uint64_t n = std::min(span + kPlainChunkHead, limit - base);
        if (!readExact(src, base, n, window).ok()) return limit;
        const uint64_t starts = std::min(span, n);
        for (uint64_t i = 0; i < starts; ++i) {
            const void *hit = std::memchr(window.data() + i, uint8_t(Opcode::Chunk), starts - i);
            if (!hit) break;
            i = uint64_t(static_cast<const uint8_t *>(hit) - window.data());
            const uint64_t at = base + i;
            if (limit - at < kPlainChunkHead) return limit;  // no room for any later chunk
            const uint8_t *h = window.data() + i;
            const uint64_t length = le64(h + 1);
            const uint64_t uncompressedSize = le64(h + kRecordHeaderSize + 16);
            const uint32_t crc = le32(h + kRecordHeaderSize + 24);
            const uint32_t compressionLength = le32(h + kRecordHeaderSize + 28);
            const uint64_t size = le64(h + kRecordHeaderSize + 32);
            if (length > limit - at - kRecordHeaderSize || length < kPlainChunkFields ||
                compressionLength != 0 || crc == 0 || uncompressedSize != size ||
                size > length - kPlainChunkFields)
                continue;
            if (size > *budget) return limit;
            if (!readExact(src, at + kPlainChunkHead, size, records).ok()) return limit;
            if (crc32(records.data(), records.size()) == crc) return at;
            *budget -= size;
        }
        base += starts;
    }
    return limit;
}

// The records a chunk's fields take, from the start of its content: what follows them inside
// the record is no part of the chunk.
uint64_t chunkFieldsLength(const Record &r, const Chunk &chunk)
{
    return uint64_t(chunk.records - r.data) + chunk.compressedSize;
}

// A record longer than its fields: `what` names it ("chunk", "message index").
std::string longRecordText(const char *what, uint64_t offset, uint64_t recordLength,
                           uint64_t fieldsLength)
{
    return std::string(what) + " at offset " + std::to_string(offset) + " is a record of " +
           std::to_string(recordLength) + " bytes whose fields end after " +
           std::to_string(fieldsLength) + "; read on from where they end";
}

std::string longChunkText(uint64_t offset, uint64_t recordLength, uint64_t fieldsLength)
{
    return longRecordText("chunk", offset, recordLength, fieldsLength);
}

// Whether the records of a chunk are what a chunk holds: records that fill its records exactly,
// each a schema, a channel or a message that parses. For a chunk without a CRC (0: not computed,
// which the format allows) read from a record whose opcode was hit, only this tells a chunk from
// bytes that merely look like a chunk's fields.
bool recordsParse(const Chunk &chunk)
{
    // Nothing would be lost by passing over a chunk that holds nothing, and a short record of
    // zeros (a message with its publish time and data at 0, say) would look like one.
    if (chunk.compressedSize == 0) return false;
    RecordWalker records(chunk.records, chunk.compressedSize);
    Record r;
    while (records.next(&r)) {
        Status s;
        switch (static_cast<Opcode>(r.opcode)) {
            case Opcode::Schema: {
                Schema schema;
                s = parseSchema(r, &schema);
                break;
            }
            case Opcode::Channel: {
                Channel channel;
                s = parseChannel(r, &channel);
                break;
            }
            case Opcode::Message: {
                Message message;
                s = parseMessage(r, &message);
                break;
            }
            default: return false;
        }
        if (!s.ok()) return false;
    }
    return records.status().ok();
}

// The content length of a Data End or a Footer record. A record of either kind with another
// length is neither: it ends nothing.
uint64_t endingContentSize(Opcode op)
{
    return op == Opcode::Footer ? kFooterContentSize : kDataEndContentSize;
}

// The fields of a message index: channel id, the byte length of its entries, 16 bytes per entry.
constexpr uint64_t kMessageIndexHead = 2 + 4;

// The length the fields of the message index at `offset` take, when they lie whole before
// `limit`; UINT64_MAX when they do not, or when they are no message index's.
uint64_t messageIndexFieldsLength(IReadable &src, uint64_t offset, uint64_t limit)
{
    const uint64_t content = offset + kRecordHeaderSize;
    uint8_t head[kMessageIndexHead];
    if (content > limit || limit - content < kMessageIndexHead ||
        src.read(head, content, kMessageIndexHead) != kMessageIndexHead)
        return UINT64_MAX;
    const uint64_t entries = le32(head + 2);
    if (entries % 16 != 0 || entries > limit - content - kMessageIndexHead) return UINT64_MAX;
    return kMessageIndexHead + entries;
}

// A chunk read although its record header was hit: by its CRC, or, where it has none, by fields
// and records that fill the record.
std::string damagedHeaderText(uint64_t offset, const Chunk &chunk)
{
    return "chunk at offset " + std::to_string(offset) + " has a damaged record header; " +
           (chunk.uncompressedCrc != 0
                ? "its records pass their CRC check and are read"
                : "it has no CRC, and its fields and records fill the record: it is read");
}

Status note(StatusCode code, std::string text, uint64_t offset)
{
    Status s(code, std::move(text));
    s.offset = offset;
    return s;
}

}  // namespace

// Walks the top-level records of a data section in file order and steps over damage. A record
// that runs past its room, or a chunk that does not parse or fails its CRC, is reported with the
// span passed over, and the walk resumes at the next chunk of the chunk index when it is usable,
// else at the next chunk found with a good CRC. Chunks of the index are read by the index's
// length, so that a damaged record header does not hide an intact chunk. A Data End or Footer
// record that is not where the data section ends is damage too (a flipped opcode, say), and so is
// a Footer record without the closing magic right behind it, or either of a length not its own:
// the walk goes on after it. A record of any other kind whose content is a whole chunk is that
// chunk with its opcode hit, wherever it lies, and is read as it: when its CRC vouches for it, or,
// without a CRC, when the chunk's fields fill the record and its records parse. That is asked
// first: a Data End or Footer record ends nothing before it. A chunk whose fields end
// before its record does is read, and the walk goes on where its fields end, so that what the
// rest of the record holds is not passed over unread; so is a message index whose record runs
// past its room or over an intact chunk (bytes after its fields that hide nothing are padding).
// Every reader of the data section walks this way, so the summary a scan rebuilds, a view from
// the start and a view from any later time agree on what the file holds.
class TopLevelWalker {
public:
    struct Item {
        Record record;
        Chunk chunk;                 // a chunk that passed its checks
        uint64_t recordsOffset = 0;  // of the chunk's records in the file
        uint64_t end = 0;            // where the walk goes on: a chunk ends with its fields
    };

    // `limitIsEnd`: the data section ends at `limit`, and a Data End record there ends it;
    // otherwise its end is not known (a file without a trusted footer) and a Data End or Footer
    // record ends it unless an intact chunk follows. `index`: a chunk index consistent with the
    // file (sorted, no overlaps, not empty), or null. `wanted`: opcodes whose content the caller
    // reads (chunks are always read).
    TopLevelWalker(IReadable &src, uint64_t pos, uint64_t limit, bool limitIsEnd,
                   const std::vector<ChunkIndex> *index, ProblemCallback onProblem,
                   std::function<bool(uint8_t)> wanted)
        : m_src(src),
          m_pos(pos),
          m_limit(limit),
          m_limitIsEnd(limitIsEnd),
          m_index(index),
          m_onProblem(std::move(onProblem)),
          m_wanted(std::move(wanted)),
          m_budget(2 * src.size() + (64u << 20))
    {
    }

    // Indexed chunks for which this returns true are stepped over unread, with the message
    // indexes the chunk index gives them.
    std::function<bool(const ChunkIndex &)> skipIndexed;

    // True once the walk met, where the chunk index says only message indexes lie, a record
    // that holds messages: a view that steps over chunks by the index would miss them.
    bool indexContradicted() const { return m_indexContradicted; }

    // The next record; false at the end of the section. Its content (and a chunk's records)
    // stay valid until the next call. A Data End or Footer record is handed out only where the
    // section ends.
    bool next(Item *out)
    {
        while (m_pos < m_limit) {
            uint64_t room = m_limit;  // where the next indexed chunk starts
            if (m_index) {
                const std::vector<ChunkIndex> &index = *m_index;
                while (m_next < index.size() && indexedSpanEnd(index[m_next]) <= m_pos) ++m_next;
                if (m_next < index.size()) {
                    const ChunkIndex &ci = index[m_next];
                    if (ci.chunkStartOffset < m_pos) {
                        ++m_next;
                        skip(m_pos, indexedSpanEnd(ci),
                             Status(StatusCode::InvalidRecord,
                                    "a record runs into the chunk at offset " +
                                        std::to_string(ci.chunkStartOffset)));
                        continue;
                    }
                    if (ci.chunkStartOffset == m_pos) {
                        ++m_next;
                        if (readIndexedChunk(ci, out)) return true;
                        continue;
                    }
                    room = ci.chunkStartOffset;
                }
            }
            uint8_t opcode = 0;
            uint64_t length = 0;
            Status s = readRecordHeader(m_src, m_pos, room, &opcode, &length);
            // A record whose content is a whole chunk is that chunk whatever its opcode says, and
            // this is asked first, before its length is doubted or its kind acted on: a chunk
            // whose opcode was hit (as Data End, a second Header, a message index, any kind or
            // none) lost its messages, and the last whole chunk of a file a crash cut short was
            // taken for the end of the data, without a word. A real record of its own kind is
            // no chunk: a Data End or Footer record is too short for a chunk's fields and costs
            // no read, and other records fail the chunk's sizes or its CRC, or, without a CRC,
            // hold no records that parse.
            if (s.ok() && opcode != uint8_t(Opcode::Chunk) && readAsChunk(m_pos, length, out))
                return true;
            if (opcode == uint8_t(Opcode::MessageIndex)) {
                // A message index longer than its fields ends where they do when its length
                // cannot be right (its length hit, say): when it runs past its room, or over an
                // intact chunk. Taken at its length it would hide what follows, the first
                // messages of the next chunk or all of it. Bytes after the fields that hide
                // nothing are padding, which the format allows.
                const uint64_t fields = messageIndexFieldsLength(m_src, m_pos, room);
                const uint64_t content = m_pos + kRecordHeaderSize;
                if (fields < length &&
                    (!s.ok() || findGoodChunk(m_src, content + fields, m_limit, &m_budget, m_buf,
                                              content + length) < m_limit)) {
                    report(m_onProblem,
                           note(StatusCode::InvalidRecord,
                                longRecordText("message index", m_pos, length, fields), m_pos));
                    length = fields;
                    s = Status();
                }
            }
            if (!s.ok()) {
                damage(room, s);
                continue;
            }
            const uint64_t here = m_pos;
            const uint64_t next = here + kRecordHeaderSize + length;
            const Opcode op = static_cast<Opcode>(opcode);
            const bool ending = op == Opcode::DataEnd || op == Opcode::Footer;
            if (ending && length != endingContentSize(op)) {
                passOver(here, next,
                         std::string(opcodeName(opcode)) + " record at offset " +
                             std::to_string(here) + " is no end of the data section: it is " +
                             std::to_string(length) + " bytes long, not " +
                             std::to_string(endingContentSize(op)));
                continue;
            }
            if (ending && endsSection(op, next)) {
                out->record = Record{here, opcode, length, nullptr};
                out->end = m_pos = m_limit;
                return true;
            }
            if (ending) {
                passOver(here, next,
                         std::string(opcodeName(opcode)) + " record at offset " +
                             std::to_string(here) + " lies before the end of the data section");
                continue;
            }
            if (inClaimedIndexes(here) && op != Opcode::MessageIndex) claimedIndexesHold(here, op);
            const bool chunk = op == Opcode::Chunk;
            if (chunk || (m_wanted && m_wanted(opcode)))
                s = readExact(m_src, here + kRecordHeaderSize, length, m_buf);
            if (!s.ok()) {
                damage(room, s);
                continue;
            }
            out->record = Record{here, opcode, length, m_buf.data()};
            out->end = next;
            if (chunk) {
                s = parseChunk(out->record, &out->chunk);
                if (s.ok()) s = checkChunk(out->chunk, here);
                if (s.code == StatusCode::UnsupportedCompression) {
                    // Sound, but unreadable here: its bytes are passed over.
                    skip(here, next, s);
                    continue;
                }
                if (!s.ok()) {
                    damage(room, s);
                    continue;
                }
                if (m_index && !inClaimedIndexes(here))
                    report(m_onProblem,
                           note(StatusCode::InvalidSummary,
                                "the summary's chunk index does not list the chunk at offset " +
                                    std::to_string(here),
                                here));
                const uint64_t fields = chunkFieldsLength(out->record, out->chunk);
                if (fields < length) {
                    report(m_onProblem, note(StatusCode::InvalidChunk,
                                             longChunkText(here, length, fields), here));
                    out->end = here + kRecordHeaderSize + fields;
                }
                out->recordsOffset =
                    here + uint64_t(out->chunk.records - m_buf.data()) + kRecordHeaderSize;
            }
            m_pos = out->end;
            return true;
        }
        return false;
    }

    void stop() { m_pos = m_limit; }

private:
    // Passes over [from, to) and reports it.
    void skip(uint64_t from, uint64_t to, const Status &why)
    {
        report(m_onProblem, skippedSpan(from, to - from, why));
        m_pos = to;
    }

    // A Data End or Footer record that ends nothing, [here, next): passed over, and the walk goes
    // on after it (at an intact chunk inside it, should its length be damaged too).
    void passOver(uint64_t here, uint64_t next, std::string why)
    {
        skip(here, m_index ? next : findGoodChunk(m_src, here + 1, next, &m_budget, m_buf),
             Status(StatusCode::InvalidRecord, std::move(why)));
    }

    // A damaged record at m_pos: on to the next indexed chunk, or to the next good chunk.
    void damage(uint64_t room, const Status &why)
    {
        const uint64_t resume =
            m_index ? room : findGoodChunk(m_src, m_pos + 1, m_limit, &m_budget, m_buf);
        skip(m_pos, resume, why);
    }

    // Whether a Data End or Footer record that ends at `next` ends the data section. A Footer
    // ends the file, its closing magic right behind it; one anywhere else is damage (a chunk
    // whose opcode was hit, say, the last one of a file a crash cut short). The search for an
    // intact chunk after a Data End record is kept: the first one at or after `next` is the one
    // found from an earlier start up to it, so a run of such records searches the file once, not
    // once per record.
    bool endsSection(Opcode op, uint64_t next)
    {
        if (m_limitIsEnd) return next == m_limit;
        if (op == Opcode::Footer) return closingMagicAt(next);
        if (next < m_searchedFrom || next > m_goodChunkAt) {
            m_searchedFrom = next;
            m_goodChunkAt = findGoodChunk(m_src, next, m_limit, &m_budget, m_buf);
        }
        return m_goodChunkAt == m_limit;
    }

    bool closingMagicAt(uint64_t offset)
    {
        uint8_t magic[kMagicSize];
        return offset <= m_src.size() && m_src.size() - offset == kMagicSize &&
               m_src.read(magic, offset, kMagicSize) == kMagicSize &&
               std::memcmp(magic, kMagic, kMagicSize) == 0;
    }

    // A record that is no chunk by its opcode but is one by its content: the fields of an
    // uncompressed chunk that fill the record, and records that match the CRC they give or,
    // where the chunk has none (0: not computed, which the format allows), records that parse.
    // Only its opcode was hit: it is read as that chunk. The fields are looked at first, so that
    // other records cost one small read, and records too short for them none.
    bool readAsChunk(uint64_t here, uint64_t length, Item *out)
    {
        if (length < kPlainChunkFields) return false;
        uint8_t fields[kPlainChunkFields];
        if (m_src.read(fields, here + kRecordHeaderSize, kPlainChunkFields) != kPlainChunkFields)
            return false;
        const uint64_t size = le64(fields + 32);
        const bool hasCrc = le32(fields + 24) != 0;
        if (le32(fields + 28) != 0 || le64(fields + 16) != size ||
            size != length - kPlainChunkFields)
            return false;
        if (!readExact(m_src, here + kRecordHeaderSize, length, m_buf).ok()) return false;
        out->record = Record{here, uint8_t(Opcode::Chunk), length, m_buf.data()};
        if (!parseChunk(out->record, &out->chunk).ok() || !checkChunk(out->chunk, here).ok())
            return false;
        if (!hasCrc && !recordsParse(out->chunk)) return false;
        report(m_onProblem,
               note(StatusCode::InvalidRecord, damagedHeaderText(here, out->chunk), here));
        out->recordsOffset = here + kPlainChunkHead;
        out->end = m_pos = here + kRecordHeaderSize + length;
        return true;
    }

    // Reads the chunk the index places at m_pos (already counted as passed) with the message
    // indexes it gives the chunk, in one read: what lies between the chunks is checked here, as
    // the chunk is read, and not all at once when the file is opened.
    bool readIndexedChunk(const ChunkIndex &ci, Item *out)
    {
        const uint64_t start = m_pos;
        const uint64_t end = indexedSpanEnd(ci);
        if (skipIndexed && skipIndexed(ci)) {
            m_pos = end;
            return false;
        }
        const uint64_t length = ci.chunkLength - kRecordHeaderSize;
        Status s = readExact(m_src, start, end - start, m_buf);
        const uint8_t opcode = s.ok() ? m_buf[0] : 0;
        const uint64_t recordLength = s.ok() ? le64(m_buf.data() + 1) : 0;
        out->record =
            Record{start, uint8_t(Opcode::Chunk), length, m_buf.data() + kRecordHeaderSize};
        if (s.ok()) s = parseChunk(out->record, &out->chunk);
        if (s.ok()) s = checkChunk(out->chunk, start);
        const bool isChunk = opcode == uint8_t(Opcode::Chunk);
        // A record longer than the index's chunk (a scan that read on where the chunk's fields
        // ended gave the index that length) but inside the section.
        const bool longer =
            isChunk && recordLength > length && recordLength <= m_limit - start - kRecordHeaderSize;
        const bool headerIntact = isChunk && recordLength == length;
        // Without its own header only a CRC tells that these bytes are the indexed chunk; or,
        // where only the opcode was hit (any opcode), fields that fill the chunk's length and
        // records that parse, as the walk reads such a record where no index places a chunk.
        const bool opcodeHit = !isChunk && recordLength == length;
        if (s.ok() && !headerIntact && !longer && out->chunk.uncompressedCrc == 0 &&
            !(opcodeHit && chunkFieldsLength(out->record, out->chunk) == length &&
              recordsParse(out->chunk)))
            s = Status(StatusCode::InvalidChunk, "chunk at offset " + std::to_string(start) +
                                                     " has a damaged record header and no CRC");
        if (!s.ok()) {
            skip(start, end, s);
            return false;
        }
        const uint64_t fields = chunkFieldsLength(out->record, out->chunk);
        const uint64_t chunkEnd = start + ci.chunkLength;
        out->recordsOffset =
            start + kRecordHeaderSize + uint64_t(out->chunk.records - out->record.data);
        if (fields < length) {
            // The index gives the chunk the length of a record that holds more than its fields.
            report(m_onProblem,
                   note(StatusCode::InvalidChunk, longChunkText(start, length, fields), start));
            m_pos = start + kRecordHeaderSize + fields;
        } else {
            if (longer)
                report(m_onProblem, note(StatusCode::InvalidChunk,
                                         longChunkText(start, recordLength, fields), start));
            else if (!headerIntact)
                report(m_onProblem, note(StatusCode::InvalidRecord,
                                         damagedHeaderText(start, out->chunk), start));
            m_pos = onlyMessageIndexes(start, chunkEnd, end) ? end : chunkEnd;
        }
        // What was not found as it should be is walked record by record.
        if (m_pos < end) {
            m_claimedChunk = start;
            m_claimedEnd = end;
        }
        out->end = m_pos;
        return true;
    }

    // Whether [from, to) of the span read from `start` into m_buf is message indexes and
    // nothing else.
    bool onlyMessageIndexes(uint64_t start, uint64_t from, uint64_t to) const
    {
        RecordWalker records(m_buf.data() + (from - start), to - from, from);
        Record r;
        while (records.next(&r))
            if (r.opcode != uint8_t(Opcode::MessageIndex)) return false;
        return records.status().ok();
    }

    bool inClaimedIndexes(uint64_t offset) const
    {
        return offset >= m_claimedChunk && offset < m_claimedEnd;
    }

    // A record other than a message index where the chunk index says only the message indexes
    // of the chunk before lie. It is read as the walk finds it; a view that steps over that
    // chunk by the index would step over it too, so one that holds messages makes the index
    // unfit for that.
    void claimedIndexesHold(uint64_t offset, Opcode op)
    {
        if (op == Opcode::Chunk || op == Opcode::Message) m_indexContradicted = true;
        report(m_onProblem, note(StatusCode::InvalidSummary,
                                 "the summary's chunk index gives the chunk at offset " +
                                     std::to_string(m_claimedChunk) +
                                     " message indexes that are not all message indexes: a " +
                                     opcodeName(uint8_t(op)) + " record lies at offset " +
                                     std::to_string(offset),
                                 offset));
    }

    IReadable &m_src;
    uint64_t m_pos;
    uint64_t m_limit;
    bool m_limitIsEnd;
    const std::vector<ChunkIndex> *m_index;
    size_t m_next = 0;  // first index entry not yet read or passed
    // The message indexes the chunk index gives a chunk, when they were not found as it says.
    uint64_t m_claimedChunk = 0;
    uint64_t m_claimedEnd = 0;
    bool m_indexContradicted = false;
    // The last search for an intact chunk after an ending record: from where, and what it found
    // (m_limit: none).
    uint64_t m_searchedFrom = UINT64_MAX;
    uint64_t m_goodChunkAt = 0;
    ProblemCallback m_onProblem;
    std::function<bool(uint8_t)> m_wanted;
    uint64_t m_budget;
    ByteArray m_buf;
};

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
    m_dataStart = m_dataEnd = m_knownDataEnd = 0;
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
    const uint64_t len = le64(buf.data() + 1);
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
    bool summaryAccepted = false;
    const Status s = loadSummary(method, onProblem, &summaryAccepted);
    // An accepted summary had its chunk indexes sorted and checked on the way; those that a
    // scan rebuilt are checked here.
    m_chunkIndexesUsable = s.ok() && (summaryAccepted || chunkIndexProblem().empty());
    return s;
}

Status McapReader::loadSummary(ReadSummaryMethod method, const ProblemCallback &onProblem,
                               bool *summaryAccepted)
{
    if (!m_source) return Status(StatusCode::NotOpen, "MCAP reader is not open");
    resetSummary();
    m_knownDataEnd = 0;
    if (method == ReadSummaryMethod::ForceScan) return scan(onProblem);

    Status s = readFooter();
    if (s.ok() && m_footer->summaryStart == 0) {
        s = Status(StatusCode::NoSummary, "the file has no summary section");
        m_knownDataEnd = m_source->size() - kFooterRecordSize - kMagicSize;
    }
    if (s.ok()) s = readSummarySection(onProblem);
    if (s.ok() && !m_statistics) s = Status(StatusCode::NoSummary, "the summary has no statistics");
    // A summary that contradicts itself was damaged or made by hand: what it says cannot be
    // trusted, so the file is read as if it had none, every message found by scanning, and
    // the damage is told although nothing was lost.
    if (s.ok()) {
        const std::string why = summaryProblem();
        if (!why.empty()) {
            s = Status(StatusCode::InvalidSummary,
                       "the summary does not add up (" + why + "); the file was read by scanning");
            s.offset = m_footer->summaryStart;
        }
    }
    // Metadata that the summary counts but does not index at all (indexes are optional) can
    // only be found by scanning.
    if (s.ok() && m_statistics->metadataCount > 0 && m_metadataIndexes.empty())
        s = Status(StatusCode::NoSummary, "the summary does not index the metadata");
    if (s.ok()) {
        *summaryAccepted = true;
        return s;
    }
    if (method == ReadSummaryMethod::NoFallbackScan) return s;
    if (s.code != StatusCode::NoSummary) report(onProblem, s);
    return scan(onProblem);
}

std::string McapReader::chunkIndexProblem()
{
    std::sort(m_chunkIndexes.begin(), m_chunkIndexes.end(),
              [](const ChunkIndex &a, const ChunkIndex &b) {
                  return a.chunkStartOffset < b.chunkStartOffset;
              });
    uint64_t previousEnd = m_dataStart;
    for (const ChunkIndex &ci : m_chunkIndexes) {
        if (ci.chunkStartOffset < previousEnd || ci.chunkStartOffset >= m_dataEnd)
            return "its index puts a chunk at offset " + std::to_string(ci.chunkStartOffset) +
                   ", outside the data section or over the chunk before it";
        const uint64_t room = m_dataEnd - ci.chunkStartOffset;
        if (ci.chunkLength < kRecordHeaderSize || ci.chunkLength > room ||
            ci.messageIndexLength > room - ci.chunkLength)
            return "its index gives the chunk at offset " + std::to_string(ci.chunkStartOffset) +
                   " a length of " + std::to_string(ci.chunkLength) +
                   " that does not fit the data section";
        previousEnd = ci.chunkStartOffset + ci.chunkLength + ci.messageIndexLength;
    }
    return {};
}

std::string McapReader::summaryProblem()
{
    const Statistics &stats = *m_statistics;
    auto counts = [](const char *what, uint64_t counted, uint64_t listed, const char *where) {
        return "its statistics count " + std::to_string(counted) + " " + what + ", " + where + " " +
               std::to_string(listed);
    };
    if (stats.messageCount > 0 && stats.messageEndTime < stats.messageStartTime)
        return "its statistics end before they start";
    if (!stats.channelMessageCounts.empty()) {
        uint64_t sum = 0;
        for (const auto &kv : stats.channelMessageCounts)
            sum = kv.second > UINT64_MAX - sum ? UINT64_MAX : sum + kv.second;
        if (sum != stats.messageCount)
            return counts("messages", stats.messageCount, sum, "their channels");
    }
    // An index is optional; one that is there lists every record of its kind.
    if (!m_metadataIndexes.empty() && stats.metadataCount != m_metadataIndexes.size())
        return counts("metadata records", stats.metadataCount, m_metadataIndexes.size(),
                      "its index lists");
    if (!m_attachmentIndexes.empty() && stats.attachmentCount != m_attachmentIndexes.size())
        return counts("attachments", stats.attachmentCount, m_attachmentIndexes.size(),
                      "its index lists");
    if (!m_chunkIndexes.empty() && stats.chunkCount != m_chunkIndexes.size())
        return counts("chunks", stats.chunkCount, m_chunkIndexes.size(), "its index lists");
    if (std::string why = chunkIndexProblem(); !why.empty()) return why;
    // What lies between the chunks is checked as each chunk is read, in the same read; the
    // file is only searched here when the message indexes the index gives the chunks cannot be
    // those of the messages the statistics count (a summary that hides a chunk among them).
    if (!messageIndexesAddUp())
        if (std::string why = chunkGapProblem(); !why.empty()) return why;
    // A view that starts late steps over a chunk by its indexed times alone.
    auto chunk = [](const ChunkIndex &ci) {
        return "its index of the chunk at offset " + std::to_string(ci.chunkStartOffset);
    };
    for (const ChunkIndex &ci : m_chunkIndexes) {
        if (ci.messageStartTime > ci.messageEndTime) return chunk(ci) + " ends before it starts";
        if (stats.messageCount > 0 && !ci.messageIndexOffsets.empty() &&
            (ci.messageStartTime < stats.messageStartTime ||
             ci.messageEndTime > stats.messageEndTime))
            return chunk(ci) + " gives times outside the statistics' span";
    }
    return {};
}

bool McapReader::messageIndexesAddUp() const
{
    // A message index record: opcode, length, channel id, the byte length of its entries and
    // 16 bytes per message. A message record takes at least 31 bytes of its chunk.
    constexpr uint64_t kEmptyMessageIndex = kRecordHeaderSize + 2 + 4;
    constexpr uint64_t kSmallestMessage = kRecordHeaderSize + 2 + 4 + 8 + 8;
    uint64_t messages = 0;
    for (const ChunkIndex &ci : m_chunkIndexes) {
        const uint64_t channels = ci.messageIndexOffsets.size();
        if (ci.messageIndexLength < channels * kEmptyMessageIndex) return false;
        const uint64_t entries = ci.messageIndexLength - channels * kEmptyMessageIndex;
        if (entries % 16 != 0 || entries / 16 > ci.uncompressedSize / kSmallestMessage)
            return false;
        const uint64_t indexesStart = ci.chunkStartOffset + ci.chunkLength;
        for (const auto &kv : ci.messageIndexOffsets)
            if (kv.second < indexesStart || kv.second - indexesStart >= ci.messageIndexLength)
                return false;
        messages += entries / 16;
    }
    return messages == m_statistics->messageCount;
}

std::string McapReader::chunkGapProblem()
{
    std::set<uint64_t> indexedRecords;
    for (const auto &kv : m_metadataIndexes) indexedRecords.insert(kv.second.offset);
    for (const auto &kv : m_attachmentIndexes) indexedRecords.insert(kv.second.offset);
    for (size_t i = 0; i < m_chunkIndexes.size(); ++i) {
        const ChunkIndex &ci = m_chunkIndexes[i];
        const bool last = i + 1 == m_chunkIndexes.size();
        const uint64_t gapEnd = last ? m_dataEnd : m_chunkIndexes[i + 1].chunkStartOffset;
        auto after = [&ci] {
            return "the records after its index's chunk at offset " +
                   std::to_string(ci.chunkStartOffset);
        };
        for (uint64_t pos = ci.chunkStartOffset + ci.chunkLength; pos < gapEnd;) {
            uint8_t opcode = 0;
            uint64_t length = 0;
            if (!readRecordHeader(*m_source, pos, gapEnd, &opcode, &length).ok())
                return after() + " do not end where " +
                       (last ? std::string("the data section ends")
                             : "the next chunk starts, at offset " + std::to_string(gapEnd));
            const uint64_t next = pos + kRecordHeaderSize + length;
            const Opcode op = static_cast<Opcode>(opcode);
            const bool fits =
                op == Opcode::MessageIndex ||
                (op == Opcode::DataEnd && length == kDataEndContentSize && last &&
                 next == gapEnd) ||
                ((op == Opcode::Metadata || op == Opcode::Attachment) && indexedRecords.count(pos));
            if (!fits)
                return after() + " are not message indexes: a " + opcodeName(opcode) +
                       " record lies at offset " + std::to_string(pos);
            pos = next;
        }
    }
    return {};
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
    // The CRC vouches for the footer's summary start too: the data section ends there.
    if (footer.summaryCrc != 0) m_knownDataEnd = footer.summaryStart;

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
    const uint64_t size = m_source->size();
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

    // Where the footer says the data section ends, a Data End record there ends it; without a
    // footer to go by, the first one after which no intact chunk follows.
    const bool endKnown = m_knownDataEnd >= m_dataStart && m_knownDataEnd <= size;
    m_dataEnd = endKnown ? m_knownDataEnd : size;
    TopLevelWalker walker(*m_source, m_dataStart, m_dataEnd, endKnown, nullptr, onProblem,
                          [](uint8_t opcode) {
                              switch (static_cast<Opcode>(opcode)) {
                                  case Opcode::Message:
                                  case Opcode::Channel:
                                  case Opcode::Schema:
                                  case Opcode::Metadata:
                                  case Opcode::Attachment:
                                  case Opcode::MessageIndex: return true;
                                  default: return false;
                              }
                          });
    TopLevelWalker::Item item;
    bool done = false;
    while (!done && walker.next(&item)) {
        const Record &r = item.record;
        const Opcode op = static_cast<Opcode>(r.opcode);
        if (op != Opcode::MessageIndex) lastChunk = -1;
        Status s;
        switch (op) {
            case Opcode::Chunk: {
                const Chunk &chunk = item.chunk;
                ChunkIndex ci;
                ci.messageStartTime = chunk.messageStartTime;
                ci.messageEndTime = chunk.messageEndTime;
                ci.chunkStartOffset = r.offset;
                ci.chunkLength = item.end - r.offset;
                ci.compression = chunk.compression;
                ci.compressedSize = chunk.compressedSize;
                ci.uncompressedSize = chunk.uncompressedSize;
                m_chunkIndexes.push_back(ci);
                lastChunk = long(m_chunkIndexes.size()) - 1;
                ++stats.chunkCount;
                RecordWalker records(chunk.records, chunk.compressedSize, item.recordsOffset);
                Record inner;
                while (records.next(&inner)) {
                    Status is;
                    if (inner.opcode == uint8_t(Opcode::Message)) {
                        Message m;
                        is = parseMessage(inner, &m);
                        if (is.ok()) countMessage(m);
                    } else {
                        is = addDefinition(inner);
                    }
                    report(onProblem, lostRecord(inner, is));
                }
                if (!records.status().ok())
                    report(onProblem, skippedSpan(item.recordsOffset + records.position(),
                                                  chunk.compressedSize - records.position(),
                                                  records.status()));
                break;
            }
            case Opcode::MessageIndex:
                if (lastChunk >= 0) {
                    MessageIndex mi;
                    ChunkIndex &ci = m_chunkIndexes[size_t(lastChunk)];
                    if (parseMessageIndex(r, &mi).ok()) {
                        ci.messageIndexOffsets[mi.channelId] = r.offset;
                        ci.messageIndexLength += r.recordSize();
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
                                              MetadataIndex{r.offset, r.recordSize(), md.name});
                    ++stats.metadataCount;
                }
                break;
            }
            case Opcode::Attachment: {
                Attachment a;
                s = parseAttachment(r, &a);
                if (s.ok()) {
                    AttachmentIndex ai{r.offset,      r.recordSize(), a.logTime,  a.createTime,
                                       a.data.size(), a.name,         a.mediaType};
                    m_attachmentIndexes.emplace(a.name, ai);
                    ++stats.attachmentCount;
                }
                break;
            }
            case Opcode::DataEnd:
            case Opcode::Footer:
                m_dataEnd = r.offset;
                done = true;
                break;
            default: break;
        }
        report(onProblem, lostRecord(r, s));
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
    std::unique_ptr<TopLevelWalker> walker;
    std::unique_ptr<RecordWalker> chunk;  // walks the records of the current chunk
    ByteOffset chunkOffset = 0;
    uint64_t recordsOffset = 0;
    MessageView current;

    bool accept(const Message &m, ByteOffset offset, ByteOffset recordOffset)
    {
        if (m.logTime < start || (end != kMaxTime && m.logTime >= end)) return false;
        current.message = m;
        auto it = reader->m_channels.find(m.channelId);
        current.channel = it == reader->m_channels.end() ? nullptr : it->second;
        current.messageOffset = offset;
        current.recordOffset = recordOffset;
        return true;
    }

    // Moves to the next message in range; false at the end.
    bool advance()
    {
        if (!reader->m_source) return false;
        for (;;) {
            if (chunk) {
                Record r;
                if (chunk->next(&r)) {
                    Status s;
                    if (r.opcode == uint8_t(Opcode::Message)) {
                        Message m;
                        s = parseMessage(r, &m);
                        report(onProblem, lostRecord(r, s));
                        if (s.ok() && accept(m, chunkOffset, r.offset)) return true;
                    } else {
                        report(onProblem, lostRecord(r, reader->addDefinition(r)));
                    }
                    continue;
                }
                if (!chunk->status().ok())
                    report(onProblem, skippedSpan(recordsOffset + chunk->position(),
                                                  chunkSize - chunk->position(), chunk->status()));
                chunk.reset();
            }
            TopLevelWalker::Item item;
            const bool more = walker->next(&item);
            // Messages lie where the index says only message indexes do: later views must not
            // step over chunks by it.
            if (walker->indexContradicted()) reader->m_chunkIndexesUsable = false;
            if (!more) return false;
            const Record &r = item.record;
            switch (static_cast<Opcode>(r.opcode)) {
                case Opcode::DataEnd:
                case Opcode::Footer: walker->stop(); return false;
                case Opcode::Chunk:
                    chunkSize = item.chunk.compressedSize;
                    recordsOffset = item.recordsOffset;
                    chunk = std::make_unique<RecordWalker>(item.chunk.records, chunkSize,
                                                           recordsOffset);
                    chunkOffset = r.offset;
                    break;
                case Opcode::Channel:
                case Opcode::Schema:
                    report(onProblem, lostRecord(r, reader->addDefinition(r)));
                    break;
                case Opcode::Message: {
                    Message m;
                    const Status s = parseMessage(r, &m);
                    report(onProblem, lostRecord(r, s));
                    if (s.ok() && accept(m, r.offset, r.offset)) return true;
                    break;
                }
                default: break;
            }
        }
    }

    uint64_t chunkSize = 0;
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
    if (!m_reader->m_source || (m_end != kMaxTime && m_start >= m_end)) return Iterator();
    auto impl = std::make_unique<Iterator::Impl>();
    impl->reader = m_reader;
    impl->start = m_start;
    impl->end = m_end;
    impl->onProblem = m_onProblem;
    const uint64_t limit = std::min(m_reader->m_dataEnd, m_reader->m_source->size());
    const bool indexed = m_reader->m_chunkIndexesUsable && !m_reader->m_chunkIndexes.empty();
    // The summary, or the scan that stood in for it, fixed where the data section ends.
    impl->walker = std::make_unique<TopLevelWalker>(
        *m_reader->m_source, m_reader->m_dataStart, limit, true,
        indexed ? &m_reader->m_chunkIndexes : nullptr, m_onProblem, [](uint8_t opcode) {
            return opcode == uint8_t(Opcode::Message) || opcode == uint8_t(Opcode::Channel) ||
                   opcode == uint8_t(Opcode::Schema);
        });
    // A chunk whose index says that none of its messages lies in range is stepped over with
    // its message indexes, without reading it: a view that starts late in a long file then
    // costs no read per earlier chunk.
    const Timestamp start = m_start, end = m_end;
    impl->walker->skipIndexed = [start, end](const ChunkIndex &ci) {
        return ci.messageEndTime < start || (end != kMaxTime && ci.messageStartTime >= end);
    };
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
