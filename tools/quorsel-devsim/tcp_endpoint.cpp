/*
 * Serves the device over TCP. It listens on one address and port and accepts any number of
 * clients. Bytes from every client feed the single received signal, and write sends each buffer to
 * all connected clients. Connects, disconnects and drops are reported as client host events
 * carrying the peer text.
 */
#include "tcp_endpoint.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A client that stops reading is dropped once this much is waiting for it.
constexpr qint64 kMaxUnsent = 4 * 1024 * 1024;

QString peerText(const QTcpSocket *s)
{
    return s->peerAddress().toString() + QLatin1Char(':') + QString::number(s->peerPort());
}

}  // namespace

TcpEndpoint::TcpEndpoint(const QHostAddress &address, quint16 port, QObject *parent)
    : DeviceEndpoint(parent), m_address(address), m_port(port), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TcpEndpoint::accept);
}

bool TcpEndpoint::start(QString *error)
{
    // With port 0 the system picks a port; describe() reports the port actually bound.
    if (m_server->listen(m_address, m_port)) return true;
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(m_address.toString())
                 .arg(m_port)
                 .arg(m_server->errorString());
    return false;
}

QJsonObject TcpEndpoint::describe() const
{
    return {{QStringLiteral("tcp"), m_server->serverAddress().toString() + QLatin1Char(':') +
                                        QString::number(m_server->serverPort())},
            {QStringLiteral("port"), int(m_server->serverPort())}};
}

void TcpEndpoint::accept()
{
    // Takes every pending connection, not just one per signal.
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        s->setParent(this);
        m_clients << s;
        const QString peer = peerText(s);
        emit hostEvent(QStringLiteral("client"),
                       {{QStringLiteral("peer"), peer}, {QStringLiteral("connected"), true}});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { emit received(s->readAll()); });
        // The peer text is taken at connect time and reused when the client leaves.
        connect(s, &QTcpSocket::disconnected, this, [this, s, peer] {
            m_clients.removeAll(s);
            s->deleteLater();
            emit hostEvent(QStringLiteral("client"),
                           {{QStringLiteral("peer"), peer}, {QStringLiteral("connected"), false}});
        });
    }
}

void TcpEndpoint::write(const QByteArray &bytes)
{
    // Iterates a copy, because abort() can run the disconnected handler, which removes the socket
    // from m_clients.
    const QList<QTcpSocket *> clients = m_clients;
    for (QTcpSocket *s : clients) {
        if (s->state() != QAbstractSocket::ConnectedState) continue;
        // A short write or more than 4 MiB unsent aborts only that client.
        if (s->write(bytes) != bytes.size() || s->bytesToWrite() > kMaxUnsent) {
            emit hostEvent(QStringLiteral("client"), {{QStringLiteral("peer"), peerText(s)},
                                                      {QStringLiteral("dropped"), true}});
            s->abort();
        }
    }
}
