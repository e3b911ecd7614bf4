#include "device_scanner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QSerialPort>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include "can_proxy_server.h"
#include "serial_port_list.h"

namespace {

// The fixed pause of the probes: the device finishes what it was sending.
constexpr int kSettleMs = 500;
constexpr int kCommandTimeoutMs = 500;
// A "LOG ENABLE" after a probe found nothing usable: long enough for the command to leave
// the port, short enough not to stretch a search over a port without a device.
constexpr int kReEnableTimeoutMs = 100;
constexpr int kSerialReadBufferSize = 4096;
constexpr int kSerialSliceMs = 5;
constexpr int kSettleSliceMs = 10;
constexpr int kTcpConnectTimeoutMs = 50;

// Runs the event loop, user input included, for about `ms` milliseconds (at least one pass).
// The probes wait here, so the window stays usable and a Stop button is seen.
void pumpEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    // An application that is quitting makes every local loop return at once: let pending
    // events run at least this once.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The fixed 500 ms pause of the probes, in slices of at most 10 ms.
void waitProcessingEvents(int ms = kSettleMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        pumpEvents(int(qMin<qint64>(kSettleSliceMs, ms - clock.elapsed())));
}

}  // namespace

QString ScannedDevice::key() const
{
    if (!identity.serialNumber.isEmpty()) return identity.serialNumber;
    return QStringLiteral("%1#%2").arg(config.name).arg(config.nodeId);
}

bool ScannedDevice::isValid() const
{
    return !identity.productName.isEmpty() || !identity.serialNumber.isEmpty();
}

const QList<int> DeviceScanner::scanBaudRates = {921600, 115200, 460800, 256000, 230400, 9600};
const QList<int> DeviceScanner::scanCanBitRates = {500000, 1000000, 250000, 125000};

DeviceScanner::DeviceScanner(QSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    qRegisterMetaType<ScannedDevice>("ScannedDevice");
    m_canBridge = new CanProxyServer(kCanBridgePort, this);
}

DeviceScanner::~DeviceScanner()
{
    m_running = false;
    dropCanTransport();
}

quint16 DeviceScanner::canBridgePort() const
{
    return m_canBridge->serverPort();
}

void DeviceScanner::startScan(DeviceScanner::Mode mode)
{
    if (m_busy) return;  // one search at a time: a nested second one would interleave
    if (mode != Serial && mode != Network && mode != Can) return;
    m_busy = true;
    m_running = true;
    m_foundCount = 0;
    QTimer::singleShot(0, this, [this, mode] { runScan(mode); });
}

void DeviceScanner::cancelScan()
{
    m_running = false;
}

void DeviceScanner::runScan(Mode mode)
{
    switch (mode) {
        case Serial: scanSerialPorts(); break;
        case Network: scanNetwork(); break;
        case Can: scanCan(); break;
    }
}

void DeviceScanner::finishScan()
{
    m_running = false;
    m_busy = false;
    emit scanFinished(m_foundCount);
}

void DeviceScanner::report(const ScannedDevice &device)
{
    emit logMessage(tr("Found: %1").arg(device.identity.productName));
    ++m_foundCount;
    emit deviceFound(device);
}

// ---- Serial search -----------------------------------------------------------------------

void DeviceScanner::scanSerialPorts()
{
    emit logMessage(tr("Starting serial port scan"));
    const QList<SerialPortEntry> ports = availableSerialPorts();
    if (ports.isEmpty()) {
        emit logMessage(tr("No available serial ports found"), true);
    } else {
        emit logMessage(tr("Found %1 port(s), testing each...").arg(ports.size()));
        for (const SerialPortEntry &port : ports) {
            if (!m_running) break;
            if (isBluetoothPort(port)) {
                emit logMessage(tr("Skipping Bluetooth: %1").arg(port.name));
                continue;
            }
            emit logMessage(tr("Testing: %1").arg(port.name));
            ScannedDevice device;
            if (probeSerialPortBauds(port.name, &device))
                report(device);
            else
                emit logMessage(tr("No response: %1").arg(port.name));
        }
    }
    finishScan();
}

bool DeviceScanner::probeSerialPortBauds(const QString &portName, ScannedDevice *device)
{
    for (int baudRate : scanBaudRates) {
        emit logMessage(tr("  %1 @ %2").arg(portName).arg(baudRate));
        if (probeSerialPortAt(portName, baudRate, device)) return true;
    }
    return false;
}

bool DeviceScanner::probeSerialPortAt(const QString &portName, int baudRate, ScannedDevice *device)
{
    QSerialPort port;
    port.setPortName(portName);
    port.setBaudRate(baudRate, QSerialPort::AllDirections);
    // Data bits, parity, stop bits and flow control keep the module's defaults (8N1, none).
    if (!port.open(QIODevice::ReadWrite)) return false;
    const bool found = probeSerialPort(&port, device);
    port.close();
    return found;
}

