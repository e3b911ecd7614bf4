// Listens on a TCP port and accepts the clients that come. On Unix it accepts them itself: the
// framework's server, once no descriptor is left for a new client, goes on trying at full speed
// for as long as clients wait (a whole core for nothing). Here accepting then stops, with one
// warning, and is tried again every kAcceptRetryMs; the clients wait in the system's queue
// meanwhile, and one line tells when accepting goes on. Used by the program's TCP servers and
// the map feed.
#ifndef QUORSEL_TCP_ACCEPTOR_H
#define QUORSEL_TCP_ACCEPTOR_H

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "log_throttle.h"

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;

class TcpAcceptor : public QObject {
    Q_OBJECT
public:
    // While no descriptor is free for a new client, accepting is tried again this often.
    static constexpr int kAcceptRetryMs = 250;
    // Clients accepted at most per wake-up, so that a flood of connections leaves the other
    // sockets served.
    static constexpr int kAcceptBatch = 64;

    // `tag` is the owner's bracketed log tag, such as "[RawProxyServer]".
    TcpAcceptor(const QString &tag, QObject *parent);
    ~TcpAcceptor() override;

    bool listen(const QHostAddress &address, quint16 port);
    // Stops listening; clients already accepted are not touched.
    void close();
    bool isListening() const;
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    // Why the last listen() failed.
    QAbstractSocket::SocketError serverError() const;
    QString errorString() const;

public slots:
    // Takes the clients that wait, as many as may be taken now.
    void acceptWaiting();

signals:
    // A client was accepted, connected; the receiver takes it over (until then its parent is
    // the acceptor).
    void accepted(QTcpSocket *client);

private:
    void holdBack(int error);

    QString m_tag;
    QTcpServer *m_server;
    // Watches the listening socket while it accepts by itself (Unix).
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry;
    QElapsedTimer m_clock;
    ProblemEpisode m_noDescriptor{0};
};

#endif
