#include "serial_transport.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMetaEnum>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace {

// How long closing the port waits at most for what was written to leave it.
constexpr int kCloseDeliveryMs = 500;

// Whether the driver has passed on everything written to the port, waiting for it until the
// deadline. Where the queue cannot be asked, it counts as not drained, so that closing the port
// discards it and cannot wait for a device that takes nothing.
bool driverQueueDrained(qintptr handle, const QDeadlineTimer &deadline)
{
#ifdef Q_OS_UNIX
    for (;;) {
        int queued = 0;
        if (::ioctl(int(handle), TIOCOUTQ, &queued) == -1) return false;
        if (queued == 0) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(2);
    }
#else
    Q_UNUSED(handle)
    Q_UNUSED(deadline)
    return false;
#endif
}

}  // namespace

SerialTransport::SerialTransport(const QString &portName, int baudRate, QObject *parent)
    : ITransport(parent), m_port(new QSerialPort(this)), m_portName(portName), m_baudRate(baudRate)
{
    startRateWindow();
    connect(m_port, &QSerialPort::readyRead, this, [this] { deliverAvailable(m_port); });
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialTransport::onPortError);
    connect(m_port, &QIODevice::bytesWritten, this, &ITransport::bytesWritten);
}

bool SerialTransport::open()
{
    if (m_port->isOpen()) m_port->close();
    m_lastErrorText.clear();
    m_port->setPortName(m_portName);
    m_port->setBaudRate(m_baudRate, QSerialPort::AllDirections);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // Data bits, parity and stop bits keep the serial module's 8N1 defaults.
    if (m_port->open(QIODevice::ReadWrite)) {
        qInfo().noquote() << "[SerialTransport] opened:" << m_portName << "baud:" << m_baudRate;
        return true;
    }
    // The error handler has closed the port by now, which replaced the port's error text.
    qWarning().noquote() << "[SerialTransport] open failed:" << m_portName
                         << (m_lastErrorText.isEmpty() ? m_port->errorString() : m_lastErrorText);
    return false;
}

void SerialTransport::close()
{
    if (!m_port->isOpen()) return;
    // What the program wrote goes out before the port closes: the REBOOT that ends a baud-rate
    // change is written just before the link is dropped, and on a busy machine it could still
    // wait in the port's buffer, or in the driver's, when both were discarded; the device then
    // kept its old rate. A device that takes nothing holds the close up for a bounded time
    // only, and loses the rest, as before. Running out of that time is no fault of the port:
    // the wait's time-out is not reported (a write error during the wait still is), and what
    // the device did not take is discarded in both directions before the port closes, or the
    // kernel's close would wait for the driver's queue to drain at the device's pace.
    QDeadlineTimer deadline(kCloseDeliveryMs);
    m_closing = true;
    while (m_port->bytesToWrite() > 0 && !deadline.hasExpired())
        if (!m_port->waitForBytesWritten(int(deadline.remainingTime()))) break;
    m_closing = false;
    if (!m_port->isOpen()) return;  // a write error closed it, and reported itself
    m_port->clearError();
    const bool delivered =
        m_port->bytesToWrite() == 0 && driverQueueDrained(m_port->handle(), deadline);
    m_port->clear(delivered ? QSerialPort::Input : QSerialPort::AllDirections);
    m_port->close();
}

bool SerialTransport::isOpen() const
{
    return m_port->isOpen();
}

bool SerialTransport::write(const QByteArray &data)
{
    if (!m_port->isOpen()) return false;
    return writeCounted(m_port, data, "[SerialTransport]");
}

qint64 SerialTransport::bytesToWrite() const
{
    return m_port->isOpen() ? m_port->bytesToWrite() : 0;
}

void SerialTransport::onPortError(QSerialPort::SerialPortError error)
{
    // Closing the port below raises NotOpenError on some paths; it must not report itself.
    if (error == QSerialPort::NoError || error == QSerialPort::NotOpenError) return;
    // The close's own wait for the device running out of time (see close()).
    if (error == QSerialPort::TimeoutError && m_closing) return;
    const char *name = QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error);
    qWarning().noquote() << "[SerialTransport] error:" << (name ? name : "unknown")
                         << "port:" << m_portName;
    // Taken before closing: close() resets the port's error text.
    m_lastErrorText = m_port->errorString();
    m_port->close();
    emit errorOccurred(errorText(m_lastErrorText), true);
}

QString SerialTransport::errorText(const QString &detail) const
{
    return QStringLiteral("%1 Error: %2").arg(m_portName, detail);
}
