// Opens a recording and walks its messages, in file order, as the frames they were recorded
// from. The replay player plays through it; headless tools read recordings the same way.
#ifndef QUORSEL_RECORDING_READER_H
#define QUORSEL_RECORDING_READER_H

#include <QMap>
#include <QString>
#include <memory>

#include "data_frame.h"
#include "mcap_reader.h"

class RecordingReader {
public:
    RecordingReader();
    ~RecordingReader();
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    // Opens the file, reads its summary (rebuilt by scanning when it is missing or damaged)
    // and its "device_info", and puts the cursor on the first message. A file without
    // messages, or whose last log time lies before its first, is refused. Whatever was open
    // before is closed first.
    bool open(const QString &path, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_cursor != nullptr; }

    // Log time of the earliest message (position 0) and the span up to the latest, in ns.
    quint64 startNs() const { return m_startNs; }
    quint64 durationNs() const { return m_durationNs; }
    const QMap<QString, QString> &deviceInfo() const { return m_deviceInfo; }

    // Moves the cursor to the first message, in file order, logged at start + offsetNs or
    // later; every message logged before that is skipped, wherever it is stored.
    void seek(quint64 offsetNs);
    bool atEnd() const { return !m_cursor || m_cursor->it.atEnd(); }
    // Log time of the message under the cursor (not at the end).
    quint64 logTimeNs() const { return m_cursor->it->message.logTime; }
    // The frame of the message under the cursor: false when its payload is not a frame. The
    // channel's "session_id", "node_id" and "type" stand in for keys the payload lacks, and
    // the log time for a missing time stamp.
    bool frame(DataFrame *out) const;
    void next() { ++m_cursor->it; }

private:
    struct Cursor {
        explicit Cursor(mcap::LinearMessageView v) : view(std::move(v)) {}
        mcap::LinearMessageView view;
        mcap::LinearMessageView::Iterator it;
    };

    mcap::McapReader m_reader;
    std::unique_ptr<Cursor> m_cursor;
    quint64 m_startNs = 0;
    quint64 m_durationNs = 0;
    QMap<QString, QString> m_deviceInfo;
};

#endif
