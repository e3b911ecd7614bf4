/*
 * Runs a terminal session to the device over two local bridges: a TCP socket on the raw port and a
 * CAN tunnel client on the CAN port, both opened lazily by open() or by the first send(). Incoming
 * bytes are tagged with their ShellEntry channel and merged into pending chunks. pendingDue is
 * emitted after a short or long delay, and the caller then collects the chunks with takePending.
 * deviceRoute decides which bridge reaches the followed connection, and m_sending keeps a CAN
 * client alive while a tunnel send runs.
 */
#include "shell_session.h"

#include <QTcpSocket>

#include "can_parser.h"
#include "connection_manager.h"

ShellSession::ShellSession(quint16 rawPort, quint16 canPort, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_rawPort(rawPort), m_canPort(canPort)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_flushTimer, &QTimer::timeout, this, &ShellSession::pendingDue);
    connect(m_socket, &QTcpSocket::readyRead, this,
            [this] { emit bytesReceived(m_socket->readAll(), ShellEntry::RawBridge); });
}

// The clients, retired ones included, are children and go with the session.
ShellSession::~ShellSession() = default;

void ShellSession::followLink(ConnectionManager *link)
{
    m_link = link;
}

bool ShellSession::rawConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void ShellSession::open()
{
    // Repeated calls do nothing until close(), and the CAN client is created only when none
    // exists.
    if (m_open) return;
    m_open = true;
    if (m_canPort != 0 && !m_canClient) {
        m_canClient = new CanParser(m_canPort, this);
        connect(m_canClient, &CanParser::onCANopen2UARTReceived, this,
                [this](uint32_t, QByteArray &payload) {
                    emit bytesReceived(payload, ShellEntry::CanTunnel);
                });
    }
    if (m_rawPort == 0 || rawConnected()) return;
    // Aborting clears any half-finished earlier attempt before connecting again; waitForConnected
    // then blocks for up to kConnectWaitMs.
    m_socket->abort();
    m_socket->connectToHost(QStringLiteral("localhost"), m_rawPort, QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
    m_socket->waitForConnected(kConnectWaitMs);  // unreachable: sends go to the tunnel only
}

void ShellSession::close()
{
    if (m_open || m_canClient || m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_open = false;
        m_flushTimer.stop();
        dropCanClient();
        // Aborting also drops what the socket still held.
        if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
    }
    // History and pending chunks are cleared on every call, even when the session was already
    // closed.
    clearHistory();
}

void ShellSession::dropCanClient()
{
    if (!m_canClient) return;
    CanParser *client = m_canClient;
    m_canClient = nullptr;
    // Disconnecting first stops the client from emitting into this session while it waits to be
    // deleted.
    client->disconnect(this);
    // A send may be waiting between two frames of this client, in a local event loop that
    // would run a deferred delete posted from inside it: the send deletes it once it returned.
    if (m_sending > 0)
        m_retiredClients << client;
    else
        client->deleteLater();
}

void ShellSession::clearHistory()
{
    m_history.clear();
    m_pending.clear();
}

void ShellSession::setPaused(bool paused)
{
    m_paused = paused;
    if (!paused) return;
    m_pending.clear();
    m_flushTimer.stop();
}

ShellSession::Route ShellSession::deviceRoute() const
{
    // With no followed link, both bridges are tried. A link that is not connected blocks the send;
    // otherwise the link's transport type picks one bridge.
    if (!m_link) return Route::Both;
    if (m_link->state() != ConnectionManager::Connected) return Route::None;
    return m_link->config().type == TransportCan ? Route::Tunnel : Route::Raw;
}

ShellSession::SendResult ShellSession::send(const QByteArray &bytes)
{
    // A send issued from the local event loop of a running tunnel send returns Busy instead of
    // nesting.
    if (m_sending > 0) return SendResult::Busy;
    open();
    m_lastError.clear();
    const Route route = deviceRoute();
    if (route == Route::None) {
        m_lastError = tr("No device is connected, so nothing was sent. Connect a device first.");
        return SendResult::NotSent;
    }
    bool rawTaken = false;
    if (rawConnected()) {
        // A partial write counts as not taken.
        rawTaken = m_socket->write(bytes) == bytes.size();
        if (!rawTaken)
            m_lastError = tr("The raw bridge did not take it: %1").arg(m_socket->errorString());
    }
    const QPointer<CanParser> client = m_canClient;
    const bool tunnelUp = client && client->isConnected();
    // Only the bridge of the connected device's kind reaches it.
    const bool rawReaches = rawTaken && route != Route::Tunnel;
    const bool tunnelReaches = tunnelUp && route != Route::Raw;
    if (!rawReaches && !tunnelReaches) {
        // Keeps the raw bridge's error, unless the device is on the tunnel, where that error does
        // not explain the failure.
        if (m_lastError.isEmpty() || route == Route::Tunnel)
            m_lastError = tr("The terminal has no connection to the device.");
        return SendResult::NotSent;
    }
    emit sent(bytes);
    if (!tunnelUp) return SendResult::Sent;

    ++m_sending;
    emit sendingChanged(true);
    const bool tunnelTook = client->sendUartText(uint8_t(m_canNodeId), bytes);
    if (!tunnelTook) m_lastError = tr("The CAN tunnel lost it: %1").arg(client->lastError());
    --m_sending;
    // Clients dropped during the send are deleted only now, once none of their frames is still in
    // progress.
    for (const QPointer<CanParser> &retired : qAsConst(m_retiredClients))
        if (retired) retired->deleteLater();
    m_retiredClients.clear();
    emit sendingChanged(false);
    // With route Raw, a raw write that went through gives Sent even when the tunnel failed and
    // m_lastError says so. CutShort comes only when the tunnel failed and the raw bridge did not
    // reach the device.
    return (tunnelTook && tunnelReaches) || rawReaches ? SendResult::Sent : SendResult::CutShort;
}

void ShellSession::queueReceived(const QByteArray &bytes, int channel)
{
    if (!m_open || bytes.isEmpty() || m_paused) return;
    // Consecutive bytes of the same channel join the last chunk, so neighbouring chunks always
    // differ in channel.
    if (!m_pending.isEmpty() && m_pending.last().first == channel)
        m_pending.last().second += bytes;
    else
        m_pending.append({channel, bytes});
    // The delay is picked only when the timer starts, from all the bytes waiting then. Bytes that
    // arrive later wait for that same timeout without restarting it.
    if (m_flushTimer.isActive()) return;
    int waiting = 0;
    for (const auto &chunk : qAsConst(m_pending)) waiting += chunk.second.size();
    m_flushTimer.start(waiting <= kShortFlushBytes ? kShortFlushMs : kLongFlushMs);
}

QVector<std::pair<int, QByteArray>> ShellSession::takePending()
{
    return std::exchange(m_pending, {});
}

void ShellSession::addEntry(const ShellEntry &entry)
{
    m_history.append(entry);
    // Going past kMaxEntries trims in one step, leaving the newest kTrimmedEntries entries.
    if (m_history.size() > kMaxEntries) m_history.remove(0, m_history.size() - kTrimmedEntries);
}
