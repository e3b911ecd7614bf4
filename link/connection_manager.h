// Owns the one live device link: turns a TransportConfig into a transport, attaches the
// matching TCP bridge, re-emits the device's bytes, and keeps the connection state, the link's
// configuration and the device's identity. While a recording is replayed it stands in for the
// device (state Replay). GUI thread only.
//
// Every byte for the device passes through writeToDevice(), the one write path: the raw
// bridge's clients, the JSON API's clients (writeBytes) and the program's own writers. It
// bounds what waits to be sent to the device: while more than writeQueueLimit() bytes wait,
// it pauses the bridges' input (writeQueueFullChanged) until half of the bound is left, so a
// client faster than the device is slowed down and nothing it sent is lost, and it refuses
// the program's own writers, which cannot be paused that way.
#ifndef QUORSEL_CONNECTION_MANAGER_H
#define QUORSEL_CONNECTION_MANAGER_H

#include <QElapsedTimer>
#include <QObject>
#include <functional>

#include "device_identity.h"
#include "device_write.h"
#include "episode_log.h"
#include "transport_config.h"

class QTimer;

class CanProxyServer;
class ITransport;
class RawProxyServer;

class ConnectionManager : public QObject {
    Q_OBJECT
public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2, Replay = 3 };
    Q_ENUM(State)

    // First port the raw bridge tries; components learn the actual one from rawProxyPort(),
    // never from this.
    static constexpr quint16 kRawProxyPort = 5883;
    // First port the CAN bridge tries; likewise learnt from canProxyPort().
    static constexpr quint16 kCanProxyPort = 5886;
    // Bound of what may wait to be sent to the device: what the link sends in this many
    // seconds at its baud rate, and never less than kMinWriteQueueBytes.
    static constexpr int kWriteQueueSeconds = 4;
    static constexpr qint64 kMinWriteQueueBytes = 1024 * 1024;

    // Reads the identity of the device behind the raw bridge listening on 127.0.0.1:rawPort,
    // waiting in local event loops. False with `error` set when no identity could be read;
    // `warning` carries a problem that did not stop the read.
    using IdentityQuery = std::function<bool(quint16 rawPort, DeviceIdentity *identity,
                                             QString *error, QString *warning)>;

    explicit ConnectionManager(QObject *parent = nullptr);
    ~ConnectionManager() override;

    // The device's own identity query through the raw bridge: a TcpDeviceChannel to
    // 127.0.0.1:rawPort and DeviceCommandService::queryIdentity with the output paused.
    static bool queryIdentityOverRawBridge(quint16 rawPort, DeviceIdentity *identity,
                                           QString *error, QString *warning);

    // What the identity probe after connecting a serial or TCP link asks the device; the
    // manager starts with queryIdentityOverRawBridge. An empty query turns the probe off.
    void setIdentityQuery(IdentityQuery query);

    // Calls `onLinkUp` with the link's configuration whenever a link comes up, and at once when
    // one is up already; it stops with `context`. For the tools that follow the link.
    void whenLinkUp(QObject *context, std::function<void(const TransportConfig &)> onLinkUp);

    // The one path of bytes into the device. Bytes go raw to the open serial or TCP link;
    // without one (or on a CAN link) nothing is sent and the result says so. While the
    // device's queue is full, writers that pause on writeQueueFullChanged (bridge and API
    // clients) are still taken, at most one read of each beyond the bound, and the others
    // (internal writers, the correction stream) are refused with a reason to report. Rules on who
    // may write to the device at a given time belong here, so that no writer can pass them by.
    DeviceWriteResult writeToDevice(const QByteArray &data, const DeviceWriter &writer);
    // What the JSON API's clients send (the registry wires commandReceived here).
    DeviceWriteResult writeBytes(const QByteArray &data);

    // Reserves the device for one exchange that no other byte may disturb (a firmware update
    // through the bootloader, where a stray byte corrupts a packet): until releaseDevice(),
    // writeToDevice() passes only the writers that `holder` accepts and drops every other
    // writer's bytes (result Reserved), with one warning per reservation. Returns the
    // reservation's id, or 0 when another reservation holds the device. A reservation outlives
    // links: it ends only when released.
    quint64 reserveDevice(const QString &purpose, DeviceWriterFilter holder);
    // Ends the reservation with that id; other ids are ignored.
    void releaseDevice(quint64 reservation);
    // Bytes of the holder's own writers that the link has taken since the reservation with
    // that id began; -1 when that reservation does not hold the device. Bytes the link took
    // wait in its queue ahead of anything written after them, so a holder that counts its
    // command here knows that what it sends next reaches the device behind it.
    qint64 holderBytesWritten(quint64 reservation) const;
    bool isDeviceReserved() const { return m_reservation.id != 0; }

    // Bytes waiting to be sent to the device, the bound on them for the current link, and
    // whether they passed it and have not yet drained to half of it.
    qint64 writeQueueBytes() const;
    qint64 writeQueueLimit() const { return m_writeQueueLimit; }
    bool isWriteQueueFull() const { return m_writeQueueFull; }
    static qint64 writeQueueLimitFor(const TransportConfig &config);

    // Who holds the device's input back: a consumer that falls behind. Input goes on when
    // nobody holds it.
    enum InputHolder { DecoderHolds = 0x1, RecorderHolds = 0x2 };

    // Holds back the device's input (true) or lets it go on (false) for one holder. Only a
    // network device can wait: the link stops reading from it, and TCP slows the sender down.
    // Returns whether the current link waits, and true without a link (disconnected): then
    // nothing comes but what the old link's decoder still hands over. A hold also applies to
    // a network link made while it lasts.
    bool holdDeviceInput(InputHolder holder, bool hold);

    // The ports the bridges listen on; 0 for a bridge that found no free port.
    quint16 rawProxyPort() const;
    quint16 canProxyPort() const;

    int txBytesPerSecond() const;
    int rxBytesPerSecond() const;

    // The identity probe of the link that came up last is scheduled or running: its end is
    // told by identityProbeFinished.
    bool isIdentityProbePending() const { return m_identityProbePending; }

    State state() const { return m_state; }
    TransportConfig config() const { return m_config; }
    DeviceIdentity identity() const { return m_identity; }
    QString replayFilePath() const { return m_replayFilePath; }

