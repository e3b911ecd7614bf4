// The CAN firmware update without its window: CANopen program download on object 0x1F51 to
// one node or to every node of a range in turn. A node enters its bootloader through a
// two-step handshake of expedited writes (sub-index 5, then 6), takes the image as one
// segmented download to sub-index 1 and is sent back to its firmware with sub-index 9, only
// after the whole image went through: a node that stops answering midway stays in its
// bootloader with part of the image, which the lines say with the bytes written.
//
// Talks to the bus only through a CanParser of its own on the program's CAN bridge. GUI thread
// only; the exchanges wait in local event loops. The dialog shows the lines it writes, runs a
// batch node by node (asking the user whether it goes on after a node failed), and keeps a
// second operation from starting while one runs.
#ifndef QUORSEL_CAN_FIRMWARE_UPDATE_H
#define QUORSEL_CAN_FIRMWARE_UPDATE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <functional>
#include <memory>

#include "firmware_image.h"

class CanParser;
class QSettings;

class CanFirmwareUpdate {
    // The lines belong to the CAN update dialog that shows them.
    Q_DECLARE_TR_FUNCTIONS(dialog_can_update)
public:
    static constexpr int kHandshakeAttempts = 5;
    static constexpr int kStepTimeoutMs = 100;
    static constexpr int kStepGapMs = 20;
    static constexpr int kRetryPauseMs = 50;
    static constexpr int kSegmentTimeoutMs = 4000;
    static constexpr int kNextNodePauseMs = 100;

    using LineSink = std::function<void(const QString &line)>;
    using ProgressSink = std::function<void(int percent)>;

    // How the update of one node ended.
    enum class NodeOutcome { Updated, ConnectionFailed, DownloadFailed };

    // `settings` (may be null) holds "dialog_can_update/fw_update_path" and is read for
    // "global/can_node_id".
    CanFirmwareUpdate(quint16 canPort, QSettings *settings);
    ~CanFirmwareUpdate();
    CanFirmwareUpdate(const CanFirmwareUpdate &) = delete;
    CanFirmwareUpdate &operator=(const CanFirmwareUpdate &) = delete;

    void setLineSink(LineSink sink) { m_lines = std::move(sink); }
    void setProgressSink(ProgressSink sink) { m_progress = std::move(sink); }

    QString firmwarePath() const { return m_firmwarePath; }
    const QByteArray &image() const { return m_image; }
    // The node of a single-node update: "global/can_node_id", 1 without settings.
    int storedNodeId() const;
    bool isBusy() const { return m_busy; }

    // The user's choice of file (empty when cancelled). Stores the path on success.
    bool openFile(const QString &path);
    // Puts the stored node into its bootloader; the outcome is only logged.
    bool connectNode();
    // Reloads the file and updates the stored node. True when the image went through.
    bool download();
    // Reads the file again from its path (the file on disk now is what gets sent); an error
    // line when it cannot be loaded.
    bool reload();
    // Handshake and download of the loaded image to `node`, one node of a batch.
    NodeOutcome updateNode(int node);

    // "[NODE 5 (0X05)] ".
    static QString nodePrefix(int node);

private:
    class Busy;

    void line(const QString &text) const;
    void nodeLine(const QString &text) const;
    bool load(const QString &path);
    bool handshake();
    bool sendImage();

    std::unique_ptr<CanParser> m_parser;
    QSettings *m_settings;
    QString m_firmwarePath;
    QByteArray m_image;
    quint32 m_baseAddress = 0;  // kept, not sent: the node knows where its firmware goes
    FirmwareImageInfo m_imageInfo;
    QString m_loadError;
    int m_node = 1;  // the node being worked on
    bool m_busy = false;

    LineSink m_lines;
    ProgressSink m_progress;
};

#endif
