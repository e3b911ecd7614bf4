// Finds devices before any link exists: every serial port at a list of baud rates, every host
// of the local /24 network on the device's TCP port, or every CAN adapter at a list of bit
// rates. It talks to the candidates itself (not through the connection manager), reports each
// device that gives a usable identity, and narrates its progress in short log lines.
//
// GUI thread only. A search is one long call started from the event loop; it keeps the window
// alive by processing pending events, user input included, while it waits, so a Stop button
// works. One search at a time: a start while one runs (or is scheduled) is ignored.
#ifndef QUORSEL_DEVICE_SCANNER_H
#define QUORSEL_DEVICE_SCANNER_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <cstdint>

#include "device_identity.h"
#include "transport_config.h"

class CanParser;
class CanProxyServer;
class CanTransport;
class QSerialPort;
class QSettings;

struct ScannedDevice {
    TransportConfig config;  // the link parameters with which the device answered
    DeviceIdentity identity;

    // Its serial number, else "<link name>#<node id>" ("PCAN_USBBUS1#5").
    QString key() const;
    // A product name or a serial number: enough to show and tell apart.
    bool isValid() const;
};

Q_DECLARE_METATYPE(ScannedDevice)

class DeviceScanner : public QObject {
    Q_OBJECT
public:
    enum Mode { Serial = 0, Network = 1, Can = 2 };
    Q_ENUM(Mode)

    // The scanner's own CAN bridge, found from here upward; it listens while the scanner lives.
    static constexpr quint16 kCanBridgePort = 5888;
    // The network devices' own TCP port.
    static constexpr quint16 kDevicePort = 5944;
    // Serial baud rates in the order tried.
    static const QList<int> scanBaudRates;
    // CAN nominal bit rates in the order tried.
    static const QList<int> scanCanBitRates;

    // `settings` is not owned and may be null; only the CAN search reads it.
    explicit DeviceScanner(QSettings *settings, QObject *parent = nullptr);
    ~DeviceScanner() override;

    bool isScanning() const { return m_running; }
    // True from startScan until scanFinished, also after a cancel that the search has not
    // seen yet (a CAN search runs to its end).
    bool isBusy() const { return m_busy; }
    quint16 canBridgePort() const;

    // Name and description of every adapter of the CAN bus plugin, in the plugin's order. Loads
    // the plugin (and its adapter driver) on first use; `error` (may be null) gets why nothing
    // could be listed, empty when the plugin answered.
    static QList<QPair<QString, QString>> availableCanInterfaces(QString *error = nullptr);

    // The IPv4 address whose /24 network the network search sweeps: QUORSEL_SCAN_LOCAL_IPV4
    // when set, else the first non-loopback IPv4 address of the first interface that is up,
    // running, not loopback and not named after VMware; "Unknown" without one.
    static QString localIPv4Address();
    // "a.b.c" of an address "a.b.c.d"; empty for "Unknown" or fewer than three parts.
    static QString localNetworkPrefix(const QString &address);

public slots:
    // Schedules the search of that mode for the event loop; ignored while a search runs.
    void startScan(DeviceScanner::Mode mode);
    // The serial and network searches stop before their next port or host; the CAN search
    // does not look (it always runs to its end).
    void cancelScan();

signals:
    void deviceFound(ScannedDevice device);
    // isError marks a line that reports a failure of a whole search step.
    void logMessage(QString msg, bool isError = false);
    // The search has ended (normally or after a cancel); isScanning() is already false.
    void scanFinished(int devicesFound);

private:
    void runScan(Mode mode);
    void finishScan();
    void report(const ScannedDevice &device);

    // Serial search.
    void scanSerialPorts();
    bool probeSerialPortBauds(const QString &portName, ScannedDevice *device);
    bool probeSerialPortAt(const QString &portName, int baudRate, ScannedDevice *device);
    bool probeSerialPort(QSerialPort *port, ScannedDevice *device);
    static bool serialExchange(QSerialPort *port, const QString &command, const QString &expected,
                               QString *reply, int timeoutMs);

    // Network search.
    void scanNetwork();
    bool probeTcpHost(const QString &host, ScannedDevice *device);

    // CAN search.
    void scanCan();
    int scanCanRate(const QString &interfaceName, int bitRate, QSet<QString> *seenKeys);
    bool readCanNode(CanParser *parser, const QString &interfaceName, int bitRate, uint8_t node,
                     ScannedDevice *device);
    void dropCanTransport();

    QSettings *m_settings;
    CanProxyServer *m_canBridge;
    CanTransport *m_canTransport = nullptr;
    bool m_running = false;
    bool m_busy = false;
    int m_foundCount = 0;
};

#endif
