// "CANopen Configuration": reads a CANopen node's identity and configuration through SDO access
// on the CAN bridge and writes node id and bit rate (save, reboot, then the host reconnects),
// NMT output, TPDO transmission modes, producer heartbeat, inclinometer directions and zero
// point; sends SYNC once or periodically; logs every step. Built once by the main window and
// hidden when closed; every show reads the device.
//
// Device exchanges run one at a time through a request queue: a control changed while another
// exchange waits for the device is written when that one is done.
#ifndef QUORSEL_DIALOG_CO_CONFIG_H
#define QUORSEL_DIALOG_CO_CONFIG_H

#include <QDialog>
#include <QVector>
#include <cstdint>

#include "dialog_status.h"
#include "tavrel_device.h"

class ConnectionManager;
class CoTavrelDevice;
class DeviceRequestQueue;
class QComboBox;
class QSettings;
class QTimer;

namespace Ui {
class dialog_co_config;
}

class dialog_co_config : public QDialog {
    Q_OBJECT
public:
    dialog_co_config(QWidget *parent, quint16 canPort);
    ~dialog_co_config() override;

    // Follows the link: a CAN link that is up gives the bit rate the link runs at, which a node
    // id change hands to the reconnect (the device keeps its bit rate, whatever the bit-rate
    // combo shows). The node comes from the main window (setNodeId).
    void setDeviceLink(ConnectionManager *link);
    // The node the dialog talks to.
    void setNodeId(uint8_t id);
    uint8_t nodeId() const { return m_nodeId; }

    // A row of the TPDO table: object 0x1800 + index and its mode combo.
    struct TpdoRow {
        int index;
        QComboBox *combo;
    };

    // The mode row of what a node reports for a TPDO: a SYNC transmission type (1 to 240) picks
    // its row whatever the timer says, any other type the asynchronous row with that event
    // timer; 0 ("Disabled") when none fits.
    static int tpdoModeIndex(int eventTimerMs, uint8_t transmissionType);

signals:
    // A new node id or bit rate was written and saved, and the device restarts with it.
    void commParamsChanged(int baudRate, uint8_t nodeId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_btn_send_id_clicked();
    void on_btn_send_baud_clicked();
    void on_btn_read_info_clicked();
    void on_btn_save_clicked();
    void on_btn_reboot_clicked();
    void on_cb_global_output_stateChanged(int state);
    void on_cb_sync_enable_stateChanged(int state);
    void on_btn_sync_trigger_clicked();
    void on_btn_apply_incli_clicked();
    void on_btn_zero_point_clicked();
    void on_btn_zero_point_restore_clicked();
    void on_btn_clear_clicked();
    void on_btn_freset_clicked();
    void on_btn_close_clicked();
    void onDeviceLog(TavrelDevice::LogLevel level, QString msg);

private:
    // What the TPDO mode and heartbeat handlers do; they run through the request queue.
    void writeTpdoMode(int row, int modeIndex);
    void writeHeartbeat(int ms);
    // A restart (or factory reset) command that did not go out: log line and failure badge.
    void sayRebootNotSent();

    bool loadConfigToUi();
    void fillBaudCombo();
    void selectBaudCode(uint8_t code);
    unsigned selectedBaudCode() const;
    void setupTpdoRows();
    bool anyTpdoInSyncMode() const;
    void setPeriodicSync(bool on);

    // "HH:mm:ss.zzz [TAG] message" in `colour`; the log keeps 1000 blocks. The level lines
    // below (their tags and colours from DeviceLog) and the raw frames go this way.
    void appendLogLine(const QString &tag, const QString &message, const QString &colour);
    void logInfo(const QString &message);
    void logWarn(const QString &message);
    void logOk(const QString &message);
    void logErr(const QString &message);
    // Raw frames, while "Show Raw Frames" is checked.
    void logFrameTx(uint32_t id, QByteArray data);
    void logFrameRx(uint32_t id, QByteArray data);
    // "0X601, 40 17 10 00 00 00 00 00": the id without padding, the payload bytes, upper case
    // (an empty payload leaves "0X80, ").
    static QString formatFrame(uint32_t id, QByteArray data);

    Ui::dialog_co_config *ui;
    CoTavrelDevice *m_device;
    QSettings *m_settings;
    QTimer *m_syncTimer;
    DeviceRequestQueue *m_requests;
    uint8_t m_nodeId = 8;
    QVector<TpdoRow> m_tpdoRows;
    // The bit rate the host's CAN link runs at, and the one the device showed in the last read
    // or took in the last change (0: not known, as during a read).
    int m_linkBitrate = 0;
    int m_deviceBitrate = 0;
    DialogStatus::ReadAfterShow m_showRead;
};

#endif
