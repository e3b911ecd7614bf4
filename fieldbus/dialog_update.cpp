/*
 * Drives a firmware update of the device through its bootloader over three loopback TCP
 * connections to the raw bridge: the bootloader client, a command channel for the firmware's
 * commands and a send-only reset socket. Each device handler runs inside an Operation, which marks
 * the window busy, reserves the device in the connection manager for those three connections and,
 * for connect and download, disables the controls until the handler returns. A download reloads
 * the file, backs up the IMU calibration from the running firmware, reboots into the bootloader,
 * erases whole sectors, writes the image with progress and resets. After the reset the calibration
 * is read again and the backup is written back if a block came back zeroed. m_imageIncomplete,
 * m_bytesWritten and m_bytesToWrite carry a failed erase or write across calls, so Reset asks
 * first and the next download skips the backup.
 */
#include "dialog_update.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>
#include <QSettings>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>

#include "app_settings.h"
#include "connection_manager.h"
#include "device_command_service.h"
#include "kboot_programmer.h"
#include "tcp_device_channel.h"
#include "ui_dialog_update.h"
#include "update_log.h"

namespace {

// Settings key holding the last path that loaded successfully; the constructor restores it and the
// file dialog starts from it.
const char kPathKey[] = "dialog_update/fw_update_path";
// The line written on the reset socket to reboot the firmware into its bootloader; its 11 bytes
// are what rebootCommandPassedOn waits to see counted for the reservation holder.
const char kRebootCommand[] = "REBOOT BL\r\n";

// The bridge's side of a client connection has the client's own port as its peer port.
bool isOwnConnection(const QObject *bridgeSide, std::initializer_list<quint16> ownPorts)
{
    // Only a TCP socket whose peer is on loopback can be one of this dialog's connections; a
    // source of any other type is refused. Peer port 0 is refused because an unconnected socket's
    // localPort is 0, which would otherwise match it.
    const auto *socket = qobject_cast<const QTcpSocket *>(bridgeSide);
    if (!socket || !socket->peerAddress().isLoopback()) return false;
    const quint16 port = socket->peerPort();
    return port != 0 && std::find(ownPorts.begin(), ownPorts.end(), port) != ownPorts.end();
}

}  // namespace

// One operation from start to end on every way out: keeps the window open, holds the device
// reserved for the update's own connections and, for a connect or a download, keeps the
// controls off meanwhile.
class dialog_update::Operation {
public:
    enum Controls { KeepControls, DisableControls };

    // Busy is set first, so reject and closeEvent refuse to close from the very start. The filter
    // captures the three object pointers rather than the dialog and asks for their local ports on
    // every check, so a connection made after the reservation, such as the reset socket
    // reconnected in enterBootloader, still passes.
    Operation(dialog_update *dialog, Controls controls) : m_dialog(dialog), m_controls(controls)
    {
        m_dialog->m_busy = true;
        if (m_controls == DisableControls) m_dialog->setControlsEnabled(false);
        if (m_dialog->m_manager)
            m_dialog->m_reservation = m_dialog->m_manager->reserveDevice(
                dialog_update::tr("a serial firmware update"),
                [programmer = dialog->m_programmer, channel = dialog->m_commandChannel,
                 socket = dialog->m_resetSocket](const DeviceWriter &writer) {
                    // A writer passes only as a raw bridge client whose bridge-side socket has one
                    // of the three current local ports as its peer port.
                    return writer.kind == DeviceWriter::RawBridgeClient &&
                           isOwnConnection(writer.source,
                                           {programmer->localPort(), channel->localPort(),
                                            socket->localPort()});
                });
    }
    // Runs on every return from a handler: releases the reservation, sets m_reservation back to 0
    // (none held), re-enables the controls only if this operation disabled them, and lets the
    // window close again.
    ~Operation()
    {
        if (m_dialog->m_manager) m_dialog->m_manager->releaseDevice(m_dialog->m_reservation);
        m_dialog->m_reservation = 0;
        if (m_controls == DisableControls) m_dialog->setControlsEnabled(true);
        m_dialog->m_busy = false;
    }
    // Not copyable: a copy would release the reservation and re-enable the controls a second time.
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

private:
    dialog_update *m_dialog;
    Controls m_controls;
};

