// Re-exports a CAN or CAN FD link on a TCP port as JSON lines (can_bridge_line.h). Every frame
// of the bus goes to every client as one compact line; every well-formed line a client sends
// becomes one frame on the bus. It is the only way the program's CAN features reach the bus.
// Clients stay connected while transports come and go.
//
// What clients send is split into lines as it comes, each byte looked at once, however slowly
// a line trickles in. What they leave unfinished is bounded per client (kMaxClientBuffer) and
// for all clients of all CAN bridges together (kMaxHeldBytesAllClients, counted in the memory
// their buffers take): beyond that the clients holding the most are dropped first.
#ifndef QUORSEL_CAN_PROXY_SERVER_H
#define QUORSEL_CAN_PROXY_SERVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>

#include "can_transport.h"
#include "line_splitter.h"
#include "tcp_server_base.h"

class ThrottledWarnings;

class CanProxyServer : public TcpServerBase {
    Q_OBJECT
public:
    // Bytes of a client not yet ended by a line feed that the bridge keeps; above this the
    // client is disconnected. A frame line is about 200 bytes at most.
    static constexpr int kMaxClientBuffer = 524288;
    // Memory the unfinished lines of all clients of all CAN bridges may take together: a
    // thousand clients each below their own bound would still fill the memory.
    static constexpr qint64 kMaxHeldBytesAllClients = 64 * 1024 * 1024;

    explicit CanProxyServer(quint16 port, QObject *parent = nullptr);
    ~CanProxyServer() override;

    void attachTransport(CanTransport *transport);
    void detachTransport();
    CanTransport *transport() const { return m_transport; }

    // What the clients of all CAN bridges hold now, and the bound on it
    // (kMaxHeldBytesAllClients unless changed; tests change it, 0 or less restores it).
    static qint64 heldBytesAllClients();
    static void setMaxHeldBytesAllClients(qint64 bytes);

public slots:
    // Takes one waiting client (the acceptor's back-off decides whether one may be taken),
    // gives it an empty line buffer and serves it.
    void onNewConnection();
    void broadcastFrame(uint id, QByteArray payload, bool isFd, bool isBrs);
    // Takes what the client sent and turns each complete line into a frame on the bus.
    void processClientData(QTcpSocket *client);

protected:
    void clientReadyRead(QTcpSocket *client) override;
    void clientRemoved(QTcpSocket *client) override;

private:
    struct ClientInput {
        LineSplitter lines{kMaxClientBuffer};
        qint64 held = 0;  // memory counted for it in the total
    };
    void handleLine(const QByteArray &line);
    // Books the input's memory now into the total of all bridges.
    void account(ClientInput *input);
    // While all clients together hold more than the bound: drops the one holding most.
    static void dropHoldingMost();

    QPointer<CanTransport> m_transport;
    QMetaObject::Connection m_transportConnection;
    QHash<QTcpSocket *, ClientInput> m_inputs;
    // A line per bad line would let any local client flood the log.
    ThrottledWarnings *m_warnings;
};

#endif
