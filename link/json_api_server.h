// Serves the live data to other programs: every decoded frame and every frame-statistics tick
// goes to each client as one compact JSON line; whatever a client sends goes, unparsed, towards
// the device (commandReceived). No JSON is built while no client is connected.
#ifndef QUORSEL_JSON_API_SERVER_H
#define QUORSEL_JSON_API_SERVER_H

#include <QJsonArray>

#include "data_frame.h"
#include "tcp_server_base.h"

class JsonApiServer : public TcpServerBase {
    Q_OBJECT
public:
    explicit JsonApiServer(quint16 port, QObject *parent = nullptr);

    // Writes one line (its line feed included) to every connected client.
    void broadcast(const QByteArray &line);

public slots:
    void onFrameDecoded(const DataFrame &frame);
    void onStatsUpdated(const QJsonArray &stats);
    // Takes one waiting client (the acceptor's back-off decides whether one may be taken) and
    // serves it.
    void onNewConnection();

signals:
    void commandReceived(QByteArray data);

protected:
    void clientReadyRead(QTcpSocket *client) override;
};

#endif
