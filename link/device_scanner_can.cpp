// The CAN search of DeviceScanner: every adapter of the CAN bus plugin at four bit rates; at each
// rate every J1939 node is asked to announce itself and then read through the device's register
// access, with CanParser talking to the bus through the scanner's own CAN bridge.
#include <QCanBus>
#include <QSettings>
#include <QVariant>

#include "can_parser.h"
#include "can_proxy_server.h"
#include "can_transport.h"
#include "device_scanner.h"
#include "settings_keys.h"

namespace {

// Every register access and the address claim request use this J1939 priority. Each register read
// is given 300 ms, so one read attempt of a silent node can spend 14 × 300 = 4200 ms.
constexpr uint8_t kPriority = 3;
constexpr int kRegisterTimeoutMs = 300;
constexpr int kClaimWindowMs = 1000;
constexpr int kOpenPauseMs = 100;
constexpr int kClosePauseMs = 50;
constexpr int kSelectPauseMs = 100;
constexpr int kRetryPauseMs = 50;
constexpr int kReadAttempts = 2;

constexpr uint16_t kRegName = 112;  // 112 to 119, two characters each
constexpr int kNameRegisters = 8;
constexpr uint16_t kRegFirmware = 120;
constexpr uint16_t kRegBootloader = 121;
constexpr uint16_t kRegSerial = 127;  // 127 to 130, sixteen bits each
constexpr int kSerialRegisters = 4;
// Periodic output: off on the other nodes while one node is read, so their frames do not crowd
// the bus; on again for all afterwards.
constexpr uint16_t kRegOutput = 157;

// Joins up to four bytes little-endian: {0x39, 0x30} gives 0x3039 = 12345. Missing bytes count as
// zero and extra ones are ignored.
int32_t valueOf(const QByteArray &bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < 4 && i < bytes.size(); ++i) v |= uint32_t(uint8_t(bytes[i])) << (8 * i);
    return int32_t(v);
}

// Decimal digits become version parts: 123 gives V1.2.3 and 1234 gives V12.3.4, since everything
// above the last two digits goes to the first part.
QString versionText(int32_t n)
{
    return QStringLiteral("V%1.%2.%3").arg(n / 100).arg((n % 100) / 10).arg(n % 10);
}

}  // namespace

QList<QPair<QString, QString>> DeviceScanner::availableCanInterfaces(QString *error)
{
    QList<QPair<QString, QString>> list;
    QString reason;
    const QList<QCanBusDeviceInfo> devices =
        QCanBus::instance()->availableDevices(CanTransport::pluginName(), &reason);
    for (const QCanBusDeviceInfo &info : devices) list.append({info.name(), info.description()});
    if (error) *error = reason;
    return list;
}

void DeviceScanner::dropCanTransport()
{
    // Detaching first leaves the bridge without the transport before it is closed and deleted.
    if (!m_canTransport) return;
    m_canBridge->detachTransport();
    m_canTransport->close();
    delete m_canTransport;
    m_canTransport = nullptr;
}

void DeviceScanner::scanCan()
{
    emit logMessage(tr("Scanning CAN devices..."));
    QString error;
    const QList<QPair<QString, QString>> interfaces = availableCanInterfaces(&error);
    if (interfaces.isEmpty()) {
        // Why the plugin lists none (no driver, say) is for the message log.
        if (!error.isEmpty())
            qWarning().noquote() << "[DeviceScanner] CAN adapters cannot be listed:" << error;
        emit logMessage(tr("No PCAN adapter found"), true);
        finishScan();
        return;
    }
    // Shared by all adapters and rates: two adapters on one bus report each device once.
    QSet<QString> seenKeys;
    for (const auto &iface : interfaces) {
        emit logMessage(tr("Interface: %1").arg(iface.first));
        bool found = false;
        // The search stops at the first rate that adds a device. A rate whose devices were all
        // reported already by an earlier adapter adds none, so the next rates are still tried and
        // the no-devices line may follow.
        for (int bitRate : scanCanBitRates) {
            if (scanCanRate(iface.first, bitRate, &seenKeys) > 0) {
                found = true;
                break;
            }
        }
        if (!found) emit logMessage(tr("No devices found on %1").arg(iface.first), true);
    }
    finishScan();
}

