// The magnetometer calibration as the dialog runs it, without the window: it stops the device's
// output ("LOG DISABLE"), checks that the device answers ("LOG MCAL STAT"), starts the
// calibration ("CONFIG MCAL START"), asks for its state every 200 ms and, when the device
// reports an end or the calibration is stopped, turns the output on again ("LOG ENABLE").
//
// Commands go to a serial or TCP device through the raw bridge (TcpDeviceChannel) or to a CAN
// device through the UART tunnel of the CAN bridge (CanParser), each with expected reply "OK",
// 300 ms and one attempt. Every wait runs a local event loop, so slots run meanwhile: one
// command is in flight at a time (a poll that falls due meanwhile is skipped), and a link that
// is replaced while a command waits on it is deleted only after that command returns.
// GUI thread only.
#ifndef QUORSEL_MAGCAL_SESSION_H
#define QUORSEL_MAGCAL_SESSION_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "tcp_device_channel.h"

class CanParser;
class QSettings;

class MagCalSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 200;
    static constexpr int kCommandTimeoutMs = 300;

    // Starts on the raw bridge at `rawPort`. `settings` (may be null) gives the CAN node id
    // ("global/can_node_id", 1 without it).
    MagCalSession(quint16 rawPort, QSettings *settings, QObject *parent = nullptr);
    ~MagCalSession() override;

    // The link of a newly connected device: the CAN bridge at `port` for a CAN device, else
    // the raw bridge. A running calibration is stopped first.
    void setTransport(bool isCan, quint16 port);
    bool usesCan() const { return m_useCan; }
    quint16 port() const { return m_port; }

    bool isRunning() const { return m_running; }
    // Whether Start may be pressed: idle and no start under way.
    bool canStart() const { return !m_running && !m_starting; }

    // One command through the CAN tunnel; fails with "CAN parser not initialized" without a
    // CAN link and with "CAN command timeout" when the expected text does not come.
    CommandResult sendCommand(const QString &command, const QString &expected, int timeoutMs,
                              int attempts);

public slots:
    void start();
    // One status query; skipped while another command waits. The owner answers pollDue with
    // it.
    void poll();
    // Ends polling and turns the device's output on again; nothing when idle.
    void stop();

signals:
    void statusShown(const QString &text, const QString &style);
    void descriptionShown(const QString &text, const QString &style);
    void progressChanged(int percent);
    void qualityShown(const QString &text, const QString &style);
    // Running or starting changed: canStart() may differ.
    void stateChanged();
    // Every 200 ms while calibrating: time for the next status query (poll).
    void pollDue();

private:
    // One command over the link in use, with the dialog's timing.
    CommandResult command(const QString &text);
    void applyStatus(const QByteArray &reply);
    void retire(QObject *link);
    void releaseRetired();

    QPointer<TcpDeviceChannel> m_channel;
    QPointer<CanParser> m_canParser;
    QByteArray m_canRxBuffer;
    QSettings *m_settings;
    QTimer m_pollTimer;
    quint16 m_port;
    bool m_useCan = false;
    bool m_running = false;
    bool m_starting = false;
    bool m_enablePending = false;  // "LOG ENABLE" owed once the waiting command returns
    int m_commandDepth = 0;        // commands waiting (nested through the event loop)
    QList<QPointer<QObject>> m_retired;
};

#endif
