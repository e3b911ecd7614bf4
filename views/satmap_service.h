// Feeds the web map page in the user's browser: a WebSocket server on the IPv4 loopback
// address (first free port from 9090 to 9190, opened with the first map) sends the position
// of one data source at most every 200 ms. Only pages that bring this run's token in their
// WebSocket address are served: any web page could otherwise read the live position.
// Connections are accepted as the link's servers accept theirs (TcpAcceptor): while too few
// descriptors are left, accepting waits instead of spinning or taking the program's last ones.
// Browsers that come and go are an episode for the log, as the servers' clients are.
#ifndef QUORSEL_SATMAP_SERVICE_H
#define QUORSEL_SATMAP_SERVICE_H

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>

#include "episode_log.h"

class DataBus;
class TcpAcceptor;
class QUrl;
class QWebSocket;
class QWebSocketServer;
class QTimer;

class SatmapService : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstPort = 9090;
    static constexpr int kLastPort = 9190;
    static constexpr qint64 kUpdateIntervalMs = 200;
    // Tile addresses of the map page (Leaflet URL templates; the tiles must use the GCJ-02
    // datum), settings "satmap/satellite_tiles", "satmap/street_tiles", "satmap/label_tiles".
    static const char *const kDefaultSatelliteTiles;
    static const char *const kDefaultStreetTiles;
    static const char *const kDefaultLabelTiles;
    static const char *const kDefaultTileAttribution;

    SatmapService(DataBus *bus, QObject *parent = nullptr);
    // Stops the server (the program ends) and tells what the log's episodes counted.
    ~SatmapService() override;

    // Starts the server when needed, writes the map page and opens its address in the default
    // browser; when either step fails, shows the reason in the "GNSS Map" box instead. It needs
    // the desktop (the browser, a message box): it is built with the views' widgets
    // (satmap_desktop.cpp), not with the service, which the headless tools run without the GUI
    // libraries and which they never ask to open a map.
    void openMap();

    bool startServer();
    // Stops listening and closes every page's connection; run when the service goes with the
    // program. The token stays, so pages that are open reconnect once the server listens again
    // (the map page's test has the service go and come back that way).
    void stopServer();
    bool writeMapPage();
    // The page address: the written page with the feed's port, the token and the tile
    // addresses from the settings ("globalSettings" of the application, else the defaults).
    QUrl mapUrl() const;
    // Those items in address order: "ws_port", "token", "satellite", "street", "labels",
    // "attribution".
    QList<QPair<QString, QString>> pageSettings() const;
    // The page with the items written into it where it asks for them.
    QByteArray withPageSettings(QByteArray page) const;

    int port() const { return m_port; }
    QString lastError() const { return m_lastError; }
    QString lockedSourceKey() const { return m_lockedSourceKey; }
    int clientCount() const { return m_clients.size(); }
    QString token() const { return m_token; }
    // Milliseconds of a monotonic clock for the update throttle (tests drive their own).
    void setClock(std::function<qint64()> clock);

    static bool isValidPosition(double lat, double lon);
    // The update message for one node's values; empty when they hold no valid INS position.
    static QJsonObject updateMessage(const QMap<QString, double> &values);

    void onNodeValuesUpdated(const QString &sessionId, const QString &nodeId,
                             const QMap<QString, double> &values);

private slots:
    void onNewConnection();

private:
    void broadcast(const QJsonObject &message);
    // Writes what the episodes of browsers and refusals have due.
    void settleBrowserLog();
    // The lines of counted browsers and refusals (none for a report that counted nothing).
    void writeCounted(const EpisodeLog::Report &browsers, const EpisodeLog::Report &refused) const;

    // Listens and accepts; the WebSocket server only does the handshake.
    TcpAcceptor *m_acceptor;
    QWebSocketServer *m_server;
    // Time since the service was made: the default send clock, and the log's clock (which a
    // test's send clock does not move).
    QElapsedTimer m_elapsed;
    std::function<qint64()> m_clock;
    qint64 m_lastSendMs = 0;
    QString m_token;
    QList<QWebSocket *> m_clients;
    int m_port = 0;
    QString m_pagePath;
    QString m_lastError;
    QString m_lockedSourceKey;
    // Browsers that connect or disconnect with a line of their own in one episode.
    EpisodeLog m_browserLog{8};
    // Connections without the token, refused: any local page can make them by the thousand.
    EpisodeLog m_refusedLog;
    QTimer *m_browserLogTimer;
};

#endif
