#include "mcap_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mcap_records.h"

namespace mcap {

namespace {

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

McapWriter::~McapWriter()
{
    // Nobody is left to hear of a failure here: an owner that cares closes first and reads it.
    (void)close();
}

Status McapWriter::fail(StatusCode code, const std::string &what)
{
    if (m_error.ok()) m_error = Status(code, what);
    return m_error;
}

Status McapWriter::lockCreatedFile(int fd, const std::string &path)
{
    // A file system without locks (some network and FUSE mounts) still takes recordings, only
    // without this protection.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return Status(StatusCode::Busy, path + " is held by another writer");
    struct stat own {};
    struct stat named {};
    if (::fstat(fd, &own) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        own.st_dev != named.st_dev || own.st_ino != named.st_ino)
        return Status(StatusCode::Busy, path + " was replaced by another writer");
    return {};
}

Status McapWriter::open(const std::string &path, const McapWriterOptions &options)
{
    // Opened again without close(): the caller gave up the last file's outcome.
    (void)close();
    m_error = Status();
    if (options.createNew) {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 && options.lock) {
            // What is at the path now is another writer's: leave it, and our file with it.
            if (Status s = lockCreatedFile(fd, path); !s.ok()) {
                ::close(fd);
                return s;
            }
        }
        m_file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
        if (fd >= 0 && !m_file) {
            const int err = errno;
            ::close(fd);
            errno = err;
        }
    } else {
        m_file = std::fopen(path.c_str(), "wb");
    }
    if (!m_file) {
        const int err = errno;
        m_error = Status();
        return Status(StatusCode::OpenFailed,
                      "failed to open " + path + " for writing: " + std::strerror(err));
    }
    // Chunks arrive in large blocks; a modest buffer is enough for the small records between.
    std::setvbuf(m_file, nullptr, _IOFBF, 64 * 1024);
    m_path = path;
    m_options = options;
    if (m_options.chunkSize == 0) m_options.chunkSize = 1;
    m_offset = 0;
    m_channels.clear();
    m_chunkChannels.clear();
    m_chunk.clear();
    m_stats = Statistics();
    m_chunkIndexes.reset(folderOf(path));
    m_metadataIndexes.clear();

