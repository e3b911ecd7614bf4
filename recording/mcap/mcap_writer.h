// Writes an MCAP file: messages gathered in uncompressed chunks, a message index per channel
// after every chunk, metadata records between chunks, and at close the summary (channels,
// statistics, chunk and metadata indexes), summary offsets and footer.
//
// Every write is checked; the first failure sticks, so a writer that has failed once reports
// the same error for every later call and never writes past a hole in the file.
#ifndef QUORSEL_MCAP_WRITER_H
#define QUORSEL_MCAP_WRITER_H

#include <cstdio>
#include <string>
#include <vector>

#include "chunk_index_store.h"
#include "mcap_types.h"

namespace mcap {

struct McapWriterOptions {
    std::string profile;
    std::string library = "libmcap 2.1.3";
    uint64_t chunkSize = 786432;  // uncompressed record bytes at which a chunk is closed
    // Create the file anew: fail when anything is at the path, and never write through a
    // symbolic link (the path is checked and cleared by the caller; what appears there after
    // that is not ours to replace).
    bool createNew = false;
    // With createNew: hold an exclusive advisory lock (flock) on the file while it is open, so
    // that another writer that honours it leaves the file alone. The open fails (code Busy) when
    // another one got the lock first, or replaced the file before the lock was taken.
    bool lock = false;
};

class McapWriter {
public:
    McapWriter() = default;
    ~McapWriter();
    McapWriter(const McapWriter &) = delete;
    McapWriter &operator=(const McapWriter &) = delete;

    // Creates (truncates) the file and writes the magic and the Header record, which reach the
    // system at once.
    Status open(const std::string &path, const McapWriterOptions &options);

    // Takes the exclusive advisory lock on the file just created as `path` (descriptor `fd`),
    // where the file system has locks, and checks that `path` still names it: a writer that
    // locks a file it is about to replace may have replaced this one before the lock was taken.
    static Status lockCreatedFile(int fd, const std::string &path);
    bool isOpen() const { return m_file != nullptr; }

    // Registers a channel and sets its id (1, 2, ... in order of registration); sets 0 when the
    // writer is not open or all 65535 ids are taken.
    void addChannel(Channel &channel);

    Status write(const Message &message);
    // Written at once, between chunks, and handed to the system with what came before it.
    Status write(const Metadata &metadata);

    // Closes the open chunk, if any, and hands it to the system: what was written survives the
    // process dying from then on.
    Status closeChunk();
    bool hasOpenChunk() const { return !m_chunk.empty(); }

    // Writes the last chunk, the summary and the footer and closes the file. Returns the first
    // error of the whole file's life, if any. Closing a closed writer does nothing.
    Status close();

private:
    struct ChannelState {
        Channel channel;
        bool written = false;  // its record is in the file already
        uint64_t messageCount = 0;
        std::vector<std::pair<Timestamp, ByteOffset>> chunkIndex;  // current chunk's messages
    };

    Status writeBytes(const void *data, size_t size);
    Status flushChunk();
    // Hands what the stream buffers to the system, so that it survives the process dying.
    Status flushFile();
    Status fail(StatusCode code, const std::string &what);

    std::FILE *m_file = nullptr;
    std::string m_path;
    McapWriterOptions m_options;
    Status m_error;
    uint64_t m_offset = 0;

    std::vector<ChannelState> m_channels;    // index = id - 1
    std::vector<ChannelId> m_chunkChannels;  // channels with messages in the current chunk
    std::string m_chunk;                     // the current chunk's records
    Timestamp m_chunkStart = 0;
    Timestamp m_chunkEnd = 0;
    std::string m_scratch;

    Statistics m_stats;
    ChunkIndexStore m_chunkIndexes;  // the summary's chunk index records, as each chunk closed
    std::vector<MetadataIndex> m_metadataIndexes;
};

}  // namespace mcap

#endif
