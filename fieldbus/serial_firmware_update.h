// The serial firmware update without its window: the firmware file, entering the device's
// bootloader, erase, programming with progress, reset, and the IMU calibration kept across the
// update. The dialog shows the lines it writes and keeps the user from starting a second
// operation while one runs.
//
// Like every device client it uses only TCP connections to the raw bridge on 127.0.0.1, three
// of them: the bootloader client's, a command channel for the firmware's ASCII commands, and a
// plain socket for the reboot command. Given the connection manager, it reserves the device
// for these three while an operation runs, so no other writer (terminal, polling, correction
// forwarding, other bridge or API clients) can put a byte into the bootloader exchange.
//
// From the erase on, until the whole image is written, the device's flash holds no complete
// firmware: a failure there leaves the device in its bootloader with an incomplete image, which
// the lines say. Starting that image (Reset, or leaving the bootloader for the calibration
// backup of the next download) could leave a device that no longer answers its commands, so a
// reset starts it only when the user agreed (the window asks), and the next download programs
// from the bootloader without that backup.
//
// GUI thread only. The exchanges wait in local event loops and the ping loop blocks for 50 ms
// between attempts, so the window stays responsive.
#ifndef QUORSEL_SERIAL_FIRMWARE_UPDATE_H
#define QUORSEL_SERIAL_FIRMWARE_UPDATE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "firmware_image.h"

class ConnectionManager;
class DeviceCommandService;
class KBootProgrammer;
class QSettings;
class QTcpSocket;
class TcpDeviceChannel;

class SerialFirmwareUpdate {
    // The lines belong to the update dialog that shows them.
    Q_DECLARE_TR_FUNCTIONS(dialog_update)
public:
    static constexpr int kPingAttempts = 100;
    static constexpr int kPingPauseMs = 50;
    static constexpr int kResetConnectWaitMs = 500;
    static constexpr int kPacketTimeoutMs = 1500;

    using LineSink = std::function<void(const QString &line)>;
    using ProgressSink = std::function<void(int percent)>;

    // `settings` (may be null) holds "dialog_update/fw_update_path".
    SerialFirmwareUpdate(quint16 rawPort, QSettings *settings);
    ~SerialFirmwareUpdate();
    SerialFirmwareUpdate(const SerialFirmwareUpdate &) = delete;
    SerialFirmwareUpdate &operator=(const SerialFirmwareUpdate &) = delete;

    // Where the lines of the update's log go, one plain line each.
    void setLineSink(LineSink sink) { m_lines = std::move(sink); }
    // Programming progress in percent, as it changes.
    void setProgressSink(ProgressSink sink) { m_progress = std::move(sink); }
    // Reserve the device through this manager while an operation runs (null: no reservation).
    void setConnectionManager(ConnectionManager *manager);

    QString firmwarePath() const { return m_firmwarePath; }
    const QByteArray &image() const { return m_image; }
    quint32 baseAddress() const { return m_baseAddress; }
    bool isBootloaderConnected() const { return m_bootloaderConnected; }
    // An operation (connect, reset, download) is running.
    bool isBusy() const { return m_busy; }

    // The stored file, once: on its first successful load "Path: %1" and the file's
    // description; nothing on failure (the next call tries again).
    void showStoredFile();
    // The user's choice of file (empty when cancelled). Stores the path on success.
    bool openFile(const QString &path);

    // Restarts the firmware into its bootloader and waits until it answers.
    bool connectBootloader();
    // The device's flash holds an image that was not completely written (an erase or a write
    // failed since), and how much of it was.
    bool isImageIncomplete() const { return m_imageIncomplete; }
    quint32 bytesWritten() const { return m_bytesWritten; }
    quint32 bytesToWrite() const { return m_bytesToWrite; }

    // Restarts the device from its bootloader. An incomplete image is started only when the
    // user agreed to (`startIncomplete`, asked by the window first); otherwise nothing is sent.
    bool resetDevice(bool startIncomplete = false);
    // The whole update: reload, calibration backup, bootloader, erase, program, reset,
    // calibration check. True when the new firmware was programmed and the device reset.
    bool download();

private:
    class Operation;

    void line(const QString &text) const;
    void error(const QString &text) const;
    bool load(const QString &path);
    void describeFile() const;
    // The lines after an erase or write failure: where the device stays, and what is in it.
    void sayImageIncomplete(bool duringWrite) const;
    bool enterBootloader();
    bool ownsWriter(const QObject *bridgeSide) const;

    quint16 m_port;
    QSettings *m_settings;
    std::unique_ptr<KBootProgrammer> m_programmer;
    std::unique_ptr<TcpDeviceChannel> m_commandChannel;
    std::unique_ptr<DeviceCommandService> m_commands;
    std::unique_ptr<QTcpSocket> m_resetSocket;
    QPointer<ConnectionManager> m_manager;

    QString m_firmwarePath;
    QByteArray m_image;
    quint32 m_baseAddress = 0;
    FirmwareImageInfo m_imageInfo;
    QString m_loadError;
    bool m_infoShown = false;
    bool m_bootloaderConnected = false;
    bool m_busy = false;
    bool m_imageIncomplete = false;
    quint32 m_bytesWritten = 0;
    quint32 m_bytesToWrite = 0;

    LineSink m_lines;
    ProgressSink m_progress;
};

#endif
