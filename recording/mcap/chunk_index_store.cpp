#include "chunk_index_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mcap {

namespace {

// Bytes gathered before they go to the file, and the size of a block in memory (below the
// allocator's threshold for a mapping of its own; a larger record makes its block grow once).
constexpr size_t kPieceBytes = 64 * 1024;

Status storeFailed(const char *what, int err)
{
    return Status(StatusCode::WriteFailed,
                  std::string("chunk index: ") + what + ": " + std::strerror(err ? err : EIO));
}

}  // namespace

ChunkIndexStore::~ChunkIndexStore()
{
    clear();
}

void ChunkIndexStore::clear()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_size = 0;
}

void ChunkIndexStore::reset(const std::string &folder)
{
    clear();
    // Unnamed: nothing is left behind, and nothing already in the folder is opened or written.
    m_fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

Status ChunkIndexStore::append(const std::string &records)
{
    if (m_fd < 0) {
        if (m_blocks.empty() || m_blocks.back().size() + records.size() > kPieceBytes) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(std::max(kPieceBytes, records.size()));
        }
        m_blocks.back() += records;
    } else {
        m_pending += records;
        if (m_pending.size() >= kPieceBytes)
            if (Status s = flushPending(); !s.ok()) return s;
    }
    m_size += records.size();
    return {};
}

Status ChunkIndexStore::flushPending()
{
    size_t done = 0;
    while (done < m_pending.size()) {
        const ssize_t n = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return storeFailed("failed to keep", n < 0 ? errno : ENOSPC);
        done += size_t(n);
    }
    m_pending.clear();
    return {};
}

Status ChunkIndexStore::read(const std::function<void(const char *, size_t)> &take)
{
    if (m_fd < 0) {
        for (const std::string &block : m_blocks) take(block.data(), block.size());
        return {};
    }
    if (Status s = flushPending(); !s.ok()) return s;
    std::string piece(kPieceBytes, '\0');
    uint64_t at = 0;
    while (at < m_size) {
        const ssize_t n = ::pread(m_fd, &piece[0], piece.size(), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return storeFailed("failed to read back", n < 0 ? errno : EIO);
        take(piece.data(), size_t(n));
        at += uint64_t(n);
    }
    return {};
}

}  // namespace mcap
