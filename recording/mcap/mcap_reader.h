// Reads MCAP files: the summary (or, when it is missing or damaged, what a scan of the data
// section rebuilds), metadata records and the messages of a time range in file order.
//
// Files come from outside: every offset and length is checked against the file before it is
// used, chunk CRCs are verified when set, and damaged parts are reported as problems and
// skipped rather than trusted. Compressed chunks are not supported and are skipped.
#ifndef QUORSEL_MCAP_READER_H
#define QUORSEL_MCAP_READER_H

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mcap_types.h"

namespace mcap {

// Random access to the bytes of a file or a memory block.
class IReadable {
public:
    virtual ~IReadable() = default;
    virtual uint64_t size() const = 0;
    // Copies up to `size` bytes at `offset` into `out`; returns how many were copied.
    virtual uint64_t read(uint8_t *out, uint64_t offset, uint64_t size) = 0;
};

class FileReader : public IReadable {
public:
    explicit FileReader(std::FILE *file);
    ~FileReader() override;
    uint64_t size() const override { return m_size; }
    uint64_t read(uint8_t *out, uint64_t offset, uint64_t size) override;

private:
    std::FILE *m_file;
    uint64_t m_size = 0;
    uint64_t m_position = UINT64_MAX;
};

class BufferReader : public IReadable {
public:
    BufferReader(const uint8_t *data, uint64_t size) : m_data(data), m_size(size) {}
    uint64_t size() const override { return m_size; }
    uint64_t read(uint8_t *out, uint64_t offset, uint64_t size) override;

private:
    const uint8_t *m_data;
    uint64_t m_size;
};

enum class ReadSummaryMethod {
    NoFallbackScan,     // fail when the summary is missing or damaged
    AllowFallbackScan,  // rebuild it by scanning the data section
    ForceScan,          // ignore any summary and scan
};

using ProblemCallback = std::function<void(const Status &)>;

class McapReader;

// One message with its channel; valid until the iterator moves on.
struct MessageView {
    Message message;
    std::shared_ptr<const Channel> channel;  // null when the file never declared the channel
    ByteOffset messageOffset = 0;            // in the file, or of the chunk holding it
    ByteOffset recordOffset = 0;             // of the Message record itself, in the file
};

// The messages whose log time lies in [start, end), in the order they are stored in the file;
// an end of kMaxTime sets no upper bound. The view reads lazily, one chunk at a time;
// iterating needs the reader to stay open.
//
// Damage is stepped over: a record that runs past its room or a chunk that does not parse or
// fails its CRC is handed to the problem callback with the span passed over (Status::offset,
// Status::skipped), and reading resumes at the next chunk of the chunk index when it is usable,
// else at the next chunk that parses with a good CRC. A Data End or Footer record before the end
// of the data section is damage too (a Footer ends it only with the closing magic right behind
// it), and so is one of a length not its own, wherever it lies; reading goes on after it. One
// whose content is a chunk that passes its CRC is that chunk, wherever it lies, and so is one of a
// length not its own whose content is a chunk without a CRC, its fields filling the record and its
// records parsing. Damage that lost nothing (a chunk read by its CRC, or by its fields, although
// its record header was hit, a chunk record longer than its fields, a message index record that
// runs over a chunk, records the summary's index does not account for) is reported with no span. A
// view from an earlier start therefore yields every message that a view from a later start yields.
class LinearMessageView {
public:
    class Iterator {
    public:
        Iterator();  // the end
        Iterator(Iterator &&) noexcept;
        Iterator &operator=(Iterator &&) noexcept;
        ~Iterator();

        const MessageView &operator*() const;
        const MessageView *operator->() const;
        Iterator &operator++();
        bool atEnd() const { return !m_impl; }
        friend bool operator==(const Iterator &a, const Iterator &b)
        {
            return a.atEnd() && b.atEnd();
        }
        friend bool operator!=(const Iterator &a, const Iterator &b) { return !(a == b); }

    private:
        friend class LinearMessageView;
        struct Impl;
        explicit Iterator(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> m_impl;
    };

    LinearMessageView(McapReader &reader, Timestamp start, Timestamp end,
                      ProblemCallback onProblem);
    Iterator begin();
    Iterator end();

private:
    McapReader *m_reader;
    Timestamp m_start;
    Timestamp m_end;
    ProblemCallback m_onProblem;
};

class McapReader {
public:
    McapReader() = default;
    ~McapReader();
    McapReader(const McapReader &) = delete;
    McapReader &operator=(const McapReader &) = delete;

    // Opens the file and checks its leading magic and Header record.
    Status open(const std::string &path);
    // Reads from a caller-owned source (which must outlive the reader's use of it).
    Status open(IReadable &source);
    void close();

