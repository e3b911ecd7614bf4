// Client of the program's CAN bridge: CAN frames as JSON lines (can_bridge_line.h) over a local
// TCP connection, with CANopen SDO access, the device's J1939 register access, J1939 address
// claim and the UART tunnel on object 0x1F51 on top. One request-response transaction at a time;
// a call that waits runs a local event loop, so the window stays responsive meanwhile. GUI
// thread only.
//
// Every user of CAN access (configuration dialogs, firmware update, terminal, scanner) creates
// a parser of its own on the bridge port. Frames go out with sendFrame (the bridge picks CAN FD
// for payloads over 8 bytes on an FD link); received frames come as onCANFrameReceivedEx while
// no transaction waits, and a transaction takes the frame it waits for.
#ifndef QUORSEL_CAN_PARSER_H
#define QUORSEL_CAN_PARSER_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

#include "can_frame.h"

class QEventLoop;
class QTcpSocket;

class CanParser : public QObject {
    Q_OBJECT
public:
    // Connects to the bridge on localhost:port and waits up to 1000 ms for the connection.
    explicit CanParser(quint16 port, QObject *parent = nullptr);
    ~CanParser() override;

    // The tool's own J1939 source address.
    static constexpr uint8_t kToolAddress = 0x55;

    // Writes one frame to the bridge (after emitting onCANFrameSent). False when the id does
    // not fit 29 bits, the payload holds more than 64 bytes or the line could not be written;
    // lastError() says why.
    [[nodiscard]] bool sendFrame(uint32_t id, const QByteArray &payload);
    // Connected to the bridge now.
    bool isConnected() const;

    // Waits `ms` milliseconds while running the event loop.
    static void sleepMs(int ms);

    // Sends `payload` to `sendId` and waits up to `timeoutMs` for a frame with `expectedId`.
    bool transact(uint32_t sendId, const QByteArray &payload, uint32_t expectedId,
                  uint32_t &replyId, QByteArray &reply, int timeoutMs);

    // CANopen SDO access of node `node` (request 0x600 + node, reply 0x580 + node).
    bool sdoDownload(uint8_t node, uint16_t index, uint8_t sub, int32_t value, int timeoutMs);
    bool sdoUpload(uint8_t node, uint16_t index, uint8_t sub, QByteArray &out, int timeoutMs);
    // Sends without waiting for an answer: false when the bridge did not take the request.
    [[nodiscard]] bool sdoDownloadNoWait(uint8_t node, uint16_t index, uint8_t sub, int32_t value);
    bool sdoDownloadSegmented(uint8_t node, uint16_t index, uint8_t sub, const char *data,
                              uint32_t length, int segmentTimeoutMs);
    // Host-to-device UART console bytes, 4 per frame. False, with the rest not sent, at the
    // first frame the bridge did not take; lastError() says why.
    [[nodiscard]] bool sendUartText(uint8_t node, const QByteArray &bytes);

    // The device's J1939 register access on the Proprietary A group.
    bool j9WriteReg(uint8_t node, uint8_t priority, uint16_t reg, int32_t value, int timeoutMs);
    bool j9ReadReg(uint8_t node, uint8_t priority, uint16_t reg, QByteArray &out, int timeoutMs);
    [[nodiscard]] bool j9WriteRegNoWait(uint8_t node, uint8_t priority, uint16_t reg,
                                        int32_t value);
    [[nodiscard]] bool j9SendSyncTrigger(uint8_t node, uint8_t priority, uint16_t pgn);
    // Asks every node for its Address Claimed message; answers arrive as j9NodeFound.
    [[nodiscard]] bool requestAddressClaim(uint8_t priority);

    static uint32_t makeJ1939Id(uint8_t priority, uint8_t pf, uint8_t ps, uint8_t sa);
    // The parameter group number of a received 29-bit identifier.
    static uint32_t pgnOf(uint32_t id);
    static QByteArray buildSdoDownload(uint16_t index, uint8_t sub, int32_t value);
    static QByteArray buildSdoUpload(uint16_t index, uint8_t sub);
    // A J1939 register reply of 8 bytes gives its value bytes 4..7; any other length fails.
    static bool extractJ9Value(const QByteArray &reply, QByteArray &out);
    // "SDO abort received, code: 0x06020000 (object does not exist)".
    static QString sdoAbortText(uint32_t code);

    // Why the last operation failed, empty after a success.
    QString lastError() const { return m_lastError; }
    // The abort code when the node refused the last SDO operation, else 0: a refusal is the
    // device's answer, a time-out is not, and callers report the two differently.
    uint32_t lastAbortCode() const { return m_lastAbortCode; }
    // Of the last segmented download: whether the node took its initiate (from then on its
    // target may hold part of the data), and the bytes of the segments it acknowledged.
    bool lastSegmentedStarted() const { return m_segmentedStarted; }
    uint32_t lastSegmentedBytes() const { return m_segmentedBytes; }

signals:
    // A received frame while no transaction waits, with the FD and bit-rate-switch flags it
    // had on the bus. `payload` refers to a copy of the frame's bytes. A signal with a reference
    // argument cannot be queued: connect it directly only.
    void onCANFrameReceivedEx(uint32_t frame_id, QByteArray &payload, bool isFd, bool isBrs);
    // A frame about to be written to the bridge.
    void onCANFrameSent(uint32_t frame_id, QByteArray &payload);
    // A received line that is not a JSON object; the text is "Invalid JSON format".
    void onJsonParseError(QString errorMsg);
    // 1-4 bytes of the device's UART console output.
    void onCANopen2UARTReceived(uint32_t frame_id, QByteArray &payload);
    // Percentage 1-100 of a segmented download.
    void sdo_progress_changed(int progress);
    // A J1939 Address Claimed message: the sender's source address and its NAME.
    void j9NodeFound(uint8_t node_id, uint64_t name);

private slots:
    void onSocketReadyRead();

private:
    void handleLine(const QByteArray &line);
    void handleFrame(const CanFrame &frame);
    // transact(), where the reply must also carry `mux` in bytes 1-3 (an SDO answer's index and
    // sub-index; empty: any payload).
    bool exchange(uint32_t sendId, const QByteArray &payload, uint32_t expectedId,
                  const QByteArray &mux, uint32_t &replyId, QByteArray &reply, int timeoutMs);
    bool sdoExchange(uint8_t node, const QByteArray &request, QByteArray &reply, int timeoutMs);
    // Sets lastError to "<what>: <cause>" and returns false.
    bool fail(const QString &what, const QString &cause);
    // The same for an SDO abort reply (cause: "[<step>: ]SDO abort received, code: ..."), and
    // keeps its code for lastAbortCode.
    bool refused(const QString &what, const QByteArray &reply, const QString &step = QString());

    QTcpSocket *m_socket;
    quint16 m_port;
    QByteArray m_buffer;  // received bytes; lines before m_readPos are handled
    int m_readPos = 0;
    int m_handlerDepth = 0;  // nesting of onSocketReadyRead (a handler may wait for a reply)

    // The one pending transaction; idle (all cleared) while no transaction waits.
    bool m_active = false;
    bool m_done = false;
    uint32_t m_expectedId = 0;
    QByteArray m_expectedMux;
    uint32_t m_replyId = 0;
    QByteArray m_reply;
    QEventLoop *m_loop = nullptr;  // the waiting call's local loop, not owned

    QString m_lastError;
    uint32_t m_lastAbortCode = 0;
    bool m_segmentedStarted = false;
    uint32_t m_segmentedBytes = 0;
};

#endif
