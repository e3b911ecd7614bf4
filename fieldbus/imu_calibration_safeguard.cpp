/*
 * Carries out the two steps declared in the header. backup() first takes the device out of its
 * bootloader when needed, then turns its log output off and reads the calibration.
 * checkAndRestore() waits for the new firmware, runs check(), which reads the calibration again
 * and passes a sound backup to restore(), and then turns log output back on. The caller carries
 * the Backup value from the first step to the second.
 */
#include "imu_calibration_safeguard.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "device_command_service.h"
#include "kboot_programmer.h"
#include "tcp_device_channel.h"

// Retries the log-disable command until it succeeds or the clock runs out. With 10000 ms and 300
// ms pauses that is at most about 33 tries, and fewer because each command's own time counts
// against the clock too.
bool ImuCalibrationSafeguard::waitForApplication(int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Lets the GUI thread handle pending events during what can be a ten-second wait.
        QCoreApplication::processEvents();
        if (m_service->disableLogOutput()) return true;
        TcpDeviceChannel::sleepMs(kPollPauseMs);
    }
    return false;
}

ImuCalibrationSafeguard::Backup ImuCalibrationSafeguard::backup(KBootProgrammer *programmer,
                                                                bool *bootloaderConnected) const
{
    Backup result;
    if (*bootloaderConnected) {
        qCInfo(lcUpdate).noquote() << "returning to application before IMU calibration backup";
        QString reason;
        // On a failed reset the flag stays set, because the device is still in its bootloader.
        if (!programmer->reset()) {
            reason = programmer->lastError();
            if (reason.isEmpty())
                reason =
                    QStringLiteral("Failed to leave bootloader before IMU calibration backup.");
        } else {
            *bootloaderConnected = false;
            // The flag is already cleared at this point. The reset went through, so the caller
            // must not treat the device as being in its bootloader, even if the firmware then
            // stays silent.
            if (!waitForApplication(kApplicationWaitMs))
                reason =
                    QStringLiteral("Application did not respond before IMU calibration backup.");
        }
        // A default Backup comes back, with usable false, so check() will never restore from it.
        if (!reason.isEmpty()) {
            qCWarning(lcUpdate).noquote() << "IMU calibration backup skipped:" << reason;
            return result;
        }
    }

    QString reason;
    // Output is disabled here even after waitForApplication has done so, because the path that
    // skips the bootloader reaches this line without any earlier command.
    if (!m_service->disableLogOutput()) {
        reason = QStringLiteral("Failed to disable log output.");
    } else {
        TcpDeviceChannel::sleepMs(kReadPauseMs);
        m_service->readImuCalibration(&result.calibration, &reason);
    }
    if (!reason.isEmpty()) {
        qCWarning(lcUpdate).noquote() << "Failed to back up IMU calibration:" << reason;
        // A failed read is discarded so that no partly filled calibration travels on in the
        // Backup.
        result.calibration = ImuCalibration();
        return result;
    }

    const QString text = DeviceCommandService::formatImuCalibration(result.calibration);
    // A backup that already holds a zero block keeps its values for the log but stays unusable, so
    // a bad calibration is never written back.
    if (result.calibration.hasZeroBlock(kZeroTolerance)) {
        qCWarning(lcUpdate).noquote()
            << "Current IMU calibration contains a zero block. Backup will not be used.\n" + text;
        return result;
    }
    qCInfo(lcUpdate).noquote() << "IMU calibration backup before firmware update:\n" + text;
    result.usable = true;
    return result;
}

// Log output is turned back on only when the firmware answered; otherwise the device is left as it
// is.
bool ImuCalibrationSafeguard::checkAndRestore(const Backup &backup) const
{
    qCInfo(lcUpdate).noquote() << "waiting for application before IMU calibration check";
    if (!waitForApplication(kApplicationWaitMs)) {
        qCWarning(lcUpdate).noquote()
            << "Application did not respond after reset. IMU calibration was not checked.";
        return false;
    }
    check(backup);
    m_service->enableLogOutput();
    return true;
}

void ImuCalibrationSafeguard::check(const Backup &backup) const
{
    qCInfo(lcUpdate).noquote() << "checking IMU calibration after firmware update";
    ImuCalibration current;
    QString error;
    if (!m_service->readImuCalibration(&current, &error)) {
        qCWarning(lcUpdate).noquote() << "Failed to read IMU calibration after reset:" << error;
        return;
    }
    qCInfo(lcUpdate).noquote() << "IMU calibration after firmware update:\n" +
                                      DeviceCommandService::formatImuCalibration(current);
    if (!current.hasZeroBlock(kZeroTolerance)) {
        qCInfo(lcUpdate).noquote() << "IMU calibration check passed";
        return;
    }
    qCWarning(lcUpdate).noquote() << "IMU calibration zero block detected.";
    const ImuCalibration &saved = backup.calibration;
    // The backup must have been marked usable, must be complete and must be free of zeros.
    // Completeness is checked only here, not in backup().
    if (!backup.usable || !saved.isComplete() || saved.hasZeroBlock(kZeroTolerance)) {
        qCWarning(lcUpdate).noquote() << "No valid IMU calibration backup is available.";
        return;
    }
    restore(saved);
}

void ImuCalibrationSafeguard::restore(const ImuCalibration &saved) const
{
    qCInfo(lcUpdate).noquote() << "restoring IMU calibration from backup:\n" +
                                      DeviceCommandService::formatImuCalibration(saved);
    QStringList failures;
    // Each failure reported by the service is joined into a single warning line.
    if (!m_service->restoreImuCalibration(saved, &failures)) {
        qCWarning(lcUpdate).noquote()
            << "IMU calibration restore failed:" << failures.join(QStringLiteral("; "));
        return;
    }
    // The calibration is read back after a short pause so the log shows what the device now holds.
    // The outcome is logged only and never returned.
    TcpDeviceChannel::sleepMs(kReadPauseMs);
    ImuCalibration restored;
    QString error;
    if (!m_service->readImuCalibration(&restored, &error)) {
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
