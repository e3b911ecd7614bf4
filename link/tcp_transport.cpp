/*
 * Connects to a device as a TCP client through one QTcpSocket and passes what it reads to
 * deliverAvailable(). open() only starts the connection; the socket's connected, error and
 * disconnected signals do the rest. While reading is paused the socket's read buffer shrinks to
 * kHeldReadBytes, and resuming delivers what waited from the event loop. An error and a
 * disconnection both first deliver what was already read, then report the end of the link.
 */
#include "tcp_transport.h"

#include <QDebug>
#include <QHostAddress>

TcpTransport::TcpTransport(const QString &host, quint16 port, QObject *parent)
    : ITransport(parent), m_socket(new QTcpSocket(this)), m_host(host), m_port(port)
{
    startRateWindow();
    // Set before the first connection so that no single read can exceed kReadBlockBytes.
    m_socket->setReadBufferSize(kReadBlockBytes);
    // While paused, readyRead delivers nothing and the bytes stay in the socket until reading
    // resumes or the link ends.
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (!m_readPaused) deliverAvailable(m_socket);
    });
    connect(m_socket, &QTcpSocket::connected, this, &TcpTransport::onConnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &TcpTransport::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &TcpTransport::onDisconnected);
    connect(m_socket, &QIODevice::bytesWritten, this, &ITransport::bytesWritten);
}

bool TcpTransport::open()
{
    // A socket that is still connecting or connected is aborted first, so open() can start a fresh
    // attempt. It returns true because only the start happens here; a failure arrives later
    // through onSocketError.
    if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
    // No time-out of our own: the attempt lasts until the socket connects or reports an error.
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    return true;
}

void TcpTransport::close()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
}

bool TcpTransport::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TcpTransport::write(const QByteArray &data)
{
    // Refuses to queue bytes while the connection is still being made.
    if (m_socket->state() != QAbstractSocket::ConnectedState) return false;
    return writeCounted(m_socket, data, "[TcpTransport]");
}

void TcpTransport::setReadPaused(bool paused)
{
    // A repeated call with the same value changes nothing and schedules no second delivery.
    if (m_readPaused == paused) return;
    m_readPaused = paused;
    m_socket->setReadBufferSize(paused ? kHeldReadBytes : kReadBlockBytes);
    // What waits in the socket goes out from the event loop, not from inside the caller.
    if (!paused)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The flag is checked again because a pause may come between scheduling this and
                // running it.
                if (!m_readPaused && m_socket->bytesAvailable() > 0) deliverAvailable(m_socket);
            },
            Qt::QueuedConnection);
}

qint64 TcpTransport::bytesToWrite() const
{
    return m_socket->bytesToWrite();
}

void TcpTransport::onConnected()
{
    // LowDelayOption sends small writes at once instead of batching them (Nagle), and
    // KeepAliveOption lets the system notice a peer that is gone.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    qInfo().noquote().nospace() << "[TcpTransport] connected: "
                                << m_socket->peerAddress().toString() << ':'
                                << m_socket->peerPort();
    emit connected();
}

void TcpTransport::deliverRemaining()
{
    // The link ends here: what the socket has already read goes out even while reading is held
    // back, or it would go with the socket.
    if (m_socket->bytesAvailable() > 0) deliverAvailable(m_socket);
}

void TcpTransport::onSocketError(QAbstractSocket::SocketError)
{
    deliverRemaining();
    qWarning().noquote() << "[TcpTransport] error:" << m_socket->errorString();
    // The true flag follows the rule that every socket error ends the link.
    emit errorOccurred(errorText(m_socket->errorString()), true);
}

QString TcpTransport::errorText(const QString &detail) const
{
    return QStringLiteral("TCP Error: %1").arg(detail);
}

void TcpTransport::onDisconnected()
{
    deliverRemaining();
    qInfo() << "[TcpTransport] disconnected";
    emit errorOccurred(QStringLiteral("TCP connection lost"), true);
}
