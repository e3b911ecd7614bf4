/*
 * Runs the three update operations (connecting the bootloader, reset and download), each inside an
 * Operation that marks the update busy and reserves the device for the update's three loopback
 * clients. Download reloads the file, backs up the IMU calibration, reboots the firmware into its
 * bootloader over the reset socket and pings until it answers. It then erases whole sectors,
 * writes the image with progress, resets the device and restores the calibration. The path, image,
 * base address and file info are shared between openFile, showStoredFile and download.
 * m_imageIncomplete, set from the erase until a full write, gates both resetDevice and the
 * calibration backup.
 */
#include "serial_firmware_update.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>
#include <QThread>

#include "connection_manager.h"
#include "device_command_service.h"
#include "imu_calibration_safeguard.h"
#include "kboot_programmer.h"
#include "tcp_device_channel.h"
#include "update_log.h"

namespace {

// The QSettings key under which the last chosen file path is kept.
const char kPathKey[] = "dialog_update/fw_update_path";
// Sent as ASCII on the reset socket; the firmware answers it by restarting into its bootloader.
const char kRebootCommand[] = "REBOOT BL\r\n";

}  // namespace

// One operation from start to end on every way out: marks the update busy and holds the
// device reserved for the update's own connections meanwhile.
class SerialFirmwareUpdate::Operation {
public:
    // The predicate admits only raw-bridge clients whose bridge-side socket ownsWriter recognises.
    // Without a manager the reservation stays 0.
    explicit Operation(SerialFirmwareUpdate *update) : m_update(update)
    {
        m_update->m_busy = true;
        if (m_update->m_manager)
            m_reservation = m_update->m_manager->reserveDevice(
                tr("a serial firmware update"), [update](const DeviceWriter &writer) {
                    return writer.kind == DeviceWriter::RawBridgeClient &&
                           update->ownsWriter(writer.source);
                });
    }
    ~Operation()
    {
        // Runs on every return path of the operation, so an early error never leaves the device
        // reserved or the update busy.
        if (m_update->m_manager) m_update->m_manager->releaseDevice(m_reservation);
        m_update->m_busy = false;
    }
    // A copy would release the same reservation twice.
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

private:
    SerialFirmwareUpdate *m_update;
    quint64 m_reservation = 0;
};

// All three clients use the same raw port on loopback. The reset socket starts connecting here
// without waiting, and only the stored path is read, not the image.
SerialFirmwareUpdate::SerialFirmwareUpdate(quint16 rawPort, QSettings *settings)
    : m_port(rawPort),
      m_settings(settings),
      m_programmer(std::make_unique<KBootProgrammer>(rawPort)),
      m_commandChannel(std::make_unique<TcpDeviceChannel>(QStringLiteral("127.0.0.1"), rawPort)),
      m_commands(std::make_unique<DeviceCommandService>(m_commandChannel.get())),
      m_resetSocket(std::make_unique<QTcpSocket>())
{
    // The socket only sends; what the bridge hands it (the device's whole output) is dropped
    // so it does not pile up for as long as the update window is open.
    QTcpSocket *socket = m_resetSocket.get();
    // The socket is the context object, so this connection ends with the socket.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (m_settings) m_firmwarePath = m_settings->value(QLatin1String(kPathKey)).toString();
}

SerialFirmwareUpdate::~SerialFirmwareUpdate() = default;

void SerialFirmwareUpdate::setConnectionManager(ConnectionManager *manager)
{
    m_manager = manager;
}

// The bridge's side of a client connection has the client's own port as its peer port.
bool SerialFirmwareUpdate::ownsWriter(const QObject *bridgeSide) const
{
    // Anything that is not a TCP socket, or a peer that is not loopback, is never ours.
    const auto *socket = qobject_cast<const QTcpSocket *>(bridgeSide);
    if (!socket || !socket->peerAddress().isLoopback()) return false;
    // Port 0 is excluded because a client that is not connected reports local port 0. For example,
    // a programmer connected from local port 51234 matches a bridge-side socket whose peer port is
    // 51234.
    const quint16 port = socket->peerPort();
    return port != 0 &&
           (port == m_programmer->localPort() || port == m_commandChannel->localPort() ||
            port == m_resetSocket->localPort());
}

void SerialFirmwareUpdate::line(const QString &text) const
{
    // Without a sink the lines are dropped.
    if (m_lines) m_lines(text);
}

