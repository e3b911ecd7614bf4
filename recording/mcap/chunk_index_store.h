// The summary's chunk index records of a recording being written, kept until the file closes.
//
// The format puts an index record of every chunk (about 150 bytes) in the summary, which is
// written last, so these records are the one part of a writer's state that grows with the
// recording: about 3 MB an hour at a device's top rate. They are kept in an unnamed temporary
// file in the recording's own folder, which the system removes when it is closed or the process
// dies, so that the process's memory stays the same however long the recording runs. Where the
// folder's file system has no unnamed files, they are kept in memory.
#ifndef QUORSEL_MCAP_CHUNK_INDEX_STORE_H
#define QUORSEL_MCAP_CHUNK_INDEX_STORE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mcap_types.h"

namespace mcap {

class ChunkIndexStore {
public:
    ChunkIndexStore() = default;
    ~ChunkIndexStore();
    ChunkIndexStore(const ChunkIndexStore &) = delete;
    ChunkIndexStore &operator=(const ChunkIndexStore &) = delete;

    // Drops what is kept and starts again, beside the files of `folder`.
    void reset(const std::string &folder);
    Status append(const std::string &records);
    uint64_t size() const { return m_size; }
    bool inFile() const { return m_fd >= 0; }

    // Hands every byte kept, in order, to `take` in pieces.
    Status read(const std::function<void(const char *, size_t)> &take);
    void clear();

private:
    Status flushPending();

    int m_fd = -1;
    std::string m_pending;              // bytes not yet in the file
    std::vector<std::string> m_blocks;  // without a file: the records, in blocks
    uint64_t m_size = 0;
};

}  // namespace mcap

#endif
