#include "serial_transport.h"

#include <QDebug>
#include <QMetaEnum>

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
    m_port->clear(QSerialPort::AllDirections);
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
