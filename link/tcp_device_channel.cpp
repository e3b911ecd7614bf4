/*
 * Sends commands to the byte bridge over one QTcpSocket, one exchange at a time. Each waiting
 * command passes readyForExchange (not busy, connected within a bounded wait). It then sets m_busy
 * through BusyScope, empties m_buffer and the socket, and writes. Every kPollMs it adds the
 * socket's bytes to m_buffer, waiting in sleepMs's local event loop, until the expected text, byte
 * count or completion test is met or the time-out passes, for up to `retries` attempts. m_busy is
 * the shared state: onSocketReadyRead throws bytes away only while it is false, and a command
 * started from an event handled during sleepMs finds it set and is refused.
 */
#include "tcp_device_channel.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The pause between two reads of the socket; a reply is noticed about this long after it arrives,
// plus the time the other events take.
constexpr int kPollMs = 1;
// From here on sleepMs uses a coarse timer: a long wait needs no millisecond precision.
constexpr int kPreciseSleepLimitMs = 2000;

const char *const kBusyText = "Channel busy";

// For example, a time-out of 5000 ms connects for at most 1000 ms, 20 ms becomes 100 ms, and 500
// ms stays as it is.
int connectWait(int timeoutMs)
{
    return qBound(TcpDeviceChannel::kMinConnectWaitMs, timeoutMs,
                  TcpDeviceChannel::kMaxConnectWaitMs);
}

// Marks the channel busy for one exchange and clears the mark however the exchange ends.
class BusyScope {
public:
    // The destructor clears the flag on every way out, the early returns of sendAndWaitBinary
    // included. It sets false rather than the earlier value; readyForExchange refuses a busy
    // channel before any scope is made.
    explicit BusyScope(bool &flag) : m_flag(flag) { m_flag = true; }
    ~BusyScope() { m_flag = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &m_flag;
};

}  // namespace

TcpDeviceChannel::TcpDeviceChannel(const QString &host, quint16 port, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_host(host), m_port(port)
{
    connect(m_socket, &QTcpSocket::disconnected, this, &TcpDeviceChannel::connectionLost);
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpDeviceChannel::onSocketReadyRead);
    // AnyIPProtocol lets the connection use IPv4 or IPv6, whichever the host resolves to.
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

// The socket is a child; closing it drops this client at the bridge.
TcpDeviceChannel::~TcpDeviceChannel() = default;

bool TcpDeviceChannel::isConnected() const
{
    // A lookup or connect still in progress counts as not connected.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

quint16 TcpDeviceChannel::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

bool TcpDeviceChannel::ensureConnected(int timeoutMs, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error) *error = why;
        return false;
    };
    if (!m_socket) return fail(QStringLiteral("Socket is not initialized"));
    if (m_socket->state() == QAbstractSocket::ConnectedState) return true;
    // A closing socket is first let finish, so it can be connected again. This wait and the
    // connect wait below each take up to timeoutMs, so a call may block about twice that long.
    if (m_socket->state() == QAbstractSocket::ClosingState)
        m_socket->waitForDisconnected(timeoutMs);
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        // abort() resets the unconnected socket before the new connectToHost.
        m_socket->abort();
        m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite,
                                QAbstractSocket::AnyIPProtocol);
    }
    const QAbstractSocket::SocketState state = m_socket->state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) {
        if (m_socket->waitForConnected(timeoutMs)) return true;
    }
    // A socket that never failed still reports "Unknown error": that is no reason to show.
    const QString reason = m_socket->error() == QAbstractSocket::UnknownSocketError
                               ? QString()
                               : m_socket->errorString();
    return fail(reason.isEmpty() ? QStringLiteral("Socket not connected") : reason);
}

bool TcpDeviceChannel::writeAll(const QByteArray &data)
{
    // QTcpSocket::write only buffers; a full count means the socket took the bytes, not that the
    // bridge got them. A short count or -1 is a failure.
    const qint64 written = m_socket->write(data);
    if (written == data.size()) return true;
    qWarning().noquote() << "[TcpDeviceChannel] write failed, wrote" << written << "of"
                         << data.size() << "bytes:" << m_socket->errorString();
    return false;
}

QString TcpDeviceChannel::writeFailure() const
{
    return QStringLiteral("Write failed: %1").arg(m_socket->errorString());
}

bool TcpDeviceChannel::readyForExchange(const char *operation, int timeoutMs, CommandResult *result)
{
    // Busy is checked first, so a refused command does not wait for a connection.
    if (m_busy)
        result->error = QString::fromLatin1(kBusyText);
    else if (ensureConnected(connectWait(timeoutMs), &result->error))
        return true;
    qWarning().noquote() << "[TcpDeviceChannel]" << operation << "failed:" << result->error;
    return false;
}

