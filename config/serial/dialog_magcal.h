// Magnetometer calibration of the connected device, over the raw bridge (serial, TCP) or the CAN
// bridge's UART tunnel (CAN). It stops the device's output ("LOG DISABLE"), checks that the
// device answers ("LOG MCAL STAT"), starts the calibration ("CONFIG MCAL START"), asks for its
// state every 200 ms and, when the device reports an end or the calibration is stopped, turns
// the output on again ("LOG ENABLE"). What a reply says and how it is shown is magcal_status's.
//
// Built once by the main window, hidden when closed. Every command waits in a local event loop,
// so slots run meanwhile: one command is in flight at a time (a poll that falls due meanwhile
// is skipped), and a link that is replaced while a command waits on it is deleted only after
// that command returns. GUI thread only.
#ifndef QUORSEL_DIALOG_MAGCAL_H
#define QUORSEL_DIALOG_MAGCAL_H

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPointer>

#include "tcp_device_channel.h"

class CanParser;
class QLabel;
class QSettings;
class QTimer;

namespace Ui {
class dialog_magcal;
}

class dialog_magcal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 200;
    static constexpr int kCommandTimeoutMs = 300;

    // The calibration starts on the raw bridge; the CAN port comes with setTransport.
    dialog_magcal(QWidget *parent, int rawPort, int canPort);
    ~dialog_magcal() override;

    // true: talk to a CAN device through the CAN bridge on `port`; false: to a serial or TCP
    // device through the raw bridge on `port`. Called on every connection; a running
    // calibration is stopped first, over the link in use so far.
    void setTransport(bool isCan, int port);
    bool usesCan() const { return m_useCan; }
    int transportPort() const { return m_port; }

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
    // One of the dialog's commands ("OK", 300 ms, one attempt) over the link in use.
    CommandResult exchange(const QString &command);
    void retire(QObject *link);
    void setStatus(const QString &text, const QString &style);
    // The style the dialog gives, in a tone readable on the theme's background.
    void setLabelStyle(QLabel *label, const QString &style);

    Ui::dialog_magcal *m_ui;
    QPointer<TcpDeviceChannel> m_channel;
    QTimer *m_pollTimer;
    bool m_running = false;
    QPointer<CanParser> m_canParser;
    QByteArray m_canRxBuffer;
    QSettings *m_settings;
    bool m_useCan = false;

    int m_port;                    // the bridge port of the link in use
    bool m_starting = false;       // the start's commands are under way
    bool m_stopping = false;       // stopCalibration's "LOG ENABLE" is under way
    bool m_enablePending = false;  // "LOG ENABLE" owed once the waiting command returns
    int m_commandDepth = 0;        // commands waiting (nested through the event loop)
    QList<QPointer<QObject>> m_retired;
};

#endif
