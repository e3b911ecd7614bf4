// Host side of the device bootloader's serial packet protocol: framing packets that start with
// 0x5A and carry a CRC-16/XMODEM, command packets with 32-bit parameters, and a data phase for
// memory writes. Offers what a firmware update needs: ping (which reads four bootloader
// properties), get property, flash erase of a region, write memory with progress, and reset.
//
// The client never opens a device link: it owns one TcpDeviceChannel to the raw byte bridge,
// so its packets reach the device through the bridge and the device's bytes come back the same
// way. Every exchange is one packet out and a wait, inside the channel, for a number of bytes
// or a time-out; nothing is retried here, the caller decides. GUI thread only: the waits run
// local event loops, and the caller keeps a second operation from starting meanwhile.
#ifndef QUORSEL_KBOOT_PROGRAMMER_H
#define QUORSEL_KBOOT_PROGRAMMER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class TcpDeviceChannel;

// The outcome of one command.
struct KBootResponse {
    bool ok = false;
    QList<quint32> parameters;  // the response's parameters in order (status first)
    QString error;
};

class KBootProgrammer : public QObject {
    Q_OBJECT
public:
    enum PacketType : quint8 {
        PacketAck = 0xA1,
        PacketNak = 0xA2,
        PacketAbort = 0xA3,
        PacketCommand = 0xA4,
        PacketData = 0xA5,
        PacketPing = 0xA6,
        PacketPingResponse = 0xA7,
    };
    enum Property : quint32 {
        PropertyFlashSize = 0x04,
        PropertySectorSize = 0x05,
        PropertyMaxPacketSize = 0x0B,
        PropertyDeviceId = 0x10,
    };
    static constexpr quint8 kStartByte = 0x5A;
    static constexpr int kEraseTimeoutMs = 10000;
    static constexpr int kCommandTimeoutMs = 200;
    static constexpr int kPingTimeoutMs = 30;
    static constexpr int kPingSettleMs = 300;

    using Progress = std::function<void(quint32 done, quint32 total)>;

    // The channel goes to "localhost" on `port` (the raw bridge) and is the client's child.
    explicit KBootProgrammer(quint16 port, QObject *parent = nullptr);
    ~KBootProgrammer() override;

    // Checks that a bootloader answers, then reads max packet size, flash size, device id and
    // sector size, in that order, stopping at the first failure.
    bool ping();
    bool getProperty(quint32 tag, quint32 *out);
    bool flashEraseRegion(quint32 address, quint32 length);
    // The write-memory command, then the image in data packets of maxPacketSize() bytes, each
    // answered within `packetTimeoutMs`; `progress` (may be empty) after every packet.
    [[nodiscard]] bool writeMemory(quint32 address, const QByteArray &data, int packetTimeoutMs,
                                   const Progress &progress);
    // Restarts the device; after success the bootloader is gone.
    bool reset();

    QString lastError() const { return m_lastError; }
    quint32 deviceId() const { return m_deviceId; }
    quint32 sectorSize() const { return m_sectorSize; }
    quint32 maxPacketSize() const { return m_maxPacketSize; }
    quint32 flashSize() const { return m_flashSize; }
    // The channel's own port toward the bridge (see TcpDeviceChannel::localPort).
    quint16 localPort() const;

    // --- packets; no channel needed ----------------------------------------------------------

    // CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
    static quint16 crc16(const QByteArray &bytes, quint16 crc = 0);
    // A command (0xA4) or data (0xA5) packet: start byte, type, length, CRC, payload; the CRC
    // covers the four bytes before it and the payload.
    static QByteArray buildFramingPacket(quint8 type, const QByteArray &payload);
    // Tag, flags 0, reserved 0, parameter count, then the parameters (u32 little-endian).
    static QByteArray buildCommand(quint8 tag, const QList<quint32> &parameters);
    // False with `error` set unless the first ten bytes are a ping response with a good CRC.
    static bool checkPingResponse(const QByteArray &bytes, QString *error);
    // Checks the ACK and the response packet received for a command (see kboot_programmer.cpp).
    static KBootResponse readResponse(const QByteArray &received, quint8 expectedTag,
                                      int minParameters, quint8 echoTag, const QString &name);
    // "0x%1" with eight zero-filled digits, the whole text upper-cased: 11 reads 0X0000000B.
    static QString toHex(quint32 value);

private:
    KBootResponse sendCommand(const QByteArray &command, quint8 expectedTag, int minParameters,
                              quint8 echoTag, int timeoutMs, const QString &name);
    bool sendDataPhase(const QByteArray &chunk, int expectedBytes, int timeoutMs,
                       QByteArray *received, const QString &name);
    bool fail(const QString &error);
    static void sleepMs(int ms);

    TcpDeviceChannel *m_channel;
    quint32 m_deviceId = 0;
    quint32 m_sectorSize = 0;
    quint32 m_maxPacketSize = 0;
    quint32 m_flashSize = 0;
    QString m_lastError;
};

#endif
