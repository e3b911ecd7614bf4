/*
 * Updates node firmware over CANopen through a CanParser of its own, one node at a time, and
 * reports each step as text lines and percentages to sinks the caller sets. Loading parses a hex
 * file into the image; openFile also remembers the path in settings. download and updateNode run
 * the same handshake and segmented send, and download reloads the file first. nodeLine prefixes
 * every message with the node in m_node, so each operation sets m_node before it talks to the bus.
 */
#include "can_firmware_update.h"

#include <QFileInfo>
#include <QSettings>

#include "can_parser.h"
#include "settings_keys.h"
#include "update_log.h"

namespace {

const char kPathKey[] = "dialog_can_update/fw_update_path";
constexpr uint16_t kProgramObject = 0x1F51;
// These are the sub-indices of object 0x1F51 this update writes: the image, the two handshake
// steps and the jump back to the application.
constexpr uint8_t kSubImage = 1;
constexpr uint8_t kSubPrepare = 5;
constexpr uint8_t kSubEnterBootloader = 6;
constexpr uint8_t kSubJump = 9;

QString hex2(int value)
{
    // The result has at least two upper-case digits: 5 gives "05", 255 gives "FF", 300 gives
    // "12C".
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// Marks the update busy for one operation, on every way out.
class CanFirmwareUpdate::Busy {
public:
    // The flag is set here and cleared on destruction, so an early return still leaves the update
    // not busy. An earlier value is not restored.
    explicit Busy(bool &flag) : m_flag(flag) { m_flag = true; }
    ~Busy() { m_flag = false; }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    bool &m_flag;
};

CanFirmwareUpdate::CanFirmwareUpdate(quint16 canPort, QSettings *settings)
    : m_parser(std::make_unique<CanParser>(canPort)), m_settings(settings)
{
    // The parser is the context object, so the connection ends with it. Each percent also becomes
    // a line for the current node.
    QObject::connect(m_parser.get(), &CanParser::sdo_progress_changed, m_parser.get(),
                     [this](int percent) {
                         nodeLine(tr("Progress: %1%").arg(percent));
                         if (m_progress) m_progress(percent);
                     });
    // Only the path is read here. The image stays empty until openFile or reload loads it.
    if (m_settings) m_firmwarePath = m_settings->value(QLatin1String(kPathKey)).toString();
    m_node = storedNodeId();
}

CanFirmwareUpdate::~CanFirmwareUpdate() = default;

int CanFirmwareUpdate::storedNodeId() const
{
    return m_settings ? m_settings->value(QLatin1String(kCanNodeIdKey), kCanNodeIdDefault).toInt()
                      : kCanNodeIdDefault;
}

QString CanFirmwareUpdate::nodePrefix(int node)
{
    // toUpper covers the whole prefix, so node 5 gives "[NODE 5 (0X05)] ".
    return QStringLiteral("[Node %1 (0x%2)] ").arg(node).arg(hex2(node)).toUpper();
}

void CanFirmwareUpdate::line(const QString &text) const
{
    if (m_lines) m_lines(text);
}

void CanFirmwareUpdate::nodeLine(const QString &text) const
{
    line(nodePrefix(m_node) + text);
}

bool CanFirmwareUpdate::load(const QString &path)
{
    QString detail;
    if (FirmwareImage::loadHexFile(path, &m_image, &m_baseAddress, &m_imageInfo, &m_loadError,
                                   &detail))
        return true;
    // A generic text stands in when the loader left no reason.
    line(tr("Error: %1")
             .arg(m_loadError.isEmpty() ? tr("Failed to read the firmware file.") : m_loadError));
    // Which line of the file is at fault goes to the message log, for whoever made the file.
    if (!detail.isEmpty())
        qCWarning(lcUpdate).noquote() << "firmware file" << path << "refused:" << detail;
    return false;
}

bool CanFirmwareUpdate::openFile(const QString &path)
{
    // The path is kept even when loading fails, so reload retries that file. Settings get the path
    // only after a successful load.
    m_firmwarePath = path;
    if (!load(path)) return false;
    if (m_settings) m_settings->setValue(QLatin1String(kPathKey), path);
    const QString name = QFileInfo(path).fileName();
    line(tr("Firmware loaded: %1").arg(name));
    for (const QString &text : FirmwareImage::describe(name, m_imageInfo, "dialog_can_update"))
        line(text);
    return true;
}

bool CanFirmwareUpdate::handshake()
{
    nodeLine(tr("Connecting..."));
    const uint8_t node = uint8_t(m_node);
    // An attempt counts only when both writes are answered. With a silent node, each attempt
    // spends the 100 ms time-out and a 50 ms pause, so the handshake gives up after about 750 ms.
    for (int attempt = 1; attempt <= kHandshakeAttempts; ++attempt) {
        nodeLine(tr("Bootloader handshake attempt %1/%2").arg(attempt).arg(kHandshakeAttempts));
        if (m_parser->sdoDownload(node, kProgramObject, kSubPrepare, 0, kStepTimeoutMs)) {
            CanParser::sleepMs(kStepGapMs);
            if (m_parser->sdoDownload(node, kProgramObject, kSubEnterBootloader, 0,
                                      kStepTimeoutMs)) {
                nodeLine(tr("Connected. Device entered bootloader."));
                return true;
            }
        }
        CanParser::sleepMs(kRetryPauseMs);
    }
    nodeLine(tr("Connection failed."));
    // What the last attempt ran into: silence, or the node's refusal.
    qCWarning(lcUpdate).noquote() << "CAN update, node" << m_node
                                  << "connection failed:" << m_parser->lastError();
    return false;
}

bool CanFirmwareUpdate::sendImage()
{
    nodeLine(tr("Downloading firmware..."));
    if (m_progress) m_progress(0);
    if (!m_parser->sdoDownloadSegmented(uint8_t(m_node), kProgramObject, kSubImage,
                                        m_image.constData(), uint32_t(m_image.size()),
                                        kSegmentTimeoutMs)) {
        nodeLine(tr("Firmware download failed."));
        qCWarning(lcUpdate).noquote()
            << "CAN update, node" << m_node << "download failed:" << m_parser->lastError();
        // Once the node took the download, what it holds is neither the old image nor the
        // new one; no jump is sent, so it stays in its bootloader.
        if (m_parser->lastSegmentedStarted())
            nodeLine(tr("The node stays in its bootloader with an incomplete firmware image (%1 "
                        "of %2 bytes written). Press Download to send it again; until then the "
                        "node has no complete firmware to start.")
                         .arg(m_parser->lastSegmentedBytes())
                         .arg(m_image.size()));
        return false;
    }
    nodeLine(tr("Firmware download completed."));
    nodeLine(tr("Jumping to the application..."));
    // The node may restart before it answers: the outcome tells nothing.
    m_parser->sdoDownload(uint8_t(m_node), kProgramObject, kSubJump, 0, kStepTimeoutMs);
    nodeLine(tr("Update completed. Please power-cycle the device."));
    return true;
}

bool CanFirmwareUpdate::connectNode()
{
    Busy busy(m_busy);
    // The node id is read again, so a change made in settings since construction is used.
    m_node = storedNodeId();
    return handshake();
}

bool CanFirmwareUpdate::download()
{
    // Reloading runs first, so a file that fails to load stops the download before any bus
    // traffic.
    if (!reload()) return false;
    Busy busy(m_busy);
    m_node = storedNodeId();
    return handshake() && sendImage();
}

bool CanFirmwareUpdate::reload()
{
    return load(m_firmwarePath);
}

CanFirmwareUpdate::NodeOutcome CanFirmwareUpdate::updateNode(int node)
{
    Busy busy(m_busy);
    // The given node replaces the stored one and stays in m_node afterwards, so later lines carry
    // its prefix until another operation sets the node.
    m_node = node;
    if (!handshake()) return NodeOutcome::ConnectionFailed;
    if (!sendImage()) return NodeOutcome::DownloadFailed;
    return NodeOutcome::Updated;
}