    // Loads channels, statistics and indexes from the summary, or rebuilds them by scanning
    // the data section as `method` allows. Problems met while scanning are handed to
    // `onProblem` and do not fail the call.
    Status readSummary(ReadSummaryMethod method, const ProblemCallback &onProblem = {});

    LinearMessageView readMessages(Timestamp start = 0, Timestamp end = kMaxTime);
    LinearMessageView readMessages(const ProblemCallback &onProblem, Timestamp start = 0,
                                   Timestamp end = kMaxTime);

    // Reads and parses the Metadata record that an index entry points at.
    Status readMetadata(const MetadataIndex &index, Metadata *out);

    IReadable *dataSource() { return m_source; }
    const Header &header() const { return m_header; }
    const std::optional<Footer> &footer() const { return m_footer; }
    const std::optional<Statistics> &statistics() const { return m_statistics; }
    const std::unordered_map<ChannelId, std::shared_ptr<const Channel>> &channels() const
    {
        return m_channels;
    }
    const std::unordered_map<SchemaId, std::shared_ptr<const Schema>> &schemas() const
    {
        return m_schemas;
    }
    // In file order.
    const std::vector<ChunkIndex> &chunkIndexes() const { return m_chunkIndexes; }
    const std::multimap<std::string, MetadataIndex> &metadataIndexes() const
    {
        return m_metadataIndexes;
    }
    const std::multimap<std::string, AttachmentIndex> &attachmentIndexes() const
    {
        return m_attachmentIndexes;
    }
    // The end of the data section: where the DataEnd record or the summary starts, else the
    // end of the file.
    ByteOffset dataEnd() const { return m_dataEnd; }
    ByteOffset dataStart() const { return m_dataStart; }

private:
    friend class LinearMessageView;

    // `summaryAccepted` becomes true when the file's own summary was used (not rebuilt by
    // scanning).
    Status loadSummary(ReadSummaryMethod method, const ProblemCallback &onProblem,
                       bool *summaryAccepted);
    // Sorts the chunk indexes by offset; why they cannot be trusted, or an empty text. A chunk
    // and its message indexes must lie inside the data section, after the one before it:
    // only then may a reader step over a chunk by its index alone.
    std::string chunkIndexProblem();
    // Why the summary just read does not add up, or an empty text.
    std::string summaryProblem();
    // Whether the lengths the chunk index gives the chunks' message indexes are those of
    // indexes of as many messages as the statistics count, each chunk's no more than it can
    // hold. Checked without reading the file: a view that starts late steps over a chunk with
    // its message indexes by those lengths alone, and a length that hides a chunk adds up to
    // far too many messages.
    bool messageIndexesAddUp() const;
    // What lies between one indexed chunk and the next, or the end of the data section, when
    // it is not message indexes (with, at the end, the Data End record): a reader steps over a
    // chunk's message indexes by the length its index gives, and would step over anything else
    // there unread. Metadata records and attachments that the summary indexes may lie there
    // too. An empty text when all is as it should be. Reads the file after every chunk.
    std::string chunkGapProblem();
    Status readFooter();
    Status readSummarySection(const ProblemCallback &onProblem);
    Status scan(const ProblemCallback &onProblem);
    void resetSummary();
    Status addDefinition(const Record &r);  // Channel and Schema records

    std::unique_ptr<FileReader> m_file;
    IReadable *m_source = nullptr;
    Header m_header;
    ByteOffset m_dataStart = 0;
    ByteOffset m_dataEnd = 0;
    // Where the footer (for a summary: with the summary's CRC) says the data section ends; 0
    // when no footer vouches for it.
    ByteOffset m_knownDataEnd = 0;
    std::optional<Footer> m_footer;
    std::optional<Statistics> m_statistics;
    std::unordered_map<ChannelId, std::shared_ptr<const Channel>> m_channels;
    std::unordered_map<SchemaId, std::shared_ptr<const Schema>> m_schemas;
    std::vector<ChunkIndex> m_chunkIndexes;  // in file order
    bool m_chunkIndexesUsable = false;       // consistent with the file's layout
    std::multimap<std::string, MetadataIndex> m_metadataIndexes;
    std::multimap<std::string, AttachmentIndex> m_attachmentIndexes;
};

// Walks every record of a file in order, descending into uncompressed chunks, the way a
// streaming reader sees it. Used to check files record by record.
class RecordStream {
public:
    explicit RecordStream(IReadable &source);
    // The next record; records inside a chunk follow the chunk itself. False at the end of
    // the file or at the first damaged record (see status()).
    bool next(Record *out, bool *insideChunk = nullptr);
    const Status &status() const { return m_status; }

private:
    IReadable &m_source;
    uint64_t m_pos;
    bool m_done = false;
    Status m_status;
    ByteArray m_buffer;
    ByteArray m_chunkRecords;
    uint64_t m_chunkPos = 0;
    ByteOffset m_chunkBase = 0;
};

}  // namespace mcap

#endif
