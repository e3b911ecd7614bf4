// What reading a recording from outside may meet, and the rules the replay player reads it by
// (quorsel-feed --mcap reads through the player too). Recordings come from outside: damage is
// stepped over and what it cost is counted, each problem once however often reading passes it again
// (a replay rewinds and seeks): spans of the file passed over (a chunk that fails its CRC, a record
// with an impossible length), and messages refused because they cannot be read safely (a payload
// too large, one the strict JSON reader refuses, one that is no frame) or have no place on the
// play clock (a log time outside the span the summary gives, which would hold back every message
// after it). Every other frame is read as it was stored: header and data of different lengths,
// objects or arrays among the values and any log time, 0 included.
#ifndef QUORSEL_RECORDING_DAMAGE_H
#define QUORSEL_RECORDING_DAMAGE_H

#include <QMap>
#include <QMetaType>
#include <QString>
#include <map>
#include <optional>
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

// The damage of one recording, counted as it is met. Each note hands back the problem when it
// is new, nothing when it was met before.
class RecordingDamageLog {
public:
    // A problem the MCAP reader reported (a span passed over, or a note).
    std::optional<RecordingProblem> noteReadProblem(const mcap::Status &status);
    // A message refused, and why.
    std::optional<RecordingProblem> noteRefused(const mcap::MessageView &view, const QString &why);
    const RecordingDamage &damage() const { return m_damage; }
    void clear();

private:
    // Offsets of the file met before, as merged [begin, end) ranges.
    class SeenRanges {
    public:
        // Adds [begin, end); false when `begin` was met before.
        bool add(quint64 begin, quint64 end);
        void clear() { m_ranges.clear(); }

    private:
        std::map<quint64, quint64> m_ranges;
    };

    RecordingDamage m_damage;
    SeenRanges m_skipped;
    SeenRanges m_refused;
    std::set<std::pair<quint64, std::string>> m_notes;
};

namespace RecordingRead {

// Why a recording whose summary was read cannot be played: no messages, or a summary that
// ends before it starts (only a damaged or hand-made one does; its duration would be absurd).
// Empty when it can.
QString summaryProblem(const mcap::McapReader &reader);

// The entries of the recording's first "device_info" metadata record; empty when it has none
// or the record cannot be read.
QMap<QString, QString> deviceInfo(mcap::McapReader &reader);

// Why a message has no place on the recording's time line (from startNs, durationNs long);
// empty when it has.
QString logTimeProblem(const mcap::MessageView &view, quint64 startNs, quint64 durationNs);

// The frame of a message's payload: `sessionId`, `nodeId` and `type` stand in for keys the
// payload lacks (the channel's metadata), and the log time (to microseconds) for a time stamp
// that is 0. False, with the reason, for a payload that is no frame the recorder writes.
bool payloadFrame(const mcap::MessageView &view, const QString &sessionId, const QString &nodeId,
                  const QString &type, DataFrame *out, QString *why);

// Where the cursor of a replay starts for a position `offsetNs` after the recording's start: at
// the start every message is looked at, so that one logged before the first time is refused
// where it lies instead of vanishing unseen.
quint64 firstLogTime(quint64 startNs, quint64 offsetNs);

}  // namespace RecordingRead

#endif