CommandResult TcpDeviceChannel::sendAndWait(const QString &command, const QString &expectedReply,
                                            int timeoutMs, int retries)
{
    CommandResult result;
    // On this early return attempts stays 0, as CommandResult promises when no connection was
    // made.
    if (!readyForExchange("sendAndWait", timeoutMs, &result)) return result;

    // Emitted once per command, however many attempts follow.
    emit dataSent(command);
    {
        BusyScope busy(m_busy);
        const QByteArray payload = command.toUtf8();
        const QByteArray expected = expectedReply.toUtf8();
        for (int attempt = 0; attempt < retries && !result.ok; ++attempt) {
            // Emptied on every attempt, so only bytes that came after this attempt's write can
            // match the expected reply.
            clearBuffer();
            m_socket->flush();
            if (!writeAll(payload)) {
                // The bridge connection is gone: no reply can come, waiting would only end
                // in a time-out that names the wrong cause.
                result.attempts = attempt + 1;
                result.error = writeFailure();
                break;
            }
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < timeoutMs) {
                m_buffer += m_socket->readAll();
                // A match anywhere counts: "OK" inside "…stream…OK\r\n" ends the wait.
                if (!expected.isEmpty() && m_buffer.contains(expected)) {
                    result.ok = true;
                    break;
                }
                sleepMs(kPollMs);
            }
            // Without an expected text the attempt ran its whole time: any byte answers it.
            if (expected.isEmpty() && !m_buffer.isEmpty()) result.ok = true;
            // Success on the first attempt gives 0, on the third 2.
            if (result.ok) result.attempts = attempt;
        }
        // Only the last attempt's bytes, since each attempt empties the buffer first.
        result.response = m_buffer;
        if (!result.ok && result.error.isEmpty()) {
            // With retries 0 or below the loop does not run; attempts stays 0 and the error still
            // names a time-out.
            result.attempts = qMax(0, retries);
            result.error = QStringLiteral("Command timeout after %1 attempts").arg(retries);
            qWarning().noquote().nospace()
                << "[TcpDeviceChannel] command timeout, retries=" << retries
                << " expectedReply=" << expectedReply << " receivedBytes=" << m_buffer.size();
        }
    }
    // Emitted after the inner block has cleared m_busy, so a slot of dataReceived can send its own
    // command.
    if (!result.response.isEmpty()) emit dataReceived(QString::fromUtf8(result.response));
    return result;
}

CommandResult TcpDeviceChannel::sendAndWaitBinary(const QByteArray &data, int expectedBytes,
                                                  int timeoutMs, int retries,
                                                  const ReplyComplete &complete)
{
    CommandResult result;
    if (!readyForExchange("sendAndWaitBinary", timeoutMs, &result)) return result;

    BusyScope busy(m_busy);
    for (int attempt = 0; attempt < retries; ++attempt) {
        clearBuffer();
        if (!writeAll(data)) {
            result.error = writeFailure();
            result.response = m_buffer;
            return result;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            m_buffer += m_socket->readAll();
            // For example, expectedBytes 8 with no test: reads of 5 and then 4 bytes end the wait
            // at 9, and all 9 bytes are the response.
            if (complete ? complete(m_buffer) : m_buffer.size() >= expectedBytes) {
                result.ok = true;
                result.response = m_buffer;
                return result;
            }
            sleepMs(kPollMs);
        }
    }
    result.response = m_buffer;
    // After the time-out the byte count decides when a test was given; without one, the loop would
    // already have returned on that count.
    if (complete && m_buffer.size() >= expectedBytes) {
        result.ok = true;
        return result;
    }
    result.error = QStringLiteral("Binary command timeout, got %1/%2 bytes")
                       .arg(m_buffer.size())
                       .arg(expectedBytes);
    qWarning().noquote().nospace()
        << "[TcpDeviceChannel] binary command timeout, expectedBytes=" << expectedBytes
        << " receivedBytes=" << m_buffer.size() << " retries=" << retries;
    return result;
}

bool TcpDeviceChannel::sendNoWait(const QByteArray &data)
{
    CommandResult refusal;
    // The refusal's text is not used; no reply is awaited, so m_busy stays as it is.
    return readyForExchange("sendNoWait", kNoWaitConnectMs, &refusal) && writeAll(data);
}

void TcpDeviceChannel::sleepMs(int ms)
{
    QEventLoop loop;
    // A negative wait becomes 0. Waits under 2000 ms use a precise timer: 1 ms stays close to 1
    // ms, while 5000 ms may drift a little.
    QTimer::singleShot(qMax(0, ms), ms < kPreciseSleepLimitMs ? Qt::PreciseTimer : Qt::CoarseTimer,
                       &loop, &QEventLoop::quit);
    // Every event runs here, socket reads included; onSocketReadyRead then sees m_busy and leaves
    // the bytes for the poll loop.
    loop.exec();
}

void TcpDeviceChannel::onSocketReadyRead()
{
    // While a command waits its poll loop collects the bytes; otherwise the device's
    // unsolicited output must not pile up here.
    if (m_busy) return;
    // The bytes are read only to be discarded.
    m_socket->readAll();
}

void TcpDeviceChannel::clearBuffer()
{
    m_buffer.clear();
    // Whatever the socket already holds is discarded too, so a reply is read only from bytes that
    // arrive afterwards.
    if (m_socket) m_socket->readAll();
}