    m_scratch.assign(reinterpret_cast<const char *>(kMagic), kMagicSize);
    appendHeader(m_scratch, Header{m_options.profile, m_options.library});
    if (Status s = writeBytes(m_scratch.data(), m_scratch.size()); !s.ok()) return s;
    // Make the header reach the file at once: an unwritable target shows up at open.
    if (std::fflush(m_file) != 0) return fail(StatusCode::WriteFailed, std::strerror(errno));
    return {};
}

Status McapWriter::writeBytes(const void *data, size_t size)
{
    if (!m_error.ok()) return m_error;
    if (!m_file) return Status(StatusCode::NotOpen, "MCAP writer is not open");
    if (size > 0 && std::fwrite(data, 1, size, m_file) != size) {
        const int err = errno;
        return fail(StatusCode::WriteFailed,
                    "failed to write to " + m_path + ": " + std::strerror(err ? err : EIO));
    }
    m_offset += size;
    return {};
}

void McapWriter::addChannel(Channel &channel)
{
    if (!m_file || m_channels.size() >= 65535) {
        channel.id = 0;
        return;
    }
    channel.id = ChannelId(m_channels.size() + 1);
    ChannelState state;
    state.channel = channel;
    m_channels.push_back(std::move(state));
}

Status McapWriter::write(const Message &message)
{
    if (!m_error.ok()) return m_error;
    if (!m_file) return Status(StatusCode::NotOpen, "MCAP writer is not open");
    if (message.channelId == 0 || message.channelId > m_channels.size())
        return Status(StatusCode::InvalidChannelId,
                      "unknown channel id " + std::to_string(message.channelId));
    ChannelState &ch = m_channels[message.channelId - 1];

    if (m_chunk.empty()) {
        m_chunkStart = message.logTime;
        m_chunkEnd = message.logTime;
    }
    // A channel's record goes into the chunk that carries its first message, so that a reader
    // walking the file meets every channel before its messages.
    if (!ch.written) {
        appendChannel(m_chunk, ch.channel);
        ch.written = true;
    }
    if (ch.chunkIndex.empty()) m_chunkChannels.push_back(message.channelId);
    ch.chunkIndex.emplace_back(message.logTime, ByteOffset(m_chunk.size()));
    appendMessage(m_chunk, message);

    m_chunkStart = std::min(m_chunkStart, message.logTime);
    m_chunkEnd = std::max(m_chunkEnd, message.logTime);
    if (m_stats.messageCount == 0) {
        m_stats.messageStartTime = message.logTime;
        m_stats.messageEndTime = message.logTime;
    } else {
        m_stats.messageStartTime = std::min(m_stats.messageStartTime, message.logTime);
        m_stats.messageEndTime = std::max(m_stats.messageEndTime, message.logTime);
    }
    ++m_stats.messageCount;
    ++ch.messageCount;

    if (m_chunk.size() >= m_options.chunkSize) return flushChunk();
    return {};
}

Status McapWriter::flushFile()
{
    if (std::fflush(m_file) == 0) return {};
    const int err = errno;
    return fail(StatusCode::WriteFailed,
                "failed to write to " + m_path + ": " + std::strerror(err ? err : EIO));
}

Status McapWriter::closeChunk()
{
    if (!m_error.ok()) return m_error;
    if (!m_file) return Status(StatusCode::NotOpen, "MCAP writer is not open");
    return flushChunk();
}

Status McapWriter::flushChunk()
{
    if (m_chunk.empty()) return m_error;
    if (!m_error.ok()) return m_error;

    const auto *records = reinterpret_cast<const uint8_t *>(m_chunk.data());
    Chunk chunk;
    chunk.messageStartTime = m_chunkStart;
    chunk.messageEndTime = m_chunkEnd;
    chunk.uncompressedSize = m_chunk.size();
    chunk.uncompressedCrc = crc32(records, m_chunk.size());

    ChunkIndex index;
    index.messageStartTime = m_chunkStart;
    index.messageEndTime = m_chunkEnd;
    index.chunkStartOffset = m_offset;
    index.compressedSize = m_chunk.size();
    index.uncompressedSize = m_chunk.size();

    // The chunk's header is written apart from its records, which are not copied again.
    m_scratch.clear();
    appendChunk(m_scratch, chunk, records, 0);
    const uint64_t fixedContent = m_scratch.size() - kRecordHeaderSize;
    const uint64_t content = fixedContent + m_chunk.size();
    for (size_t i = 0; i < 8; ++i) m_scratch[1 + i] = char((content >> (8 * i)) & 0xFF);
    const size_t sizeField = m_scratch.size() - 8;
    for (size_t i = 0; i < 8; ++i)
        m_scratch[sizeField + i] = char((uint64_t(m_chunk.size()) >> (8 * i)) & 0xFF);
    index.chunkLength = kRecordHeaderSize + content;
    if (Status s = writeBytes(m_scratch.data(), m_scratch.size()); !s.ok()) return s;
    if (Status s = writeBytes(m_chunk.data(), m_chunk.size()); !s.ok()) return s;

    std::sort(m_chunkChannels.begin(), m_chunkChannels.end());
    m_scratch.clear();
    const uint64_t indexStart = m_offset;
    for (ChannelId id : m_chunkChannels) {
        ChannelState &ch = m_channels[id - 1];
        index.messageIndexOffsets[id] = indexStart + m_scratch.size();
        MessageIndex mi;
        mi.channelId = id;
        mi.records.swap(ch.chunkIndex);
        appendMessageIndex(m_scratch, mi);
        mi.records.clear();
        mi.records.swap(ch.chunkIndex);  // keep the vector's storage for the next chunk
    }
    index.messageIndexLength = m_scratch.size();
    if (Status s = writeBytes(m_scratch.data(), m_scratch.size()); !s.ok()) return s;
    // A finished chunk leaves the process at once, so a crash loses at most the open chunk.
    if (Status s = flushFile(); !s.ok()) return s;

    m_scratch.clear();
    appendChunkIndex(m_scratch, index);
    if (Status s = m_chunkIndexes.append(m_scratch); !s.ok())
        return fail(s.code, m_path + ": " + s.message);
    ++m_stats.chunkCount;
    m_chunk.clear();
    m_chunkChannels.clear();
    return {};
}

Status McapWriter::write(const Metadata &metadata)
{
    if (!m_error.ok()) return m_error;
    if (!m_file) return Status(StatusCode::NotOpen, "MCAP writer is not open");
    // Metadata may not sit inside a chunk.
    if (Status s = flushChunk(); !s.ok()) return s;
    m_scratch.clear();
    appendMetadata(m_scratch, metadata);
    MetadataIndex index{m_offset, m_scratch.size(), metadata.name};
    if (Status s = writeBytes(m_scratch.data(), m_scratch.size()); !s.ok()) return s;
    // The device information leads a recording: a crash soon after must not take it along.
    if (Status s = flushFile(); !s.ok()) return s;
    m_metadataIndexes.push_back(std::move(index));
    ++m_stats.metadataCount;
    return {};
}

Status McapWriter::close()
{
    if (!m_file) return {};
    // Every failure from here on is kept in m_error, which close() returns; the file is
    // finished as far as it can be all the same.
    (void)flushChunk();

    std::string tail;
    appendDataEnd(tail, DataEnd{0});
    const uint64_t summaryStart = m_offset + tail.size();
    // The summary goes out in three pieces (channels and statistics, the chunk indexes kept
    // since the start, then the metadata indexes and summary offsets), so that the chunk
    // indexes of a long recording are never copied.
    std::string head;
    std::vector<SummaryOffset> offsets;
    auto group = [&](Opcode op, uint64_t start, uint64_t length) {
        if (length > 0) offsets.push_back({uint8_t(op), summaryStart + start, length});
    };

    for (const ChannelState &ch : m_channels) appendChannel(head, ch.channel);
    group(Opcode::Channel, 0, head.size());

    m_stats.channelCount = uint32_t(m_channels.size());
    m_stats.channelMessageCounts.clear();
    for (const ChannelState &ch : m_channels)
        if (ch.messageCount > 0) m_stats.channelMessageCounts[ch.channel.id] = ch.messageCount;
    const size_t statsStart = head.size();
    appendStatistics(head, m_stats);
    group(Opcode::Statistics, statsStart, head.size() - statsStart);

    group(Opcode::ChunkIndex, head.size(), m_chunkIndexes.size());

    std::string rest;
    const uint64_t restStart = head.size() + m_chunkIndexes.size();
    for (const MetadataIndex &mi : m_metadataIndexes) appendMetadataIndex(rest, mi);
    group(Opcode::MetadataIndex, restStart, rest.size());

    const uint64_t summaryOffsetStart = summaryStart + restStart + rest.size();
    for (const SummaryOffset &so : offsets) appendSummaryOffset(rest, so);

    Footer footer{summaryStart, summaryOffsetStart, 0};
    std::string footerBytes;
    appendFooter(footerBytes, footer);
    // The summary CRC covers the summary and the footer up to (not including) the CRC field.
    auto crcOf = [](const std::string &bytes, size_t size, uint32_t crc) {
        return crc32(reinterpret_cast<const uint8_t *>(bytes.data()), size, crc);
    };
    uint32_t crc = crcOf(head, head.size(), 0);
    if (Status s = m_chunkIndexes.read([&](const char *bytes, size_t size) {
            crc = crc32(reinterpret_cast<const uint8_t *>(bytes), size, crc);
        });
        !s.ok())
        (void)fail(s.code, m_path + ": " + s.message);
    crc = crcOf(rest, rest.size(), crc);
    footer.summaryCrc = crcOf(footerBytes, footerBytes.size() - 4, crc);
    footerBytes.clear();
    appendFooter(footerBytes, footer);

    tail += head;
    rest += footerBytes;
    rest.append(reinterpret_cast<const char *>(kMagic), kMagicSize);
    // A failed write sticks: nothing is written after it.
    (void)writeBytes(tail.data(), tail.size());
    if (Status s = m_chunkIndexes.read(
            [&](const char *bytes, size_t size) { (void)writeBytes(bytes, size); });
        !s.ok())
        (void)fail(s.code, m_path + ": " + s.message);
    (void)writeBytes(rest.data(), rest.size());
    m_chunkIndexes.clear();

    if (std::fclose(m_file) != 0 && m_error.ok()) {
        const int err = errno;
        (void)fail(StatusCode::WriteFailed,
                   "failed to write to " + m_path + ": " + std::strerror(err ? err : EIO));
    }
    m_file = nullptr;
    m_channels.clear();
    m_chunk.clear();
    m_chunk.shrink_to_fit();
    Status result = m_error;
    m_error = Status();
    return result;
}

}  // namespace mcap