void SerialFirmwareUpdate::error(const QString &text) const
{
    line(tr("Error: %1").arg(text));
}

bool SerialFirmwareUpdate::load(const QString &path)
{
    QString detail;
    if (FirmwareImage::loadHexFile(path, &m_image, &m_baseAddress, &m_imageInfo, &m_loadError,
                                   &detail))
        return true;
    // The user sees the loader's short message, or a generic one when it gave none.
    error(m_loadError.isEmpty() ? tr("Failed to read the firmware file.") : m_loadError);
    // Which line of the file is at fault goes to the message log, for whoever made the file.
    if (!detail.isEmpty())
        qCWarning(lcUpdate).noquote() << "firmware file" << path << "refused:" << detail;
    return false;
}

void SerialFirmwareUpdate::describeFile() const
{
    const QString name = QFileInfo(m_firmwarePath).fileName();
    for (const QString &text : FirmwareImage::describe(name, m_imageInfo, "dialog_update"))
        line(text);
}

void SerialFirmwareUpdate::showStoredFile()
{
    // m_infoShown is set only after a successful load, so a failed call leaves the next one free
    // to try again.
    if (m_infoShown) return;
    // Quietly: a stored file that went away is no news when the window opens.
    if (!FirmwareImage::loadHexFile(m_firmwarePath, &m_image, &m_baseAddress, &m_imageInfo,
                                    &m_loadError))
        return;
    line(tr("Path: %1").arg(m_firmwarePath));
    describeFile();
    m_infoShown = true;
}

bool SerialFirmwareUpdate::openFile(const QString &path)
{
    // The path is kept even when loading fails, but it is saved to settings only after success.
    m_firmwarePath = path;
    if (!load(path)) return false;
    if (m_settings) m_settings->setValue(QLatin1String(kPathKey), path);
    line(tr("Firmware loaded: %1").arg(QFileInfo(path).fileName()));
    describeFile();
    m_infoShown = true;
    return true;
}

bool SerialFirmwareUpdate::enterBootloader()
{
    line(tr("Connecting to bootloader..."));
    QTcpSocket *socket = m_resetSocket.get();
    // The socket may have dropped since construction; it gets one reconnect with a 500 ms wait.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (!socket->waitForConnected(kResetConnectWaitMs)) {
            // An unknown error carries no useful text, so the generic message is shown instead.
            const QString why = socket->error() == QAbstractSocket::UnknownSocketError
                                    ? QString()
                                    : socket->errorString();
            error(why.isEmpty() ? tr("Reset channel is not connected.") : why);
            return false;
        }
    }
    const QByteArray command = QByteArray(kRebootCommand);
    if (socket->write(command) < command.size()) {
        const QString why = socket->errorString();
        error(why.isEmpty() ? tr("Failed to send the reset command.") : why);
        return false;
    }
    // The processEvents call lets the socket actually send the reboot command before the pings
    // begin.
    socket->flush();
    QCoreApplication::processEvents();

    // Up to 100 pings with 50 ms between them, at least about 5 s before giving up.
    for (int attempt = 0; attempt < kPingAttempts; ++attempt) {
        QCoreApplication::processEvents();
        if (m_programmer->ping()) {
            line(tr("Bootloader connected."));
            m_bootloaderConnected = true;
            return true;
        }
        QThread::msleep(kPingPauseMs);
    }
    const QString why = m_programmer->lastError();
    error(why.isEmpty() ? tr("Bootloader connection timed out.") : why);
    return false;
}

bool SerialFirmwareUpdate::connectBootloader()
{
    // The reservation covers both the reboot command and the pings, so no other writer's bytes
    // reach the bootloader.
    Operation operation(this);
    QCoreApplication::processEvents();
    if (!enterBootloader()) return false;
    line(tr("Bootloader ready."));
    return true;
}

void SerialFirmwareUpdate::sayImageIncomplete(bool duringWrite) const
{
    if (duringWrite)
        line(tr("The device stays in its bootloader with an incomplete firmware image (%1 of %2 "
                "bytes written). Press Download to program it again; Reset would start the "
                "incomplete image.")
                 .arg(m_bytesWritten)
                 .arg(m_bytesToWrite));
    else
        line(
            tr("The device stays in its bootloader, and its flash may be partly erased: the "
               "firmware image in it may be incomplete. Press Download to program it again."));
}

