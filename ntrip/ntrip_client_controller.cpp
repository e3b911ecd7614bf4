/*
 * Runs an NTRIP client over three sockets: one streams corrections from the caster, one fetches
 * the caster's source table, and one passes corrections to a local decoder port when no device
 * link is set. start() validates the settings and connects. onStreamReadyRead() parses the reply
 * header through NtripResponse, then GGA positions built from the bus's ins_lat and ins_lon values
 * go up, and every later byte goes to handleRtcmData(). Corrections wait in m_pending, bounded by
 * DeviceWriter::kCorrectionBacklogBytes, until flushCorrections() finds room. A lost connection
 * retries until stop() or a rejection clears m_running, and resetSession() clears all
 * per-connection state.
 */
#include "ntrip_client_controller.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <cmath>

#include "app_settings.h"
#include "connection_manager.h"
#include "data_bus.h"
#include "ntrip_response.h"
#include "protocol/nmea_writer.h"

namespace {

// A character that would break the request line or a header line it is written into.
bool hasUnsafeCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control) return true;
    return false;
}

}  // namespace

NtripClientController::NtripClientController(DataBus *bus, int decoderPort, QObject *parent)
    : QObject(parent),
      m_bus(bus),
      m_decoderPort(quint16(qBound(0, decoderPort, 65535))),
      m_sourceTableSocket(new QTcpSocket(this)),
      m_streamSocket(new QTcpSocket(this)),
      m_decoderSocket(new QTcpSocket(this)),
      m_reconnectTimer(new QTimer(this)),
      m_ggaTimer(new QTimer(this)),
      m_statsTimer(new QTimer(this)),
      m_stallTimer(new QTimer(this)),
      m_backlogQuietTimer(new QTimer(this))
{
    // Lets NtripState travel through queued signal connections.
    qRegisterMetaType<NtripState>("NtripState");
    // Time base for the backlog episodes in queueCorrections().
    m_clock.start();
    m_reconnectTimer->setSingleShot(true);
    // Single-shot: each correction chunk restarts it, and it fires once after a silence of its
    // interval.
    m_stallTimer->setSingleShot(true);
    m_backlogQuietTimer->setSingleShot(true);
    // A backlog episode ends once this long passes without another overflow.
    m_backlogQuietTimer->setInterval(kBacklogQuietMs);
    connect(m_stallTimer, &QTimer::timeout, this, &NtripClientController::onStreamStalled);
    connect(m_backlogQuietTimer, &QTimer::timeout, this, &NtripClientController::endBacklogEpisode);
    m_ggaTimer->setInterval(kGgaIntervalMs);
    m_statsTimer->setInterval(kStatsIntervalMs);

    connect(m_sourceTableSocket, &QTcpSocket::connected, this,
            &NtripClientController::onSourceTableConnected);
    connect(m_sourceTableSocket, &QTcpSocket::readyRead, this,
            &NtripClientController::onSourceTableReadyRead);
    connect(m_sourceTableSocket, &QTcpSocket::disconnected, this,
            &NtripClientController::onSourceTableDisconnected);
    connect(m_sourceTableSocket, &QTcpSocket::errorOccurred, this,
            &NtripClientController::onSourceTableError);
    connect(m_streamSocket, &QTcpSocket::connected, this,
            &NtripClientController::onStreamConnected);
    connect(m_streamSocket, &QTcpSocket::readyRead, this,
            &NtripClientController::onStreamReadyRead);
    connect(m_streamSocket, &QTcpSocket::disconnected, this,
            &NtripClientController::onStreamDisconnected);
    connect(m_streamSocket, &QTcpSocket::errorOccurred, this,
            &NtripClientController::onStreamError);
    connect(m_decoderSocket, &QTcpSocket::connected, this,
            &NtripClientController::onDecoderConnected);
    // The JSON API's frame and statistics lines are of no use here.
    connect(m_decoderSocket, &QTcpSocket::readyRead, this, [this] { m_decoderSocket->readAll(); });
    // Each write the socket hands to the system makes room below kDecoderSocketHighWater, so the
    // next part of the backlog goes out.
    connect(m_decoderSocket, &QTcpSocket::bytesWritten, this,
            &NtripClientController::flushCorrections);
    connect(m_reconnectTimer, &QTimer::timeout, this, &NtripClientController::onReconnectTimeout);
    connect(m_ggaTimer, &QTimer::timeout, this, &NtripClientController::onGgaTimeout);
    connect(m_statsTimer, &QTimer::timeout, this, &NtripClientController::onStatsTick);
    // Without a bus no position ever arrives, and the stream waits for one without sending GGA.
    if (m_bus)
        connect(m_bus, &DataBus::nodeValuesUpdated, this,
                &NtripClientController::onNodeValuesUpdated);
}

