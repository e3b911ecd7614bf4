// Keeps a device's IMU calibration through a serial firmware update: some updates leave the
// calibration reading back with a block of zeros. Before the bootloader is entered the
// calibration is read from the running firmware; after the new firmware started it is read
// again, and when a block came back zeroed and the backup is sound, the backup is written back
// with the device's FCAL commands and read once more to verify.
//
// Nothing here stops or fails an update: every finding is an info or warning line in the
// "quorsel.update" message log. Speaks the firmware's ASCII commands through the update's
// command service; uses the bootloader client only to leave the bootloader. GUI thread; the
// waits run the event loop.
#ifndef QUORSEL_IMU_CALIBRATION_SAFEGUARD_H
#define QUORSEL_IMU_CALIBRATION_SAFEGUARD_H

#include "imu_calibration.h"
#include "update_log.h"

class DeviceCommandService;
class KBootProgrammer;

class ImuCalibrationSafeguard {
public:
    static constexpr double kZeroTolerance = 1e-6;
    static constexpr int kApplicationWaitMs = 10000;
    static constexpr int kPollPauseMs = 300;
    static constexpr int kReadPauseMs = 100;

    struct Backup {
        ImuCalibration calibration;
        bool usable = false;
    };

    explicit ImuCalibrationSafeguard(const DeviceCommandService *service) : m_service(service) {}

    // Whether the firmware answers its log-disable command within the time-out. A successful
    // wait leaves the device's output disabled.
    bool waitForApplication(int timeoutMs) const;

    // Before the bootloader is entered. When `bootloaderConnected` says the device sits in its
    // bootloader, it is first reset into its firmware (and the flag cleared) and given
    // kApplicationWaitMs to answer.
    Backup backup(KBootProgrammer *programmer, bool *bootloaderConnected) const;

    // After the device was reset into its new firmware: checks the calibration and restores the
    // backup when a block came back zeroed. False when the firmware did not answer at all (the
    // user should power-cycle the device).
    bool checkAndRestore(const Backup &backup) const;

private:
    void check(const Backup &backup) const;
    void restore(const ImuCalibration &saved) const;

    const DeviceCommandService *m_service;
};

#endif
