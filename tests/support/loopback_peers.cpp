/*
 * Starts and reaches the loopback peers that tests talk to: a socat pseudo-terminal pair whose
 * links exist only once socat has made them, a TCP device that records incoming bytes, a
 * collecting client, a port nobody listens on, and raw blocking sockets for clients outside the
 * event loop.
 */
#include "loopback_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QThread>

PtyPair::PtyPair()
{
    // These are only paths; socat creates the links there once start() runs it.
    hostPath = m_dir.filePath(QStringLiteral("host"));
    devicePath = m_dir.filePath(QStringLiteral("device"));
}

PtyPair::~PtyPair()
{
    stop();
}

bool PtyPair::start()
{
    m_socat.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                            QStringLiteral("pty,raw,echo=0,link=") + hostPath,
                                            QStringLiteral("pty,raw,echo=0,link=") + devicePath});
    if (!m_socat.waitForStarted(5000)) return false;
    // A started socat has not necessarily created its links yet, so both are polled every 10 ms
    // until the 5 s deadline.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(hostPath) && QFileInfo::exists(devicePath)) return true;
        QThread::msleep(10);
    }
    return false;
}

void PtyPair::stop()
{
    if (m_socat.state() == QProcess::NotRunning) return;
    // kill() ends socat abruptly, so the program under test sees the device vanish rather than
    // close cleanly.
    m_socat.kill();
    m_socat.waitForFinished(3000);
}

LoopbackDevice::LoopbackDevice()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            // A later connection replaces `peer`, but every accepted socket keeps appending to the
            // same `received`.
            peer = s;
            connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
        }
    });
}

CollectingClient::CollectingClient(quint16 port)
{
    connect(this, &QIODevice::readyRead, this, [this] { received += readAll(); });
    connectToHost(QHostAddress::LocalHost, port);
}

quint16 closedPort()
{
    QTcpServer s;
    // Port 0 lets the system pick a free port; closing the server leaves that port unbound.
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

int loopbackSocket(quint16 port, int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The buffer size is set before connect, while the socket is still unconnected.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the descriptor is closed here; a returned descriptor belongs to the caller to
    // close.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void collectInto(QIODevice *device, QByteArray *out)
{
    // With `device` as the context object, the connection ends when the device is destroyed; `out`
    // must outlive it.
    QObject::connect(device, &QIODevice::readyRead, device,
                     [device, out] { out->append(device->readAll()); });
}
