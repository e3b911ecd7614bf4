// Firmware update of CANopen devices through the CAN bridge, one node or every node of a range in
// turn: CANopen program download on object 0x1F51. A node enters its bootloader through a
// two-step handshake of expedited writes (sub-index 5, then 6), takes the image as one segmented
// download to sub-index 1 and is sent back to its firmware with sub-index 9, only after the
// whole image went through: a node that stops answering midway stays in its bootloader with part
// of the image, which the log says with the bytes written.
//
// Built per use by the main window and run modally; talks to the bus only through a CanParser
// of its own on the program's CAN bridge. GUI thread only; the exchanges wait in local event
// loops, and the window cannot be closed while an operation or the batch question runs.
#ifndef QUORSEL_DIALOG_CAN_UPDATE_H
#define QUORSEL_DIALOG_CAN_UPDATE_H

#include <QDialog>

#include "firmware_image.h"

class CanParser;
class QSettings;

namespace Ui {
class dialog_can_update;
}

class dialog_can_update : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHandshakeAttempts = 5;
    static constexpr int kStepTimeoutMs = 100;
    static constexpr int kStepGapMs = 20;
    static constexpr int kRetryPauseMs = 50;
    static constexpr int kSegmentTimeoutMs = 4000;
    static constexpr int kNextNodePauseMs = 100;

    dialog_can_update(QWidget *parent, quint16 canPort);
    ~dialog_can_update() override;

    // The prefix of a node's log lines: "[NODE 5 (0X05)] ".
    static QString nodePrefix(int node);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_btn_open_file_clicked();
    void on_btn_download_clicked();
    void on_btn_connect_clicked();
    void on_btn_clear_clicked();
    void on_btn_adv_clicked();

private:
    class Operation;

    void appendLine(const QString &text);
    void appendNodeLine(const QString &text);
    bool loadFirmware(const QString &path);
    void setControlsEnabled(bool enabled);
    int storedNodeId() const;
    // Puts the current node into its bootloader.
    bool handshake();
    // Sends the loaded image to the current node and, once it went through, back to its firmware.
    bool downloadToNode();
    // Every node from the smaller to the larger of the two, in ascending order; after a node
    // failed the user says whether the batch goes on.
    void downloadBatch(int from, int to);

    Ui::dialog_can_update *ui;
    CanParser *m_parser;
    QSettings *m_settings;
    QString m_firmwarePath;
    QByteArray m_image;
    quint32 m_baseAddress = 0;  // kept, not sent: the node knows where its firmware goes
    FirmwareImageInfo m_imageInfo;
    QString m_loadError;
    quint8 m_currentNode = 1;

    bool m_busy = false;  // an operation or the batch question runs: the window stays open
};

#endif
