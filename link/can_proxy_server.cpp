#include "can_proxy_server.h"

#include <QDebug>
#include <QTcpSocket>

#include "can_bridge_line.h"
#include "log_throttle.h"

namespace {

// Every CAN bridge of the process, for the bound on what all their clients hold together. GUI
// thread only, as the bridges themselves.
struct AllCanBridges {
    QList<CanProxyServer *> bridges;
    qint64 held = 0;
    qint64 maxHeld = CanProxyServer::kMaxHeldBytesAllClients;
};

AllCanBridges &allBridges()
{
    static AllCanBridges all;
    return all;
}

}  // namespace

CanProxyServer::CanProxyServer(quint16 port, QObject *parent)
    : TcpServerBase(QStringLiteral("[CanProxyServer]"), parent),
      m_warnings(new ThrottledWarnings(QStringLiteral("[CanProxyServer]"), this))
{
    allBridges().bridges.append(this);
    connect(acceptor(), &TcpAcceptor::newConnection, this, &CanProxyServer::onNewConnection);
    const quint16 actual = startListening(port);
    if (actual != 0)
        qInfo().noquote() << "[CanProxyServer] listening on port" << actual
                          << QStringLiteral("(%1)").arg(serverAddress().toString());
}

CanProxyServer::~CanProxyServer()
{
    detachTransport();
    AllCanBridges &all = allBridges();
    all.bridges.removeOne(this);
    for (const ClientInput &input : qAsConst(m_inputs)) all.held -= input.held;
    m_inputs.clear();
}

qint64 CanProxyServer::heldBytesAllClients()
{
    return allBridges().held;
}

void CanProxyServer::setMaxHeldBytesAllClients(qint64 bytes)
{
    allBridges().maxHeld = bytes > 0 ? bytes : kMaxHeldBytesAllClients;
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

void CanProxyServer::onNewConnection()
{
    QTcpSocket *client = acceptor()->nextPendingConnection();
    if (!client) return;  // no socket options here
    m_inputs.insert(client, ClientInput());
    addClient(client);
}

void CanProxyServer::clientReadyRead(QTcpSocket *client)
{
    processClientData(client);
}

void CanProxyServer::clientRemoved(QTcpSocket *client)
{
    const auto it = m_inputs.find(client);
    if (it == m_inputs.end()) return;
    allBridges().held -= it->held;
    m_inputs.erase(it);
}

void CanProxyServer::account(ClientInput *input)
{
    const qint64 now = input->lines.heldBytes();
    allBridges().held += now - input->held;
    input->held = now;
}

void CanProxyServer::dropHoldingMost()
{
    AllCanBridges &all = allBridges();
    while (all.held > all.maxHeld) {
        CanProxyServer *bridge = nullptr;
        QTcpSocket *client = nullptr;
        qint64 most = 0;
        for (CanProxyServer *b : qAsConst(all.bridges))
            for (auto it = b->m_inputs.cbegin(); it != b->m_inputs.cend(); ++it)
                if (it->held > most) {
                    bridge = b;
                    client = it.key();
                    most = it->held;
                }
        if (!client) return;
        bridge->m_warnings->warn(
            QStringLiteral("all clients together hold too much unfinished input; dropping the "
                           "client holding the most:"),
            QStringLiteral("%1 (%2 bytes; all clients %3 bytes, limit %4)")
                .arg(bridge->peerText(client))
                .arg(most)
                .arg(all.held)
                .arg(all.maxHeld));
        // Forgets the client and its input at once.
        bridge->dropClient(client);
    }
}

void CanProxyServer::processClientData(QTcpSocket *client)
{
    auto it = m_inputs.find(client);
    if (it == m_inputs.end()) {
        client->readAll();  // not (or no longer) a client of this bridge
        return;
    }
    const QByteArray data = client->readAll();
    // What it left unfinished and what came now: above the bound no line of it is handled.
    if (qint64(it->lines.pendingBytes()) + data.size() > kMaxClientBuffer) {
        m_warnings->warn(QStringLiteral("buffer overflow, disconnecting"),
                         client->peerAddress().toString());
        it->lines = LineSplitter(kMaxClientBuffer);
        account(&*it);
        // May remove the client (and its input) at once.
        client->disconnectFromHost();
        return;
    }
    // Worked on outside the list: handling a line may run code that changes the client list.
    LineSplitter lines = std::move(it->lines);
    it->lines = LineSplitter(kMaxClientBuffer);
    lines.append(data);
    QByteArray line;
    LineSplitter::Next next;
    // No line can pass the bound (checked above), so every one is whole.
    while ((next = lines.next(&line)) != LineSplitter::Next::None)
        if (next == LineSplitter::Next::Line) handleLine(line);
    it = m_inputs.find(client);
    if (it == m_inputs.end()) return;
    // A client between lines holds nothing: the memory of its last burst is given back.
    if (lines.pendingBytes() == 0) lines = LineSplitter(kMaxClientBuffer);
    it->lines = std::move(lines);
    account(&*it);
    if (allBridges().held > allBridges().maxHeld) dropHoldingMost();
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
    if (!CanBridgeLine::frameToSend(request, m_transport->isFd(), m_transport->isBrs(), &frame)) {
        // Too long for the frame this link sends. A classic frame drops it without a word; no FD
        // frame carries more than 64 bytes, and the adapter would refuse one that did.
        const bool goesOutFd = m_transport->isFd() && (!request.hasFd || request.frame.isFd);
        if (goesOutFd) m_warnings->warn(QStringLiteral("writeFrame failed"));
        return;
    }
    if (!m_transport->writeFrame(frame)) m_warnings->warn(QStringLiteral("writeFrame failed"));
}
