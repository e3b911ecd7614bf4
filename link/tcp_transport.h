// A device reached as a TCP client. The connection is made asynchronously: open() only starts
// it, and every socket error or disconnection is fatal.
#ifndef QUORSEL_TCP_TRANSPORT_H
#define QUORSEL_TCP_TRANSPORT_H

#include <QTcpSocket>

#include "itransport.h"

class TcpTransport : public ITransport {
    Q_OBJECT
public:
    TcpTransport(const QString &host, quint16 port, QObject *parent = nullptr);

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &data) override;
    qint64 bytesToWrite() const override;

private:
    void onConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();

    QTcpSocket *m_socket;
    QString m_host;
    quint16 m_port;
};

#endif
