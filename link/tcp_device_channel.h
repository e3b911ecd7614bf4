// The request-response client of the raw byte bridge: its own TCP connection to the bridge on
// the local host, one command at a time, the reply awaited in 1 ms steps of a local event loop
// so the calling slot reads like a blocking call while the window keeps running.
//
// The bridge hands every client the device's whole output, so replies arrive mixed with the
// periodic stream; a text command succeeds when its expected text turns up anywhere in what
// came after it was written. Bytes that arrive while no command waits are thrown away.
// GUI thread only.
#ifndef QUORSEL_TCP_DEVICE_CHANNEL_H
#define QUORSEL_TCP_DEVICE_CHANNEL_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QTcpSocket;

// The outcome of one waiting command.
struct CommandResult {
    bool ok = false;
    // Bytes collected in the last attempt, also on failure.
    QByteArray response;
    // Why the command failed; empty on success.
    QString error;
    // Text commands: attempts that failed before the one that succeeded, or all attempts made
    // when none did; 0 when the connection was not made. Binary commands: always 0.
    int attempts = 0;
};

class TcpDeviceChannel : public QObject {
    Q_OBJECT
public:
    // Starts connecting to host:port at once and returns without waiting.
    TcpDeviceChannel(const QString &host, quint16 port, QObject *parent = nullptr);
    ~TcpDeviceChannel() override;

    bool isConnected() const;
    // The channel's own port of its connection to the bridge (0 while unconnected): how the
    // bridge's side of the connection tells this client apart from the others.
    quint16 localPort() const;

    // Makes sure the socket is connected, blocking at most `timeoutMs` in each of the socket's
    // own waits (no event loop runs in them). On failure `error` (when given) says why.
    bool ensureConnected(int timeoutMs, QString *error = nullptr);

    // Sends `command` as UTF-8 up to `retries` times, each time waiting `timeoutMs` for
    // `expectedReply`. An empty expected reply waits the whole time and takes any byte as
    // success. A command issued while another one waits on this channel fails at once with
    // "Channel busy": it would read the other one's reply.
    CommandResult sendAndWait(const QString &command, const QString &expectedReply, int timeoutMs,
                              int retries);

    // Tells from the bytes collected so far whether the answer is complete.
    using ReplyComplete = std::function<bool(const QByteArray &)>;

    // Sends raw bytes and waits until at least `expectedBytes` bytes came back. With `complete`
    // the wait ends when it says so instead (an answer may be shorter than expected, such as
    // a protocol's error reply, or start after stray bytes); at the time-out the result is ok
    // when at least `expectedBytes` bytes came.
    CommandResult sendAndWaitBinary(const QByteArray &data, int expectedBytes, int timeoutMs,
                                    int retries, const ReplyComplete &complete = {});

    // Writes without waiting for anything; true when the socket took every byte. Refused
    // while a command waits, whose reply it would disturb.
    [[nodiscard]] bool sendNoWait(const QByteArray &data);

    // Waits `ms` in a local event loop; every event, user input included, runs meanwhile.
    static void sleepMs(int ms);

    // The connection wait of a command: its time-out held within these bounds, so a missing
    // bridge never freezes the window for long.
    static constexpr int kMinConnectWaitMs = 100;
    static constexpr int kMaxConnectWaitMs = 1000;
    static constexpr int kNoWaitConnectMs = 500;

signals:
    void connectionLost();
    // The text of a command about to be sent by sendAndWait.
    void dataSent(QString data);
    // Everything a finished sendAndWait collected, as text.
    void dataReceived(QString data);

public slots:
    void onSocketReadyRead();
    // Empties the receive buffer, then reads and discards what the socket holds.
    void clearBuffer();

private:
    // The checks before an exchange: not busy, connected. On failure `result` carries the
    // reason, logged as "[TcpDeviceChannel] <operation> failed: <reason>".
    bool readyForExchange(const char *operation, int timeoutMs, CommandResult *result);
    // False, with a warning, when the socket did not take every byte.
    [[nodiscard]] bool writeAll(const QByteArray &data);
    // The error of an exchange whose command could not be written.
    QString writeFailure() const;

    QTcpSocket *m_socket;
    QByteArray m_buffer;
    QString m_host;
    quint16 m_port;
    bool m_busy = false;
};

#endif
