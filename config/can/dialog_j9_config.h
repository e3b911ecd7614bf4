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
#include <QVector>
#include <cstdint>

#include "device_log.h"
#include "tavrel_device.h"

class CanNodeCommissioning;
class ConnectionManager;
class DeviceRequestQueue;
class J9SyncTrigger;
class J9TavrelDevice;
class QCheckBox;
class QComboBox;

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
    dialog_j9_config(QWidget *parent, quint16 canPort);
    ~dialog_j9_config() override;

    // Follows the link: a CAN link that is up gives the node the dialog talks to and the bit
    // rate the link runs at, which a node id change hands to the reconnect (the device keeps its
    // bit rate, whatever the bit-rate combo shows).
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
    // What the slots do; the register exchanges run through the request queue.
    void readAll();
    void readRegister(uint16_t reg);
    void writeRegister(uint16_t reg, int value);
    void writePeriod(int row, int choice);

    void updateWindowTitle();
    bool readDeviceInfo();
    void showDeviceBitrate(int bitrate);

    void buildFrameTable();
    void fillPeriodCombo(QComboBox *combo);
    bool readFramePeriods();
    // The ticked groups become the sync targets; the sync controls show the trigger's state.
    void refreshSyncTargets();

    Ui::dialog_j9_config *ui;
    DeviceLog m_log{nullptr};
    J9TavrelDevice *m_device;
    CanNodeCommissioning *m_commissioning;
    DeviceRequestQueue *m_requests;
    uint8_t m_nodeId = 0;
    QVector<J9FrameRow> m_frameRows;
    J9SyncTrigger *m_sync;
};

#endif
