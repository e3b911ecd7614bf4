// The device's serial bootloader: entered from the running firmware with "REBOOT BL" (or from
// the start with --bootloader), it speaks the bootloader's packet protocol on the same link:
// framing packets that start with 0x5A and carry a CRC-16/XMODEM, ping, get property, flash
// erase of a region, write memory with its data phase, and reset back into the firmware.
//
// It keeps a flash memory of its own: erasing sets bytes to 0xFF and programming can only clear
// bits, as in real flash, so an image written over unerased flash comes out wrong. The memory
// can be dumped to a file after every change for tests to compare with the image they sent.
// The fault switches make one step misbehave once: answered with a NAK or an abort, with a
// broken CRC, or not at all; a slow erase answers late.
//
// Written from the device's side, without the program's bootloader client, so that it checks
// that client instead of mirroring it.
#ifndef QUORSEL_DEVSIM_SERIAL_BOOTLOADER_H
#define QUORSEL_DEVSIM_SERIAL_BOOTLOADER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class CommandResponder;
class EventLog;
class QCommandLineParser;
class QTimer;
class StreamDevice;
struct DeviceState;

// One step of the bootloader protocol that a fault switch names.
struct BootloaderStep {
    enum Kind { None, Ping, Property, Erase, Write, Reset, Data, Final };
    Kind kind = None;
    int packet = 0;  // Data: the packet's number within its write, from 1

    // "ping", "property", "erase", "write", "reset", "data:N" or "final" (the last data
    // packet of a write). False for anything else.
    static bool parse(const QString &text, BootloaderStep *step);
};

struct BootloaderOptions {
    bool startInBootloader = false;
    quint32 flashBase = 0;
    quint32 flashSize = 1024 * 1024;
    quint32 sectorSize = 4096;
    quint32 maxPacketSize = 32;
    quint32 deviceId = 0x4B523632;
    QString dumpPath;  // empty: no dump
    // After a write completed, the next start of the firmware reads its IMU calibration back
    // as zeros (a calibration area lost with the update).
    bool zeroCalibration = false;
    BootloaderStep nak, abort, badCrc, silent;
    int slowEraseMs = 0;  // an erase answers this long after its ACK
};

// --bootloader, --flash-base, --flash-size, --bl-sector-size, --bl-max-packet, --flash-dump,
// --bl-zero-calibration, --bl-nak, --bl-abort, --bl-bad-crc, --bl-silent, --bl-slow-erase.
void addBootloaderOptions(QCommandLineParser &parser);
bool bootloaderOptionsFrom(const QCommandLineParser &parser, BootloaderOptions *options,
                           QString *error);

class SerialBootloader : public QObject {
    Q_OBJECT
public:
    // Status codes of the generic response.
    enum Status : quint32 {
        StatusOk = 0,
        StatusInvalidArgument = 4,
        StatusAlignment = 101,
        StatusAddress = 102,
        StatusUnknownCommand = 10000,
        StatusUnknownProperty = 10300,
    };
    // Gap between a restart command and the device talking again.
    static constexpr int kRebootMs = 300;

    SerialBootloader(const BootloaderOptions &options, StreamDevice *device,
                     CommandResponder *responder, DeviceState *state, EventLog *log,
                     QObject *parent = nullptr);
    ~SerialBootloader() override;

    // Adds "REBOOT BL" to the firmware's commands; starts in the bootloader when asked to.
    void start();

    static quint16 crc16(const QByteArray &bytes, quint16 crc = 0);

private:
    enum class Mode { Application, Rebooting, Bootloader };

    void rebootInto(Mode target);
    void onInput(const QByteArray &bytes);
    void processInput();
    void handlePing();
    void handleCommand(const QByteArray &payload);
    void handleData(const QByteArray &payload);
    void finishErase(quint32 address, quint32 length);

    // Takes the fault switch that names `step`, if any: what to do instead of answering.
    enum class Fault { None, Nak, Abort, BadCrc, Silent };
    Fault takeFault(BootloaderStep::Kind kind, int packet = 0);

    void sendShort(quint8 type);
    void sendResponse(quint8 tag, const QList<quint32> &parameters, bool badCrc,
                      bool withAck = true);
    void dump();
    void log(const QString &event, const QJsonObject &fields = QJsonObject());

    BootloaderOptions m_options;
    StreamDevice *m_device;
    CommandResponder *m_responder;
    DeviceState *m_state;
    EventLog *m_log;
    QTimer *m_busyTimer;

    Mode m_mode = Mode::Application;
    QByteArray m_input;
    QElapsedTimer m_partialSince;  // a packet started and not complete yet
    int m_garbage = 0;             // bytes skipped before the next start byte

    QByteArray m_flash;
    bool m_dataPhase = false;
    quint32 m_writeAddress = 0;
    quint32 m_writeLength = 0;
    quint32 m_written = 0;
    int m_dataPackets = 0;
    bool m_programmedSinceBoot = false;
};

#endif
