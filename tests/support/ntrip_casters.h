// NTRIP casters on 127.0.0.1 for the correction client's tests: rtklib's str2str as a real
// NTRIP 1 caster fed by the test, and a caster whose every answer the test writes.
#ifndef QUORSEL_TEST_NTRIP_CASTERS_H
#define QUORSEL_TEST_NTRIP_CASTERS_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include "test_process.h"

// The leading bytes of `bytes` that are whole RTCM 3 frames (a capture may end inside one).
QByteArray completeRtcmFrames(const QByteArray &bytes);

// str2str -in tcpsvr://:INPUT#rtcm3 -out ntripc://USER:PASSWORD@:PORT/MOUNT -b 1: corrections
// written to the input side go to every stream client; the GGA a client sends comes back on
// the input side.
class Str2strCaster {
public:
    Str2strCaster(const QString &mountPoint = QStringLiteral("MOUNT1"),
                  const QString &user = QStringLiteral("user"),
                  const QString &password = QStringLiteral("pass"));
    ~Str2strCaster();

    // Starts str2str on free ports (or the ports of an earlier start) and waits (at most 5 s)
    // until both accept connections; the test then holds the input side's connection.
    bool start();
    void stop();
    QString error() const { return m_error; }

    quint16 port() const { return m_port; }
    QString mountPoint() const { return m_mountPoint; }

    // Writes the bytes to the input side in chunks with a pause after each, so the caster
    // relays them as it goes. False when the input side is not connected.
    bool feed(const QByteArray &bytes, int chunk = 4096, int pauseMs = 5);
    // What the caster relayed back to the input side (the clients' GGA sentences).
    QByteArray relayed() const { return m_relayed; }

private:
    QString m_mountPoint;
    QString m_user;
    QString m_password;
    quint16 m_port = 0;
    quint16 m_inputPort = 0;
    PeerProcess m_process;
    QTcpSocket m_input;
    QByteArray m_relayed;
    QString m_error;
};

// Answers every request with the chunks of `reply`, one per turn of the event loop (20 ms
// apart), and closes the connection after the last when `closeAfter` is set. Keeps each
// request and what the client sent after it.
class ScriptedCaster : public QObject {
public:
    explicit ScriptedCaster(QList<QByteArray> reply = {}, bool closeAfter = false);

    quint16 port() const { return m_server.serverPort(); }
    // Sends more bytes to the client connected last.
    void send(const QByteArray &bytes);
    // Stops listening; connections already made stay.
    void close() { m_server.close(); }

    int connections = 0;
    QList<QByteArray> requests;
    QByteArray afterRequest;  // bytes the last client sent after its request
    QTcpSocket *client = nullptr;

private:
    void onReadyRead(QTcpSocket *socket);
    void play(QTcpSocket *socket, int next);

    QTcpServer m_server;
    QList<QByteArray> m_reply;
    bool m_closeAfter;
    QByteArray m_request;
};

#endif
