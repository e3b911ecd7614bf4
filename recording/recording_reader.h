// Reads a recording headless: opens it and walks its messages, in file order, as the frames they
// were recorded from, with no play clock (quorsel-feed --mcap, and tests that look at what a
// recording holds). It follows the replay player's rules for damage (recording_damage.h): what
// was skipped or refused is counted and waits in problems() until taken.
#ifndef QUORSEL_RECORDING_READER_H
#define QUORSEL_RECORDING_READER_H

#include <QList>
#include <QMap>
#include <QString>
#include <memory>

#include "data_frame.h"
#include "mcap_reader.h"
#include "recording_damage.h"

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

    // Log time of the earliest message and the span up to the latest, in ns.
    quint64 startNs() const { return m_startNs; }
    quint64 durationNs() const { return m_durationNs; }
    const QMap<QString, QString> &deviceInfo() const { return m_deviceInfo; }
    const RecordingDamage &damage() const { return m_damage.damage(); }
    // The problems met since the last call, in the order they were met.
    QList<RecordingProblem> takeProblems();

    bool atEnd() const { return !m_cursor || m_cursor->it.atEnd(); }
    // The frame of the message under the cursor (not at the end), its channel's "session_id",
    // "node_id" and "type" standing in for keys the payload lacks; false for a payload that is
    // no frame (counted as a refused message).
    bool frame(DataFrame *out);
    void next();

private:
    struct Cursor {
        explicit Cursor(mcap::LinearMessageView v) : view(std::move(v)) {}
        mcap::LinearMessageView view;
        mcap::LinearMessageView::Iterator it;
    };

    void onReadProblem(const mcap::Status &status);
    void note(const std::optional<RecordingProblem> &problem);
    void skipRefusedTimes();

    mcap::McapReader m_reader;
    std::unique_ptr<Cursor> m_cursor;
    quint64 m_startNs = 0;
    quint64 m_durationNs = 0;
    QMap<QString, QString> m_deviceInfo;
    RecordingDamageLog m_damage;
    QList<RecordingProblem> m_problems;
};

#endif