// m_programmer and m_commandService have no Qt parent and are deleted in the destructor; the reset
// socket and the command channel are children of the dialog. Members initialise in declaration
// order, which puts m_commandChannel before the service that receives it.
dialog_update::dialog_update(QWidget *parent, quint16 rawPort)
    : QDialog(parent),
      ui(new Ui::dialog_update),
      m_programmer(new KBootProgrammer(rawPort)),
      m_port(rawPort),
      m_settings(globalSettings()),
      m_resetSocket(new QTcpSocket(this)),
      m_commandChannel(new TcpDeviceChannel(QStringLiteral("localhost"), rawPort, this)),
      m_commandService(new DeviceCommandService(m_commandChannel))
{
    ui->setupUi(this);
    // The reset socket only sends; what the bridge hands it (the device's whole output) is
    // dropped so it does not pile up for as long as the window is open.
    connect(m_resetSocket, &QTcpSocket::readyRead, m_resetSocket,
            [socket = m_resetSocket] { socket->readAll(); });
    // Connected at once without waiting, so the socket is usually ready by the time of the reboot
    // command; enterBootloader reconnects it if it is not.
    m_resetSocket->connectToHost(QStringLiteral("localhost"), m_port);

    setWindowTitle(tr("Firmware Update"));
    // Only the path is restored here; the file itself is read when the window is first shown.
    if (m_settings) m_firmwarePath = m_settings->value(QLatin1String(kPathKey)).toString();

    // Return and Enter press no button: a key meant for another window would otherwise reboot
    // the device into its bootloader or start a download.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

// Only the objects without a Qt parent are deleted here; the reset socket and the command channel
// go with the dialog's children after this body, so the command service is gone before its
// channel.
dialog_update::~dialog_update()
{
    delete m_commandService;
    delete m_programmer;
    delete ui;
}

// Without a manager, whether never set or destroyed since (QPointer then reads null), no
// reservation is made and the reboot check falls back to one fixed pause.
void dialog_update::setConnectionManager(ConnectionManager *manager)
{
    m_manager = manager;
}

void dialog_update::reject()
{
    // Escape and every other close path through reject do nothing while an Operation holds m_busy.
    if (!m_busy) QDialog::reject();
}

void dialog_update::closeEvent(QCloseEvent *event)
{
    // The window's own close button is refused while busy, matching reject.
    if (m_busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void dialog_update::appendLine(const QString &text)
{
    ui->text_log->append(text);
}

void dialog_update::appendError(const QString &text)
{
    appendLine(tr("Error: %1").arg(text));
}

void dialog_update::setControlsEnabled(bool enabled)
{
    ui->gb_file->setEnabled(enabled);
    ui->gb_connec_download->setEnabled(enabled);
}

// loadHexFile clears its outputs before parsing, so a failed load leaves m_image empty and no
// older image can be downloaded by mistake. An empty error text is replaced by a generic one.
bool dialog_update::loadFirmware(const QString &path)
{
    if (FirmwareImage::loadHexFile(path, &m_image, &m_baseAddress, &m_imageInfo, &m_loadError))
        return true;
    appendError(m_loadError.isEmpty() ? tr("Failed to read the firmware file.") : m_loadError);
    return false;
}

void dialog_update::describeFile()
{
    const QString name = QFileInfo(m_firmwarePath).fileName();
    // The lines come from FirmwareImage::describe, translated in this dialog's context, which is
    // passed by name.
    for (const QString &text : FirmwareImage::describe(name, m_imageInfo, "dialog_update"))
        appendLine(text);
}

void dialog_update::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once m_infoShown is set, later shows print nothing. A stored file that fails to load leaves
    // it false, so the next show tries again.
    if (m_infoShown) return;
    // Quietly: a stored file that went away is no news when the window opens.
    if (!FirmwareImage::loadHexFile(m_firmwarePath, &m_image, &m_baseAddress, &m_imageInfo,
                                    &m_loadError))
        return;
    appendLine(tr("Path: %1").arg(m_firmwarePath));
    describeFile();
    m_infoShown = true;
}

void dialog_update::on_btn_open_file_clicked()
{
    // Starts in the stored path when settings exist, otherwise in the current path.
    const QString start =
        m_settings ? m_settings->value(QLatin1String(kPathKey)).toString() : m_firmwarePath;
    // A cancelled choice is an empty path, which the load refuses.
    m_firmwarePath =
        QFileDialog::getOpenFileName(this, tr("Open File"), start, tr("Hex Files (*.hex)"));
    // On failure m_firmwarePath keeps the refused path, possibly empty, and m_image stays empty,
    // so Download refuses until a file loads.
    if (!loadFirmware(m_firmwarePath)) return;
    // Stored only once the file has parsed, so a bad file never becomes the start path.
    if (m_settings) m_settings->setValue(QLatin1String(kPathKey), m_firmwarePath);
    appendLine(tr("Firmware loaded: %1").arg(QFileInfo(m_firmwarePath).fileName()));
    describeFile();
    // Keeps a later showEvent from printing the description a second time.
    m_infoShown = true;
}

// Reconnects the reset socket if needed, writes the reboot command, waits until it is known to
// have reached the device link, then pings up to kPingAttempts times with kPingPauseMs between:
// 100 × 50 ms, about 5 s plus the pings' own time. Each failure is logged and returns false,
// leaving m_bootloaderConnected as it was.
bool dialog_update::enterBootloader()
{
    appendLine(tr("Connecting to bootloader..."));
    if (m_resetSocket->state() != QAbstractSocket::ConnectedState) {
        // abort drops any half-open state, so connectToHost starts from unconnected.
        m_resetSocket->abort();
        m_resetSocket->connectToHost(QStringLiteral("localhost"), m_port);
        if (!m_resetSocket->waitForConnected(kResetConnectWaitMs)) {
            // The text of UnknownSocketError is replaced by the plain message below.
            const QString why = m_resetSocket->error() == QAbstractSocket::UnknownSocketError
                                    ? QString()
                                    : m_resetSocket->errorString();
            appendError(why.isEmpty() ? tr("Reset channel is not connected.") : why);
            return false;
        }
    }
    const QByteArray command = QByteArray(kRebootCommand);
    // The holder's byte count before the command, so the wait below measures only what follows it;
    // -1 without a manager.
    const qint64 takenBefore = m_manager ? m_manager->holderBytesWritten(m_reservation) : -1;
    // A partial write fails the call just as a failed write does.
    if (m_resetSocket->write(command) < command.size()) {
        const QString why = m_resetSocket->errorString();
        appendError(why.isEmpty() ? tr("Failed to send the reset command.") : why);
        return false;
    }
    // Hands the bytes to the system now rather than at the next event-loop pass, so they can be
    // counted while the wait below runs.
    m_resetSocket->flush();
    if (!rebootCommandPassedOn(takenBefore, command.size())) {
        appendError(tr("The reboot command did not reach the device."));
        return false;
    }

    // processEvents before each ping lets queued events run between attempts, since msleep blocks
    // the GUI thread.
    for (int attempt = 0; attempt < kPingAttempts; ++attempt) {
        QCoreApplication::processEvents();
        if (m_programmer->ping()) {
            appendLine(tr("Bootloader connected."));
            m_bootloaderConnected = true;
            return true;
        }
        QThread::msleep(kPingPauseMs);
    }
    const QString why = m_programmer->lastError();
    appendError(why.isEmpty() ? tr("Bootloader connection timed out.") : why);
    return false;
}

// Polls the manager's count every kRebootCommandPollMs until commandSize more bytes than
// takenBefore are counted, giving up after kRebootCommandWaitMs. Example: takenBefore 120 and the
// 11-byte command return true once the count reaches 131.
bool dialog_update::rebootCommandPassedOn(qint64 takenBefore, qint64 commandSize)
{
    if (!m_manager) {
        // A bridge this window cannot ask: one ping pause with the event loop running, which
        // is enough for a bridge that took the reset connection already.
        TcpDeviceChannel::sleepMs(kPingPauseMs);
        return true;
    }
    // Counted only while this operation holds the device: without the reservation the
    // command's bytes were dropped.
    if (takenBefore < 0) return false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The manager can be destroyed during the event loop in sleepMs, which turns the QPointer
        // null; the wait then ends as a failure.
        const qint64 taken = m_manager ? m_manager->holderBytesWritten(m_reservation) : -1;
        if (taken < 0) return false;
        if (taken - takenBefore >= commandSize) return true;
        if (clock.elapsed() >= kRebootCommandWaitMs) return false;
        TcpDeviceChannel::sleepMs(kRebootCommandPollMs);
    }
}

void dialog_update::on_btn_connect_clicked()
{
    // The Operation lives to the end of the handler, so the controls and the reservation are
    // restored on every return.
    Operation operation(this, Operation::DisableControls);
    // Lets the disabled controls repaint before the blocking connect begins.
    QCoreApplication::processEvents();
    if (enterBootloader()) appendLine(tr("Bootloader ready."));
}

// duringWrite picks the text: a write failure reports how far it got from m_bytesWritten and
// m_bytesToWrite, an erase failure only that the flash may be partly erased.
void dialog_update::sayImageIncomplete(bool duringWrite)
{
    if (duringWrite)
        appendLine(tr("The device stays in its bootloader with an incomplete firmware image (%1 "
                      "of %2 bytes written). Press Download to program it again; Reset would "
                      "start the incomplete image.")
                       .arg(m_bytesWritten)
                       .arg(m_bytesToWrite));
    else
        appendLine(
            tr("The device stays in its bootloader, and its flash may be partly erased: the "
               "firmware image in it may be incomplete. Press Download to program it again."));
}

void dialog_update::on_btn_reset_clicked()
{
    // Starting an image that was not completely written could leave a device that no longer
    // answers: asked first.
    if (m_imageIncomplete &&
        QMessageBox::warning(
            this, tr("Incomplete Firmware"),
            tr("The firmware image in the device was not completely written (%1 of %2 "
               "bytes).\n\nReset starts it all the same, and the device may then not "
               "work or answer until it is programmed again. Download programs it "
               "again from the bootloader.\n\nReset anyway?")
                .arg(m_bytesWritten)
                .arg(m_bytesToWrite),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        // No, or closing the box, leaves the device and all state as they were.
        appendLine(tr("Reset cancelled: the device stays in its bootloader."));
        return;
    }
    // Controls stay enabled, but the device is still reserved and the window held open while the
    // reset is sent.
    Operation operation(this, Operation::KeepControls);
    if (!m_programmer->reset()) {
        const QString why = m_programmer->lastError();
        appendError(why.isEmpty() ? tr("Reset failed.") : why);
        return;
    }
    // m_imageIncomplete stays as it is: a reset does not change what is in the flash, so the
    // warning comes again on the next Reset.
    m_bootloaderConnected = false;
    appendLine(tr("Device reset command sent."));
}

void dialog_update::on_btn_clear_clicked()
{
    ui->text_log->clear();
}

void dialog_update::on_btn_download_clicked()
{
    // m_image is empty when no file has loaded or the last load failed.
    if (m_image.isEmpty()) {
        appendError(tr("No firmware is loaded."));
        return;
    }
    Operation operation(this, Operation::DisableControls);
    // The file on disk now is what gets programmed.
    if (!loadFirmware(m_firmwarePath)) return;

    ImuCalibrationBackup backup;
    // With an incomplete image and the bootloader still connected, a backup would first reset into
    // that image, so it is skipped and the default, unusable backup goes on to the check.
    if (m_imageIncomplete && m_bootloaderConnected)
        qCWarning(lcUpdate).noquote()
            << "IMU calibration backup skipped: the firmware image in the device is incomplete, "
               "so the device stays in its bootloader.";
    else
        backup = backupImuCalibration();

    if (!enterBootloader()) {
        // Turns the device's log output back on, which the backup may have turned off.
        m_commandService->enableLogOutput();
        return;
    }

    appendLine(tr("Erasing flash..."));
    const quint32 sector = m_programmer->sectorSize();
    // Returning here leaves the flash untouched and m_imageIncomplete unchanged.
    if (sector == 0) {
        appendError(
            tr("The bootloader reports a flash sector size of 0; nothing was erased or "
               "programmed."));
        return;
    }
    // Whole sectors by division: right for any sector size, not only powers of two.
    const quint64 eraseLength = (quint64(m_image.size()) + sector - 1) / sector * sector;
    // Example: a 10 000-byte image with 4096-byte sectors rounds up to 3 sectors, 12 288 bytes.
    // The length must fit the 32-bit erase argument and is checked before anything is erased.
    if (eraseLength > 0xFFFFFFFFull) {
        appendError(
            tr("The image does not fit the bootloader's address range; nothing was erased."));
        return;
    }
    // From here the old image is gone and the new one not yet complete.
    m_imageIncomplete = true;
    // The counters feed sayImageIncomplete and the Reset warning.
    m_bytesWritten = 0;
    m_bytesToWrite = quint32(m_image.size());
    // Erases eraseLength bytes from m_baseAddress, which may reach past the image's end up to the
    // last sector boundary.
    if (!m_programmer->flashEraseRegion(m_baseAddress, quint32(eraseLength))) {
        const QString why = m_programmer->lastError();
        appendError(why.isEmpty() ? tr("Flash erase failed.") : why);
        sayImageIncomplete(false);
        return;
    }

    appendLine(tr("Programming flash..."));
    // Starting at 0 suppresses a 0% line; each new percent prints once.
    quint32 lastPercent = 0;
    const bool programmed = m_programmer->writeMemory(
        m_baseAddress, m_image, kPacketTimeoutMs, [&](quint32 done, quint32 total) {
            // Kept up to date so a failed write can report how far it got.
            m_bytesWritten = done;
            // In 64 bits: done × 100 passes 32 bits from 43 MB on.
            const quint32 percent = quint32(quint64(done) * 100 / total);
            if (percent == lastPercent) return;
            lastPercent = percent;
            appendLine(tr("Progress: %1%").arg(percent));
            // Keeps the log painting during the write.
            QCoreApplication::processEvents();
        });
    if (!programmed) {
        const QString why = m_programmer->lastError();
        appendError(why.isEmpty() ? tr("Programming failed.") : why);
        sayImageIncomplete(true);
        return;
    }
    // Cleared only after the whole write succeeded; a failed reset below still leaves it false,
    // since the image itself is complete.
    m_imageIncomplete = false;
    appendLine(tr("Programming completed successfully."));

    if (!m_programmer->reset()) {
        const QString why = m_programmer->lastError();
        appendError(why.isEmpty() ? tr("Programming completed, but reset failed.") : why);
        appendLine(tr("Please power-cycle the device."));
        return;
    }
    // The device now runs the new image, so the next download takes its backup from the firmware
    // again.
    m_bootloaderConnected = false;
    appendLine(tr("Device reset command sent."));

    // Reached only after a successful reset; every earlier return skips the calibration check.
    checkImuCalibration(backup);
}

// Whether the firmware answers its log-disable command within the time-out. A successful wait
// leaves the device's output disabled.
bool dialog_update::waitForApplication(int timeoutMs)
{
    // Tries the command, then pauses kPollPauseMs (300 ms) until timeoutMs has passed, so 10 000
    // ms allows at most about 30 tries, fewer when each command takes time.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        if (m_commandService->disableLogOutput()) return true;
        TcpDeviceChannel::sleepMs(kPollPauseMs);
    }
    return false;
}

// Before the bootloader is entered; never fails the download. A device that sits in its
// bootloader is first reset into its firmware and given kApplicationWaitMs to answer.
dialog_update::ImuCalibrationBackup dialog_update::backupImuCalibration()
{
    // Starts unusable with a default calibration, which is what each early return hands back.
    ImuCalibrationBackup backup;
    if (m_bootloaderConnected) {
        qCInfo(lcUpdate).noquote() << "returning to application before IMU calibration backup";
        QString reason;
        // From the bootloader: reset, then wait for the firmware; either failing skips the backup
        // with the reason logged.
        if (!m_programmer->reset()) {
            reason = m_programmer->lastError();
            if (reason.isEmpty())
                reason =
                    QStringLiteral("Failed to leave bootloader before IMU calibration backup.");
        } else {
            // Cleared as soon as the reset is sent, even if the firmware then does not answer.
            m_bootloaderConnected = false;
            if (!waitForApplication(kApplicationWaitMs))
                reason =
                    QStringLiteral("Application did not respond before IMU calibration backup.");
        }
        if (!reason.isEmpty()) {
            qCWarning(lcUpdate).noquote() << "IMU calibration backup skipped:" << reason;
            return backup;
        }
    }

    QString reason;
    // The read runs only after the log-disable command succeeded and a kReadPauseMs pause.
    if (!m_commandService->disableLogOutput()) {
        reason = QStringLiteral("Failed to disable log output.");
    } else {
        TcpDeviceChannel::sleepMs(kReadPauseMs);
        m_commandService->readImuCalibration(&backup.calibration, &reason);
    }
    if (!reason.isEmpty()) {
        qCWarning(lcUpdate).noquote() << "Failed to back up IMU calibration:" << reason;
        // A failed read drops any partly filled values, so nothing half-read is kept.
        backup.calibration = ImuCalibration();
        return backup;
    }

    const QString text = DeviceCommandService::formatImuCalibration(backup.calibration);
    // A backup that already holds a zero block is logged but stays unusable, so it is never
    // written back.
    if (backup.calibration.hasZeroBlock(kZeroTolerance)) {
        qCWarning(lcUpdate).noquote()
            << "Current IMU calibration contains a zero block. Backup will not be used.\n" + text;
        return backup;
    }
    qCInfo(lcUpdate).noquote() << "IMU calibration backup before firmware update:\n" + text;
    backup.usable = true;
    return backup;
}

// After the device was reset into its new firmware: checks the calibration and writes the
// backup back when a block came back zeroed. Findings go to the message log only.
void dialog_update::checkImuCalibration(const ImuCalibrationBackup &backup)
{
    qCInfo(lcUpdate).noquote() << "waiting for application before IMU calibration check";
    if (!waitForApplication(kApplicationWaitMs)) {
        qCWarning(lcUpdate).noquote()
            << "Application did not respond after reset. IMU calibration was not checked.";
        appendLine(tr("Please power-cycle the device."));
        return;
    }

    qCInfo(lcUpdate).noquote() << "checking IMU calibration after firmware update";
    ImuCalibration current;
    QString error;
    // A failed read restores nothing; every path that got an answer from the application ends by
    // turning log output on again.
    if (!m_commandService->readImuCalibration(&current, &error)) {
        qCWarning(lcUpdate).noquote() << "Failed to read IMU calibration after reset:" << error;
    } else {
        qCInfo(lcUpdate).noquote() << "IMU calibration after firmware update:\n" +
                                          DeviceCommandService::formatImuCalibration(current);
        if (!current.hasZeroBlock(kZeroTolerance)) {
            qCInfo(lcUpdate).noquote() << "IMU calibration check passed";
        } else {
            qCWarning(lcUpdate).noquote() << "IMU calibration zero block detected.";
            const ImuCalibration &saved = backup.calibration;
            // Written back only if the backup was marked usable, is complete and holds no zero
            // block itself.
            if (!backup.usable || !saved.isComplete() || saved.hasZeroBlock(kZeroTolerance))
                qCWarning(lcUpdate).noquote() << "No valid IMU calibration backup is available.";
            else
                restoreImuCalibration(saved);
        }
    }
    m_commandService->enableLogOutput();
}

// Writes the backup, waits kReadPauseMs, reads the calibration back and logs whether a zero block
// remains; each failure is only logged, with no retry.
void dialog_update::restoreImuCalibration(const ImuCalibration &saved)
{
    qCInfo(lcUpdate).noquote() << "restoring IMU calibration from backup:\n" +
                                      DeviceCommandService::formatImuCalibration(saved);
    QStringList failures;
    if (!m_commandService->restoreImuCalibration(saved, &failures)) {
        qCWarning(lcUpdate).noquote()
            << "IMU calibration restore failed:" << failures.join(QStringLiteral("; "));
        return;
    }
    TcpDeviceChannel::sleepMs(kReadPauseMs);
    ImuCalibration restored;
    QString error;
    if (!m_commandService->readImuCalibration(&restored, &error)) {
        qCWarning(lcUpdate).noquote() << "Failed to verify restored IMU calibration:" << error;
        return;
    }
    qCInfo(lcUpdate).noquote() << "IMU calibration after restore:\n" +
                                      DeviceCommandService::formatImuCalibration(restored);
    if (restored.hasZeroBlock(kZeroTolerance))
        qCWarning(lcUpdate).noquote()
            << "IMU calibration restore verification still found a zero block.";
    else
        qCInfo(lcUpdate).noquote() << "IMU calibration restored";
}
