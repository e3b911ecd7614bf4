// Opens a recording and walks its messages, in file order, as the frames they were recorded
// from. The replay player plays through it; headless tools read recordings the same way.
//
// Recordings come from outside. Damage is stepped over and what it cost is reported: spans of
// the file passed over (a chunk that fails its CRC, a record with an impossible length), and
// messages refused because they cannot be read safely (a payload too large, one the strict
// JSON reader refuses, one that is no frame) or have no place on the play clock (a log time
// outside the span the summary gives, which would hold back every message after it). Each
// problem is reported once, however often reading passes it again (a replay rewinds and seeks).
// Every other frame is read as it was stored: header and data of different lengths, objects or
// arrays among the values and any log time, 0 included.
#ifndef QUORSEL_RECORDING_READER_H
#define QUORSEL_RECORDING_READER_H

#include <QMap>
#include <QMetaType>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "data_frame.h"
#include "mcap_reader.h"

struct RecordingProblem {
    QString text;              // what was wrong and where
    quint64 offset = 0;        // in the file
    quint64 skippedBytes = 0;  // of the file passed over; 0 for a refused message or a note
    bool refusedMessage = false;
};

// What reading a recording has met so far.
struct RecordingDamage {
    quint64 skippedBytes = 0;
    int skippedSpans = 0;
    quint64 refusedMessages = 0;
    int otherProblems = 0;  // damage that lost nothing (a summary rebuilt by scanning, say)

    bool isEmpty() const { return skippedSpans == 0 && refusedMessages == 0 && otherProblems == 0; }
};
Q_DECLARE_METATYPE(RecordingDamage)

class RecordingReader {
public:
    using ProblemHandler = std::function<void(const RecordingProblem &)>;

    RecordingReader();
    ~RecordingReader();
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    // Gets every new problem as it is met, from open() on.
    void setProblemHandler(ProblemHandler handler) { m_onProblem = std::move(handler); }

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
    const RecordingDamage &damage() const { return m_damage; }

    // Moves the cursor to the first message, in file order, logged at start + offsetNs or
    // later; every message logged before that is skipped, wherever it is stored.
    void seek(quint64 offsetNs);
    bool atEnd() const { return !m_cursor || m_cursor->it.atEnd(); }
    // The message under the cursor (not at the end). Messages whose log time has no place on
    // the recording's time line are refused before they reach the cursor.
    const mcap::MessageView &message() const { return *m_cursor->it; }
    quint64 logTimeNs() const { return message().message.logTime; }
    // The frame of `message`: false when its payload is not a frame the recorder writes
    // (reported as a refused message). `sessionId`, `nodeId` and `type` stand in for keys the
    // payload lacks (the channel's metadata), and the log time for a missing time stamp.
    bool frame(const mcap::MessageView &message, const QString &sessionId, const QString &nodeId,
               const QString &type, DataFrame *out);
    // The frame of the message under the cursor, with its channel's "session_id", "node_id"
    // and "type" standing in.
    bool frame(DataFrame *out);
    void next();

    // One metadata entry of the message's channel, as text; empty when the message has no
    // channel or the channel no such entry.
    static QString channelMetadataValue(const mcap::MessageView &message, const char *key);

private:
    struct Cursor {
        explicit Cursor(mcap::LinearMessageView v) : view(std::move(v)) {}
        mcap::LinearMessageView view;
        mcap::LinearMessageView::Iterator it;
    };

    // Offsets of the file met before, as merged [begin, end) ranges.
    class SeenRanges {
    public:
        // Adds [begin, end); false when `begin` was met before.
        bool add(quint64 begin, quint64 end);
        void clear() { m_ranges.clear(); }

    private:
        std::map<quint64, quint64> m_ranges;
    };

    mcap::ProblemCallback mcapProblems();
    void onMcapProblem(const mcap::Status &status);
    void refuse(const mcap::MessageView &view, const QString &why);
    QString timeProblem(const mcap::MessageView &view) const;
    void skipRefusedTimes();

    mcap::McapReader m_reader;
    std::unique_ptr<Cursor> m_cursor;
    quint64 m_startNs = 0;
    quint64 m_durationNs = 0;
    QMap<QString, QString> m_deviceInfo;
    ProblemHandler m_onProblem;
    RecordingDamage m_damage;
    SeenRanges m_skipped;
    SeenRanges m_refused;
    std::set<std::pair<quint64, std::string>> m_notes;
};

#endif
