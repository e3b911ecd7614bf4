/*
 * Streams decoded frames and statistics ticks to TCP clients as compact JSON lines, and forwards
 * each client read unchanged as commandReceived. Listening starts in the constructor; acceptance,
 * the client list and writing to every client come from TcpServerBase.
 */
#include "json_api_server.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

JsonApiServer::JsonApiServer(quint16 port, QObject *parent)
    : TcpServerBase(QStringLiteral("[JsonApiServer]"), parent)
{
    connect(acceptor(), &TcpAcceptor::newConnection, this, &JsonApiServer::onNewConnection);
    const quint16 actual = startListening(port);
    if (actual != 0)
        qInfo().noquote() << "[JsonApiServer] listen port:" << actual
                          << QStringLiteral("(%1)").arg(serverAddress().toString());
}

void JsonApiServer::broadcast(const QByteArray &line)
{
    writeToClients(line);
}

void JsonApiServer::onFrameDecoded(const DataFrame &frame)
{
    // With no clients the frame is never converted to JSON.
    if (clientCount() == 0) return;
    QByteArray line = DataFrameUtils::toJson(frame);
    line.append('\n');
    broadcast(line);
}

void JsonApiServer::onStatsUpdated(const QJsonArray &stats)
{
    if (clientCount() == 0) return;
    // For example, stats [30,10] go out as {"frame_fps":[30,10]} followed by a line feed.
    QByteArray line = QJsonDocument(QJsonObject{{QStringLiteral("frame_fps"), stats}})
                          .toJson(QJsonDocument::Compact);
    line.append('\n');
    broadcast(line);
}

void JsonApiServer::onNewConnection()
{
    QTcpSocket *client = acceptor()->nextPendingConnection();
    if (!client) return;
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);  // no keep-alive
    addClient(client);
}

void JsonApiServer::clientReadyRead(QTcpSocket *client)
{
    // No framing and no parsing: the bytes go to the device as they came, one signal per read.
    const QByteArray bytes = client->readAll();
    // A client's message may be split over several reads, or several may arrive in one read; each
    // read is forwarded exactly as received.
    if (!bytes.isEmpty()) emit commandReceived(bytes);
}
