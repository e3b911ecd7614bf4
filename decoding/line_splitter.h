// Splits a byte stream into lines ended by a line feed, in time linear in its length however it
// arrives: every byte is looked at once (searching the whole buffer again for each small read
// made a 300 MB line without an end take ten minutes). A line that grows past the limit is not
// kept: it is reported once, when it passes the limit, and its bytes are dropped as they come,
// up to and with its line feed.
#ifndef QUORSEL_LINE_SPLITTER_H
#define QUORSEL_LINE_SPLITTER_H

#include <QByteArray>

class LineSplitter {
public:
    explicit LineSplitter(int maxLineBytes);

    void append(const char *data, int size);
    void append(const QByteArray &data) { append(data.constData(), data.size()); }

    enum class Next {
        None,     // no complete line yet
        Line,     // `line` holds the next line, without its line feed
        TooLong,  // a line passed the limit; it is skipped up to its line feed
    };
    Next next(QByteArray *line);

    // At the end of the input: the unterminated last line (empty when there is none, or when it
    // was too long).
    QByteArray takeRest();

    int maxLineBytes() const { return m_maxLineBytes; }
    // Bytes taken in and not yet handed out: the unfinished line (once next() returned None).
    int pendingBytes() const { return m_buffer.size() - m_start; }
    // The memory its buffer takes, which may be more than what it holds.
    qint64 heldBytes() const { return m_buffer.capacity(); }

private:
    void compact();

    int m_maxLineBytes;
    QByteArray m_buffer;
    int m_start = 0;    // the first byte not yet handed out
    int m_scanned = 0;  // bytes from m_start on known to hold no line feed
    bool m_skipping = false;
};

#endif
