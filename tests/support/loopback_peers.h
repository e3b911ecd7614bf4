// Real peers on this machine: a socat pseudo-terminal pair the test creates itself, a loopback
// TCP "device" that accepts one connection, and clients of the program's servers on 127.0.0.1.
#ifndef QUORSEL_TEST_LOOPBACK_PEERS_H
#define QUORSEL_TEST_LOOPBACK_PEERS_H

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "test_process.h"

class QIODevice;

// socat -d -d pty,raw,echo=0,link=host pty,raw,echo=0,link=device. The program under test opens
// `hostPath`; the test plays the device on `devicePath`.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();

    // Starts socat and waits (at most 5 s) until both links exist.
    bool start();
    // The device goes away: socat ends and both pseudo-terminals hang up.
    void stop();

    QString hostPath;
    QString devicePath;

private:
    QTemporaryDir m_dir;
    PeerProcess m_socat;
};

// A device on 127.0.0.1 (any free port) that keeps the connection it accepted.
class LoopbackDevice : public QObject {
public:
    LoopbackDevice();
    quint16 port() const { return m_server.serverPort(); }

    QTcpSocket *peer = nullptr;
    QByteArray received;

private:
    QTcpServer m_server;
};

// A client of a server on 127.0.0.1 that collects everything it receives.
class CollectingClient : public QTcpSocket {
public:
    explicit CollectingClient(quint16 port);
    QByteArray received;
};

// A port nobody listens on (the system's pick, released again).
quint16 closedPort();

// A plain blocking socket connected to 127.0.0.1:port, for clients that run outside the event
// loop (their own thread, or one that never reads). A `receiveBuffer` above 0 shrinks the
// kernel's receive buffer. -1 when the connection fails.
int loopbackSocket(quint16 port, int receiveBuffer = 0);

// Collects everything a device or socket delivers.
void collectInto(QIODevice *device, QByteArray *out);

#endif
