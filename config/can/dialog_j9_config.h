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

#include "tavrel_device.h"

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

class dialog_j9_config : public QDialog {
    Q_OBJECT
public:
    // The shortest interval of the timed sync trigger.
    static constexpr int kMinSyncIntervalMs = 10;

    dialog_j9_config(QWidget *parent, quint16 canPort);
    ~dialog_j9_config() override;

    // The node the dialog talks to; the main window sets it when a CAN link comes up.
    void setNodeId(int id);
    uint8_t nodeId() const { return m_nodeId; }
    // The bit rate the host's CAN link runs at (0: unknown). A node id change hands it to the
    // reconnect: the device keeps its bit rate, whatever the bit-rate combo shows.
    void setLinkBitrate(int bitrate) { m_linkBitrate = bitrate; }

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
    // What the slots do; the register exchanges run through the request queue.
    void readAll();
    void changeNodeId();
    void changeBaud();
    void readRegister(uint16_t reg);
    void writeRegister(uint16_t reg, int value);
    void writePeriod(int row, int choice);

    void updateWindowTitle();
    bool readDeviceInfo();
    void sendSaveAndReboot(uint8_t nodeId);
    void showDeviceBitrate(int bitrate);

    void buildFrameTable();
    void fillPeriodCombo(QComboBox *combo);
    bool readFramePeriods();
    void refreshSyncTargets();
    void sendSyncTriggers();
    void startTimedSync();
    void stopTimedSync(const QString &reason, bool isError);
    void onSyncTimerTick();
    void reportSyncProgress(int sent);
    int syncIntervalMs() const;

    void logInfo(const QString &message);
    void logWarn(const QString &message);
    void logOk(const QString &message);
    void logErr(const QString &message);
    void logFrame(const QString &direction, uint32_t id, const QByteArray &data);
    void appendLogLine(const QString &line, const char *colour);

    Ui::dialog_j9_config *ui;
    J9TavrelDevice *m_device;
    DeviceRequestQueue *m_requests;
    uint8_t m_nodeId = 0;
    int m_linkBitrate = 0;
    int m_deviceBitrate = 0;  // what the last read (or bit-rate change) showed; 0: unknown
    QVector<J9FrameRow> m_frameRows;
    QVector<J9FrameRow> m_syncTargets;
    bool m_timedSyncRunning = false;
    QTimer *m_syncTimer;
    QElapsedTimer m_syncClock;
    qint64 m_sentTotal = 0;
    qint64 m_lastReportedTotal = 0;
};

#endif
