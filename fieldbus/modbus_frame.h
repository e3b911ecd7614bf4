// The Modbus RTU master framing for a device on an RS-485 line reached through the raw byte
// bridge on the local host: read holding registers (0x03), write single register (0x06) and
// the device's vendor function 0x50. Each request is sent once; the reply is looked for in what
// comes back, past stray bytes of the line, and checked (CRC-16/MODBUS, node, function, counts).
// A device that refuses a request answers with an exception reply; it is told apart from a
// silent device (lastOutcome, lastExceptionCode), and both from a request that found no
// connection to the bridge. GUI thread only: the wait runs a local event loop.
//
// A silent device costs each request its warning lines. A bridge connection that is gone (the
// program's bridge closed it and no longer listens) fails every request at once, as fast as
// they come: those failures are one episode in the log (EpisodeLog), a line when it begins,
// counts while it goes on and a line when it ends.
#ifndef QUORSEL_MODBUS_FRAME_H
#define QUORSEL_MODBUS_FRAME_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QVector>
#include <cstdint>

#include "episode_log.h"
#include "modbus_rtu.h"

class QTimer;
class TcpDeviceChannel;

class ModbusFrame : public QObject {
    Q_OBJECT
public:
    // How the last exchange ended. NoLink: the connection to the bridge was gone and could not
    // be made again, so nothing was sent.
    enum Outcome { Ok, NoReply, BadReply, Refused, NoLink };

    // Starts connecting to the raw bridge on "localhost":port at once.
    ModbusFrame(quint16 port, QObject *parent = nullptr);
    ~ModbusFrame() override;

    // The reply of exactly `expectedLength` bytes, or an empty array on failure.
    QByteArray transact(const QByteArray &request, int expectedLength, int timeoutMs);

    // 0 with the register words in `out`, or -1 (`out` unchanged).
    int readHoldingRegisters(uint8_t node, uint16_t start, uint16_t count, QVector<quint16> &out,
                             int timeoutMs);
    [[nodiscard]] int writeSingleRegister(uint8_t node, uint16_t reg, uint16_t value,
                                          int timeoutMs);
    // Sub-commands 2, 3 and 4 wait for their reply; any other is sent without waiting.
    [[nodiscard]] int vendorCommand(uint8_t node, uint16_t sub, const char *data, uint16_t length,
                                    int timeoutMs);

    static uint16_t crc16(const uint8_t *data, uint16_t length)
    {
        return ModbusRtu::crc16(data, length);
    }

    Outcome lastOutcome() const { return m_outcome; }
    // The device's exception code when the last request was refused, else -1.
    int lastExceptionCode() const { return m_exceptionCode; }

signals:
    void onDataSend(QByteArray ba);
    void onDataReceived(QByteArray ba);

private:
    // Checks a reply the function's way; sets BadReply when it fails.
    bool accept(bool ok);
    // Makes sure the bridge connection is up, making it again when it was lost. False (NoLink,
    // counted in the episode of the lost connection) when it cannot be made.
    bool linkReady(int timeoutMs);
    // A request that found its connection gone after it was sent: part of the same episode.
    void linkFailed(const QString &error);
    // Writes what is due of that episode: its counts while it goes on, its end once a
    // connection is made again or no request has failed for EpisodeLog::kQuietMs.
    void settleLinkLog(bool linkBack = false);

    TcpDeviceChannel *m_channel;
    quint16 m_port;
    Outcome m_outcome = Ok;
    int m_exceptionCode = -1;
    EpisodeLog m_linkLog;
    QElapsedTimer m_clock;
    QTimer *m_linkLogTimer;
};

#endif