NtripClientController::~NtripClientController()
{
    // Closing the sockets must not run the slots of a half-destroyed client.
    for (QTcpSocket *socket : {m_sourceTableSocket, m_streamSocket, m_decoderSocket}) {
        // disconnect(this) removes every connection from the socket to this object before abort()
        // could emit.
        socket->disconnect(this);
        socket->abort();
    }
}

void NtripClientController::setDeviceLink(ConnectionManager *link)
{
    // The previous link's signals are cut, so only the current link triggers flushes.
    if (m_link) m_link->disconnect(this);
    m_link = link;
    if (link)
        connect(link, &ConnectionManager::writeQueueFullChanged, this, [this](bool full) {
            // Only the change to not full retries; while the queue stays full, the corrections
            // wait in m_pending.
            if (!full) flushCorrections();
        });
}

// ---- Requests and replies -----------------------------------------------------------------

QByteArray NtripClientController::streamRequest(const NtripConnectionConfig &config)
{
    // HTTP Basic credentials: "user:password" in UTF-8, base64-encoded. For example, "a:b" becomes
    // "YTpi".
    const QByteArray credentials =
        QStringLiteral("%1:%2").arg(config.user, config.password).toUtf8().toBase64();
    // The mount point becomes the path of the GET request, and the credentials go into the
    // Authorization header.
    return QStringLiteral(
               "GET /%1 HTTP/1.0\r\nUser-Agent: Quorsel/1.0\r\nAccept: */*\r\n"
               "Authorization: Basic %2\r\n\r\n")
        .arg(config.mountPoint, QString::fromLatin1(credentials))
        .toUtf8();
}