int DeviceScanner::scanCanRate(const QString &interfaceName, int bitRate, QSet<QString> *seenKeys)
{
    emit logMessage(tr("Trying bitrate: %1").arg(bitRate));
    // The transport of the previous rate goes first, and the 100 ms pause comes before the adapter
    // is opened again.
    dropCanTransport();
    CanParser::sleepMs(kOpenPauseMs);

    bool brs = false;
    int dataBitRate = 0;
    // Without settings, BRS stays off and the data bit rate stays 0; the data bit rate is read
    // only with BRS on.
    if (m_settings) {
        brs = m_settings->value(QLatin1String(kConnectCanBrsKey), kScanCanBrsDefault).toBool();
        if (brs)
            dataBitRate =
                m_settings
                    ->value(QLatin1String(kConnectCanDataBitrateKey), kConnectCanDataBitrateDefault)
                    .toInt();
    }
    m_canTransport = new CanTransport(interfaceName, bitRate, true, dataBitRate, brs, this);
    if (!m_canTransport->open()) {
        emit logMessage(tr("Cannot open %1 @ %2").arg(interfaceName).arg(bitRate), true);
        delete m_canTransport;
        m_canTransport = nullptr;
        return 0;
    }
    m_canBridge->attachTransport(m_canTransport);
    // The parser talks to the bridge's server port, to which the transport was attached just
    // above.
    CanParser parser(m_canBridge->serverPort());

    // A set, so a node announcing twice is read once; the nodes are then read in the set's own
    // order, not in the order they announced.
    QSet<uint8_t> announced;
    const QMetaObject::Connection claims =
        connect(&parser, &CanParser::j9NodeFound, this, [this, &announced](uint8_t node, uint64_t) {
            announced.insert(node);
            emit logMessage(tr("  Node found: %1").arg(int(node)));
        });
    if (!parser.requestAddressClaim(kPriority))
        emit logMessage(tr("  Address claim request not sent: %1").arg(parser.lastError()), true);
    // Only announcements during this 1000 ms window count, even when the request was not sent; the
    // connection is cut before `announced` is read.
    CanParser::sleepMs(kClaimWindowMs);
    disconnect(claims);
    const QList<uint8_t> nodes = announced.values();

    int added = 0;
    if (!nodes.isEmpty()) {
        emit logMessage(tr("%1 node(s) found at %2").arg(nodes.size()).arg(bitRate));
        // Per node, the other nodes' output is switched off, and after the reads every node, this
        // one included, is switched on again. With 3 nodes, that is 2 writes of 0 and 3 writes of
        // 1 per node.
        for (uint8_t node : nodes) {
            for (uint8_t other : nodes)
                if (other != node)
                    parser.j9WriteReg(other, kPriority, kRegOutput, 0, kRegisterTimeoutMs);
            CanParser::sleepMs(kSelectPauseMs);
            for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
                ScannedDevice device;
                if (!readCanNode(&parser, interfaceName, bitRate, node, &device)) {
                    CanParser::sleepMs(kRetryPauseMs);
                    continue;
                }
                // seenKeys spans all adapters and rates, so a device seen before is neither
                // counted nor reported again, yet the attempts still end here.
                const QString key = device.key();
                if (!seenKeys->contains(key)) {
                    seenKeys->insert(key);
                    ++m_foundCount;
                    ++added;
                    emit logMessage(
                        tr("Added: %1 (node %2)").arg(device.identity.productName).arg(int(node)));
                    emit deviceFound(device);
                }
                break;
            }
            for (uint8_t any : nodes)
                parser.j9WriteReg(any, kPriority, kRegOutput, 1, kRegisterTimeoutMs);
            CanParser::sleepMs(kClosePauseMs);
        }
    }
    dropCanTransport();
    CanParser::sleepMs(kClosePauseMs);
    return added;
}

bool DeviceScanner::readCanNode(CanParser *parser, const QString &interfaceName, int bitRate,
                                uint8_t node, ScannedDevice *device)
{
    device->config.type = TransportCan;
    device->config.name = interfaceName;
    device->config.value = bitRate;
    device->config.dataBitrate = 0;
    device->config.canFd = true;
    device->config.brs = true;
    device->config.nodeId = node;

    QByteArray out;
    QByteArray name;
    bool nameComplete = true;
    for (int i = 0; i < kNameRegisters; ++i) {
        if (!parser->j9ReadReg(node, kPriority, uint16_t(kRegName + i), out, kRegisterTimeoutMs) ||
            out.size() < 2) {
            // A failed or short register leaves the name incomplete, so no product name is set,
            // but the remaining registers are still read.
            nameComplete = false;
            continue;
        }
        // Each register holds two characters with the second byte first: the reply bytes {'B',
        // 'A'} append "AB".
        name.append(out[1]).append(out[0]);
    }
    if (nameComplete) {
        while (name.endsWith('\0')) name.chop(1);
        // Trailing zeros are cut, then anything from the first remaining zero on, so a zero inside
        // the name ends it.
        const int nul = name.indexOf('\0');
        device->identity.productName = QString::fromUtf8(nul < 0 ? name : name.left(nul));
    }
    if (parser->j9ReadReg(node, kPriority, kRegFirmware, out, kRegisterTimeoutMs))
        device->identity.firmwareVersion = versionText(valueOf(out));
    if (parser->j9ReadReg(node, kPriority, kRegBootloader, out, kRegisterTimeoutMs))
        device->identity.bootloaderVersion = versionText(valueOf(out));
    QString serial;
    bool serialComplete = true;
    for (int i = 0; i < kSerialRegisters; ++i) {
        if (!parser->j9ReadReg(node, kPriority, uint16_t(kRegSerial + i), out,
                               kRegisterTimeoutMs)) {
            serialComplete = false;
            continue;
        }
        // Each register gives its low 16 bits as four upper-case hex digits, so 0xAB gives "00AB";
        // four registers make a 16-character serial number.
        serial += QStringLiteral("%1")
                      .arg(uint(valueOf(out)) & 0xFFFFu, 4, 16, QLatin1Char('0'))
                      .toUpper();
    }
    // A single failed register leaves the serial number empty rather than partial.
    if (serialComplete) device->identity.serialNumber = serial;
    // The device is valid only with a name or a serial number; versions alone do not make a
    // device.
    return device->isValid();
}
