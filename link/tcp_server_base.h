// What the program's TCP servers (raw byte bridge, CAN bridges, JSON API) share: where they
// listen, the bounded search for a free port, the client list and the fan-out of bytes to the
// clients with a cap on what a client leaves unread.
//
// The servers hand out the device's data and write to the device, so they listen on the IPv4
// loopback address unless the setting "network/listen_all_interfaces" is true (read once, when
// the server starts). Every component of the program reaches them on 127.0.0.1.
//
// Each server's onNewConnection() takes its clients from a TcpAcceptor, which holds them back
// while too few descriptors are left (tcp_acceptor.h), and hands them to addClient(). Clients
// that come and go are an episode for the log (EpisodeLog): the first kClientLinesPerEpisode get
// a line each, the rest are counted; so are clients dropped for leaving too much unsent.
//
// A client counts as not reading only on what the system refused after it was offered. The
// sockets hand their bytes to the kernel only when the event loop runs (or on flush()), and a
// link that catches up after a stall queues seconds of output for every client within one turn:
// more than kMaxUnsentBytes that no client could have read yet. So the bytes are offered once
// the turn is over, and a client is judged by what the system took of them then.
#ifndef QUORSEL_TCP_SERVER_BASE_H
#define QUORSEL_TCP_SERVER_BASE_H

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include "episode_log.h"
#include "tcp_acceptor.h"

class QTcpSocket;
class QTimer;

class TcpServerBase : public QObject {
    Q_OBJECT
public:
    // Bytes a client that takes nothing may leave unsent before it is dropped: a reader that
    // stops reading would otherwise make the program buffer without bound.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    // A client that took none of what was offered to it for this long, or while kMaxUnsentBytes
    // more were queued for it, has stopped reading. Less would drop a reader that a busy
    // machine did not run for a moment while a burst waits for it.
    static constexpr qint64 kNotReadingMs = 1000;
    // Bytes all clients of all servers together may leave unsent: a thousand slow clients stay
    // under their own bound and still fill the memory. Beyond it the clients furthest behind,
    // of whichever server, are dropped first until the others fit.
    static constexpr qint64 kMaxUnsentBytesAllClients = 256 * 1024 * 1024;
    // Once all clients together left this much unsent, the memory their queues took is given
    // back to the system when they have drained to a quarter of their peak (or gone).
    static constexpr qint64 kBurstBytes = 16 * 1024 * 1024;
    // What the program reads ahead of a client at most (the socket's own read buffer). While
    // input is paused this is all it holds of that client; the rest waits in the kernel and,
    // once its buffers are full, in the client itself.
    static constexpr qint64 kClientReadBufferBytes = 64 * 1024;
    // Clients connected or disconnected that get a line of their own in one episode.
    static constexpr int kClientLinesPerEpisode = 8;

    ~TcpServerBase() override;

    // The port the server listens on; 0 when it found none and runs without listening.
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    bool isListening() const;
    int clientCount() const { return m_clients.size(); }

    // What all clients of all servers leave unsent now, and a bound for it other than
    // kMaxUnsentBytesAllClients (tests change it; 0 or less restores it).
    static qint64 unsentBytesAllClients();
    static void setMaxUnsentBytesAllClients(qint64 bytes);

public slots:
    // Stops (true) or resumes (false) reading what clients send: the back-pressure of a
    // device that takes bytes slower than the clients send them. Pausing takes effect at
    // once; resuming hands on what waited from the event loop, so a slot that pauses again
    // while the resume signal is still being delivered is never overtaken by it.
    void setInputPaused(bool paused);

protected:
    // `tag` is the component's bracketed log tag, such as "[RawProxyServer]".
    TcpServerBase(const QString &tag, QObject *parent);

    // Listens on the first free port from `firstPort` upward; after 65535 comes 0, with which the
    // system picks any free port. When even that fails, or listening fails for a reason other
    // than a taken port, the search ends with an error logged, and the server runs without
    // listening and reports port 0.
    quint16 startListening(quint16 firstPort);

    // Where the clients come from: its newConnection() goes to the server's onNewConnection(),
    // which takes one client with nextPendingConnection().
    TcpAcceptor *acceptor() const { return m_acceptor; }
    // Serves an accepted client: joins the list, bounds its read buffer, logs it and follows its
    // input (clientReadyRead) and its end (clientRemoved).
    void addClient(QTcpSocket *client);

    // Connected clients in order of arrival.
    const QList<QTcpSocket *> &clients() const { return m_clients; }
    QString peerText(QTcpSocket *client) const { return m_served.value(client).peer; }
    const QString &tag() const { return m_tag; }

    // Writes `data` to every connected client in arrival order. A client whose write fails is
    // handed to onWriteFailed(). Once the turn is over, what waits is offered to the system
    // (offerUnsent); a client that takes none of it and has more than kMaxUnsentBytes unsent is
    // dropped with a warning. The other clients are not affected, unless all clients together
    // passed kMaxUnsentBytesAllClients: then those furthest behind go first, at once.
    void writeToClients(const QByteArray &data);

    // What a server does with a client's input, and before the client is forgotten.
    virtual void clientReadyRead(QTcpSocket *client) = 0;
    virtual void clientRemoved(QTcpSocket *client);
    // A write returned -1. By default: a warning and a graceful disconnect of that client.
    virtual void onWriteFailed(QTcpSocket *client);
    // Ends the connection at once, with what it had unsent, and forgets the client.
    void dropClient(QTcpSocket *client);

private:
    // A client as the server keeps it.
    struct Served {
        // "address:port", kept from its arrival: a disconnected socket forgets it.
        QString peer;
        // Bytes handed to its socket in all, and of them what the system had taken at the last
        // offer.
        qint64 queued = 0;
        qint64 taken = 0;
        // Since when, and since how many bytes queued, it has taken nothing of what was offered;
        // -1 while it takes.
        qint64 refusingSinceMs = -1;
        qint64 queuedWhenRefusing = 0;
    };

    // Hands each client's unsent bytes to the system (flush) and drops those that took none
    // of them for kNotReadingMs, or while kMaxUnsentBytes more came, with more than
    // kMaxUnsentBytes unsent. Runs from the event loop after a turn that wrote to clients.
    void offerUnsent();
    void removeClient(QTcpSocket *client);
    // A client dropped for what it left unsent: an episode of its own.
    void warnDropped(const QString &line);
    // Writes what the episodes have due.
    void settleLogs();
    void resumeInput();
    static void dropFurthestBehind();
    void checkBurstEnd();

    QString m_tag;
    TcpAcceptor *m_acceptor;
    // What the clients left unsent after the last write or offer to them; those of the other
    // servers only shrink until their next write, so the sum over all servers never
    // underestimates.
    qint64 m_unsentAfterWrite = 0;
    QTimer *m_burstCheck;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, Served> m_served;
    bool m_offerQueued = false;
    bool m_inputPaused = false;
    EpisodeLog m_clientLog{kClientLinesPerEpisode};
    EpisodeLog m_dropLog;
    QTimer *m_logTimer;
    QElapsedTimer m_clock;
};

#endif
