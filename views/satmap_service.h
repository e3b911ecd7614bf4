// Feeds the web map page in the user's browser: a WebSocket server on the IPv4 loopback
// address (first free port from 9090 to 9190, opened with the first map) sends the position
// of one data source at most every 200 ms.
#ifndef QUORSEL_SATMAP_SERVICE_H
#define QUORSEL_SATMAP_SERVICE_H

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class DataBus;
class QUrl;
class QWebSocket;
class QWebSocketServer;

class SatmapService : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstPort = 9090;
    static constexpr int kLastPort = 9190;
    static constexpr qint64 kUpdateIntervalMs = 200;

    SatmapService(DataBus *bus, QObject *parent = nullptr);

    // Starts the server when needed and writes the map page, then emits mapPageReady with the
    // page's address, or mapUnavailable with the reason for the user. The desktop side
    // (attachSatmapToDesktop) opens the page in the browser or shows the reason in a message box.
    void openMap();

    bool startServer();
    bool writeMapPage();

    int port() const { return m_port; }
    QString pagePath() const { return m_pagePath; }
    QString lastError() const { return m_lastError; }
    QString lockedSourceKey() const { return m_lockedSourceKey; }
    int clientCount() const { return m_clients.size(); }

    static bool isValidPosition(double lat, double lon);
    // The update message for one node's values; empty when they hold no valid INS position.
    static QJsonObject updateMessage(const QMap<QString, double> &values);

signals:
    void mapPageReady(const QUrl &url);
    void mapUnavailable(const QString &reason);

public slots:
    void onNodeValuesUpdated(const QString &sessionId, const QString &nodeId,
                             const QMap<QString, double> &values);

private slots:
    void onNewConnection();

private:
    void broadcast(const QJsonObject &message);

    QWebSocketServer *m_server;
    QElapsedTimer m_throttle;
    QList<QWebSocket *> m_clients;
    int m_port = 0;
    QString m_pagePath;
    QString m_lastError;
    QString m_lockedSourceKey;
};

#endif
