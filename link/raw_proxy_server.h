// Re-exports the byte stream of a serial or TCP device link on a TCP port: every byte of the
// device goes to every client, every byte of a client goes to the device. No framing, no
// filtering. Clients stay connected while transports come and go under the bridge.
#ifndef QUORSEL_RAW_PROXY_SERVER_H
#define QUORSEL_RAW_PROXY_SERVER_H

#include <QMetaObject>
#include <QPointer>

#include "itransport.h"
#include "tcp_server_base.h"

class RawProxyServer : public TcpServerBase {
    Q_OBJECT
public:
    explicit RawProxyServer(quint16 port, QObject *parent = nullptr);
    ~RawProxyServer() override;

    void attachTransport(ITransport *transport);
    void detachTransport();
    ITransport *transport() const { return m_transport; }

public slots:
    void broadcast(const QByteArray &data);

protected:
    void clientAccepted(QTcpSocket *client) override;
    void clientReadyRead(QTcpSocket *client) override;
    void onWriteFailed(QTcpSocket *client) override;

private:
    QPointer<ITransport> m_transport;
    QMetaObject::Connection m_transportConnection;
};

#endif