QByteArray NtripClientController::sourceTableRequest()
{
    // Connection: close makes the caster end the connection after the table, and that end is when
    // onSourceTableDisconnected() parses it.
    return QByteArrayLiteral(
        "GET / HTTP/1.0\r\nUser-Agent: Quorsel/1.0\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

bool NtripClientController::validateConfig(const NtripConnectionConfig &config, QString *error)
{
    QString why;
    // Checks run in order and the first failure gives the message. The password is not checked,
    // because it only enters the request base64-encoded.
    if (config.host.trimmed().isEmpty())
        why = tr("Caster host is required.");
    else if (config.port == 0)
        why = tr("Caster port is invalid.");
    else if (config.mountPoint.trimmed().isEmpty())
        why = tr("Mount point is required.");
    // They go into the request line and its headers (the host into the connection).
    else if (hasUnsafeCharacter(config.host))
        why = tr("Caster host must not contain spaces or control characters.");
    else if (hasUnsafeCharacter(config.mountPoint))
        why = tr("Mount point must not contain spaces or control characters.");
    else if (hasUnsafeCharacter(config.user))
        why = tr("Username must not contain spaces or control characters.");
    // error may be null; it is set to an empty string when the config is valid.
    if (error) *error = why;
    return why.isEmpty();
}

QByteArray NtripClientController::ggaSentence(const QDateTime &utc, double latitude,
                                              double longitude)
{
    // The time fields go to nmea_make_gga() as UTC, whatever the time zone of the given value.
    const QDateTime t = utc.toUTC();
    const calendar_t cal = {float(t.date().year()),   float(t.date().month()),
                            float(t.date().day()),    float(t.time().hour()),
                            float(t.time().minute()), float(t.time().second())};
    char buffer[1024];
    const int length = nmea_make_gga(cal, longitude, latitude, 0.0, buffer);
    // A non-positive length gives an empty sentence, which onGgaTimeout() skips.
    return length > 0 ? QByteArray(buffer, length) : QByteArray();
}

// ---- Stream ---------------------------------------------------------------------------------

void NtripClientController::setState(NtripState state, const QString &message)
{
    // Nothing is emitted when state and message are unchanged, so showStreaming() for every chunk
    // signals only once.
    if (state == m_state && message == m_stateMessage) return;
    m_state = state;
    m_stateMessage = message;
    emit stateChanged(state, message);
}

void NtripClientController::start(const NtripConnectionConfig &config)
{
    QString error;
    if (!validateConfig(config, &error)) {
        setState(NtripError, error);
        emit errorOccurred(error);
        return;
    }
    m_streamConfig = config;
    const int stallMs =
        globalSetting(QStringLiteral("ntrip_client/stall_timeout_ms"), kStallTimeoutMs).toInt();
    m_stallTimer->setInterval(stallMs > 0 ? stallMs : kStallTimeoutMs);
    m_running = true;
    // Resetting the count makes the first retry of this run use the first delay again.
    m_retryCount = 0;
    m_reconnectTimer->stop();
    connectToCaster(false);
}

void NtripClientController::stop()
{
    // Cleared before the abort, so onStreamDisconnected() does not schedule a retry.
    m_running = false;
    m_reconnectTimer->stop();
    setState(NtripIdle, tr("Disconnected"));
    // A connected socket reports its disconnection from inside abort(): that stops the GGA
    // timer and resets the session; no retry follows, running is clear.
    m_streamSocket->abort();
    // Repeated here for a socket that was not connected, whose abort reports nothing.
    m_ggaTimer->stop();
    resetSession();
    m_decoderSocket->abort();
}

void NtripClientController::connectToCaster(bool reconnecting)
{
    m_reconnectTimer->stop();
    // The previous connection's buffers, counters and timers go before the new attempt starts.
    resetSession();
    m_ggaTimer->stop();
    setState(NtripConnecting, reconnecting ? tr("Reconnecting...") : tr("Connecting..."));
    // The old connection goes quietly: its end is no loss that calls for a retry.
    {
        const QSignalBlocker quiet(m_streamSocket);
        m_streamSocket->abort();
    }
    // AnyIPProtocol allows either IPv4 or IPv6 for the caster's address.
    m_streamSocket->connectToHost(m_streamConfig.host, m_streamConfig.port, QIODevice::ReadWrite,
                                  QAbstractSocket::AnyIPProtocol);
}

void NtripClientController::resetSession()
{
    m_headerBuffer.clear();
    m_authenticated = false;
    m_rtcmStarted = false;
    m_noPositionLogged = false;
    m_firstGgaSent = false;
    m_statsTimer->stop();
    m_stallTimer->stop();
    m_totalBytes = 0;
    m_totalAtLastTick = 0;
    // Corrections from an old connection never reach the device after a reconnect.
    m_pending.clear();
    m_notForwardedBecause.clear();
    // Logs the summary of a backlog episode still open, so it is not carried into the next
    // session.
    endBacklogEpisode();
    // The next correction reconnects it through ensureDecoderSocket().
    m_decoderSocket->abort();
    // Position 0,0 counts as no position in hasValidPosition(), so GGA waits for a fresh update
    // from the bus.
    m_latitude = 0.0;
    m_longitude = 0.0;
}

void NtripClientController::sendStreamRequest()
{
    const QByteArray request = streamRequest(m_streamConfig);
    // A socket that takes less has failed; its error and disconnection follow and retry.
    if (m_streamSocket->write(request) != request.size()) m_streamSocket->abort();
}

void NtripClientController::onStreamConnected()
{
    // The state stays authenticating until the caster's header is accepted.
    setState(NtripAuthenticating, tr("Authenticating..."));
    sendStreamRequest();
}

void NtripClientController::reject(const QString &reason)
{
    // A rejection is final: running is cleared before the abort, so its disconnection brings no
    // retry.
    m_running = false;
    setState(NtripError, reason);
    emit errorOccurred(reason);
    m_streamSocket->abort();
}

void NtripClientController::onStreamReadyRead()
{
    const QByteArray bytes = m_streamSocket->readAll();
    if (bytes.isEmpty()) return;
    // Once the header is accepted, every byte is treated as corrections.
    if (m_authenticated) {
        handleRtcmData(bytes);
        return;
    }
    m_headerBuffer.append(bytes);
    QByteArray rest;
    QString error;
    // The parser works on m_headerBuffer. Bytes that followed the header in the same read come
    // back in rest and are handled as corrections below.
    switch (parseResponseHeader(&rest, &error)) {
        case NtripResponse::HeaderIncomplete: return;
        case NtripResponse::HeaderRejected: reject(error); return;
        case NtripResponse::HeaderAccepted: break;
    }
    // Set first, because updateWaitingStatus() and startGgaUpload() both return early while it is
    // false.
    m_authenticated = true;
    updateWaitingStatus();
    startGgaUpload();
    if (!rest.isEmpty()) handleRtcmData(rest);
}

int NtripClientController::parseResponseHeader(QByteArray *rest, QString *error)
{
    return NtripResponse::parseHeader(&m_headerBuffer, rest, error);
}

void NtripClientController::onStreamDisconnected()
{
    m_ggaTimer->stop();
    // The caster closed before a complete header. When the partial reply gives a reason, the
    // client stops for good instead of retrying.
    if (m_running && !m_authenticated) {
        m_headerBuffer.append(m_streamSocket->readAll());
        QString error;
        if (NtripResponse::classifyUnfinishedHeader(m_headerBuffer, &error)) {
            resetSession();
            m_running = false;
            setState(NtripError, error);
            emit errorOccurred(error);
            return;
        }
    }
    resetSession();
    // Any other loss while running is retried.
    if (m_running) scheduleReconnect(tr("Connection lost."));
}

void NtripClientController::onStreamError(QAbstractSocket::SocketError)
{
    // An error on an open connection (the caster closing it) is the disconnection's business.
    if (m_running && m_streamSocket->state() == QAbstractSocket::UnconnectedState)
        scheduleReconnect(tr("Network error: %1").arg(m_streamSocket->errorString()));
}

void NtripClientController::scheduleReconnect(const QString &reason)
{
    // Only one retry waits at a time, so an error and a disconnection for the same loss schedule
    // it once.
    if (!m_running || m_reconnectTimer->isActive()) return;
    constexpr int kSteps = int(sizeof kRetryDelaysMs / sizeof kRetryDelaysMs[0]);
    int delay = kRetryDelayMaxMs;
    // Retry k uses kRetryDelaysMs[k] until the table runs out, then always kRetryDelayMaxMs. The
    // message shows whole seconds: 2500 ms reads "2 s".
    if (m_retryCount < kSteps) delay = kRetryDelaysMs[m_retryCount++];
    m_reconnectTimer->start(delay);
    setState(NtripConnecting, tr("%1 Retrying in %2 s.").arg(reason).arg(delay / 1000));
    emit logMessage(reason);
}

void NtripClientController::onReconnectTimeout()
{
    connectToCaster(true);
}

void NtripClientController::onStreamStalled()
{
    // A stall counts only after the header was accepted.
    if (!m_running || !m_authenticated) return;
    const QString reason =
        tr("No corrections for %1 s.").arg(QString::number(m_stallTimer->interval() / 1000.0));
    // Closed quietly: this is the loss, not the disconnection that closing reports.
    {
        const QSignalBlocker quiet(m_streamSocket);
        m_streamSocket->abort();
    }
    m_ggaTimer->stop();
    resetSession();
    // m_running is still set here, so the retry is scheduled.
    scheduleReconnect(reason);
}

// ---- Corrections ----------------------------------------------------------------------------

void NtripClientController::handleRtcmData(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return;
    m_totalBytes += bytes.size();
    if (!m_rtcmStarted) {
        m_rtcmStarted = true;
        // The statistics tick only once corrections flow, and resetSession() stops them.
        m_statsTimer->start();
        emit logMessage(tr("RTCM stream started."));
    }
    // Each chunk restarts the stall countdown.
    m_stallTimer->start();
    // The device link takes precedence over the decoder port. With neither, the bytes are only
    // counted.
    if (m_link) {
        queueCorrections(bytes);
    } else if (m_decoderPort != 0) {
        ensureDecoderSocket();
        queueCorrections(bytes);
    }
    showStreaming();
}

void NtripClientController::showStreaming()
{
    if (m_notForwardedBecause.isEmpty())
        setState(NtripStreaming, tr("Receiving RTCM corrections"));
    else  // why goes to the log: the state stays short enough for the window and the status bar
        setState(NtripStreaming, tr("Receiving RTCM corrections, not forwarded"));
}

void NtripClientController::setNotForwardedBecause(const QString &reason)
{
    if (reason == m_notForwardedBecause) return;
    // Only a change of reason is logged: the first problem, a different one, or the return to
    // forwarding.
    const bool wasForwarding = m_notForwardedBecause.isEmpty();
    m_notForwardedBecause = reason;
    if (!reason.isEmpty())
        emit logMessage(tr("Corrections are not forwarded: %1.").arg(reason));
    else if (!wasForwarding)
        emit logMessage(tr("Corrections reach the device again."));
    // Outside streaming the next showStreaming() will pick up the reason.
    if (m_state == NtripStreaming) showStreaming();
}

void NtripClientController::queueCorrections(const QByteArray &bytes)
{
    m_pending.append(bytes);
    // The oldest bytes are dropped and the newest kept: a backlog that is 300 bytes over the bound
    // loses its first 300 bytes.
    const qint64 excess = m_pending.size() - DeviceWriter::kCorrectionBacklogBytes;
    if (excess > 0) {
        m_pending.remove(0, int(excess));
        // One warning while the device falls behind, however often the backlog fills and
        // drains meanwhile; the amount follows when it has caught up.
        m_backlogQuietTimer->start();
        if (m_backlogEpisode.occurred(m_clock.elapsed(), excess)) {
            const QString warning =
                tr("The device takes corrections slower than they arrive: more than %1 KB "
                   "wait for it, the oldest are dropped.")
                    .arg(DeviceWriter::kCorrectionBacklogBytes / 1024);
            qWarning().noquote() << "[NtripClientController]" << warning;
            emit logMessage(warning);
        }
    }
    flushCorrections();
}

void NtripClientController::flushCorrections()
{
    if (m_pending.isEmpty()) return;
    if (m_link) {
        const DeviceWriteResult result =
            m_link->writeToDevice(m_pending, DeviceWriter{DeviceWriter::CorrectionStream, this});
        // A full queue keeps them until it drains. Without a device they are dropped, as a
        // link drops what comes while nothing is connected, and the state says so; a failed
        // write was reported by the link itself.
        switch (result.status) {
            case DeviceWriteResult::QueueFull: return;
            case DeviceWriteResult::Written: setNotForwardedBecause(QString()); break;
            case DeviceWriteResult::NoLink:
                setNotForwardedBecause(tr("no serial or TCP device connected"));
                break;
            case DeviceWriteResult::Reserved:
                setNotForwardedBecause(tr("the device is busy with another exchange"));
                break;
            case DeviceWriteResult::Failed: break;
        }
    } else {
        // Until the socket connects the corrections wait, and onDecoderConnected() flushes them.
        if (m_decoderSocket->state() != QAbstractSocket::ConnectedState) return;
        // Keeps the socket's own queue below kDecoderSocketHighWater. For example, with 1000 bytes
        // still waiting, at most kDecoderSocketHighWater minus 1000 bytes are offered.
        const qint64 room = kDecoderSocketHighWater - m_decoderSocket->bytesToWrite();
        if (room <= 0) return;
        const QByteArray chunk = m_pending.left(int(room));
        const qint64 taken = m_decoderSocket->write(chunk);
        if (taken < 0) {
            // The unsent bytes stay in m_pending, and the next correction reconnects the socket.
            m_decoderSocket->abort();
            return;
        }
        m_pending.remove(0, int(taken));
        if (!m_pending.isEmpty()) return;
    }
    // Reached after every device result except a full queue, and after the decoder took
    // everything, so the backlog is cleared either way.
    m_pending.clear();
}

void NtripClientController::endBacklogEpisode()
{
    m_backlogQuietTimer->stop();
    // resetSession() calls this every time, so with no open episode it only stops the quiet timer.
    if (!m_backlogEpisode.isOpen()) return;
    const ProblemEpisode::Summary dropped = m_backlogEpisode.end();
    const QString line =
        tr("Corrections dropped while the device fell behind: %1 KB in %2 s.")
            .arg((dropped.amount + 1023) / 1024)
            .arg(QString::number(double(dropped.lastMs - dropped.firstMs) / 1000.0, 'f', 1));
    qInfo().noquote() << "[NtripClientController]" << line;
    emit logMessage(line);
}

void NtripClientController::ensureDecoderSocket()
{
    if (m_decoderPort == 0) return;
    const QAbstractSocket::SocketState state = m_decoderSocket->state();
    // A connection already made or in progress is not restarted.
    if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ConnectingState ||
        state == QAbstractSocket::HostLookupState)
        return;
    m_decoderSocket->abort();
    // The decoder is reached only on the local loopback address.
    m_decoderSocket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_decoderPort,
                                   QIODevice::ReadWrite);
}

