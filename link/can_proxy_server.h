// Re-exports a CAN or CAN FD link on a TCP port as JSON lines (can_bridge_line.h). Every frame
// of the bus goes to every client as one compact line; every well-formed line a client sends
// becomes one frame on the bus. It is the only way the program's CAN features reach the bus.
// Clients stay connected while transports come and go.
#ifndef QUORSEL_CAN_PROXY_SERVER_H
#define QUORSEL_CAN_PROXY_SERVER_H

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include "can_transport.h"
#include "tcp_server_base.h"

class ThrottledWarnings;

class CanProxyServer : public TcpServerBase {
    Q_OBJECT
public:
    // Bytes of a client not yet ended by a line feed that the bridge keeps; above this the
    // client is disconnected. A frame line is about 200 bytes at most.
    static constexpr int kMaxClientBuffer = 524288;

    explicit CanProxyServer(quint16 port, QObject *parent = nullptr);
    ~CanProxyServer() override;

    void attachTransport(CanTransport *transport);
    void detachTransport();
    CanTransport *transport() const { return m_transport; }

public slots:
    void broadcastFrame(uint id, QByteArray payload, bool isFd, bool isBrs);
    // Takes what the client sent and turns each complete line into a frame on the bus.
    void processClientData(QTcpSocket *client);

protected:
    void clientAccepted(QTcpSocket *client) override;
    void clientReadyRead(QTcpSocket *client) override;
    void clientRemoved(QTcpSocket *client) override;

private:
    void handleLine(const QByteArray &line);

    QPointer<CanTransport> m_transport;
    QMetaObject::Connection m_transportConnection;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // A line per bad line would let any local client flood the log.
    ThrottledWarnings *m_warnings;
};

#endif
