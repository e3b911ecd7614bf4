#include "can_proxy_server.h"

#include <QDebug>
#include <QTcpSocket>

#include "can_bridge_line.h"
#include "log_throttle.h"

CanProxyServer::CanProxyServer(quint16 port, QObject *parent)
    : TcpServerBase(QStringLiteral("[CanProxyServer]"), parent),
      m_warnings(new ThrottledWarnings(QStringLiteral("[CanProxyServer]"), this))
{
    const quint16 actual = startListening(port);
    if (actual != 0)
        qInfo().noquote() << "[CanProxyServer] listening on port" << actual
                          << QStringLiteral("(%1)").arg(serverAddress().toString());
}

CanProxyServer::~CanProxyServer()
{
    detachTransport();
    m_buffers.clear();
}

void CanProxyServer::attachTransport(CanTransport *transport)
{
    detachTransport();
    m_transport = transport;
    if (transport)
        m_transportConnection = connect(transport, &ITransport::canFrameReceived, this,
                                        &CanProxyServer::broadcastFrame);
}

void CanProxyServer::detachTransport()
{
    if (!m_transportConnection) return;
    disconnect(m_transportConnection);
    m_transportConnection = QMetaObject::Connection();
    m_transport = nullptr;
}

void CanProxyServer::broadcastFrame(uint id, QByteArray payload, bool isFd, bool isBrs)
{
    if (clientCount() == 0) return;  // no line is built for nobody
    writeToClients(CanBridgeLine::encodeBusFrame(CanFrame{id, payload, isFd, isBrs}));
}

void CanProxyServer::clientAccepted(QTcpSocket *client)
{
    m_buffers.insert(client, QByteArray());
}

void CanProxyServer::clientReadyRead(QTcpSocket *client)
{
    processClientData(client);
}

void CanProxyServer::clientRemoved(QTcpSocket *client)
{
    m_buffers.remove(client);
}

void CanProxyServer::processClientData(QTcpSocket *client)
{
    if (!m_buffers.contains(client)) {
        client->readAll();  // not (or no longer) a client of this bridge
        return;
    }
    // Worked on as a local copy: handling a line may run code that changes the client list.
    QByteArray buffer = m_buffers.value(client) + client->readAll();
    if (buffer.size() > kMaxClientBuffer) {
        m_warnings->warn(QStringLiteral("buffer overflow, disconnecting"),
                         client->peerAddress().toString());
        m_buffers[client].clear();
        // May remove the client (and its buffer) at once.
        client->disconnectFromHost();
        return;
    }
    int start = 0;
    int end;
    while ((end = buffer.indexOf('\n', start)) >= 0) {
        handleLine(QByteArray::fromRawData(buffer.constData() + start, end - start));
        start = end + 1;
    }
    if (m_buffers.contains(client)) m_buffers[client] = buffer.mid(start);
}

void CanProxyServer::handleLine(const QByteArray &line)
{
    using CanBridgeLine::Refusal;
    const CanBridgeLine::Decoded request = CanBridgeLine::decodeSendRequest(line);
    if (request.refusal == Refusal::NotAnObject || request.refusal == Refusal::DuplicateKey ||
        request.refusal == Refusal::DataTooShort) {
        m_warnings->warn(CanBridgeLine::refusalText(request.refusal));
        return;
    }
    if (!m_transport) return;
    if (!request.ok()) {
        // A bad id is refused, not read as 0: that would send the NMT broadcast to every node.
        m_warnings->warn(CanBridgeLine::refusalText(request.refusal));
        return;
    }
    CanFrame frame;
    if (!CanBridgeLine::frameToSend(request, m_transport->isFd(), m_transport->isBrs(), &frame))
        return;  // does not fit the frame this link sends
    if (!m_transport->writeFrame(frame)) m_warnings->warn(QStringLiteral("writeFrame failed"));
}