void NtripClientController::onDecoderConnected()
{
    flushCorrections();
}

void NtripClientController::onStatsTick()
{
    // Sends the bytes since the previous tick, then the running total.
    emit statsUpdated(int(m_totalBytes - m_totalAtLastTick), m_totalBytes);
    m_totalAtLastTick = m_totalBytes;
}

// ---- Position and GGA -----------------------------------------------------------------------

void NtripClientController::onNodeValuesUpdated(QString, QString, QMap<QString, double> map)
{
    // A key that is absent keeps the previous value, whichever node sent the update.
    const auto lat = map.constFind(QStringLiteral("ins_lat"));
    if (lat != map.constEnd()) m_latitude = lat.value();
    const auto lon = map.constFind(QStringLiteral("ins_lon"));
    if (lon != map.constEnd()) m_longitude = lon.value();
    // Before the header is accepted the position is only stored.
    if (!m_authenticated) return;
    updateWaitingStatus();
    startGgaUpload();
}

bool NtripClientController::hasValidPosition() const
{
    if (!std::isfinite(m_latitude) || !std::isfinite(m_longitude)) return false;
    if (std::fabs(m_latitude) > 90.0 || std::fabs(m_longitude) > 180.0) return false;
    // Both coordinates within 1e-12 of zero count as no position, the value resetSession() leaves
    // behind.
    return !(std::fabs(m_latitude) <= 1e-12 && std::fabs(m_longitude) <= 1e-12);
}

