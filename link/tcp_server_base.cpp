#include "tcp_server_base.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <vector>

#include "app_settings.h"
#include "settings_keys.h"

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
      m_acceptor(new TcpAcceptor(tag, this)),
      m_burstCheck(new QTimer(this)),
      m_logTimer(new QTimer(this))
{
    allServers().servers.append(this);
    m_clock.start();
    m_burstCheck->setInterval(1000);
    connect(m_burstCheck, &QTimer::timeout, this, &TcpServerBase::checkBurstEnd);
    m_logTimer->setSingleShot(true);
    connect(m_logTimer, &QTimer::timeout, this, &TcpServerBase::settleLogs);
}

TcpServerBase::~TcpServerBase()
{
    allServers().servers.removeOne(this);
    // What the episodes counted is told before the server goes.
    const qint64 now = m_clock.elapsed();
    const EpisodeLog::Report came = m_clientLog.finish(now);
    if (came.countedTotal() > 0)
        qInfo().noquote().nospace()
            << m_tag << " " << came.counted[0] << " more clients connected and " << came.counted[1]
            << " disconnected in " << EpisodeLog::seconds(came.spanMs) << " s";
    const EpisodeLog::Report dropped = m_dropLog.finish(now);
    if (dropped.countedTotal() > 0)
        qWarning().noquote().nospace() << m_tag << " " << dropped.countedTotal()
                                       << " more clients dropped for leaving too much unsent in "
                                       << EpisodeLog::seconds(dropped.spanMs) << " s";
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
        globalSetting(QLatin1String(kListenAllInterfacesKey), kListenAllInterfacesDefault).toBool();
    const QHostAddress address =
        allInterfaces ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost);
    // Every number from the first one up to 65535, then 0, while the port is taken. Any other
    // failure (no descriptor left, the address not available) no other port would mend: trying
    // them all would hold the program's start for seconds.
    int tried = 0;
    for (int port = firstPort;; port = port == 0xFFFF ? 0 : port + 1) {
        ++tried;
        if (m_acceptor->listen(address, quint16(port))) return m_acceptor->serverPort();
        if (port == 0 || m_acceptor->serverError() != QAbstractSocket::AddressInUseError) break;
    }
    qCritical().noquote().nospace()
        << m_tag << " cannot listen on " << address.toString() << " (" << tried
        << " ports tried from " << firstPort << ", last error: " << m_acceptor->errorString()
        << "); running without this server";
    return 0;
}

quint16 TcpServerBase::serverPort() const
{
    return m_acceptor->serverPort();
}

QHostAddress TcpServerBase::serverAddress() const
{
    return m_acceptor->serverAddress();
}

bool TcpServerBase::isListening() const
{
    return m_acceptor->isListening();
}

