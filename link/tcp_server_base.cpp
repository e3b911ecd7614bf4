#include "tcp_server_base.h"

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

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <vector>

#include "app_settings.h"

namespace {

// Every server of the process, for the bound on all their clients together. GUI thread only,
// as the servers themselves.
struct AllServers {
    QList<TcpServerBase *> servers;
    qint64 maxUnsent = TcpServerBase::kMaxUnsentBytesAllClients;
    // The highest unsent total since memory was last given back; 0 outside a burst.
    qint64 burstPeak = 0;
};

AllServers &allServers()
{
    static AllServers all;
    return all;
}

// The allocator keeps what a burst of client queues freed for reuse; after a burst of hundreds
// of megabytes that would stay with the program for good.
void giveFreeMemoryBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

TcpServerBase::TcpServerBase(const QString &tag, QObject *parent)
    : QObject(parent),
      m_tag(tag),
      m_server(new QTcpServer(this)),
      m_acceptRetry(new QTimer(this)),
      m_burstCheck(new QTimer(this))
{
    allServers().servers.append(this);
    m_clock.start();
    m_burstCheck->setInterval(1000);
    connect(m_burstCheck, &QTimer::timeout, this, &TcpServerBase::checkBurstEnd);
    m_acceptRetry->setSingleShot(true);
    m_acceptRetry->setInterval(kAcceptRetryMs);
    connect(m_acceptRetry, &QTimer::timeout, this, [this] {
        if (m_acceptNotifier) m_acceptNotifier->setEnabled(true);
    });
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerBase::onNewConnection);
}

TcpServerBase::~TcpServerBase()
{
    allServers().servers.removeOne(this);
    // Before the server closes the socket it watches.
    delete m_acceptNotifier;
    m_acceptNotifier = nullptr;
    const QList<QTcpSocket *> clients = m_clients;
    m_clients.clear();
    for (QTcpSocket *client : clients) {
        client->disconnect(this);
        client->close();
        client->deleteLater();
    }
}

quint16 TcpServerBase::startListening(quint16 firstPort)
{
    const bool allInterfaces =
        globalSetting(QStringLiteral("network/listen_all_interfaces"), false).toBool();
    const QHostAddress address =
        allInterfaces ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost);
    quint16 port = firstPort;
    int tried = 0;
    while (tried < kPortSearchCount) {
        ++tried;
        if (m_server->listen(address, port)) {
#ifdef Q_OS_UNIX
            m_server->pauseAccepting();
            m_acceptNotifier =
                new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
            connect(m_acceptNotifier, &QSocketNotifier::activated, this,
                    &TcpServerBase::onNewConnection);
#endif
            return m_server->serverPort();
        }
        if (m_server->serverError() != QAbstractSocket::AddressInUseError) break;
        port = quint16(port + 1);
    }
    qCritical().noquote().nospace()
        << m_tag << " cannot listen on " << address.toString() << " (" << tried
        << " ports tried from " << firstPort << ", last error: " << m_server->errorString()
        << "); running without this server";
    return 0;
}

quint16 TcpServerBase::serverPort() const
{
    return m_server->isListening() ? m_server->serverPort() : quint16(0);
}

QHostAddress TcpServerBase::serverAddress() const
{
    return m_server->serverAddress();
}

bool TcpServerBase::isListening() const
{
    return m_server->isListening();
}

void TcpServerBase::onNewConnection()
{
    if (m_acceptNotifier) {
        acceptWaitingClients();
        return;
    }
    if (QTcpSocket *client = m_server->nextPendingConnection()) addClient(client);
}

void TcpServerBase::acceptWaitingClients()
{
#ifdef Q_OS_UNIX
    const int listening = int(m_server->socketDescriptor());
    for (int i = 0; i < kAcceptBatch && m_acceptNotifier && m_acceptNotifier->isEnabled(); ++i) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // That client gave up, or a signal came: the next one may be fine.
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) return;  // none waits
            // No descriptor or memory left (EMFILE, ENFILE, ENOBUFS, ENOMEM), or something
            // unexpected: trying again at once would only spin.
            holdBackAccepting(error);
            return;
        }
        auto *client = new QTcpSocket(m_server);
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
        addClient(client);
    }
#endif
}

void TcpServerBase::holdBackAccepting(int error)
{
#ifdef Q_OS_UNIX
    m_acceptNotifier->setEnabled(false);
    m_acceptRetry->start();
    if (m_noDescriptor.occurred(m_clock.elapsed()))
        qWarning().noquote().nospace()
            << m_tag << " cannot accept a new client: " << std::strerror(error)
            << "; clients wait until a descriptor is free (tried again every " << kAcceptRetryMs
            << " ms)";
#else
    Q_UNUSED(error);
#endif
}

void TcpServerBase::addClient(QTcpSocket *client)
{
    const QString peer =
        QStringLiteral("%1:%2").arg(client->peerAddress().toString()).arg(client->peerPort());
    m_clients.append(client);
    m_peers.insert(client, peer);
    // Bounded, or Qt would go on reading a paused client into memory without end.
    client->setReadBufferSize(kClientReadBufferBytes);
    clientAccepted(client);
    qInfo().noquote() << m_tag << "client connected:" << peer;
    connect(client, &QTcpSocket::readyRead, this, [this, client] {
        if (!m_inputPaused) clientReadyRead(client);
    });
    connect(client, &QTcpSocket::disconnected, this, [this, client] {
        // A client that sent its last bytes and left while input was paused: they are
        // already in memory (at most the read buffer), so they go on instead of being lost.
        if (client->bytesAvailable() > 0) clientReadyRead(client);
        removeClient(client);
    });
}

