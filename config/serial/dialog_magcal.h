// Magnetometer calibration of the connected device, over the raw bridge (serial, TCP) or the CAN
// bridge. Built once by the main window, hidden until asked for.
#ifndef QUORSEL_DIALOG_MAGCAL_H
#define QUORSEL_DIALOG_MAGCAL_H

#include <QDialog>

namespace Ui {
class dialog_magcal;
}

class dialog_magcal : public QDialog {
    Q_OBJECT
public:
    dialog_magcal(QWidget *parent, int rawPort, int canPort);
    ~dialog_magcal() override;

    // true: talk to a CAN device through the CAN bridge on `port`; false: to a serial or TCP
    // device through the raw bridge on `port`. Called on every connection.
    void setTransport(bool useCan, int port);
    bool usesCan() const { return m_useCan; }
    int transportPort() const { return m_useCan ? m_canPort : m_rawPort; }

private:
    Ui::dialog_magcal *ui;
    int m_rawPort;
    int m_canPort;
    bool m_useCan = false;
};

#endif
