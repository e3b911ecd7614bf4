// The MCAP container: record types, field layouts and the result type shared by the writer and
// the reader. Plain C++ (standard library only) so it can be fuzzed and reused by tools.
//
// Every record is an opcode byte, a little-endian 64-bit content length and the content. Strings
// and byte blocks carry a 32-bit length prefix, maps a 32-bit byte length; a record may be longer
// than the fields it holds (a later version of the format may append fields), so readers skip by
// the record length.
#ifndef QUORSEL_MCAP_TYPES_H
#define QUORSEL_MCAP_TYPES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mcap {

using Timestamp = uint64_t;  // nanoseconds since the Unix epoch
using ChannelId = uint16_t;
using SchemaId = uint16_t;
using ByteOffset = uint64_t;
using KeyValueMap = std::map<std::string, std::string>;  // written sorted by key
using ByteArray = std::vector<uint8_t>;

constexpr uint8_t kMagic[8] = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};
constexpr uint64_t kMagicSize = sizeof(kMagic);
constexpr uint64_t kRecordHeaderSize = 9;    // opcode + 64-bit length
constexpr uint64_t kFooterContentSize = 20;  // summary start, summary offset start, CRC
constexpr uint64_t kDataEndContentSize = 4;  // the data section's CRC
constexpr uint64_t kFooterRecordSize = kRecordHeaderSize + kFooterContentSize;
constexpr Timestamp kMaxTime = UINT64_MAX;

enum class Opcode : uint8_t {
    Header = 0x01,
    Footer = 0x02,
    Schema = 0x03,
    Channel = 0x04,
    Message = 0x05,
    Chunk = 0x06,
    MessageIndex = 0x07,
    ChunkIndex = 0x08,
    Attachment = 0x09,
    AttachmentIndex = 0x0A,
    Statistics = 0x0B,
    Metadata = 0x0C,
    MetadataIndex = 0x0D,
    SummaryOffset = 0x0E,
    DataEnd = 0x0F,
};

const char *opcodeName(uint8_t opcode);

enum class StatusCode {
    Success = 0,
    OpenFailed,
    NotOpen,
    WriteFailed,
    ReadFailed,
    MagicMismatch,
    InvalidFile,
    InvalidRecord,
    InvalidFooter,
    NoSummary,
    InvalidChannelId,
    UnsupportedCompression,
    InvalidChunk,
    CrcMismatch,
    Busy,
    InvalidSummary,
};

struct [[nodiscard]] Status {
    StatusCode code = StatusCode::Success;
    std::string message;
    // A reader that stepped over damage names the bytes of the file it passed over: `skipped`
    // bytes from `offset`. Both are 0 for a problem that lost nothing.
    uint64_t offset = 0;
    uint64_t skipped = 0;

    Status() = default;
    Status(StatusCode c, std::string m) : code(c), message(std::move(m)) {}
    bool ok() const { return code == StatusCode::Success; }
};

struct Header {
    std::string profile;
    std::string library;
};

struct Footer {
    ByteOffset summaryStart = 0;
    ByteOffset summaryOffsetStart = 0;
    uint32_t summaryCrc = 0;
};

struct Schema {
    SchemaId id = 0;
    std::string name;
    std::string encoding;
    ByteArray data;
};

struct Channel {
    ChannelId id = 0;
    SchemaId schemaId = 0;
    std::string topic;
    std::string messageEncoding;
    KeyValueMap metadata;
};

// The payload is borrowed: it points into the caller's or the reader's buffer.
struct Message {
    ChannelId channelId = 0;
    uint32_t sequence = 0;
    Timestamp logTime = 0;
    Timestamp publishTime = 0;
    uint64_t dataSize = 0;
    const uint8_t *data = nullptr;
};

// The fixed fields of a chunk; `records` borrows the stored (here: uncompressed) bytes.
struct Chunk {
    Timestamp messageStartTime = 0;
    Timestamp messageEndTime = 0;
    uint64_t uncompressedSize = 0;
    uint32_t uncompressedCrc = 0;
    std::string compression;
    uint64_t compressedSize = 0;
    const uint8_t *records = nullptr;
};

struct MessageIndex {
    ChannelId channelId = 0;
    std::vector<std::pair<Timestamp, ByteOffset>> records;
};

struct ChunkIndex {
    Timestamp messageStartTime = 0;
    Timestamp messageEndTime = 0;
    ByteOffset chunkStartOffset = 0;
    uint64_t chunkLength = 0;
    std::map<ChannelId, ByteOffset> messageIndexOffsets;
    uint64_t messageIndexLength = 0;
    std::string compression;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
};

struct Attachment {
    Timestamp logTime = 0;
    Timestamp createTime = 0;
    std::string name;
    std::string mediaType;
    ByteArray data;
    uint32_t crc = 0;
};

struct AttachmentIndex {
    ByteOffset offset = 0;
    uint64_t length = 0;
    Timestamp logTime = 0;
    Timestamp createTime = 0;
    uint64_t dataSize = 0;
    std::string name;
    std::string mediaType;
};

struct Statistics {
    uint64_t messageCount = 0;
    uint16_t schemaCount = 0;
    uint32_t channelCount = 0;
    uint32_t attachmentCount = 0;
    uint32_t metadataCount = 0;
    uint32_t chunkCount = 0;
    Timestamp messageStartTime = 0;
    Timestamp messageEndTime = 0;
    std::map<ChannelId, uint64_t> channelMessageCounts;
};

struct Metadata {
    std::string name;
    KeyValueMap metadata;
};

struct MetadataIndex {
    ByteOffset offset = 0;
    uint64_t length = 0;
    std::string name;
};

struct SummaryOffset {
    uint8_t groupOpcode = 0;
    ByteOffset groupStart = 0;
    uint64_t groupLength = 0;
};

struct DataEnd {
    uint32_t dataSectionCrc = 0;
};

// One record as it lies in the file or in a chunk: the content borrows the caller's buffer.
struct Record {
    ByteOffset offset = 0;  // of the opcode, in the file or in the chunk's records
    uint8_t opcode = 0;
    uint64_t dataSize = 0;
    const uint8_t *data = nullptr;

    uint64_t recordSize() const { return kRecordHeaderSize + dataSize; }
};

// CRC-32 (ISO-HDLC, as zlib computes it); `crc` continues an earlier result.
uint32_t crc32(const uint8_t *data, size_t size, uint32_t crc = 0);

}  // namespace mcap

#endif
