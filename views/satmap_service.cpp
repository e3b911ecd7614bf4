#include "satmap_service.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cmath>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app_settings.h"
#include "data_bus.h"
#include "tcp_acceptor.h"

// AutoNavi's public tiles are drawn on GCJ-02, the datum the page converts positions to.
const char *const SatmapService::kDefaultSatelliteTiles =
    "https://webst0{s}.is.autonavi.com/appmaptile?style=6&x={x}&y={y}&z={z}";
const char *const SatmapService::kDefaultStreetTiles =
    "https://webrd0{s}.is.autonavi.com/appmaptile?lang=zh_cn&size=1&scale=1&style=8&x={x}&y={y}"
    "&z={z}";
const char *const SatmapService::kDefaultLabelTiles =
    "https://webst0{s}.is.autonavi.com/appmaptile?style=8&x={x}&y={y}&z={z}";
// Latin-1, shown as plain text.
const char *const SatmapService::kDefaultTileAttribution = "Map tiles \xA9 AutoNavi";

namespace {

QString newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

// Compares in time independent of where the texts differ.
bool sameToken(const QString &offered, const QString &token)
{
    if (offered.size() != token.size()) return false;
    ushort diff = 0;
    for (int i = 0; i < token.size(); ++i) diff |= offered.at(i).unicode() ^ token.at(i).unicode();
    return diff == 0;
}

// A value that is missing or not finite counts as 0.
double finiteOrZero(const QMap<QString, double> &values, const char *key)
{
    const double v = values.value(QLatin1String(key), 0.0);
    return std::isfinite(v) ? v : 0.0;
}

// Opens `file` for writing from its start. The temporary folder may be shared with other users
// (/tmp): a page name someone else put there, as a link, a file of theirs or a FIFO, must neither
// send the write elsewhere, nor let them read the page's token, nor make the open wait (a FIFO
// without a reader would keep it waiting for ever, and the window with it): only a regular file
// of this user's own is written.
bool openOwnFile(QFile &file)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(file.fileName());
    const int fd =
        ::open(native.constData(),
               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1 || ::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    return file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
#else
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
#endif
}

// A folder of this user's own in `parent`, new on every call; empty when none can be made.
QString newPrivateFolder(const QString &parent)
{
#ifdef Q_OS_UNIX
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/tavrel_satmap-XXXXXX"));
    if (::mkdtemp(pattern.data())) return QFile::decodeName(pattern);
#else
    Q_UNUSED(parent)
#endif
    return QString();
}

}  // namespace

SatmapService::SatmapService(DataBus *bus, QObject *parent)
    : QObject(parent),
      m_acceptor(new TcpAcceptor(QStringLiteral("[SatmapService]"), this)),
      m_server(new QWebSocketServer(QStringLiteral("SatmapService"),
                                    QWebSocketServer::NonSecureMode, this)),
      m_browserLogTimer(new QTimer(this))
{
    // The acceptor decides when a connection may be taken; the WebSocket server does the
    // handshake and then reports it to onNewConnection.
    connect(m_acceptor, &TcpAcceptor::newConnection, this, [this] {
        if (QTcpSocket *socket = m_acceptor->nextPendingConnection())
            m_server->handleConnection(socket);
    });
    connect(m_server, &QWebSocketServer::newConnection, this, &SatmapService::onNewConnection);
    m_browserLogTimer->setSingleShot(true);
    connect(m_browserLogTimer, &QTimer::timeout, this, &SatmapService::settleBrowserLog);
    m_elapsed.start();
    m_clock = [this] { return m_elapsed.elapsed(); };
    m_lastSendMs = m_clock();
    m_token = newToken();
    if (bus) connect(bus, &DataBus::nodeValuesUpdated, this, &SatmapService::onNodeValuesUpdated);
}

SatmapService::~SatmapService()
{
    // The server listens until the program ends: the open pages are told that the feed is
    // gone (they show "Disconnected") rather than left to find out from a dropped connection.
    stopServer();
    const qint64 now = m_elapsed.elapsed();
    writeCounted(m_browserLog.finish(now), m_refusedLog.finish(now));
}

QList<QPair<QString, QString>> SatmapService::pageSettings() const
{
    QList<QPair<QString, QString>> items{{QStringLiteral("ws_port"), QString::number(m_port)},
                                         {QStringLiteral("token"), m_token}};
    const struct {
        const char *item, *key, *fallback;
    } tiles[] = {{"satellite", "satmap/satellite_tiles", kDefaultSatelliteTiles},
                 {"street", "satmap/street_tiles", kDefaultStreetTiles},
                 {"labels", "satmap/label_tiles", kDefaultLabelTiles},
                 {"attribution", "satmap/tile_attribution", kDefaultTileAttribution}};
    for (const auto &t : tiles)
        items.append(
            {QLatin1String(t.item),
             globalSetting(QLatin1String(t.key), QString::fromLatin1(t.fallback)).toString()});
    return items;
}

