#include "can_proxy_server.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTcpSocket>

#include "can_parser.h"

namespace {

constexpr uint kMaxStandardId = 0x7FF;
constexpr int kClassicPayload = 8;

}  // namespace

CanProxyServer::CanProxyServer(quint16 port, QObject *parent)
    : TcpServerBase(QStringLiteral("[CanProxyServer]"), parent)
{
    const quint16 actual = startListening(port);
    if (actual != 0)
        qInfo().noquote() << "[CanProxyServer] listening on port" << actual
                          << QStringLiteral("(%1)").arg(serverAddress().toString());
}

CanProxyServer::~CanProxyServer()
{
    detachTransport();
    m_buffers.clear();
}

void CanProxyServer::attachTransport(CanTransport *transport)
{
    detachTransport();
    m_transport = transport;
    if (transport)
        m_transportConnection = connect(transport, &ITransport::canFrameReceived, this,
                                        &CanProxyServer::broadcastFrame);
}

void CanProxyServer::detachTransport()
{
    if (!m_transportConnection) return;
    disconnect(m_transportConnection);
    m_transportConnection = QMetaObject::Connection();
    m_transport = nullptr;
}

QByteArray CanProxyServer::frameLine(uint id, const QByteArray &payload, bool isFd, bool isBrs)
{
    // The framework's writer sorts the keys: "brs", "data", "fd", "type".
    const QJsonObject object{
        {QStringLiteral("type"), QStringLiteral("CAN")},
        {QStringLiteral("data"), QJsonArray{qint64(id), QString::fromLatin1(payload.toHex())}},
        {QStringLiteral("fd"), isFd},
        {QStringLiteral("brs"), isBrs}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

void CanProxyServer::broadcastFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs)
{
    if (clientCount() == 0) return;  // no line is built for nobody
    writeToClients(frameLine(id, payload, isFd, isBrs));
}

void CanProxyServer::clientAccepted(QTcpSocket *client)
{
    m_buffers.insert(client, QByteArray());
}

void CanProxyServer::clientReadyRead(QTcpSocket *client)
{
    processClientData(client);
}

void CanProxyServer::clientRemoved(QTcpSocket *client)
{
    m_buffers.remove(client);
}

void CanProxyServer::processClientData(QTcpSocket *client)
{
    if (!m_buffers.contains(client)) {
        client->readAll();  // not (or no longer) a client of this bridge
        return;
    }
    // Worked on as a local copy: handling a line may run code that changes the client list.
    QByteArray buffer = m_buffers.value(client) + client->readAll();
    if (buffer.size() > kMaxClientBuffer) {
        qWarning().noquote() << "[CanProxyServer] buffer overflow, disconnecting"
                             << client->peerAddress().toString();
        m_buffers[client].clear();
        // May remove the client (and its buffer) at once.
        client->disconnectFromHost();
        return;
    }
    int start = 0;
    int end;
    while ((end = buffer.indexOf('\n', start)) >= 0) {
        handleLine(QByteArray::fromRawData(buffer.constData() + start, end - start));
        start = end + 1;
    }
    if (m_buffers.contains(client)) m_buffers[client] = buffer.mid(start);
}

void CanProxyServer::handleLine(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "[CanProxyServer] invalid JSON payload";
        return;
    }
    const QJsonObject object = doc.object();
    const QJsonArray data = object.value(QLatin1String("data")).toArray();
    if (data.size() < 2) {
        qWarning().noquote() << "[CanProxyServer] malformed: 'data' needs 2+ elements";
        return;
    }
    if (!m_transport) return;

    uint32_t id = 0;
    if (!CanParser::idFromJson(data.at(0), &id)) {
        // Reading a bad id as 0 would send the CANopen NMT broadcast, which resets every node.
        qWarning().noquote()
            << "[CanProxyServer] malformed: 'data' needs a CAN id from 0 to 0x1FFFFFFF";
        return;
    }
    const QByteArray payload = QByteArray::fromHex(data.at(1).toString().toLatin1());

    const QJsonValue fdValue = object.value(QLatin1String("fd"));
    const QJsonValue brsValue = object.value(QLatin1String("brs"));
    const bool fd =
        (fdValue.isUndefined() ? payload.size() > kClassicPayload : fdValue.toBool(false)) &&
        m_transport->isFd();
    const bool brs = brsValue.isUndefined() ? m_transport->isBrs() : brsValue.toBool(false);
    if (!fd && payload.size() > kClassicPayload) return;  // does not fit a classic frame

    QCanBusFrame frame(QCanBusFrame::DataFrame);
    frame.setFrameId(id);
    frame.setExtendedFrameFormat(id > kMaxStandardId);
    frame.setPayload(payload);
    frame.setFlexibleDataRateFormat(fd);
    frame.setBitrateSwitch(fd && brs && m_transport->isBrs());
    if (!m_transport->writeFrame(frame))
        qWarning().noquote() << "[CanProxyServer] writeFrame failed";
}
