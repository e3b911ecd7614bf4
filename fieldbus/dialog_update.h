// Firmware update of a serially (or TCP) connected device through its bootloader, over the raw
// bridge: the firmware file, entering the bootloader, erase, programming with progress, reset,
// and the IMU calibration kept across the update. Built per use by the main window and run
// modally.
//
// Like every device client it uses only TCP connections to the raw bridge on "localhost", three
// of them: the bootloader client's, a command channel for the firmware's ASCII commands, and a
// plain socket for the reboot command. Given the connection manager, it reserves the device
// for these three while an operation runs, so no other writer (terminal, polling, correction
// forwarding, other bridge or API clients) can put a byte into the bootloader exchange; and the
// window cannot be closed meanwhile, so an update never goes on unseen.
//
// From the erase on, until the whole image is written, the device's flash holds no complete
// firmware: a failure there leaves the device in its bootloader with an incomplete image, which
// the log says. Starting that image (Reset, or leaving the bootloader for the calibration backup
// of the next download) could leave a device that no longer answers its commands, so Reset asks
// first and the next download programs from the bootloader without that backup.
//
// The first ping follows the reboot command only once the command is known to have reached the
// device link (the manager counts what the reservation holder's connections wrote): the bridge
// reads the reset connection on its own (a connection made anew is taken late when descriptors
// are short), and a ping that overtook the command would reach the device first, which then
// reads the command behind the ping's bytes as a line it does not know and stays in its firmware.
//
// GUI thread only. The exchanges wait in local event loops, so the window stays responsive; only
// the ping loop blocks, for 50 ms between attempts.
#ifndef QUORSEL_DIALOG_UPDATE_H
#define QUORSEL_DIALOG_UPDATE_H

#include <QDialog>
#include <QPointer>

#include "firmware_image.h"
#include "imu_calibration.h"

class ConnectionManager;
class DeviceCommandService;
class KBootProgrammer;
class QSettings;
class QTcpSocket;
class TcpDeviceChannel;

namespace Ui {
class dialog_update;
}

class dialog_update : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPingAttempts = 100;
    static constexpr int kPingPauseMs = 50;
    static constexpr int kResetConnectWaitMs = 500;
    // How long the reboot command may take to reach the device link: the bridge accepts a
    // new connection late while descriptors are short (every 250 ms a try).
    static constexpr int kRebootCommandWaitMs = 3000;
    static constexpr int kRebootCommandPollMs = 5;
    static constexpr int kPacketTimeoutMs = 1500;
    // The IMU calibration kept across an update.
    static constexpr double kZeroTolerance = 1e-6;
    static constexpr int kApplicationWaitMs = 10000;
    static constexpr int kPollPauseMs = 300;
    static constexpr int kReadPauseMs = 100;

    dialog_update(QWidget *parent, quint16 rawPort);
    ~dialog_update() override;

    // While an operation runs, no other writer may reach the device through this manager.
    void setConnectionManager(ConnectionManager *manager);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_btn_open_file_clicked();
    void on_btn_download_clicked();
    void on_btn_connect_clicked();
    void on_btn_clear_clicked();
    void on_btn_reset_clicked();

private:
    class Operation;

    // The calibration read before the bootloader is entered, and whether it may be written back.
    struct ImuCalibrationBackup {
        ImuCalibration calibration;
        bool usable = false;
    };

    void appendLine(const QString &text);
    void appendError(const QString &text);
    bool loadFirmware(const QString &path);
    void describeFile();
    void setControlsEnabled(bool enabled);
    bool enterBootloader();
    // After the reboot command was written to the reset socket: whether it reached the device
    // before anything the bootloader client sends next.
    bool rebootCommandPassedOn(qint64 takenBefore, qint64 commandSize);
    // The lines after an erase or write failure: where the device stays, and what is in it.
    void sayImageIncomplete(bool duringWrite);

    bool waitForApplication(int timeoutMs);
    ImuCalibrationBackup backupImuCalibration();
    void checkImuCalibration(const ImuCalibrationBackup &backup);
    void restoreImuCalibration(const ImuCalibration &saved);

    Ui::dialog_update *ui;
    KBootProgrammer *m_programmer;
    QString m_firmwarePath;
    QByteArray m_image;
    quint32 m_baseAddress = 0;
    FirmwareImageInfo m_imageInfo;
    QString m_loadError;
    bool m_infoShown = false;
    quint16 m_port;
    QSettings *m_settings;
    QTcpSocket *m_resetSocket;
    TcpDeviceChannel *m_commandChannel;
    DeviceCommandService *m_commandService;
    bool m_bootloaderConnected = false;

    QPointer<ConnectionManager> m_manager;
    // The device reservation of the operation that runs; 0 when none holds it.
    quint64 m_reservation = 0;
    bool m_busy = false;  // an operation runs: the window stays open
    // The device's flash holds an image that was not completely written (an erase or a write
    // failed since), and how much of it was.
    bool m_imageIncomplete = false;
    quint32 m_bytesWritten = 0;
    quint32 m_bytesToWrite = 0;
};

#endif
