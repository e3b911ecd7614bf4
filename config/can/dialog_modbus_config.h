// The RS-485 Modbus tool: picks the active slave, polls it through ModbusMaster, reads its
// identity and configuration, changes its address and baud rate (the device reboots; the main
// window reconnects at a new baud rate), writes its IMU mode and mounting as they are picked
// (a refused write rolls the choice back), sets or clears its zero, saves, reboots and resets
// it, scans the bus for slaves and keeps a coloured log. It never touches the bus itself: every
// operation is a queued request to the master, tagged with an id, and the master's answer is
// matched by that id. Built once by the main window, hidden when closed.
#ifndef QUORSEL_DIALOG_MODBUS_CONFIG_H
#define QUORSEL_DIALOG_MODBUS_CONFIG_H

#include <QDialog>
#include <QMap>
#include <QSet>
#include <QVariant>

#include "modbus_master.h"
#include "modbus_tool.h"

class QComboBox;
namespace Ui {
class dialog_modbus_config;
}

class dialog_modbus_config : public QDialog {
    Q_OBJECT
public:
    dialog_modbus_config(ModbusMaster *master, QWidget *parent = nullptr);
    ~dialog_modbus_config() override;

    // Sets the checked state of Start Polling; polling starts or stops only when it changes.
    void setPollingChecked(bool checked);
    bool isPollingChecked() const;

signals:
    void serialBaudChanged(int newBaudRate);
    void deviceRebooting(QString reason);
    void writeRegRequested(int opId, uchar nodeId, ushort reg, short val);
    void deviceInfoRequested(int opId, uchar nodeId);
    void sendBaudRequested(int opId, uchar nodeId, int baudCode);
    void sendSlaveIdRequested(int opId, uchar currentNodeId, uchar newNodeId);
    void ctrlFireAndForgetRequested(int opId, uchar nodeId, short ctrlValue);
    void startPollingRequested(uchar nodeId, int intervalMs);
    void stopPollingRequested();
    void nodeIdSet(uchar nodeId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_btn_clear_clicked();
    void on_btn_send_id_clicked();
    void on_btn_reboot_clicked();
    void on_btn_send_baud_clicked();
    void on_btn_start_polling_toggled(bool checked);
    void on_btn_save_clicked();
    void on_btn_read_info_clicked();
    void on_btn_scan_toggled(bool checked);
    void on_btn_freset_clicked();
    void on_btn_en_autolv_clicked();
    void on_btn_dis_autolv_clicked();
    void on_btn_close_clicked();
    void onConfigResult(int opId, bool ok, QVariant result);

private:
    // "HH:mm:ss.zzz [TAG] message" in `colour`; the log keeps 1000 blocks. The level lines
    // below (their tags and colours from DeviceLog) and the raw frames go this way.
    void appendLogLine(const QString &tag, const QString &message, const QString &colour);
    void logInfo(const QString &message);
    void logOk(const QString &message);
    void logErr(const QString &message);
    // Raw frames, while the dialog is visible and "Show Raw Frames" is checked.
    void logTx(const QByteArray &bytes);
    void logRx(const QByteArray &bytes);
    bool showsRawFrames() const;
    // The baud rate of the device's baud-rate register value (9600 for an unknown one).
    static int baudFromCode(int code);

    // Takes the next operation id and records the operation; the value is what its answer needs.
    int startOperation(ModbusTool::ModbusOp kind, const QVariant &value = QVariant());
    uchar activeSlave() const;
    void requestWrite(ushort reg, short value);
    void writeCombo(int tag, int index);
    QComboBox *comboOfTag(int tag) const;
    // A failure text, with the device's exception code when the device refused.
    static QString failureText(const QString &text, const QVariant &result);
    void applyDeviceInfo(const ModbusDeviceInfo &info);
    void setScanUi(bool scanning);
    void scanNext();
    void adaptToTheme();

    Ui::dialog_modbus_config *ui;
    ModbusMaster *m_master;
    int m_opCounter = 0;
    QMap<int, ModbusTool::ModbusOp> m_pendingOps;
    QSet<int> m_scanOpIds;
    QMap<int, QVariant> m_pendingValues;
    bool m_scanning = false;
    int m_scanNextId = 1;
};

#endif