void TcpServerBase::setInputPaused(bool paused)
{
    if (m_inputPaused == paused) return;
    m_inputPaused = paused;
    if (!paused) QMetaObject::invokeMethod(this, &TcpServerBase::resumeInput, Qt::QueuedConnection);
}

void TcpServerBase::resumeInput()
{
    // A copy: handing input on may drop clients. Those whose buffer was full get no further
    // readyRead until it is read: their input is taken here.
    const QList<QTcpSocket *> clients = m_clients;
    for (QTcpSocket *client : clients) {
        if (m_inputPaused) return;
        if (m_clients.contains(client) && client->bytesAvailable() > 0) clientReadyRead(client);
    }
}

void TcpServerBase::clientAccepted(QTcpSocket *) {}

void TcpServerBase::clientRemoved(QTcpSocket *) {}

void TcpServerBase::onWriteFailed(QTcpSocket *client)
{
    qWarning().noquote() << m_tag << "write failed for client" << peerText(client)
                         << client->errorString();
    client->disconnectFromHost();
}

void TcpServerBase::dropClient(QTcpSocket *client)
{
    client->abort();
    removeClient(client);
}

void TcpServerBase::writeToClients(const QByteArray &data)
{
    // A copy: dropping a client below removes it from the list at once.
    const QList<QTcpSocket *> clients = m_clients;
    qint64 unsentHere = 0;
    for (QTcpSocket *client : clients) {
        if (client->state() != QAbstractSocket::ConnectedState) continue;
        if (client->write(data) < 0) {
            onWriteFailed(client);
            continue;
        }
        const qint64 unsent = client->bytesToWrite();
        if (unsent > kMaxUnsentBytes) {
            qWarning().noquote().nospace()
                << m_tag << " client " << peerText(client) << " is not reading (" << unsent
                << " bytes unsent, limit " << kMaxUnsentBytes << "); dropping it";
            // abort() discards the unsent bytes at once, where a graceful disconnect would
            // keep them until the peer reads.
            client->abort();
            removeClient(client);
            continue;
        }
        unsentHere += unsent;
    }
    m_unsentAfterWrite = unsentHere;

    AllServers &all = allServers();
    qint64 total = 0;
    for (const TcpServerBase *server : qAsConst(all.servers)) total += server->m_unsentAfterWrite;
    if (total > all.maxUnsent) {
        dropFurthestBehind();
        total = qMin(total, all.maxUnsent);
    }
    if (total > all.burstPeak) all.burstPeak = total;
    if (all.burstPeak >= kBurstBytes && !m_burstCheck->isActive()) m_burstCheck->start();
}

qint64 TcpServerBase::unsentBytesAllClients()
{
    qint64 total = 0;
    for (const TcpServerBase *server : qAsConst(allServers().servers))
        for (const QTcpSocket *client : server->m_clients) total += client->bytesToWrite();
    return total;
}

qint64 TcpServerBase::maxUnsentBytesAllClients()
{
    return allServers().maxUnsent;
}

void TcpServerBase::setMaxUnsentBytesAllClients(qint64 bytes)
{
    allServers().maxUnsent = bytes > 0 ? bytes : kMaxUnsentBytesAllClients;
}

void TcpServerBase::dropFurthestBehind()
{
    // Live figures: the clients of the other servers may have read since their last write.
    struct Queue {
        qint64 unsent;
        TcpServerBase *server;
        QTcpSocket *client;
    };
    std::vector<Queue> queues;
    qint64 total = 0;
    AllServers &all = allServers();
    for (TcpServerBase *server : qAsConst(all.servers)) {
        server->m_unsentAfterWrite = 0;
        for (QTcpSocket *client : qAsConst(server->m_clients)) {
            const qint64 unsent = client->bytesToWrite();
            queues.push_back({unsent, server, client});
            server->m_unsentAfterWrite += unsent;
            total += unsent;
        }
    }
    std::sort(queues.begin(), queues.end(),
              [](const Queue &a, const Queue &b) { return a.unsent > b.unsent; });
    for (const Queue &q : queues) {
        if (total <= all.maxUnsent || q.unsent == 0) break;
        qWarning().noquote().nospace()
            << q.server->m_tag << " client " << q.server->peerText(q.client)
            << " is furthest behind (" << q.unsent << " bytes unsent) while all clients together "
            << "leave " << total << " bytes unsent (limit " << all.maxUnsent << "); dropping it";
        total -= q.unsent;
        q.server->m_unsentAfterWrite -= q.unsent;
        q.client->abort();
        q.server->removeClient(q.client);
    }
}

void TcpServerBase::checkBurstEnd()
{
    AllServers &all = allServers();
    if (all.burstPeak < kBurstBytes) {
        m_burstCheck->stop();  // another server saw it end
        return;
    }
    if (unsentBytesAllClients() > all.burstPeak / 4) return;
    all.burstPeak = 0;
    m_burstCheck->stop();
    giveFreeMemoryBack();
}

void TcpServerBase::removeClient(QTcpSocket *client)
{
    if (!m_clients.removeOne(client)) return;
    qInfo().noquote() << m_tag << "client disconnected:" << m_peers.value(client);
    m_peers.remove(client);
    clientRemoved(client);
    client->disconnect(this);
    client->deleteLater();
}