void NtripClientController::updateWaitingStatus()
{
    if (!m_authenticated || m_rtcmStarted) return;
    setState(NtripAuthenticating, hasValidPosition()
                                      ? tr("Authenticated. Waiting for RTCM...")
                                      : tr("Connected. Waiting for device position..."));
}

void NtripClientController::startGgaUpload()
{
    if (!m_authenticated) return;
    // The timer runs even without a position, and each timeout checks for one again.
    if (!m_ggaTimer->isActive()) m_ggaTimer->start();
    if (hasValidPosition()) {
        // The first GGA goes out at once instead of after a full kGgaIntervalMs.
        if (!m_firstGgaSent) {
            m_firstGgaSent = true;
            onGgaTimeout();
        }
    } else if (!m_noPositionLogged) {
        // Logged once per session, however many updates lack a position.
        m_noPositionLogged = true;
        emit logMessage(
            tr("No valid position yet — GGA will be sent when device reports location."));
    }
}

void NtripClientController::onGgaTimeout()
{
    if (!m_authenticated || !hasValidPosition()) {
        // Keeps the waiting text in line with whether a position exists.
        updateWaitingStatus();
        return;
    }
    const QByteArray gga = ggaSentence(QDateTime::currentDateTimeUtc(), m_latitude, m_longitude);
    if (gga.isEmpty()) return;
    if (m_streamSocket->write(gga) != gga.size()) return;  // the disconnection follows
    // From the first position sent on, the connection has the stall limit, also one that never
    // brings a byte. Before it a caster may rightly wait for the position; later GGA sentences
    // do not restart the limit, only corrections do.
    if (!m_stallTimer->isActive()) m_stallTimer->start();
    // Coordinates are logged as absolute values with a hemisphere letter: latitude -33.5 reads
    // "33.500000°S".
    emit logMessage(tr("GGA → %1°%2, %3°%4")
                        .arg(std::fabs(m_latitude), 0, 'f', 6)
                        .arg(m_latitude >= 0 ? QStringLiteral("N") : QStringLiteral("S"))
                        .arg(std::fabs(m_longitude), 0, 'f', 6)
                        .arg(m_longitude >= 0 ? QStringLiteral("E") : QStringLiteral("W")));
}

