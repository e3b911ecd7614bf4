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
    [[nodiscard]] bool write(const QByteArray &data) override;
    qint64 bytesToWrite() const override;

    // Stops taking the device's bytes (true) until told to go on (false): the socket then
    // buffers little, the system's receive window fills and TCP slows the sender down. What
    // arrived meanwhile is delivered when reading goes on, or when the link ends.
    void setReadPaused(bool paused);

    // The most one read delivers. The system may hold far more for a fast sender (its receive
    // window grows to tens of MiB): taken at once, that would all be in memory before a
    // consumer that falls behind could pause reading.
    static constexpr qint64 kReadBlockBytes = 1024 * 1024;
    // What the socket reads while paused, before it leaves the rest to the system.
    static constexpr qint64 kHeldReadBytes = 64 * 1024;

protected:
    QString errorText(const QString &detail) const override;

private:
    void onConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void deliverRemaining();

    QTcpSocket *m_socket;
    QString m_host;
    quint16 m_port;
    bool m_readPaused = false;
};

#endif
