// Magnetometer calibration of the connected device, over the raw bridge (serial, TCP) or the CAN
// bridge's UART tunnel (CAN). Built once by the main window, hidden when closed; the commands,
// the poll and what it shows are MagCalSession's.
#ifndef QUORSEL_DIALOG_MAGCAL_H
#define QUORSEL_DIALOG_MAGCAL_H

#include <QDialog>

class MagCalSession;
class QLabel;
struct CommandResult;

namespace Ui {
class dialog_magcal;
}

class dialog_magcal : public QDialog {
    Q_OBJECT
public:
    // The calibration starts on the raw bridge; the CAN port comes with setTransport.
    dialog_magcal(QWidget *parent, int rawPort, int canPort);
    ~dialog_magcal() override;

    // true: talk to a CAN device through the CAN bridge on `port`; false: to a serial or TCP
    // device through the raw bridge on `port`. Called on every connection.
    void setTransport(bool isCan, int port);
    bool usesCan() const;
    int transportPort() const;

    // One exchange through the CAN tunnel (as the calibration's commands go on a CAN link), to
    // the node of "global/can_node_id": fails with "CAN parser not initialized" before a CAN
    // link was set and with "CAN command timeout" when `expected` does not come.
    CommandResult sendCommand(const QString &command, const QString &expected, int timeoutMs,
                              int attempts);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_btn_magcal_start_clicked();
    // The 200 ms status query while calibrating.
    void updateStatus();

private:
    // Ends polling and turns the device's output on again; nothing when idle.
    void stopCalibration();
    // The style the session gave, in a tone readable on the theme's background.
    void setLabelStyle(QLabel *label, const QString &style);

    Ui::dialog_magcal *m_ui;
    MagCalSession *m_session;
};

#endif
