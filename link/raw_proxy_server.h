// Re-exports the byte stream of a serial or TCP device link on a TCP port: every byte of the
// device goes to every client, every byte of a client goes to the device. No framing, no
// filtering. Clients stay connected while transports come and go under the bridge.
//
// Client bytes go through the device writer, which the connection manager sets to its write
// path (the one way into the device, which pauses the bridge's input while the device's queue
// is full); a bridge on its own writes them to the attached transport.
#ifndef QUORSEL_RAW_PROXY_SERVER_H
#define QUORSEL_RAW_PROXY_SERVER_H

#include <QMetaObject>
#include <QPointer>
#include <functional>

#include "device_write.h"
#include "itransport.h"
#include "tcp_server_base.h"

class RawProxyServer : public TcpServerBase {
    Q_OBJECT
public:
    using DeviceWriteFunction =
        std::function<DeviceWriteResult(const QByteArray &data, const DeviceWriter &writer)>;

    explicit RawProxyServer(quint16 port, QObject *parent = nullptr);
    ~RawProxyServer() override;

    void attachTransport(ITransport *transport);
    void detachTransport();
    ITransport *transport() const { return m_transport; }
    void setDeviceWriter(DeviceWriteFunction writer) { m_deviceWriter = std::move(writer); }

public slots:
    // Takes one waiting client (the acceptor's back-off decides whether one may be taken) and
    // serves it.
    void onNewConnection();
    void broadcast(const QByteArray &data);

protected:
    void clientReadyRead(QTcpSocket *client) override;
    void onWriteFailed(QTcpSocket *client) override;

private:
    QPointer<ITransport> m_transport;
    QMetaObject::Connection m_transportConnection;
    DeviceWriteFunction m_deviceWriter;
};

#endif
