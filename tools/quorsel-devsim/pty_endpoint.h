// The device as a serial device: a pseudo-terminal the simulator creates itself, reachable
// through a symbolic link at the given path. Because the simulator owns the terminal, it reads
// the baud rate the host set on it; with a required baud rate the device only understands a
// host at that rate (others see line noise), as a real serial device does.
#ifndef QUORSEL_DEVSIM_PTY_ENDPOINT_H
#define QUORSEL_DEVSIM_PTY_ENDPOINT_H

#include "device_endpoint.h"

class QSocketNotifier;

class PtyEndpoint : public DeviceEndpoint {
    Q_OBJECT
public:
    // `requiredBaud` 0: any baud rate goes.
    PtyEndpoint(const QString &linkPath, int requiredBaud, QObject *parent = nullptr);
    ~PtyEndpoint() override;

    bool start(QString *error) override;
    void write(const QByteArray &bytes) override;
    QJsonObject describe() const override;
    bool lineSettingsMatch() override;
    void setRequiredBaud(int baud) override;

    // The baud rate currently set on the terminal; 0 when it cannot be read.
    int currentBaud() const;

private:
    void readMaster();

    QString m_linkPath;
    int m_requiredBaud;
    int m_master = -1;
    // Held open so the master never sees a hang-up while no host has the terminal open, and
    // so the terminal's settings stay in place between hosts.
    int m_slave = -1;
    QString m_slavePath;
    QSocketNotifier *m_notifier = nullptr;
    int m_lastBaud = -1;
    qint64 m_dropped = 0;
};

// The output baud rate of a terminal, through the kernel's own record of it (any rate, not
// only the standard ones); 0 when it cannot be read.
int terminalBaudRate(int fd);

#endif
