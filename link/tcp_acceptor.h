// Listens on a TCP port and decides when a waiting client may be accepted; its owner's
// onNewConnection() takes the client (nextPendingConnection) and serves it. On Unix it accepts
// the clients itself, for two reasons:
// - the framework's server, once no descriptor is left for a new client, goes on trying at full
//   speed for as long as clients wait (a whole core for nothing);
// - every client takes a descriptor, and the program needs some of its own (a host lookup
//   starts a thread, whose event loop needs one; a reconnect, a recording, a dialog's channel):
//   a program whose clients took the last one could not even report why it stopped.
// So accepting stops while only descriptorReserve() descriptors are left, or none at all, and is
// tried again every kAcceptRetryMs; the clients wait in the system's queue meanwhile. That is an
// episode for the log (EpisodeLog): one warning when it begins, counts while it goes on, one line
// once accepting has gone on for a while. Used by the program's TCP servers and the map feed.
#ifndef QUORSEL_TCP_ACCEPTOR_H
#define QUORSEL_TCP_ACCEPTOR_H

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "episode_log.h"

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;

class TcpAcceptor : public QObject {
    Q_OBJECT
public:
    // While clients may not be accepted, accepting is tried again this often.
    static constexpr int kAcceptRetryMs = 250;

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

    // The next waiting client, accepted and connected; its parent is the acceptor until the
    // caller takes it over. Null when none waits, or when accepting has to wait for free
    // descriptors.
    QTcpSocket *nextPendingConnection();

signals:
    // A client waits and may be accepted now: one nextPendingConnection() per signal.
    void newConnection();

private:
    void onReadable();
    void holdBack(const QString &reason);
    void settleLog();

    QString m_tag;
    QTcpServer *m_server;
    // Watches the listening socket while it accepts by itself (Unix).
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry;
    QTimer *m_logTimer;
    QElapsedTimer m_clock;
    EpisodeLog m_held;
    bool m_taken = false;
};

#endif