bool SerialFirmwareUpdate::resetDevice(bool startIncomplete)
{
    // Checked before the Operation, so a refused reset neither reserves the device nor marks it
    // busy.
    if (m_imageIncomplete && !startIncomplete) {
        line(tr("Reset cancelled: the device stays in its bootloader."));
        return false;
    }
    Operation operation(this);
    if (!m_programmer->reset()) {
        const QString why = m_programmer->lastError();
        error(why.isEmpty() ? tr("Reset failed.") : why);
        return false;
    }
    // m_imageIncomplete is not cleared here; starting an incomplete image does not make it
    // complete.
    m_bootloaderConnected = false;
    line(tr("Device reset command sent."));
    return true;
}

bool SerialFirmwareUpdate::download()
{
    // Checked before the Operation, so nothing is reserved when no file was ever loaded.
    if (m_image.isEmpty()) {
        error(tr("No firmware is loaded."));
        return false;
    }
    Operation operation(this);
    // The file on disk now is what gets programmed.
    if (!load(m_firmwarePath)) return false;

    const ImuCalibrationSafeguard safeguard(m_commands.get());
    ImuCalibrationSafeguard::Backup backup;
    // Leaving the bootloader for the backup would start the incomplete image, so the backup is
    // skipped. The backup can change m_bootloaderConnected through the pointer it is given.
    if (m_imageIncomplete && m_bootloaderConnected)
        qCWarning(lcUpdate).noquote()
            << "IMU calibration backup skipped: the firmware image in the device is incomplete, "
               "so the device stays in its bootloader.";
    else
        backup = safeguard.backup(m_programmer.get(), &m_bootloaderConnected);

    if (!enterBootloader()) {
        m_commands->enableLogOutput();
        return false;
    }

    line(tr("Erasing flash..."));
    const quint32 sector = m_programmer->sectorSize();
    // Guards the division below.
    if (sector == 0) {
        error(
            tr("The bootloader reports a flash sector size of 0; nothing was erased or "
               "programmed."));
        return false;
    }
    // Whole sectors by division: right for any sector size, not only powers of two.
    const quint64 eraseLength = (quint64(m_image.size()) + sector - 1) / sector * sector;
    // The erase length is passed as 32 bits, so a longer range is refused before anything is
    // erased.
    if (eraseLength > 0xFFFFFFFFull) {
        error(tr("The image does not fit the bootloader's address range; nothing was erased."));
        return false;
    }
    // From here the old image is gone and the new one not yet complete.
    m_imageIncomplete = true;
    m_bytesWritten = 0;
    m_bytesToWrite = quint32(m_image.size());
    if (!m_programmer->flashEraseRegion(m_baseAddress, quint32(eraseLength))) {
        const QString why = m_programmer->lastError();
        error(why.isEmpty() ? tr("Flash erase failed.") : why);
        sayImageIncomplete(false);
        return false;
    }

    line(tr("Programming flash..."));
    quint32 lastPercent = 0;
    const bool programmed = m_programmer->writeMemory(
        m_baseAddress, m_image, kPacketTimeoutMs, [&](quint32 done, quint32 total) {
            m_bytesWritten = done;
            // In 64 bits: done × 100 passes 32 bits from 43 MB on.
            const quint32 percent = quint32(quint64(done) * 100 / total);
            if (percent == lastPercent) return;
            lastPercent = percent;
            line(tr("Progress: %1%").arg(percent));
            if (m_progress) m_progress(int(percent));
            QCoreApplication::processEvents();
        });
    if (!programmed) {
        const QString why = m_programmer->lastError();
        error(why.isEmpty() ? tr("Programming failed.") : why);
        sayImageIncomplete(true);
        return false;
    }
    // Cleared before the reset, so a failed reset leaves a complete image that resetDevice will
    // start without asking.
    m_imageIncomplete = false;
    line(tr("Programming completed successfully."));

    if (!m_programmer->reset()) {
        const QString why = m_programmer->lastError();
        error(why.isEmpty() ? tr("Programming completed, but reset failed.") : why);
        line(tr("Please power-cycle the device."));
        return false;
    }
    m_bootloaderConnected = false;
    line(tr("Device reset command sent."));

    // A failed calibration check still returns true, because the firmware was programmed and the
    // device reset.
    if (!safeguard.checkAndRestore(backup)) line(tr("Please power-cycle the device."));
    return true;
}
