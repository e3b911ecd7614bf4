#include "line_splitter.h"

#include <cstring>

LineSplitter::LineSplitter(int maxLineBytes) : m_maxLineBytes(maxLineBytes) {}

void LineSplitter::append(const char *data, int size)
{
    if (size <= 0) return;
    if (m_skipping) {
        // Only the line feed that ends the skipped line matters; the rest is dropped here.
        const void *end = std::memchr(data, '\n', size_t(size));
        if (!end) return;
        m_skipping = false;
        const int after = int(static_cast<const char *>(end) - data) + 1;
        data += after;
        size -= after;
    }
    compact();
    m_buffer.append(data, size);
}

LineSplitter::Next LineSplitter::next(QByteArray *line)
{
    const int from = m_start + m_scanned;
    const int unscanned = m_buffer.size() - from;
    const void *end =
        unscanned > 0 ? std::memchr(m_buffer.constData() + from, '\n', size_t(unscanned)) : nullptr;
    if (end) {
        const int at = int(static_cast<const char *>(end) - m_buffer.constData());
        const int length = at - m_start;
        const int start = m_start;
        m_start = at + 1;
        m_scanned = 0;
        if (length > m_maxLineBytes) return Next::TooLong;  // came whole in one piece
        *line = m_buffer.mid(start, length);
        return Next::Line;
    }
    m_scanned = m_buffer.size() - m_start;
    if (m_scanned <= m_maxLineBytes) return Next::None;
    m_skipping = true;
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    return Next::TooLong;
}

QByteArray LineSplitter::takeRest()
{
    QByteArray rest = m_skipping ? QByteArray() : m_buffer.mid(m_start);
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    m_skipping = false;
    return rest;
}

void LineSplitter::compact()
{
    // Lines handed out are removed once they make up half the buffer, so each byte is moved
    // a bounded number of times.
    if (m_start == 0) return;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
        return;
    }
    if (m_start < m_buffer.size() / 2) return;
    m_buffer.remove(0, m_start);
    m_start = 0;
}