bool DeviceScanner::probeSerialPort(QSerialPort *port, ScannedDevice *device)
{
    QString ignored;
    serialExchange(port, QStringLiteral("LOG DISABLE\r\n"), QStringLiteral("OK\r\n"), &ignored,
                   kCommandTimeoutMs);
    waitProcessingEvents();
    port->readAll();

    QString reply;
    serialExchange(port, QStringLiteral("LOG VERSION\r\n"), QString(), &reply, kCommandTimeoutMs);
    DeviceIdentity identity;
    if (reply.contains(QLatin1String("PNAME=")) || reply.contains(QLatin1String("APP_VER=")))
        identity = parseDeviceIdentity(reply);
    if (identity.isEmpty()) {
        // The device may have understood "LOG DISABLE" without a usable version reply: it must
        // not be left silent.
        serialExchange(port, QStringLiteral("LOG ENABLE\r\n"), QStringLiteral("OK\r\n"), &ignored,
                       kReEnableTimeoutMs);
        return false;
    }
    device->config.type = TransportSerial;
    device->config.name = port->portName();
    device->config.value = int(port->baudRate());
    device->identity = identity;
    serialExchange(port, QStringLiteral("LOG ENABLE\r\n"), QStringLiteral("OK\r\n"), &ignored,
                   kCommandTimeoutMs);
    return true;
}

bool DeviceScanner::serialExchange(QSerialPort *port, const QString &command,
                                   const QString &expected, QString *reply, int timeoutMs)
{
    port->setReadBufferSize(kSerialReadBufferSize);
    port->readAll();
    *reply = QString();
    port->write(command.toUtf8());
    port->flush();

    QString text;
    bool matched = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        pumpEvents(int(qMin<qint64>(kSerialSliceMs, timeoutMs - clock.elapsed())));
        const QByteArray bytes = port->readAll();
        for (char c : bytes) {
            const uchar u = uchar(c);
            // The running binary output and line noise are dropped; the reply is plain text.
            if (u == '\r' || u == '\n' || (u >= 32 && u <= 126)) text.append(QLatin1Char(c));
        }
        if (!expected.isEmpty() && text.contains(expected, Qt::CaseSensitive)) {
            matched = true;
            break;
        }
    }
    *reply = text;
    return matched;
}

// ---- Network search ----------------------------------------------------------------------

QString DeviceScanner::localIPv4Address()
{
    if (qEnvironmentVariableIsSet("QUORSEL_SCAN_LOCAL_IPV4"))
        return qEnvironmentVariable("QUORSEL_SCAN_LOCAL_IPV4").trimmed();
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        // Host-only adapters of virtual machines lead to networks without devices.
        if (iface.name().contains(QLatin1String("VMware"), Qt::CaseInsensitive) ||
            iface.humanReadableName().contains(QLatin1String("VMware"), Qt::CaseInsensitive))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                return ip.toString();
        }
    }
    return QStringLiteral("Unknown");
}

QString DeviceScanner::localNetworkPrefix(const QString &address)
{
    if (address == QLatin1String("Unknown")) return QString();
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() < 3) return QString();
    return QStringLiteral("%1.%2.%3").arg(parts[0], parts[1], parts[2]);
}

void DeviceScanner::scanNetwork()
{
    emit logMessage(tr("Starting network scan"));
    const QString local = localIPv4Address();
    const QString prefix = localNetworkPrefix(local);
    if (prefix.isEmpty()) {
        emit logMessage(tr("Unable to determine local network prefix"), true);
    } else {
        emit logMessage(tr("Local IP: %1").arg(local));
        emit logMessage(tr("Scanning %1.%2-%3").arg(prefix).arg(1).arg(254));
        for (int host = 1; host <= 254 && m_running; ++host) {
            const QString address = QStringLiteral("%1.%2").arg(prefix).arg(host);
            emit logMessage(tr("Testing: %1").arg(address));
            ScannedDevice device;
            if (probeTcpHost(address, &device)) report(device);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    finishScan();
}

bool DeviceScanner::probeTcpHost(const QString &host, ScannedDevice *device)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(host, kDevicePort);
    QElapsedTimer clock;
    clock.start();
    while (socket.state() != QAbstractSocket::ConnectedState &&
           socket.state() != QAbstractSocket::UnconnectedState &&
           clock.elapsed() < kTcpConnectTimeoutMs)
        pumpEvents(int(qMin<qint64>(kSerialSliceMs, kTcpConnectTimeoutMs - clock.elapsed())));
    if (socket.state() != QAbstractSocket::ConnectedState) {
        socket.abort();
        return false;
    }
    emit logMessage(tr("TCP connected: %1:%2").arg(host).arg(kDevicePort));

    auto send = [&socket](const QByteArray &command) {
        socket.write(command);
        socket.flush();
    };
    send("LOG DISABLE\r\n");
    clock.restart();
    while (socket.bytesAvailable() == 0 && socket.state() == QAbstractSocket::ConnectedState &&
           clock.elapsed() < kCommandTimeoutMs)
        pumpEvents(int(qMin<qint64>(kSettleSliceMs, kCommandTimeoutMs - clock.elapsed())));
    socket.readAll();

    // Output the device sent before it took in "LOG DISABLE" may still come in during the
    // pause (the first bytes above can be the start of a frame): it goes, as on a serial port.
    // Left in front of the version reply, a binary frame's first zero byte would end the
    // reply before the identity.
    waitProcessingEvents();
    socket.readAll();

    send("LOG VERSION\r\n");
    waitProcessingEvents();
    const QByteArray reply = socket.readAll();

    // Whatever the reply, the device gets its output back.
    send("LOG ENABLE\r\n");
    socket.close();

    if (reply.isEmpty()) return false;
    const int nul = reply.indexOf('\0');
    const DeviceIdentity identity =
        parseDeviceIdentity(QString::fromLatin1(nul < 0 ? reply : reply.left(nul)));
    if (identity.isEmpty()) return false;
    device->config.type = TransportTcp;
    device->config.name = host;
    device->config.value = kDevicePort;
    device->identity = identity;
    return true;
}
