// Configuration of a CANopen device through the CAN bridge. Built once by the main window, hidden
// until asked for.
#ifndef QUORSEL_DIALOG_CO_CONFIG_H
#define QUORSEL_DIALOG_CO_CONFIG_H

#include <QDialog>
#include <cstdint>

namespace Ui {
class dialog_co_config;
}

class dialog_co_config : public QDialog {
    Q_OBJECT
public:
    dialog_co_config(QWidget *parent, int canPort);
    ~dialog_co_config() override;

    void setNodeId(uint8_t nodeId);
    uint8_t nodeId() const { return m_nodeId; }

signals:
    // A new node id or bit rate was written and the device reboots with it.
    void commParamsChanged(int baudRate, uint8_t nodeId);

private:
    Ui::dialog_co_config *ui;
    int m_canPort;
    uint8_t m_nodeId = 8;
};

#endif
