// Encoding and decoding of single MCAP records. Parsers check every length against the record's
// content size and fail with InvalidRecord instead of reading past it; bytes after the known
// fields are ignored. Serialisers append a whole record (opcode, length, content) to `out`.
#ifndef QUORSEL_MCAP_RECORDS_H
#define QUORSEL_MCAP_RECORDS_H

#include <string>

#include "mcap_types.h"

namespace mcap {

Status parseHeader(const Record &r, Header *out);
Status parseFooter(const Record &r, Footer *out);
Status parseSchema(const Record &r, Schema *out);
Status parseChannel(const Record &r, Channel *out);
Status parseMessage(const Record &r, Message *out);
Status parseChunk(const Record &r, Chunk *out);
// Only the two times at the start of a chunk, for skipping chunks without reading them.
Status parseChunkTimes(const uint8_t *data, uint64_t size, Timestamp *start, Timestamp *end);
Status parseMessageIndex(const Record &r, MessageIndex *out);
Status parseChunkIndex(const Record &r, ChunkIndex *out);
Status parseAttachment(const Record &r, Attachment *out);
Status parseAttachmentIndex(const Record &r, AttachmentIndex *out);
Status parseStatistics(const Record &r, Statistics *out);
Status parseMetadata(const Record &r, Metadata *out);
Status parseMetadataIndex(const Record &r, MetadataIndex *out);
Status parseSummaryOffset(const Record &r, SummaryOffset *out);
Status parseDataEnd(const Record &r, DataEnd *out);

// Splits `size` bytes into records. Returns false at the end; a record whose length runs past
// the end makes `status` an InvalidRecord error and ends the walk.
class RecordWalker {
public:
    RecordWalker(const uint8_t *data, uint64_t size, ByteOffset baseOffset = 0)
        : m_data(data), m_size(size), m_base(baseOffset)
    {
    }
    bool next(Record *out);
    const Status &status() const { return m_status; }
    uint64_t position() const { return m_pos; }

private:
    const uint8_t *m_data;
    uint64_t m_size;
    ByteOffset m_base;
    uint64_t m_pos = 0;
    Status m_status;
};

void appendHeader(std::string &out, const Header &h);
void appendFooter(std::string &out, const Footer &f);
void appendChannel(std::string &out, const Channel &c);
void appendMessage(std::string &out, const Message &m);
// A chunk record around `records` (stored as they are: no compression).
void appendChunk(std::string &out, const Chunk &c, const uint8_t *records, uint64_t size);
void appendMessageIndex(std::string &out, const MessageIndex &mi);
void appendChunkIndex(std::string &out, const ChunkIndex &ci);
void appendStatistics(std::string &out, const Statistics &s);
void appendMetadata(std::string &out, const Metadata &m);
void appendMetadataIndex(std::string &out, const MetadataIndex &mi);
void appendSummaryOffset(std::string &out, const SummaryOffset &so);
void appendDataEnd(std::string &out, const DataEnd &d);
void appendSchema(std::string &out, const Schema &s);
void appendAttachment(std::string &out, const Attachment &a);

// Size of the record that appendMessage writes for `dataSize` payload bytes.
constexpr uint64_t messageRecordSize(uint64_t dataSize)
{
    return kRecordHeaderSize + 2 + 4 + 8 + 8 + dataSize;
}

}  // namespace mcap

#endif
