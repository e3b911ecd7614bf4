// "J1939 Protocol Configuration": reads a J1939 node's identity and the output periods of its
// fourteen groups through register access on the CAN bridge; writes node id and bit rate (save,
// reboot, then the host reconnects), group periods (at once, rolled back when the device does not
// take them) and raw registers; saves, reboots and restores factory settings; and lets the host
// trigger chosen groups once or on a timer through the device's sync trigger register. Every
// step goes to a coloured log and a status badge. Built once by the main window and hidden when
// closed; every show reads the device.
//
// Register exchanges run one at a time through a request queue: a control changed while another
// exchange waits for the device is written when that one is done. Sync triggers need no answer
// and go out at once, also between the frames of a waiting exchange.
#ifndef QUORSEL_DIALOG_J9_CONFIG_H
#define QUORSEL_DIALOG_J9_CONFIG_H

#include <QDialog>
#include <QElapsedTimer>
#include <QVector>
#include <cstdint>

#include "dialog_status.h"
#include "tavrel_device.h"

class ConnectionManager;
class DeviceRequestQueue;
class J9TavrelDevice;
class QCheckBox;
class QComboBox;
class QTimer;

namespace Ui {
class dialog_j9_config;
}

// One of the device's groups on the Message Output tab.
struct J9FrameRow {
    uint16_t periodRegister;
    QString label;  // translated
    QComboBox *periodCombo;
    uint16_t pgn;
    QCheckBox *syncCheck;
};

// A bit rate the dialog offers: the value of the bit-rate register 154 and the rate in bit/s.
struct J9BaudOption {
    uint8_t code;
    int bitrate;
    const char *text;
};
// 125000, 250000, 500000 and 1000000 bit/s (codes 4, 3, 2, 0; there is no code 1); the row is
// the row of the bit-rate combo.
constexpr int kJ9BaudRows = 4;
extern const J9BaudOption j9BaudTable[kJ9BaudRows];

class dialog_j9_config : public QDialog {
    Q_OBJECT
public:
    dialog_j9_config(QWidget *parent, quint16 canPort);
    ~dialog_j9_config() override;

    // Follows the link: a CAN link that is up gives the bit rate the link runs at, which a node
    // id change hands to the reconnect (the device keeps its bit rate, whatever the bit-rate
    // combo shows). The node comes from the main window (setNodeId).
    void setDeviceLink(ConnectionManager *link);
    // The node the dialog talks to.
    void setNodeId(int id);
    uint8_t nodeId() const { return m_nodeId; }

signals:
    // A new node id or bit rate was written and the device restarts with it.
    void commParamsChanged(int baudRate, uint8_t nodeId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_btn_j9_reset_clicked();
    void on_btn_j9_save_clicked();
    void on_btn_j9_freset_clicked();
    void on_btn_read_info_clicked();
    void on_btn_send_id_clicked();
    void on_btn_send_baud_clicked();
    void on_btn_read_reg_clicked();
    void on_btn_write_reg_clicked();
    void on_btn_sync_all_clicked();
    void on_btn_sync_timed_clicked();
    void on_btn_clear_clicked();
    void on_btn_close_clicked();
    void onDeviceLog(TavrelDevice::LogLevel level, QString msg);

private:
    // What a period combo's change does; it runs through the request queue.
    void writePeriod(int row, int choice);

    void updateWindowTitle();
    bool readDeviceInfo();
    void showDeviceBitrate(int bitrate);
    // Save and restart, unanswered, to `nodeId` (a node id change sends them to the old and to
    // the new id) while the device keeps addressing the node it did; false when they did not
    // go out.
    bool sendSaveAndReboot(uint8_t nodeId);
    // A restart (or factory reset) command that did not go out: log line and failure badge.
    void sayRebootNotSent();

    // The log, without time stamps: information as it is, the other levels behind
    // "Result: WARN - ", "Result: OK - " and "Result: FAILED - ", each in its level's colour;
    // sent frames as "  -> 0XID, BYTES". The log keeps 1000 blocks.
    void logInfo(const QString &message);
    void logWarn(const QString &message);
    void logOk(const QString &message);
    void logErr(const QString &message);
    void logFrame(const QString &direction, uint32_t id, QByteArray data);
    void connectSignals();

    void buildFrameTable();
    void fillPeriodCombo(QComboBox *combo);
    bool readFramePeriods();
    // The ticked groups become the sync targets; the sync controls show the timer's state.
    void refreshSyncTargets();
    // One trigger per sync target, in order; how many went out.
    int sendSyncTriggers();
    void startTimedSync();
    // Stops a running timed trigger with `reason` as its log line (an error line when
    // `isError`); nothing when it does not run.
    void stopTimedSync(const QString &reason, bool isError);
    void onSyncTimerTick();
    // Counts `sent` triggers; at most once a second a progress line.
    void reportSyncProgress(int sent);
    int syncIntervalMs() const;

    Ui::dialog_j9_config *ui;
    J9TavrelDevice *m_device;
    DeviceRequestQueue *m_requests;
    uint8_t m_nodeId = 0;
    QVector<J9FrameRow> m_frameRows;
    QVector<J9FrameRow> m_syncTargets;
    bool m_timedSyncRunning = false;
    QTimer *m_syncTimer;
    QElapsedTimer m_syncClock;  // paces the progress line
    qint64 m_sentTotal = 0;     // since the timer last started
    qint64 m_lastReportedTotal = 0;
    // The bit rate the host's CAN link runs at, and the one the device showed in the last read
    // or took in the last change (0: not known, as during a read).
    int m_linkBitrate = 0;
    int m_deviceBitrate = 0;
    DialogStatus::ReadAfterShow m_showRead;
};

#endif
