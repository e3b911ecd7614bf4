/*
 * Cuts byte captures down to whole RTCM frames and runs two casters. Str2strCaster starts str2str,
 * waits until its caster port accepts, then holds the input connection and collects what comes
 * back on it. ScriptedCaster accepts connections itself, splits off each client's request header
 * and plays the reply chunks 20 ms apart.
 */
#include "ntrip_casters.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "loopback_peers.h"
#include "test_process.h"

QByteArray completeRtcmFrames(const QByteArray &bytes)
{
    int end = 0;
    // The walk stops at the first byte that is not the 0xD3 preamble, so anything from there on is
    // dropped.
    while (end + 3 <= bytes.size() && quint8(bytes[end]) == 0xD3) {
        // The length is the 10-bit field of bytes 1–2 plus 3 header and 3 CRC bytes: D3 00 13
        // gives 19 + 6 = 25.
        const int length = ((quint8(bytes[end + 1]) & 0x03) << 8) + quint8(bytes[end + 2]) + 6;
        // A frame cut off by the end of the capture stops the walk and is left out.
        if (end + length > bytes.size()) break;
        end += length;
    }
    return bytes.left(end);
}

Str2strCaster::Str2strCaster(const QString &mountPoint, const QString &user,
                             const QString &password)
    : m_mountPoint(mountPoint), m_user(user), m_password(password)
{
    QObject::connect(&m_input, &QTcpSocket::readyRead, [this] { m_relayed += m_input.readAll(); });
}

Str2strCaster::~Str2strCaster()
{
    stop();
}

bool Str2strCaster::start()
{
    // Ports are picked only once, so a restart after stop() comes back on the same ports and
    // clients can reconnect.
    if (m_port == 0) {
        m_port = closedPort();
        m_inputPort = closedPort();
    }
    const QString out = QStringLiteral("ntripc://%1:%2@:%3/%4")
                            .arg(m_user, m_password)
                            .arg(m_port)
                            .arg(m_mountPoint);
    // It prints its status every few seconds; nothing a test reads.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("str2str"),
                    {QStringLiteral("-in"), QStringLiteral("tcpsvr://:%1#rtcm3").arg(m_inputPort),
                     QStringLiteral("-out"), out, QStringLiteral("-b"), QStringLiteral("1")});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("str2str did not start (Debian package rtklib): %1")
                      .arg(m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(5000);
    // Throwaway probes poll the caster port; only once it accepts is the input port connected. The
    // loop retries every 50 ms until 5 s pass.
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        const bool casterUp = probe.waitForConnected(200);
        probe.abort();
        if (casterUp) {
            m_input.abort();
            m_input.connectToHost(QHostAddress::LocalHost, m_inputPort);
            if (m_input.waitForConnected(1000)) return true;
        }
        QTest::qWait(50);
    }
    m_error =
        QStringLiteral("str2str does not listen on ports %1 and %2").arg(m_port).arg(m_inputPort);
    return false;
}

void Str2strCaster::stop()
{
    m_input.abort();
    stopProcess(m_process);
}

bool Str2strCaster::feed(const QByteArray &bytes, int chunk, int pauseMs)
{
    for (int i = 0; i < bytes.size(); i += chunk) {
        // This is checked before each chunk, so a caster that dropped the input side mid-feed ends
        // the loop with false.
        if (m_input.state() != QAbstractSocket::ConnectedState) return false;
        m_input.write(bytes.mid(i, chunk));
        m_input.flush();
        QTest::qWait(pauseMs);
    }
    return m_input.state() == QAbstractSocket::ConnectedState;
}

ScriptedCaster::ScriptedCaster(QList<QByteArray> reply, bool closeAfter)
    : m_reply(std::move(reply)), m_closeAfter(closeAfter)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            // A new connection becomes `client` and resets the request buffer and afterRequest, so
            // this state follows the latest client only.
            ++connections;
            client = s;
            m_request.clear();
            afterRequest.clear();
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        }
    });
}

void ScriptedCaster::send(const QByteArray &bytes)
{
    if (client) client->write(bytes);
}

void ScriptedCaster::onReadyRead(QTcpSocket *socket)
{
    const QByteArray bytes = socket->readAll();
    // Bytes from older connections are read and discarded so they do not pile up.
    if (socket != client) return;
    // m_request ends with the blank line only after a complete header; until then, bytes belong to
    // the request.
    const bool inRequest = !m_request.endsWith("\r\n\r\n");
    if (!inRequest) {
        afterRequest += bytes;
        return;
    }
    m_request += bytes;
    const int end = m_request.indexOf("\r\n\r\n");
    if (end < 0) return;
    afterRequest = m_request.mid(end + 4);
    m_request.truncate(end + 4);
    requests << m_request;
    // Only the first request of a connection starts the reply, since later bytes go to
    // afterRequest.
    play(socket, 0);
}

void ScriptedCaster::play(QTcpSocket *socket, int next)
{
    // If the socket is deleted within the 20 ms, the guard makes the remaining chunks be skipped.
    QPointer<QTcpSocket> guard(socket);
    if (next >= m_reply.size()) {
        if (m_closeAfter) socket->disconnectFromHost();
        return;
    }
    socket->write(m_reply.at(next));
    socket->flush();
    QTimer::singleShot(20, this, [this, guard, next] {
        if (guard) play(guard, next + 1);
    });
}
