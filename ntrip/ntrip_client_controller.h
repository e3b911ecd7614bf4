// The program's NTRIP client (version 1 over HTTP/1.0). It lists a caster's mount points from
// its source table, opens the correction stream of one mount point with Basic authentication
// and hands every RTCM byte after the response header on to the device unchanged, and while
// the stream is open it sends the device's position back as a GGA sentence every 10 s. A lost
// or failed connection is retried after 1, 3, 5 and then every 10 s; a caster that refuses
// the request stops the client. Everything runs on the GUI thread without blocking waits.
//
// An accepted stream that brings no byte for kStallTimeoutMs (setting
// "ntrip_client/stall_timeout_ms") is a lost connection: a caster can stop sending without
// closing it. Every connection gets the limit, from its first correction byte or its first GGA
// sentence on, whichever comes first (a caster may wait for the position before it sends).
//
// Corrections reach the device through the device link's write path (setDeviceLink) as the
// correction-stream writer, or else through a TCP client of the JSON API on the local host
// (the decoder port). Either way what waits for the device is capped at
// DeviceWriter::kCorrectionBacklogBytes; beyond it the oldest bytes are dropped, with one
// warning when the device falls behind and one line with what was dropped once nothing was
// for kBacklogQuietMs (or the connection ended). Corrections that the device link cannot take
// (no serial or TCP device is connected) are dropped; the state message and the log say so
// (forwardingProblem).
//
// The password and the Authorization header are sent to the caster only: no log line, signal
// or state message carries them.
#ifndef QUORSEL_NTRIP_CLIENT_CONTROLLER_H
#define QUORSEL_NTRIP_CLIENT_CONTROLLER_H

#include <QAbstractSocket>
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "log_throttle.h"
#include "ntrip_connection_config.h"
#include "ntrip_state.h"

class ConnectionManager;
class DataBus;
class QDateTime;
class QTcpSocket;
class QTimer;

class NtripClientController : public QObject {
    Q_OBJECT
public:
    // Back-off of one run: the delays of the first retries, then kRetryDelayMaxMs for ever.
    static constexpr int kRetryDelaysMs[] = {1000, 3000, 5000};
    static constexpr int kRetryDelayMaxMs = 10000;
    static constexpr int kGgaIntervalMs = 10000;
    static constexpr int kStatsIntervalMs = 1000;
    static constexpr int kMaxSourceTableBytes = 16 * 1024 * 1024;
    // What the decoder socket may hold unsent before corrections wait in the backlog instead.
    static constexpr qint64 kDecoderSocketHighWater = 64 * 1024;
    // No byte for this long while streaming: the connection counts as lost.
    static constexpr int kStallTimeoutMs = 30000;
    // The device has caught up when no correction was dropped for this long.
    static constexpr int kBacklogQuietMs = 10000;

    // `bus` supplies the position (may be null: then none ever arrives). `decoderPort` is the
    // JSON API's port on 127.0.0.1; 0 turns that way of forwarding off.
    NtripClientController(DataBus *bus, int decoderPort, QObject *parent = nullptr);
    ~NtripClientController() override;

    // Forwards corrections through the link's write path instead of the decoder socket. Not
    // owned; may be null (back to the decoder socket).
    void setDeviceLink(ConnectionManager *link);

    void start(const NtripConnectionConfig &config);
    void stop();
    void fetchMountPoints(const NtripConnectionConfig &config);

    NtripState state() const { return m_state; }
    QString stateMessage() const { return m_stateMessage; }
    // Corrections received but not yet handed to the device link or the decoder socket.
    qint64 pendingBytes() const { return m_pending.size(); }
    // Why the last corrections did not reach the device; empty while they do (and before the
    // first). Known only through the device link (setDeviceLink).
    QString forwardingProblem() const { return m_notForwardedBecause; }