QUrl SatmapService::mapUrl() const
{
    QUrl url = QUrl::fromLocalFile(m_pagePath);
    QUrlQuery query;
    for (const auto &[item, value] : pageSettings())
        query.addQueryItem(item, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

void SatmapService::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    m_lastSendMs = m_clock();
}

bool SatmapService::startServer()
{
    if (m_acceptor->isListening()) {
        m_port = m_acceptor->serverPort();
        m_lastError.clear();
        return true;
    }
    QStringList errors;
    for (int p = kFirstPort; p <= kLastPort; ++p) {
        // Loopback only: the feed is for a page on this machine and nobody else.
        if (m_acceptor->listen(QHostAddress(QHostAddress::LocalHost), quint16(p))) {
            m_port = m_acceptor->serverPort();
            m_lastError.clear();
            qInfo() << "[SatmapService] WebSocket server listening on port" << m_port;
            if (m_port != kFirstPort)
                qWarning() << "[SatmapService] Port" << kFirstPort << "occupied, fallback to port"
                           << m_port;
            return true;
        }
        errors << QStringLiteral("%1: %2").arg(p).arg(m_acceptor->errorString());
    }
    m_port = 0;
    m_lastError = errors.join(QStringLiteral(" | "));
    qWarning() << "[SatmapService] WebSocket listen failed for ports" << kFirstPort << "-"
               << kLastPort << ":" << m_lastError;
    return false;
}

void SatmapService::stopServer()
{
    m_acceptor->close();
    m_port = 0;
    // A page whose socket closes at once leaves the list inside close() (its disconnected
    // handler): the loop runs over a copy.
    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients) client->close();
}

bool SatmapService::writeMapPage()
{
    const QString tempFolder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    m_pagePath = tempFolder + QStringLiteral("/tavrel_satmap.html");
    QFile resource(QStringLiteral(":/satmap.html"));
    if (!resource.open(QIODevice::ReadOnly)) {
        qWarning() << "[SatmapService] Resource :/satmap.html not found";
        return false;
    }
    const QByteArray page = withPageSettings(resource.readAll());
    // The page holds this run's token: for the user's eyes only.
    QFile out(m_pagePath);
    if (!openOwnFile(out)) {
        const QString folder = newPrivateFolder(tempFolder);
        if (folder.isEmpty()) {
            qWarning() << "[SatmapService] Cannot write to" << m_pagePath;
            return false;
        }
        qWarning() << "[SatmapService]" << m_pagePath
                   << "is not a regular file of this user's own; the page goes to" << folder;
        m_pagePath = folder + QStringLiteral("/tavrel_satmap.html");
        out.setFileName(m_pagePath);
        if (!openOwnFile(out)) {
            qWarning() << "[SatmapService] Cannot write to" << m_pagePath;
            return false;
        }
    }
    // A short write would leave a broken page in the browser; treat it like an unwritable folder.
    if (out.write(page) != page.size() || !out.flush()) {
        qWarning() << "[SatmapService] Cannot write to" << m_pagePath;
        return false;
    }
    return true;
}

// Desktop openers may drop the query of a file address (xdg-open opens the bare file), so the
// page also carries the feed's port, the token and the tile addresses, for when its address
// has none.
QByteArray SatmapService::withPageSettings(QByteArray page) const
{
    static const QByteArray kMarker = QByteArrayLiteral("/*@PAGE_SETTINGS@*/null");
    const int at = page.indexOf(kMarker);
    if (at < 0) return page;
    QJsonObject settings;
    for (const auto &[item, value] : pageSettings()) settings.insert(item, value);
    QByteArray json = QJsonDocument(settings).toJson(QJsonDocument::Compact);
    json.replace('<', "\\u003c");  // never a closing tag inside the script
    return page.replace(at, kMarker.size(), json);
}

void SatmapService::onNewConnection()
{
    QWebSocket *socket = m_server->nextPendingConnection();
    if (!socket) return;
    const QString offered = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token"));
    if (!sameToken(offered, m_token)) {
        if (m_refusedLog.occurred(m_elapsed.elapsed()))
            qWarning() << "[SatmapService] refused a connection without the map token from"
                       << socket->peerAddress().toString();
        settleBrowserLog();
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        socket->deleteLater();
        return;
    }
    m_clients.append(socket);
    if (m_browserLog.occurred(m_elapsed.elapsed(), 0))
        qInfo() << "[SatmapService] browser connected from" << socket->peerAddress().toString();
    settleBrowserLog();
    connect(socket, &QWebSocket::disconnected, this, [this, socket]() {
        if (m_browserLog.occurred(m_elapsed.elapsed(), 1))
            qInfo() << "[SatmapService] browser disconnected";
        m_clients.removeAll(socket);
        socket->deleteLater();
        settleBrowserLog();
    });
}

