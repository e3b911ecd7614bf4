// Real peers for link tests: a socat pseudo-terminal pair the test creates itself, and a
// loopback TCP "device" that accepts one connection.
#ifndef QUORSEL_TEST_LINK_TEST_PEERS_H
#define QUORSEL_TEST_LINK_TEST_PEERS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QIODevice>
#include <QMetaEnum>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <utility>

#include "connection_manager.h"

// socat -d -d pty,raw,echo=0,link=host pty,raw,echo=0,link=device. The program under test opens
// `hostPath`; the test plays the device on `devicePath`.
class PtyPair {
public:
    PtyPair()
    {
        hostPath = m_dir.filePath(QStringLiteral("host"));
        devicePath = m_dir.filePath(QStringLiteral("device"));
    }
    ~PtyPair() { stop(); }

    // Starts socat and waits (at most 5 s) until both links exist.
    bool start()
    {
        m_socat.start(QStringLiteral("socat"),
                      {QStringLiteral("-d"), QStringLiteral("-d"),
                       QStringLiteral("pty,raw,echo=0,link=") + hostPath,
                       QStringLiteral("pty,raw,echo=0,link=") + devicePath});
        if (!m_socat.waitForStarted(5000)) return false;
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (QFileInfo::exists(hostPath) && QFileInfo::exists(devicePath)) return true;
            QThread::msleep(10);
        }
        return false;
    }

    // The device goes away: socat ends and both pseudo-terminals hang up.
    void stop()
    {
        if (m_socat.state() == QProcess::NotRunning) return;
        m_socat.kill();
        m_socat.waitForFinished(3000);
    }

    QString hostPath;
    QString devicePath;

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
};

// Sets an environment variable for a scope and puts the old value back; a null value unsets it.
class EnvScope {
public:
    EnvScope(const char *name, const QByteArray &value) : m_name(name)
    {
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvScope()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvScope(const EnvScope &) = delete;
    EnvScope &operator=(const EnvScope &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A device on 127.0.0.1 (any free port) that keeps the connection it accepted.
class LoopbackDevice : public QObject {
public:
    LoopbackDevice()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                peer = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    QTcpSocket *peer = nullptr;
    QByteArray received;

private:
    QTcpServer m_server;
};

// A client of a server on 127.0.0.1 that collects everything it receives.
class CollectingClient : public QTcpSocket {
public:
    explicit CollectingClient(quint16 port)
    {
        connect(this, &QIODevice::readyRead, this, [this] { received += readAll(); });
        connectToHost(QHostAddress::LocalHost, port);
    }
    QByteArray received;
};

// A plain blocking socket connected to 127.0.0.1:port, for clients that run outside the event
// loop (their own thread, or one that never reads). A `receiveBuffer` above 0 shrinks the
// kernel's receive buffer. -1 when the connection fails.
inline int loopbackSocket(quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Collects everything a device or socket delivers.
inline void collectInto(QIODevice *device, QByteArray *out)
{
    QObject::connect(device, &QIODevice::readyRead, device,
                     [device, out] { out->append(device->readAll()); });
}

// Every signal of a connection manager but the data ones, in the order they came.
class ManagerEvents : public QObject {
public:
    explicit ManagerEvents(ConnectionManager *m)
    {
        connect(m, &ConnectionManager::stateChanged, this, [this](ConnectionManager::State s) {
            log << "state:" + QString::fromLatin1(
                                  QMetaEnum::fromType<ConnectionManager::State>().valueToKey(s));
        });
        connect(m, &ConnectionManager::configChanged, this,
                [this](const TransportConfig &c) { log << "config:" + c.toString(); });
        connect(m, &ConnectionManager::identityUpdated, this,
                [this](const DeviceIdentity &id) { log << "identity:" + id.productName; });
        connect(m, &ConnectionManager::warningOccurred, this,
                [this](const QString &w) { log << "warning:" + w; });
        connect(m, &ConnectionManager::fatalErrorOccurred, this,
                [this](const QString &f) { log << "fatal:" + f; });
        connect(m, &ConnectionManager::replayStopRequested, this,
                [this] { log << QStringLiteral("replayStop"); });
    }
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
};

#endif