    // The request texts as sent.
    static QByteArray streamRequest(const NtripConnectionConfig &config);
    static QByteArray sourceTableRequest();
    // False with the reason when the settings cannot make a request: a missing host, port or
    // mount point, or a host, user name or mount point with whitespace or control characters.
    static bool validateConfig(const NtripConnectionConfig &config, QString *error);
    // The GGA sentence for a UTC time (whole seconds) and a position in degrees; empty when
    // the writer refuses it.
    static QByteArray ggaSentence(const QDateTime &utc, double latitude, double longitude);

signals:
    void mountPointsReady(QStringList mountPoints);
    void stateChanged(NtripState state, QString message);
    void logMessage(QString message);
    void errorOccurred(QString message);
    void statsUpdated(int bytesPerSec, qlonglong totalBytes);

private slots:
    void onSourceTableConnected();
    void onSourceTableReadyRead();
    void onSourceTableDisconnected();
    void onSourceTableError(QAbstractSocket::SocketError socketError);
    void onStreamConnected();
    void onStreamReadyRead();
    void onStreamDisconnected();
    void onStreamError(QAbstractSocket::SocketError socketError);
    void onDecoderConnected();
    void onReconnectTimeout();
    void onGgaTimeout();
    void onStatsTick();
    void onNodeValuesUpdated(QString sessionId, QString nodeId, QMap<QString, double> map);

private:
    void setState(NtripState state, const QString &message);
    void connectToCaster(bool reconnecting);
    void resetSession();
    void sendStreamRequest();
    void sendSourceTableRequest();
    // Reads the response header from the header buffer (NtripResponse::parseHeader): 0 when
    // more bytes are needed; 1 accepted, the buffer emptied and `rest` holding what followed the
    // header; 2 rejected, with the reason in `error`.
    int parseResponseHeader(QByteArray *rest, QString *error);
    void reject(const QString &reason);
    void handleRtcmData(const QByteArray &bytes);
    void ensureDecoderSocket();
    bool hasValidPosition() const;
    void updateWaitingStatus();
    void startGgaUpload();
    void scheduleReconnect(const QString &reason);
    void onStreamStalled();
    // The mount points of a source table, each once, in order (NtripResponse).
    static QStringList parseSourceTable(const QByteArray &bytes);
    // Ends an episode of dropped corrections with one line saying how much went.
    void endBacklogEpisode();
    // The backlog of corrections on their way to the device.
    void queueCorrections(const QByteArray &bytes);
    void flushCorrections();
    // The streaming state, with the reason when the corrections go nowhere.
    void showStreaming();
    void setNotForwardedBecause(const QString &reason);

    DataBus *m_bus;
    quint16 m_decoderPort;
    QPointer<ConnectionManager> m_link;
    NtripState m_state = NtripIdle;
    QString m_stateMessage;
    NtripConnectionConfig m_sourceTableConfig;
    NtripConnectionConfig m_streamConfig;
    QTcpSocket *m_sourceTableSocket;
    QTcpSocket *m_streamSocket;
    QTcpSocket *m_decoderSocket;
    QByteArray m_sourceTableBuffer;
    QByteArray m_headerBuffer;
    QByteArray m_pending;
    QString m_notForwardedBecause;
    QTimer *m_reconnectTimer;
    QTimer *m_ggaTimer;
    QTimer *m_statsTimer;
    QTimer *m_stallTimer;
    QTimer *m_backlogQuietTimer;
    QElapsedTimer m_clock;
    ProblemEpisode m_backlogEpisode{kBacklogQuietMs};
    bool m_running = false;
    bool m_authenticated = false;
    bool m_rtcmStarted = false;
    bool m_noPositionLogged = false;
    bool m_firstGgaSent = false;
    int m_retryCount = 0;
    qint64 m_totalBytes = 0;
    qint64 m_totalAtLastTick = 0;
    double m_latitude = 0.0;
    double m_longitude = 0.0;
};

#endif