void SatmapService::settleBrowserLog()
{
    const qint64 now = m_elapsed.elapsed();
    writeCounted(m_browserLog.take(now), m_refusedLog.take(now));
    EpisodeLog::scheduleNext(m_browserLogTimer, m_elapsed.elapsed(),
                             {m_browserLog.dueAtMs(), m_refusedLog.dueAtMs()});
}

void SatmapService::writeCounted(const EpisodeLog::Report &browsers,
                                 const EpisodeLog::Report &refused) const
{
    const auto goesOn = [](const EpisodeLog::Report &report) {
        return report.due == EpisodeLog::Report::GoesOn ? "; they go on" : "";
    };
    if (browsers.countedTotal() > 0)
        qInfo().noquote().nospace()
            << "[SatmapService] " << browsers.counted[0] << " more browsers connected and "
            << browsers.counted[1] << " disconnected in " << EpisodeLog::seconds(browsers.spanMs)
            << " s, " << m_clients.size() << " connected now" << goesOn(browsers);
    if (refused.countedTotal() > 0)
        qWarning().noquote().nospace()
            << "[SatmapService] " << refused.countedTotal()
            << " more connections without the map token refused in "
            << EpisodeLog::seconds(refused.spanMs) << " s" << goesOn(refused);
}

bool SatmapService::isValidPosition(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && lat >= -90 && lat <= 90 && lon >= -180 &&
           lon <= 180 && !(lat == 0 && lon == 0);
}

QJsonObject SatmapService::updateMessage(const QMap<QString, double> &values)
{
    const auto lat = values.constFind(QStringLiteral("ins_lat"));
    const auto lon = values.constFind(QStringLiteral("ins_lon"));
    if (lat == values.constEnd() || lon == values.constEnd() ||
        !isValidPosition(lat.value(), lon.value()))
        return {};
    auto number = [&values](const char *key) { return finiteOrZero(values, key); };
    // Counts and codes go out as integers, truncated toward zero; out-of-range values are
    // clamped so the conversion stays defined.
    auto integer = [&number](const char *key) {
        const double v = std::trunc(number(key));
        return qint64(std::max(-9.0e15, std::min(9.0e15, v)));
    };
    QJsonObject msg{
        {QStringLiteral("type"), QStringLiteral("update")},
        {QStringLiteral("ins_lat"), lat.value()},
        {QStringLiteral("ins_lon"), lon.value()},
        {QStringLiteral("ins_yaw"), number("ins_yaw")},
        {QStringLiteral("ins_status"), integer("ins_status")},
        {QStringLiteral("solq_pos"), integer("solq_pos")},
        {QStringLiteral("ground_speed"), number("ground_speed")},
        {QStringLiteral("nv"), integer("nv")},
        {QStringLiteral("hdop"), number("hdop")},
        {QStringLiteral("diff_age"), number("diff_age")},
    };
    const auto glat = values.constFind(QStringLiteral("gnss_lat"));
    const auto glon = values.constFind(QStringLiteral("gnss_lon"));
    if (glat != values.constEnd() && glon != values.constEnd() &&
        isValidPosition(glat.value(), glon.value())) {
        msg.insert(QStringLiteral("gnss_lat"), glat.value());
        msg.insert(QStringLiteral("gnss_lon"), glon.value());
    }
    return msg;
}

void SatmapService::onNodeValuesUpdated(const QString &sessionId, const QString &nodeId,
                                        const QMap<QString, double> &values)
{
    if (m_clients.isEmpty()) return;
    const QString key = sessionId + QLatin1Char(':') + nodeId;
    const QJsonObject msg = updateMessage(values);
    if (msg.isEmpty()) {
        if (key == m_lockedSourceKey) m_lockedSourceKey.clear();
        return;
    }
    if (m_lockedSourceKey.isEmpty()) m_lockedSourceKey = key;
    if (m_lockedSourceKey != key) return;
    const qint64 now = m_clock();
    if (now - m_lastSendMs < kUpdateIntervalMs) return;
    m_lastSendMs = now;
    broadcast(msg);
}

void SatmapService::broadcast(const QJsonObject &message)
{
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    for (QWebSocket *client : qAsConst(m_clients)) client->sendTextMessage(text);
}
