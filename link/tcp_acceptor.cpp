#include "tcp_acceptor.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

TcpAcceptor::TcpAcceptor(const QString &tag, QObject *parent)
    : QObject(parent), m_tag(tag), m_server(new QTcpServer(this)), m_retry(new QTimer(this))
{
    m_clock.start();
    m_retry->setSingleShot(true);
    m_retry->setInterval(kAcceptRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_notifier) m_notifier->setEnabled(true);
    });
    connect(m_server, &QTcpServer::newConnection, this, &TcpAcceptor::acceptWaiting);
}

TcpAcceptor::~TcpAcceptor()
{
    // Before the server closes the socket it watches.
    delete m_notifier;
    m_notifier = nullptr;
}

bool TcpAcceptor::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server->listen(address, port)) return false;
#ifdef Q_OS_UNIX
    m_server->pauseAccepting();
    m_notifier = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TcpAcceptor::acceptWaiting);
#endif
    return true;
}

void TcpAcceptor::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_retry->stop();
    m_server->close();
}

bool TcpAcceptor::isListening() const
{
    return m_server->isListening();
}

quint16 TcpAcceptor::serverPort() const
{
    return m_server->isListening() ? m_server->serverPort() : quint16(0);
}

QHostAddress TcpAcceptor::serverAddress() const
{
    return m_server->serverAddress();
}

QAbstractSocket::SocketError TcpAcceptor::serverError() const
{
    return m_server->serverError();
}

QString TcpAcceptor::errorString() const
{
    return m_server->errorString();
}

void TcpAcceptor::acceptWaiting()
{
    if (!m_notifier) {
        while (QTcpSocket *client = m_server->nextPendingConnection()) emit accepted(client);
        return;
    }
#ifdef Q_OS_UNIX
    const int listening = int(m_server->socketDescriptor());
    for (int i = 0; i < kAcceptBatch && m_notifier && m_notifier->isEnabled(); ++i) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // That client gave up, or a signal came: the next one may be fine.
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) return;  // none waits
            // No descriptor or memory left (EMFILE, ENFILE, ENOBUFS, ENOMEM), or something
            // unexpected: trying again at once would only spin.
            holdBack(error);
            return;
        }
        auto *client = new QTcpSocket(this);
        if (!client->setSocketDescriptor(fd)) {
            qWarning().noquote() << m_tag << "cannot take a new client:" << client->errorString();
            delete client;
            ::close(fd);
            continue;
        }
        if (m_noDescriptor.isOpen()) {
            const ProblemEpisode::Summary held = m_noDescriptor.end();
            qInfo().noquote().nospace()
                << m_tag << " accepting clients again after "
                << QString::number(double(m_clock.elapsed() - held.firstMs) / 1000.0, 'f', 1)
                << " s (" << held.occurrences << " tries found no free descriptor)";
        }
        emit accepted(client);
    }
#endif
}

void TcpAcceptor::holdBack(int error)
{
#ifdef Q_OS_UNIX
    m_notifier->setEnabled(false);
    m_retry->start();
    if (m_noDescriptor.occurred(m_clock.elapsed()))
        qWarning().noquote().nospace()
            << m_tag << " cannot accept a new client: " << std::strerror(error)
            << "; clients wait until a descriptor is free (tried again every " << kAcceptRetryMs
            << " ms)";
#else
    Q_UNUSED(error);
#endif
}
