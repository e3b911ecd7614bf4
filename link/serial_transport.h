// A device on a serial port. Every port error is fatal: the port is closed and the owner told;
// close()'s own bounded wait for the device running out of time is not one.
#ifndef QUORSEL_SERIAL_TRANSPORT_H
#define QUORSEL_SERIAL_TRANSPORT_H

#include <QSerialPort>

#include "itransport.h"

class SerialTransport : public ITransport {
    Q_OBJECT
public:
    SerialTransport(const QString &portName, int baudRate, QObject *parent = nullptr);

    bool open() override;
    void close() override;
    bool isOpen() const override;
    [[nodiscard]] bool write(const QByteArray &data) override;
    qint64 bytesToWrite() const override;

protected:
    QString errorText(const QString &detail) const override;

private:
    void onPortError(QSerialPort::SerialPortError error);

    QSerialPort *m_port;
    QString m_portName;
    int m_baudRate;
    QString m_lastErrorText;  // of the last port error, for the log of a failed open()
    bool m_closing = false;   // close() waits for what was written to leave the port
};

#endif