// ---- Source table ---------------------------------------------------------------------------

void NtripClientController::fetchMountPoints(const NtripConnectionConfig &config)
{
    // A lighter check than validateConfig(): listing mount points needs no mount point or user.
    if (config.host.trimmed().isEmpty() || config.port == 0 || hasUnsafeCharacter(config.host)) {
        emit errorOccurred(tr("Caster host or port is invalid."));
        return;
    }
    m_sourceTableConfig = config;
    m_sourceTableBuffer.clear();
    // A fetch still running is aborted before the new one starts.
    m_sourceTableSocket->abort();
    emit logMessage(tr("Fetching mount points from %1:%2...").arg(config.host).arg(config.port));
    m_sourceTableSocket->connectToHost(config.host, config.port, QIODevice::ReadWrite,
                                       QAbstractSocket::AnyIPProtocol);
}

void NtripClientController::sendSourceTableRequest()
{
    const QByteArray request = sourceTableRequest();
    // A short write aborts the fetch, and its disconnection parses whatever came.
    if (m_sourceTableSocket->write(request) != request.size()) m_sourceTableSocket->abort();
}

void NtripClientController::onSourceTableConnected()
{
    sendSourceTableRequest();
}

void NtripClientController::onSourceTableReadyRead()
{
    m_sourceTableBuffer.append(m_sourceTableSocket->readAll());
    // A table without end: what came is all there is.
    if (m_sourceTableBuffer.size() > kMaxSourceTableBytes) m_sourceTableSocket->abort();
}

