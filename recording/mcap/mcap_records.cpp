/*
 * Reads and writes single MCAP records held in memory. RecordWalker cuts a buffer into opcode,
 * length and content slices. Each parse function first checks the opcode with expectOpcode, then
 * reads the fields through a Cursor. The Cursor's failure flag sticks, so a parser reads every
 * field and tests once at the end. Each append function writes one record into a string:
 * beginRecord leaves a zero length, and finishRecord patches it once the content is in place,
 * except appendMessage, which knows its length up front. crc32 feeds zlib in slices and can
 * continue an earlier checksum.
 */
#include "mcap_records.h"

#include <zlib.h>

#include <cstring>

namespace mcap {

const char *opcodeName(uint8_t opcode)
{
    // A byte that matches no enumerator matches no case either and falls through to "Unknown".
    switch (static_cast<Opcode>(opcode)) {
        case Opcode::Header: return "Header";
        case Opcode::Footer: return "Footer";
        case Opcode::Schema: return "Schema";
        case Opcode::Channel: return "Channel";
        case Opcode::Message: return "Message";
        case Opcode::Chunk: return "Chunk";
        case Opcode::MessageIndex: return "MessageIndex";
        case Opcode::ChunkIndex: return "ChunkIndex";
        case Opcode::Attachment: return "Attachment";
        case Opcode::AttachmentIndex: return "AttachmentIndex";
        case Opcode::Statistics: return "Statistics";
        case Opcode::Metadata: return "Metadata";
        case Opcode::MetadataIndex: return "MetadataIndex";
        case Opcode::SummaryOffset: return "SummaryOffset";
        case Opcode::DataEnd: return "DataEnd";
    }
    return "Unknown";
}

uint32_t crc32(const uint8_t *data, size_t size, uint32_t crc)
{
    // zlib takes at most 4 GiB per call.
    while (size > 0) {
        // Each slice is at most 2^30 bytes, which fits in uInt. A 3 GiB + 5 byte buffer takes four
        // calls. Each call takes the previous result, so the slices chain into one checksum; a
        // zero size returns `crc` unchanged.
        const uInt n = size > 0x40000000u ? 0x40000000u : uInt(size);
        crc = uint32_t(::crc32(crc, data, n));
        data += n;
        size -= n;
    }
    return crc;
}

namespace {

// Bounds-checked little-endian reader over one record's content. The first failed read sets
// `ok` to false and every later read returns zeros.
class Cursor {
public:
    // The cursor does not own the bytes: `data` must stay valid while it reads.
    Cursor(const uint8_t *data, uint64_t size) : m_data(data), m_size(size) {}

    bool ok = true;

    // This never underflows, because m_pos only moves after a check that the step fits in what is
    // left.
    uint64_t remaining() const { return m_size - m_pos; }
    const uint8_t *here() const { return m_data + m_pos; }

    // The test is written as n > remaining() rather than m_pos + n > m_size, so a huge length read
    // from the file, up to 2^64-1, cannot wrap around and pass. Because `ok` is tested first,
    // every take after a failure fails, even take(0).
    bool take(uint64_t n)
    {
        if (!ok || n > remaining()) {
            ok = false;
            return false;
        }
        m_pos += n;
        return true;
    }

    template <typename T>
    T uint()
    {
        T v = 0;
        // The pointer is taken before the bounds check, but it is read only after take has
        // succeeded. Bytes 0x34 0x12 build the u16 0x1234.
        const uint8_t *p = here();
        if (!take(sizeof(T))) return 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= T(p[i]) << (8 * i);
        return v;
    }
    uint8_t u8() { return uint<uint8_t>(); }
    uint16_t u16() { return uint<uint16_t>(); }
    uint32_t u32() { return uint<uint32_t>(); }
    uint64_t u64() { return uint<uint64_t>(); }

    std::string str()
    {
        // If the prefix itself could not be read, n is 0 and `ok` is already false, so the take
        // below fails and an empty string is returned.
        const uint32_t n = u32();
        const uint8_t *p = here();
        if (!take(n)) return {};
        return std::string(reinterpret_cast<const char *>(p), n);
    }

