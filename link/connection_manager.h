// Owns the one live device link: turns a TransportConfig into a transport, attaches the
// matching TCP bridge, re-emits the device's bytes, and keeps the connection state, the link's
// configuration and the device's identity. While a recording is replayed it stands in for the
// device (state Replay). GUI thread only.
#ifndef QUORSEL_CONNECTION_MANAGER_H
#define QUORSEL_CONNECTION_MANAGER_H

#include <QObject>
#include <functional>

#include "can_frame.h"
#include "device_identity.h"
#include "transport_config.h"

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

    // Bytes go raw to the open transport; without a link, or on a CAN link, they are dropped.
    void writeBytes(const QByteArray &data);

    // The ports the bridges listen on; 0 for a bridge that found no free port.
    quint16 rawProxyPort() const;
    quint16 canProxyPort() const;

    int txBytesPerSecond() const;
    int rxBytesPerSecond() const;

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
    void canFrameReceived(const CanFrame &frame);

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

    ITransport *m_transport = nullptr;
    RawProxyServer *m_rawProxy;
    CanProxyServer *m_canProxy;
    State m_state = Disconnected;
    TransportConfig m_config;
    DeviceIdentity m_identity;
    QString m_replayFilePath;
    IdentityQuery m_identityQuery;
    // Counts connect, disconnect and replay requests, so that an open() that waited can tell
    // whether its attempt is still the current one.
    quint64 m_linkRequests = 0;
};

#endif