void NtripClientController::onSourceTableDisconnected()
{
    // Takes what arrived together with the end before parsing.
    m_sourceTableBuffer.append(m_sourceTableSocket->readAll());
    const QStringList mountPoints = parseSourceTable(m_sourceTableBuffer);
    // An empty list is reported as a failure; the combo box keeps its old entries.
    if (mountPoints.isEmpty()) {
        const QString message = tr("Unable to parse mount points from caster response.");
        emit errorOccurred(message);
        emit logMessage(message);
        return;
    }
    emit mountPointsReady(mountPoints);
    emit logMessage(tr("Loaded %1 mount point(s).").arg(mountPoints.size()));
}

QStringList NtripClientController::parseSourceTable(const QByteArray &bytes)
{
    return NtripResponse::parseSourceTable(bytes);
}

void NtripClientController::onSourceTableError(QAbstractSocket::SocketError)
{
    // An error on a live connection, or after some bytes came, is left to
    // onSourceTableDisconnected(). Only a failure before any reply, such as a refused connection,
    // is reported here.
    if (m_sourceTableSocket->state() != QAbstractSocket::UnconnectedState ||
        !m_sourceTableBuffer.isEmpty())
        return;
    const QString message =
        tr("Failed to fetch mount points: %1").arg(m_sourceTableSocket->errorString());
    emit errorOccurred(message);
    emit logMessage(message);
}
