/*
 * Bridges the device byte stream to TCP clients. The attached transport's dataReceived feeds
 * broadcast to all clients, and each client read goes to the device through the device writer, or
 * directly to the transport when no writer is set. Attaching a transport replaces the connection
 * of any earlier one.
 */
#include "raw_proxy_server.h"

#include <QDebug>
#include <QTcpSocket>

RawProxyServer::RawProxyServer(quint16 port, QObject *parent)
    : TcpServerBase(QStringLiteral("[RawProxyServer]"), parent)
{
    connect(acceptor(), &TcpAcceptor::newConnection, this, &RawProxyServer::onNewConnection);
    const quint16 actual = startListening(port);
    if (actual != 0)
        qInfo().noquote() << "[RawProxyServer] listening on port" << actual
                          << QStringLiteral("(%1)").arg(serverAddress().toString());
}

RawProxyServer::~RawProxyServer()
{
    detachTransport();
}

void RawProxyServer::attachTransport(ITransport *transport)
{
    // Detaching first means only one transport ever feeds broadcast; attaching null simply
    // detaches.
    detachTransport();
    m_transport = transport;
    if (transport)
        m_transportConnection =
            connect(transport, &ITransport::dataReceived, this, &RawProxyServer::broadcast);
}

void RawProxyServer::detachTransport()
{
    // The QPointer is already null when the transport has been destroyed; Qt removes a destroyed
    // sender's connections by itself.
    if (!m_transport) return;
    disconnect(m_transportConnection);
    m_transport = nullptr;
}

void RawProxyServer::broadcast(const QByteArray &data)
{
    writeToClients(data);
}

void RawProxyServer::onNewConnection()
{
    QTcpSocket *client = acceptor()->nextPendingConnection();
    if (!client) return;
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    client->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    addClient(client);
}

void RawProxyServer::clientReadyRead(QTcpSocket *client)
{
    const QByteArray bytes = client->readAll();
    if (bytes.isEmpty()) return;
    // With neither a writer nor a transport, the client's bytes are dropped without notice.
    if (!m_deviceWriter) {
        // The transport reports a failed write itself.
        if (m_transport) (void)m_transport->write(bytes);
        return;
    }
    const DeviceWriteResult result =
        m_deviceWriter(bytes, DeviceWriter{DeviceWriter::RawBridgeClient, client});
    // Without a link client bytes are lost without notice, and a reservation warns once itself;
    // anything else is worth a line.
    if (result.status != DeviceWriteResult::Written && result.status != DeviceWriteResult::NoLink &&
        result.status != DeviceWriteResult::Reserved)
        qWarning().noquote() << "[RawProxyServer]" << bytes.size() << "bytes of client"
                             << peerText(client) << "not written to the device:" << result.error;
}

void RawProxyServer::onWriteFailed(QTcpSocket *client)
{
    qWarning().noquote() << "[RawProxyServer] write failed:" << client->peerAddress().toString()
                         << client->errorString();
    // Only the socket that failed is disconnected; the other clients keep receiving.
    client->disconnectFromHost();
}
