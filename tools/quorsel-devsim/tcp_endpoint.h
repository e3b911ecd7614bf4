// The device as a network device: a TCP server (the device's own port is 5944). Every client
// gets the device's output; what any client sends reaches the device.
#ifndef QUORSEL_DEVSIM_TCP_ENDPOINT_H
#define QUORSEL_DEVSIM_TCP_ENDPOINT_H

#include <QHostAddress>
#include <QList>

#include "device_endpoint.h"

class QTcpServer;
class QTcpSocket;

class TcpEndpoint : public DeviceEndpoint {
    Q_OBJECT
public:
    // Port 0 picks a free port; describe() tells which.
    TcpEndpoint(const QHostAddress &address, quint16 port, QObject *parent = nullptr);

    bool start(QString *error) override;
    void write(const QByteArray &bytes) override;
    QJsonObject describe() const override;

private:
    void accept();

    QHostAddress m_address;
    quint16 m_port;
    QTcpServer *m_server;
    QList<QTcpSocket *> m_clients;
};

#endif
