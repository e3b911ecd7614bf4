// The RS-485 Modbus panel: configures a Modbus device and starts or stops the polling of
// ModbusMaster. Built once by the main window, hidden until asked for.
#ifndef QUORSEL_DIALOG_MODBUS_CONFIG_H
#define QUORSEL_DIALOG_MODBUS_CONFIG_H

#include <QDialog>

class ModbusMaster;
namespace Ui {
class dialog_modbus_config;
}

class dialog_modbus_config : public QDialog {
    Q_OBJECT
public:
    dialog_modbus_config(ModbusMaster *master, QWidget *parent = nullptr);
    ~dialog_modbus_config() override;

    // Sets the checked state of the Start/Stop Polling control; unchecking a checked one stops
    // polling (stopPollingRequested).
    void setPollingChecked(bool checked);
    bool isPollingChecked() const { return m_pollingChecked; }

signals:
    void serialBaudChanged(int newBaudRate);
    void deviceRebooting(QString reason);
    void stopPollingRequested();

private:
    Ui::dialog_modbus_config *ui;
    ModbusMaster *m_master;
    bool m_pollingChecked = false;
};

#endif
