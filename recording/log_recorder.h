// Records every published frame into an MCAP file (one JSON message per frame, one channel per
// topic) and, on request, a CSV file beside it. Lives on the GUI thread.
//
// Frames come in through a direct connection (the registry connects DataBus::frameReceived to
// enqueueFrame), so a frame counts for the recording that runs when it is published. They wait
// in a backlog of bounded size and are written (recordFrame) once the event loop comes back to
// the recorder, one turn later at the earliest and a slice of time at a time. Not a queued
// connection to recordFrame: while the disk falls behind, frames would pile up in the event
// queue without bound, and those still queued when a recording stops would be lost.
// FrameBacklog holds back a source that can wait and drops the oldest frames of one that
// cannot; a stop writes what waits before the files are closed.
//
// A recording survives the program dying: the device information is on disk once the
// recording has started, and a chunk of frames is closed (and so readable) at the writer's
// size or once its oldest frame is kMaxChunkAgeMs old, whichever comes first. Recordings go
// to regular files only: whatever else is at a path (a FIFO, a device, a folder, a socket, a
// link to one) is refused and left as it is.
#ifndef QUORSEL_LOG_RECORDER_H
#define QUORSEL_LOG_RECORDER_H

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data_frame.h"
#include "device_identity.h"
#include "frame_backlog.h"
#include "transport_config.h"

namespace mcap {
class McapWriter;
}

class LogRecorder : public QObject {
    Q_OBJECT
public:
    // A crash loses at most the frames of this last stretch of time.
    static constexpr int kMaxChunkAgeMs = 1000;

    explicit LogRecorder(QObject *parent = nullptr);
    ~LogRecorder() override;

    // Why no recording can be written to `path`, or an empty text when one can: nothing is
    // there, or a regular file (or a link to one), which a recording replaces.
    static QString unusableTarget(const QString &path);

    bool start(const QString &mcapPath, bool saveCsv, QString *error = nullptr);
    void stop();

    bool isRecording() const { return m_recording; }
    bool isCsvEnabled() const { return m_csvEnabled; }
    QString mcapPath() const { return m_mcapFilePath; }
    QString csvPath() const { return m_csvFilePath; }

    void setDeviceContext(const TransportConfig &connection, const DeviceIdentity &identity);
    void clearDeviceContext();

    // Frames published from now on wait for the next start() and go into that recording (one
    // that starts once the device's identity is known, say). A failed start, stop() and
    // clearDeviceContext() drop them.
    void holdFramesUntilStart();

    // Asks the source of the frames to wait (true) or to go on (false) and returns whether it
    // waits: the link's, handed in by the service registry. Without one every source counts as
    // one that cannot wait.
    using InputHold = std::function<bool(bool hold)>;
    void setInputHold(InputHold hold) { m_inputHold = std::move(hold); }
    const FrameBacklog &backlog() const { return m_backlog; }

    // The "device_info" metadata of a recording made with this context.
    static QMap<QString, QString> deviceInfo(const TransportConfig &connection,
                                             const DeviceIdentity &identity);

signals:
    void recordingStateChanged(bool recording);
    void recordingError(QString reason);

public slots:
    // A frame as it is published: it waits in the backlog and is written one event-loop turn
    // later at the earliest (the registry connects DataBus::frameReceived here).
    void enqueueFrame(const DataFrame &frame);
    // Writes the frame now, while a recording runs.
    void recordFrame(DataFrame frame);

private:
    // Closes both files; returns the text of a failure met while finishing them.
    QString closeFiles();
    bool channelIdForTopic(const DataFrame &frame, quint16 *id, QString *error);
    bool writeCsvRow(const DataFrame &frame, QString *error);
    void failRecording(const QString &reason);
    void closeAgedChunk();
    void scheduleDrain();
    void drainBacklog();
    void writeBacklog();
    // Lets a held source go on and tells the end of a dropping episode, once the backlog has
    // room again (or at once, `final`: nothing more will be written).
    void settleBacklog(bool final = false);
    // Frames nobody will write go; the source goes on.
    void dropBacklog();

    std::unique_ptr<mcap::McapWriter> m_writer;
    bool m_recording = false;
    bool m_csvEnabled = false;
    QString m_mcapFilePath;
    QString m_csvFilePath;
    quint32 m_nextSequence = 1;
    QHash<QString, quint16> m_channelIds;
    QHash<QString, qint64> m_timeAnchors;
    QFile m_csvFile;
    QSet<QString> m_csvTopics;
    std::optional<TransportConfig> m_deviceConnection;
    std::optional<DeviceIdentity> m_deviceIdentity;
    std::string m_csvLine;     // reused row buffer
    QElapsedTimer m_chunkAge;  // since the open chunk's first frame
    QTimer m_chunkTimer;       // closes a chunk that no later frame closes
    FrameBacklog m_backlog;
    InputHold m_inputHold;
    bool m_drainScheduled = false;
    bool m_holdingForStart = false;
};

#endif