void TcpServerBase::addClient(QTcpSocket *client)
{
    const QString peer =
        QStringLiteral("%1:%2").arg(client->peerAddress().toString()).arg(client->peerPort());
    // Bounded, or Qt would go on reading a paused client into memory without end.
    client->setReadBufferSize(kClientReadBufferBytes);
    m_clients.append(client);
    Served served;
    served.peer = peer;
    m_served.insert(client, served);
    if (m_clientLog.occurred(m_clock.elapsed(), 0))
        qInfo().noquote() << m_tag << "client connected:" << peer;
    settleLogs();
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
    // A copy: a failed write may remove a client from the list at once.
    const QList<QTcpSocket *> clients = m_clients;
    qint64 unsentHere = 0;
    for (QTcpSocket *client : clients) {
        if (client->state() != QAbstractSocket::ConnectedState) continue;
        if (client->write(data) < 0) {
            onWriteFailed(client);
            continue;
        }
        const auto served = m_served.find(client);
        if (served != m_served.end()) served->queued += data.size();
        unsentHere += client->bytesToWrite();
    }
    m_unsentAfterWrite = unsentHere;
    // Nothing of this turn has reached the system yet: whether a client reads is told once the
    // turn is over.
    if (unsentHere > 0 && !m_offerQueued) {
        m_offerQueued = true;
        QMetaObject::invokeMethod(this, &TcpServerBase::offerUnsent, Qt::QueuedConnection);
    }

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

void TcpServerBase::offerUnsent()
{
    m_offerQueued = false;
    const qint64 now = m_clock.elapsed();
    // A copy: a failed flush or a drop removes a client from the list at once.
    const QList<QTcpSocket *> clients = m_clients;
    qint64 unsentHere = 0;
    for (QTcpSocket *client : clients) {
        if (!m_served.contains(client) || client->state() != QAbstractSocket::ConnectedState)
            continue;
        // Everything that waits, as much as the system takes now; the socket itself would hand
        // over one block per turn of the event loop.
        if (client->bytesToWrite() > 0) client->flush();
        const auto served = m_served.find(client);
        if (served == m_served.end()) continue;  // the flush failed and the client went
        const qint64 unsent = client->bytesToWrite();
        const qint64 taken = served->queued - unsent;
        if (taken > served->taken || unsent == 0) {
            served->taken = taken;
            served->refusingSinceMs = -1;
        } else if (served->refusingSinceMs < 0) {
            served->refusingSinceMs = now;
            served->queuedWhenRefusing = served->queued;
        } else if (unsent > kMaxUnsentBytes &&
                   (now - served->refusingSinceMs >= kNotReadingMs ||
                    served->queued - served->queuedWhenRefusing > kMaxUnsentBytes)) {
            warnDropped(QStringLiteral("%1 client %2 is not reading (%3 bytes unsent, limit %4); "
                                       "dropping it")
                            .arg(m_tag, served->peer)
                            .arg(unsent)
                            .arg(kMaxUnsentBytes));
            // abort() discards the unsent bytes at once, where a graceful disconnect would
            // keep them until the peer reads.
            client->abort();
            removeClient(client);
            continue;
        }
        unsentHere += unsent;
    }
    m_unsentAfterWrite = unsentHere;
}

qint64 TcpServerBase::unsentBytesAllClients()
{
    qint64 total = 0;
    for (const TcpServerBase *server : qAsConst(allServers().servers))
        for (const QTcpSocket *client : server->m_clients) total += client->bytesToWrite();
    return total;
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
        q.server->warnDropped(
            QStringLiteral("%1 client %2 is furthest behind (%3 bytes unsent) while all clients "
                           "together leave %4 bytes unsent (limit %5); dropping it")
                .arg(q.server->m_tag, q.server->peerText(q.client))
                .arg(q.unsent)
                .arg(total)
                .arg(all.maxUnsent));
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
    if (m_clientLog.occurred(m_clock.elapsed(), 1))
        qInfo().noquote() << m_tag << "client disconnected:" << m_served.value(client).peer;
    m_served.remove(client);
    clientRemoved(client);
    client->disconnect(this);
    client->deleteLater();
    settleLogs();
}

void TcpServerBase::warnDropped(const QString &line)
{
    if (m_dropLog.occurred(m_clock.elapsed())) qWarning().noquote() << line;
    settleLogs();
}

void TcpServerBase::settleLogs()
{
    const qint64 now = m_clock.elapsed();
    const EpisodeLog::Report clients = m_clientLog.take(now);
    if (clients.countedTotal() > 0)
        qInfo().noquote().nospace()
            << m_tag << " " << clients.counted[0] << " more clients connected and "
            << clients.counted[1] << " disconnected in " << EpisodeLog::seconds(clients.spanMs)
            << " s, " << m_clients.size() << " connected now"
            << (clients.due == EpisodeLog::Report::GoesOn ? "; they go on" : "");
    const EpisodeLog::Report dropped = m_dropLog.take(now);
    if (dropped.countedTotal() > 0)
        qWarning().noquote().nospace()
            << m_tag << " " << dropped.countedTotal()
            << " more clients dropped for leaving too much unsent in "
            << EpisodeLog::seconds(dropped.spanMs) << " s"
            << (dropped.due == EpisodeLog::Report::GoesOn ? "; it goes on" : "");
    EpisodeLog::scheduleNext(m_logTimer, m_clock.elapsed(),
                             {m_clientLog.dueAtMs(), m_dropLog.dueAtMs()});
}
