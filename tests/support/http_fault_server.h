// A small HTTP server on 127.0.0.1 for the ways a download server misbehaves: it never answers,
// stalls half-way, closes early, sends no length, answers with an odd status or redirects.
// It runs in the test's own event loop, like the updater.
#ifndef QUORSEL_TEST_HTTP_FAULT_SERVER_H
#define QUORSEL_TEST_HTTP_FAULT_SERVER_H

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

class HttpFaultServer : public QObject {
public:
    // The bytes every route serves: a fixed pattern, so that a test can compare what arrived.
    static QByteArray payload(int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i) data[i] = char((i * 7 + i / 251) & 0xff);
        return data;
    }

    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString url(const QString &pathAndQuery) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery);
    }

    int requests() const { return m_requests; }
    // Body bytes the /endless route has handed to its sockets so far.
    qint64 endlessBytesSent() const { return m_endlessSent; }

private:
    // Routes:
    //   /silent                 reads the request and never answers
    //   /stall?size=N&sent=K    declares N bytes, sends K, then nothing
    //   /short?size=N&sent=K    declares N bytes, sends K, then closes
    //   /trickle?chunks=C&bytes=B&ms=T[&length=1]   C chunks of B bytes every T ms, then closes;
    //                           the length is declared only with length=1
    //   /status?code=S&size=N   status S with N bytes
    //   /moved?to=URL           301 to URL
    //   /endless                200 without a length, then bytes without end while they are taken
    void onRead(QTcpSocket *socket)
    {
        QByteArray &buffer = m_pending[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        ++m_requests;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        const QUrl target(QStringLiteral("http://x") + QString::fromLatin1(requestLine.value(1)));
        const QUrlQuery query(target);
        auto number = [&query](const char *name) {
            return query.queryItemValue(QLatin1String(name)).toInt();
        };
        const QString path = target.path();

        if (path == QLatin1String("/silent")) return;
        if (path == QLatin1String("/stall") || path == QLatin1String("/short")) {
            const QByteArray body = payload(number("size"));
            socket->write(header(200, "OK", body.size()) + body.left(number("sent")));
            if (path == QLatin1String("/short")) socket->disconnectFromHost();
            return;
        }
        if (path == QLatin1String("/trickle")) {
            socket->write(number("length") ? header(200, "OK", number("chunks") * number("bytes"))
                                           : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            trickle(socket, number("chunks"), number("bytes"), number("ms"), 0);
            return;
        }
        if (path == QLatin1String("/status")) {
            const QByteArray body = payload(number("size"));
            socket->write(header(number("code"), "Odd", body.size()) + body);
            socket->disconnectFromHost();
            return;
        }
        if (path == QLatin1String("/moved")) {
            socket->write("HTTP/1.1 301 Moved Permanently\r\nLocation: " +
                          query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded).toUtf8() +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        if (path == QLatin1String("/endless")) {
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                "Connection: close\r\n\r\n{\"stable\":\"");
            // Topped up whenever little is left to send, so what was sent is what was taken.
            auto topUp = [this, socket] {
                static const QByteArray chunk(64 * 1024, 'x');
                if (socket->bytesToWrite() >= chunk.size()) return;
                socket->write(chunk);
                m_endlessSent += chunk.size();
            };
            connect(socket, &QTcpSocket::bytesWritten, this, topUp);
            topUp();
            return;
        }
        socket->write(header(404, "Not Found", 0));
        socket->disconnectFromHost();
    }

    void trickle(QTcpSocket *socket, int chunks, int bytes, int ms, int sent)
    {
        if (sent == chunks) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(payload(chunks * bytes).mid(sent * bytes, bytes));
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(ms, this, [=] {
            if (guard) trickle(guard, chunks, bytes, ms, sent + 1);
        });
    }

    static QByteArray header(int code, const char *reason, int length)
    {
        return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason +
               "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
    int m_requests = 0;
    qint64 m_endlessSent = 0;
};

#endif