public slots:
    // A non-empty identity (a device the scanner found) is stored silently and not probed.
    void connectDevice(const TransportConfig &config,
                       const DeviceIdentity &identity = DeviceIdentity());
    void disconnectDevice();
    void enterReplay(const QString &filePath);
    void exitReplay();

signals:
    void stateChanged(ConnectionManager::State state);
    void configChanged(TransportConfig config);
    void identityUpdated(DeviceIdentity identity);
    void warningOccurred(QString message);
    void fatalErrorOccurred(QString message);
    void replayStopRequested();
    void bytesReceived(QByteArray data);
    void canFrameReceived(uint id, QByteArray payload, bool isFd, bool isBrs);
    // The identity probe ended, with an identity read or not (identityUpdated and the
    // warnings come first).
    void identityProbeFinished();
    // The device's queue passed its bound (true: stop reading from clients) or drained to
    // half of it, or the link went (false: go on).
    void writeQueueFullChanged(bool full);

private:
    void setState(State state);
    void resetSession();
    void teardownTransport();
    void failConnection(const QString &message);
    void linkUp();
    void onByteLinkError(const QString &message, bool fatal);
    void onCanLinkError(const QString &message, bool fatal);
    void scheduleIdentityProbe();
    void probeIdentity();
    void setWriteQueueFull(bool full);
    void onDeviceBytesWritten();
    // Writes what is due of the episode of held-back input.
    void settleHoldLog();

    ITransport *m_transport = nullptr;
    RawProxyServer *m_rawProxy;
    CanProxyServer *m_canProxy;
    State m_state = Disconnected;
    TransportConfig m_config;
    DeviceIdentity m_identity;
    QString m_replayFilePath;
    IdentityQuery m_identityQuery;
    qint64 m_writeQueueLimit = kMinWriteQueueBytes;
    bool m_writeQueueFull = false;
    int m_inputHolders = 0;
    // A consumer that falls behind holds the input back again and again: one episode.
    EpisodeLog m_holdLog;
    QTimer *m_holdLogTimer;
    QElapsedTimer m_clock;
    bool m_identityProbePending = false;
    bool m_writeQueueFilledBefore = false;
    struct Reservation {
        quint64 id = 0;
        QString purpose;
        DeviceWriterFilter holder;
        qint64 droppedBytes = 0;
        qint64 holderBytes = 0;
    } m_reservation;
    quint64 m_lastReservationId = 0;
    // Counts connect, disconnect and replay requests, so that an open() that waited can tell
    // whether its attempt is still the current one.
    quint64 m_linkRequests = 0;
};

#endif