    ByteArray bytes32()
    {
        const uint32_t n = u32();
        const uint8_t *p = here();
        if (!take(n)) return {};
        return ByteArray(p, p + n);
    }

    KeyValueMap stringMap()
    {
        KeyValueMap map;
        const uint32_t n = u32();
        if (!ok || n > remaining()) {
            ok = false;
            return map;
        }
        // A sub-cursor limited to the map's n bytes keeps a key or value from spilling past the
        // map into the next field. The outer position is then moved past the whole map by hand,
        // since the bound was checked above.
        Cursor inner(here(), n);
        m_pos += n;
        while (inner.ok && inner.remaining() > 0) {
            std::string key = inner.str();
            std::string value = inner.str();
            // A pair is stored only if both strings were read in full. When a key appears twice,
            // the later value wins.
            if (inner.ok) map[std::move(key)] = std::move(value);
        }
        // A broken map fails the whole record. The returned map still holds the pairs read before
        // the break.
        if (!inner.ok) ok = false;
        return map;
    }

    template <typename K, typename V>
    std::map<K, V> intMap()
    {
        std::map<K, V> map;
        const uint32_t n = u32();
        // The byte length must be a whole number of entries. A u16 key with a u64 value takes 10
        // bytes per entry, so n = 30 gives three entries. This check, plus n <= remaining, means
        // the reads in the loop below cannot fail, so the loop does not test `ok`.
        if (!ok || n > remaining() || n % (sizeof(K) + sizeof(V)) != 0) {
            ok = false;
            return map;
        }
        Cursor inner(here(), n);
        m_pos += n;
        while (inner.remaining() > 0) {
            const K key = inner.uint<K>();
            // A repeated key keeps its last value.
            map[key] = inner.uint<V>();
        }
        return map;
    }

private:
    const uint8_t *m_data;
    uint64_t m_size;
    uint64_t m_pos = 0;
};

Status invalid(const Record &r, const char *what)
{
    // `what` names the record kind. The offset is that of the record's opcode, as set by
    // RecordWalker.
    return Status(StatusCode::InvalidRecord,
                  std::string("invalid ") + what + " record at offset " + std::to_string(r.offset));
}

Status expectOpcode(const Record &r, Opcode op)
{
    // A mismatch names both the expected and the found kind. A matching opcode returns the default
    // Status, which is success.
    if (r.opcode != uint8_t(op))
        return Status(StatusCode::InvalidRecord,
                      std::string("expected ") + opcodeName(uint8_t(op)) + " record at offset " +
                          std::to_string(r.offset) + ", found " + opcodeName(r.opcode));
    return {};
}

// --- writing ---

template <typename T>
void putUint(std::string &out, T v)
{
    char b[sizeof(T)];
    // Writes the low byte first, the mirror of Cursor::uint. 0x1234 as u16 becomes 0x34 0x12.
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    out.append(b, sizeof(T));
}

void putStr(std::string &out, const std::string &s)
{
    // The 32-bit length prefix is the layout that Cursor::str reads back.
    putUint<uint32_t>(out, uint32_t(s.size()));
    out.append(s);
}

uint32_t stringMapSize(const KeyValueMap &m)
{
    uint64_t n = 0;
    // Each pair costs two 4-byte prefixes plus its bytes, so {"a": "bc"} counts 8 + 1 + 2 = 11.
    // putStringMap walks the same map in the same order, so the prefix matches what follows it.
    for (const auto &kv : m) n += 8 + kv.first.size() + kv.second.size();
    return uint32_t(n);
}

void putStringMap(std::string &out, const KeyValueMap &m)
{
    putUint<uint32_t>(out, stringMapSize(m));
    for (const auto &kv : m) {
        putStr(out, kv.first);
        putStr(out, kv.second);
    }
}

// Reserves the record header; finishRecord fills in the length once the content is there.
size_t beginRecord(std::string &out, Opcode op)
{
    // The returned position of the opcode byte is what finishRecord needs, so the content must be
    // appended straight after without moving the string's earlier bytes.
    const size_t start = out.size();
    out.push_back(char(op));
    putUint<uint64_t>(out, 0);
    return start;
}

void finishRecord(std::string &out, size_t start)
{
    // The length counts only the content after the 9-byte header. A Footer's three fields give 8 +
    // 8 + 4 = 20.
    const uint64_t len = out.size() - start - kRecordHeaderSize;
    // Patches the zero placeholder in place, low byte first.
    for (size_t i = 0; i < 8; ++i) out[start + 1 + i] = char((len >> (8 * i)) & 0xFF);
}

}  // namespace

bool RecordWalker::next(Record *out)
{
    // Both the end of the buffer and a prior failure stop the walk, and a failed walk stays failed
    // on every later call.
    if (!m_status.ok() || m_pos >= m_size) return false;
    const uint64_t left = m_size - m_pos;
    Cursor c(m_data + m_pos, left);
    const uint8_t opcode = c.u8();
    const uint64_t len = c.u64();
    // c.ok is false when fewer than 9 bytes are left. Past that check left >= 9, so left - 9
    // cannot underflow, and comparing against it avoids the overflow of len + 9. With left = 20
    // only 11 content bytes fit, so len = 12 is an error.
    if (!c.ok || len > left - kRecordHeaderSize) {
        m_status =
            Status(StatusCode::InvalidRecord, "record at offset " + std::to_string(m_base + m_pos) +
                                                  " runs past the end of its container");
        return false;
    }
    // The offset adds the walker's base, so records inside a chunk can report a position relative
    // to it.
    out->offset = m_base + m_pos;
    out->opcode = opcode;
    out->dataSize = len;
    out->data = m_data + m_pos + kRecordHeaderSize;
    // The walker skips by the stated length, whatever the opcode, so unknown record kinds pass
    // through as well.
    m_pos += kRecordHeaderSize + len;
    return true;
}

Status parseHeader(const Record &r, Header *out)
{
    if (Status s = expectOpcode(r, Opcode::Header); !s.ok()) return s;
    // The cursor is bounded by this record's content. Fields past the ones read are left unread.
    Cursor c(r.data, r.dataSize);
    out->profile = c.str();
    out->library = c.str();
    return c.ok ? Status() : invalid(r, "Header");
}

Status parseFooter(const Record &r, Footer *out)
{
    if (Status s = expectOpcode(r, Opcode::Footer); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->summaryStart = c.u64();
    out->summaryOffsetStart = c.u64();
    out->summaryCrc = c.u32();
    return c.ok ? Status() : invalid(r, "Footer");
}

Status parseSchema(const Record &r, Schema *out)
{
    if (Status s = expectOpcode(r, Opcode::Schema); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->id = c.u16();
    out->name = c.str();
    out->encoding = c.str();
    out->data = c.bytes32();
    return c.ok ? Status() : invalid(r, "Schema");
}

Status parseChannel(const Record &r, Channel *out)
{
    if (Status s = expectOpcode(r, Opcode::Channel); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->id = c.u16();
    out->schemaId = c.u16();
    out->topic = c.str();
    out->messageEncoding = c.str();
    out->metadata = c.stringMap();
    return c.ok ? Status() : invalid(r, "Channel");
}

Status parseMessage(const Record &r, Message *out)
{
    if (Status s = expectOpcode(r, Opcode::Message); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->channelId = c.u16();
    out->sequence = c.u32();
    out->logTime = c.u64();
    out->publishTime = c.u64();
    // The fixed 22 bytes are checked before the payload pointer is set, so a short record never
    // yields a payload pointer.
    if (!c.ok) return invalid(r, "Message");
    // The payload is the rest of the record: nothing can follow it.
    out->dataSize = c.remaining();
    // The payload borrows the record's bytes and may be empty.
    out->data = c.here();
    return {};
}

Status parseChunkTimes(const uint8_t *data, uint64_t size, Timestamp *start, Timestamp *end)
{
    // Works on raw content rather than a Record, with no opcode check. It reads only the first 16
    // bytes.
    Cursor c(data, size);
    *start = c.u64();
    *end = c.u64();
    return c.ok ? Status() : Status(StatusCode::InvalidRecord, "chunk too short for its times");
}

Status parseChunk(const Record &r, Chunk *out)
{
    if (Status s = expectOpcode(r, Opcode::Chunk); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->messageStartTime = c.u64();
    out->messageEndTime = c.u64();
    out->uncompressedSize = c.u64();
    out->uncompressedCrc = c.u32();
    out->compression = c.str();
    out->compressedSize = c.u64();
    // `records` is set before the bounds check. On failure the function returns an error, and the
    // fields already written are left as they are.
    out->records = c.here();
    // This checks the stored byte count, compressedSize, against what is left in the record.
    if (!c.take(out->compressedSize)) return invalid(r, "Chunk");
    return {};
}

Status parseMessageIndex(const Record &r, MessageIndex *out)
{
    if (Status s = expectOpcode(r, Opcode::MessageIndex); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->channelId = c.u16();
    const uint32_t n = c.u32();
    // Cleared before validation, so a failed parse leaves an empty list rather than stale entries.
    out->records.clear();
    // Each entry is two u64 fields, so 16 bytes: n = 48 gives three entries. Once n <= remaining,
    // the reads in the loop cannot fail.
    if (!c.ok || n % 16 != 0 || n > c.remaining()) return invalid(r, "MessageIndex");
    out->records.reserve(n / 16);
    for (uint32_t i = 0; i < n / 16; ++i) {
        const Timestamp t = c.u64();
        out->records.emplace_back(t, c.u64());
    }
    return {};
}

Status parseChunkIndex(const Record &r, ChunkIndex *out)
{
    if (Status s = expectOpcode(r, Opcode::ChunkIndex); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->messageStartTime = c.u64();
    out->messageEndTime = c.u64();
    out->chunkStartOffset = c.u64();
    out->chunkLength = c.u64();
    // Each entry is a u16 channel id and a u64 offset, 10 bytes in all, as appendChunkIndex writes
    // it.
    out->messageIndexOffsets = c.intMap<ChannelId, ByteOffset>();
    out->messageIndexLength = c.u64();
    out->compression = c.str();
    out->compressedSize = c.u64();
    out->uncompressedSize = c.u64();
    return c.ok ? Status() : invalid(r, "ChunkIndex");
}

Status parseAttachment(const Record &r, Attachment *out)
{
    if (Status s = expectOpcode(r, Opcode::Attachment); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->logTime = c.u64();
    out->createTime = c.u64();
    out->name = c.str();
    out->mediaType = c.str();
    // The data length is 64-bit here, unlike the 32-bit prefix of bytes32.
    const uint64_t n = c.u64();
    const uint8_t *p = c.here();
    if (!c.take(n)) return invalid(r, "Attachment");
    out->data.assign(p, p + n);
    // The stored CRC follows the data. It is only read here, not compared with the data.
    out->crc = c.u32();
    return c.ok ? Status() : invalid(r, "Attachment");
}

Status parseAttachmentIndex(const Record &r, AttachmentIndex *out)
{
    if (Status s = expectOpcode(r, Opcode::AttachmentIndex); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->offset = c.u64();
    out->length = c.u64();
    out->logTime = c.u64();
    out->createTime = c.u64();
    out->dataSize = c.u64();
    out->name = c.str();
    out->mediaType = c.str();
    return c.ok ? Status() : invalid(r, "AttachmentIndex");
}

Status parseStatistics(const Record &r, Statistics *out)
{
    if (Status s = expectOpcode(r, Opcode::Statistics); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->messageCount = c.u64();
    // The schema count is 16-bit while the other counts are 32-bit, the same widths that
    // appendStatistics writes.
    out->schemaCount = c.u16();
    out->channelCount = c.u32();
    out->attachmentCount = c.u32();
    out->metadataCount = c.u32();
    out->chunkCount = c.u32();
    out->messageStartTime = c.u64();
    out->messageEndTime = c.u64();
    out->channelMessageCounts = c.intMap<ChannelId, uint64_t>();
    return c.ok ? Status() : invalid(r, "Statistics");
}

Status parseMetadata(const Record &r, Metadata *out)
{
    if (Status s = expectOpcode(r, Opcode::Metadata); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->name = c.str();
    out->metadata = c.stringMap();
    return c.ok ? Status() : invalid(r, "Metadata");
}

Status parseMetadataIndex(const Record &r, MetadataIndex *out)
{
    if (Status s = expectOpcode(r, Opcode::MetadataIndex); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->offset = c.u64();
    out->length = c.u64();
    out->name = c.str();
    return c.ok ? Status() : invalid(r, "MetadataIndex");
}

Status parseSummaryOffset(const Record &r, SummaryOffset *out)
{
    if (Status s = expectOpcode(r, Opcode::SummaryOffset); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    // The group opcode is one raw byte, with no check that it names a known kind.
    out->groupOpcode = c.u8();
    out->groupStart = c.u64();
    out->groupLength = c.u64();
    return c.ok ? Status() : invalid(r, "SummaryOffset");
}

Status parseDataEnd(const Record &r, DataEnd *out)
{
    if (Status s = expectOpcode(r, Opcode::DataEnd); !s.ok()) return s;
    Cursor c(r.data, r.dataSize);
    out->dataSectionCrc = c.u32();
    return c.ok ? Status() : invalid(r, "DataEnd");
}

void appendHeader(std::string &out, const Header &h)
{
    const size_t s = beginRecord(out, Opcode::Header);
    putStr(out, h.profile);
    putStr(out, h.library);
    finishRecord(out, s);
}

void appendFooter(std::string &out, const Footer &f)
{
    const size_t s = beginRecord(out, Opcode::Footer);
    putUint<uint64_t>(out, f.summaryStart);
    putUint<uint64_t>(out, f.summaryOffsetStart);
    putUint<uint32_t>(out, f.summaryCrc);
    finishRecord(out, s);
}

void appendSchema(std::string &out, const Schema &sc)
{
    const size_t s = beginRecord(out, Opcode::Schema);
    putUint<uint16_t>(out, sc.id);
    putStr(out, sc.name);
    putStr(out, sc.encoding);
    // Length prefix plus raw bytes, the layout Cursor::bytes32 reads back.
    putUint<uint32_t>(out, uint32_t(sc.data.size()));
    out.append(reinterpret_cast<const char *>(sc.data.data()), sc.data.size());
    finishRecord(out, s);
}

void appendChannel(std::string &out, const Channel &c)
{
    const size_t s = beginRecord(out, Opcode::Channel);
    putUint<uint16_t>(out, c.id);
    putUint<uint16_t>(out, c.schemaId);
    putStr(out, c.topic);
    putStr(out, c.messageEncoding);
    putStringMap(out, c.metadata);
    finishRecord(out, s);
}

void appendMessage(std::string &out, const Message &m)
{
    // Written field by field into one reserved block: this runs once per recorded frame.
    out.push_back(char(Opcode::Message));
    // Here the length is computed up front instead of being patched afterwards. The content is 2 +
    // 4 + 8 + 8 = 22 fixed bytes plus the payload, so a 100-byte payload gives a length of 122.
    putUint<uint64_t>(out, messageRecordSize(m.dataSize) - kRecordHeaderSize);
    putUint<uint16_t>(out, m.channelId);
    putUint<uint32_t>(out, m.sequence);
    putUint<uint64_t>(out, m.logTime);
    putUint<uint64_t>(out, m.publishTime);
    out.append(reinterpret_cast<const char *>(m.data), m.dataSize);
}

void appendChunk(std::string &out, const Chunk &c, const uint8_t *records, uint64_t size)
{
    const size_t s = beginRecord(out, Opcode::Chunk);
    putUint<uint64_t>(out, c.messageStartTime);
    putUint<uint64_t>(out, c.messageEndTime);
    putUint<uint64_t>(out, c.uncompressedSize);
    putUint<uint32_t>(out, c.uncompressedCrc);
    putStr(out, c.compression);
    // `size` is stored as compressedSize and the records follow unchanged. With size 0 only the
    // fixed fields are written.
    putUint<uint64_t>(out, size);
    out.append(reinterpret_cast<const char *>(records), size);
    finishRecord(out, s);
}

void appendMessageIndex(std::string &out, const MessageIndex &mi)
{
    const size_t s = beginRecord(out, Opcode::MessageIndex);
    putUint<uint16_t>(out, mi.channelId);
    // The byte length is 16 per entry, the unit parseMessageIndex divides by.
    putUint<uint32_t>(out, uint32_t(mi.records.size() * 16));
    for (const auto &e : mi.records) {
        putUint<uint64_t>(out, e.first);
        putUint<uint64_t>(out, e.second);
    }
    finishRecord(out, s);
}

void appendChunkIndex(std::string &out, const ChunkIndex &ci)
{
    const size_t s = beginRecord(out, Opcode::ChunkIndex);
    putUint<uint64_t>(out, ci.messageStartTime);
    putUint<uint64_t>(out, ci.messageEndTime);
    putUint<uint64_t>(out, ci.chunkStartOffset);
    putUint<uint64_t>(out, ci.chunkLength);
    // The byte length is 10 per entry. std::map walks the entries in ascending channel id.
    putUint<uint32_t>(out, uint32_t(ci.messageIndexOffsets.size() * 10));
    for (const auto &e : ci.messageIndexOffsets) {
        putUint<uint16_t>(out, e.first);
        putUint<uint64_t>(out, e.second);
    }
    putUint<uint64_t>(out, ci.messageIndexLength);
    putStr(out, ci.compression);
    putUint<uint64_t>(out, ci.compressedSize);
    putUint<uint64_t>(out, ci.uncompressedSize);
    finishRecord(out, s);
}

void appendAttachment(std::string &out, const Attachment &a)
{
    const size_t s = beginRecord(out, Opcode::Attachment);
    putUint<uint64_t>(out, a.logTime);
    putUint<uint64_t>(out, a.createTime);
    putStr(out, a.name);
    putStr(out, a.mediaType);
    putUint<uint64_t>(out, a.data.size());
    out.append(reinterpret_cast<const char *>(a.data.data()), a.data.size());
    // The CRC covers all content bytes written so far, from logTime through the data. It leaves
    // out the 9-byte header and the CRC field itself.
    const size_t crcFrom = s + kRecordHeaderSize;
    putUint<uint32_t>(
        out, crc32(reinterpret_cast<const uint8_t *>(out.data()) + crcFrom, out.size() - crcFrom));
    finishRecord(out, s);
}

void appendStatistics(std::string &out, const Statistics &st)
{
    const size_t s = beginRecord(out, Opcode::Statistics);
    putUint<uint64_t>(out, st.messageCount);
    putUint<uint16_t>(out, st.schemaCount);
    putUint<uint32_t>(out, st.channelCount);
    putUint<uint32_t>(out, st.attachmentCount);
    putUint<uint32_t>(out, st.metadataCount);
    putUint<uint32_t>(out, st.chunkCount);
    putUint<uint64_t>(out, st.messageStartTime);
    putUint<uint64_t>(out, st.messageEndTime);
    // 10 bytes per channel count entry, the same unit intMap checks on reading.
    putUint<uint32_t>(out, uint32_t(st.channelMessageCounts.size() * 10));
    for (const auto &e : st.channelMessageCounts) {
        putUint<uint16_t>(out, e.first);
        putUint<uint64_t>(out, e.second);
    }
    finishRecord(out, s);
}

void appendMetadata(std::string &out, const Metadata &m)
{
    const size_t s = beginRecord(out, Opcode::Metadata);
    putStr(out, m.name);
    putStringMap(out, m.metadata);
    finishRecord(out, s);
}

void appendMetadataIndex(std::string &out, const MetadataIndex &mi)
{
    const size_t s = beginRecord(out, Opcode::MetadataIndex);
    putUint<uint64_t>(out, mi.offset);
    putUint<uint64_t>(out, mi.length);
    putStr(out, mi.name);
    finishRecord(out, s);
}

void appendSummaryOffset(std::string &out, const SummaryOffset &so)
{
    const size_t s = beginRecord(out, Opcode::SummaryOffset);
    // A single raw byte, read back by Cursor::u8.
    putUint<uint8_t>(out, so.groupOpcode);
    putUint<uint64_t>(out, so.groupStart);
    putUint<uint64_t>(out, so.groupLength);
    finishRecord(out, s);
}

void appendDataEnd(std::string &out, const DataEnd &d)
{
    const size_t s = beginRecord(out, Opcode::DataEnd);
    // The content is just this 4-byte CRC.
    putUint<uint32_t>(out, d.dataSectionCrc);
    finishRecord(out, s);
}

}  // namespace mcap
