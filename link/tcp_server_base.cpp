#include "tcp_server_base.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>

#include "app_settings.h"

TcpServerBase::TcpServerBase(const QString &tag, QObject *parent)
    : QObject(parent), m_tag(tag), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerBase::onNewConnection);
}

TcpServerBase::~TcpServerBase()
{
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
        if (m_server->listen(address, port)) return m_server->serverPort();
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
    QTcpSocket *client = m_server->nextPendingConnection();
    if (!client) return;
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

void TcpServerBase::writeToClients(const QByteArray &data)
{
    // A copy: dropping a client below removes it from the list at once.
    const QList<QTcpSocket *> clients = m_clients;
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
        }
    }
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
