/*
 * Sends Modbus RTU requests to a device through a TcpDeviceChannel to the local raw bridge and
 * turns what comes back into a checked reply or a classified failure. Each public request builds
 * its frame, and every one but a no-reply vendor command passes through transact. transact checks
 * the link with linkReady, sends, waits until findReply reports a CRC-checked match, and sets
 * m_outcome and m_exceptionCode. accept then checks the reply's content. Lost bridge connections
 * are logged as one episode through m_linkLog, timed by m_clock and settled by m_linkLogTimer.
 */
#include "modbus_frame.h"

#include <QDebug>
#include <QTimer>

#include "tcp_device_channel.h"

using namespace ModbusRtu;

ModbusFrame::ModbusFrame(quint16 port, QObject *parent)
    : QObject(parent),
      m_channel(new TcpDeviceChannel(QStringLiteral("localhost"), port, this)),
      m_port(port),
      m_linkLogTimer(new QTimer(this))
{
    // Every episode time is milliseconds on this clock since construction, so the log always sees
    // one monotonic time base.
    m_clock.start();
    m_linkLogTimer->setSingleShot(true);
    // Fires at the time scheduleNext set, so counts and the quiet-period end are written even when
    // no further request comes.
    connect(m_linkLogTimer, &QTimer::timeout, this, [this] { settleLinkLog(); });
}

ModbusFrame::~ModbusFrame()
{
    // What the episode counted is told before the client goes.
    const EpisodeLog::Report report = m_linkLog.finish(m_clock.elapsed());
    if (report.countedTotal() > 0)
        qInfo().noquote().nospace()
            << "[modbus] " << report.countedTotal()
            << " more requests failed without a connection to the raw bridge in "
            << EpisodeLog::seconds(report.spanMs) << " s";
}

bool ModbusFrame::linkReady(int timeoutMs)
{
    QString error;
    if (m_channel->ensureConnected(timeoutMs, &error)) {
        // A connection made again closes an open episode as ended by the link coming back, which
        // prints its total.
        if (m_linkLog.isOpen()) settleLinkLog(true);
        return true;
    }
    // Nothing was sent, and callers read this through lastOutcome; a poller uses it to stop
    // instead of failing at every interval.
    m_outcome = NoLink;
    linkFailed(error);
    return false;
}

void ModbusFrame::linkFailed(const QString &error)
{
    // occurred() decides whether this failure gets its own warning; the rest are only counted and
    // reported through settleLinkLog.
    if (m_linkLog.occurred(m_clock.elapsed()))
        qWarning().noquote().nospace()
            << "[modbus] request failed: the connection to the raw bridge on port " << m_port
            << " is gone (" << error << "); requests fail until it is back";
    settleLinkLog();
}

void ModbusFrame::settleLinkLog(bool linkBack)
{
    const qint64 now = m_clock.elapsed();
    // finish closes the episode on link back; take only collects what is due, leaving an episode
    // that goes on open.
    const EpisodeLog::Report report = linkBack ? m_linkLog.finish(now) : m_linkLog.take(now);
    if (report.due == EpisodeLog::Report::Ended && linkBack)
        qInfo().noquote().nospace()
            << "[modbus] connected to the raw bridge again: " << report.occurrences
            << " requests failed without it in " << EpisodeLog::seconds(report.episodeMs) << " s";
    else if (report.due == EpisodeLog::Report::Ended)
        qInfo().noquote().nospace() << "[modbus] " << report.occurrences
                                    << " requests failed without a connection to the raw bridge in "
                                    << EpisodeLog::seconds(report.episodeMs) << " s, none in the "
                                    << EpisodeLog::kQuietMs / 1000 << " s since";
    else if (report.due == EpisodeLog::Report::GoesOn)
        qWarning().noquote().nospace()
            << "[modbus] " << report.countedTotal()
            << " more requests failed without a connection to the raw bridge in "
            << EpisodeLog::seconds(report.spanMs) << " s; it goes on";
    // Re-arms the single-shot timer for the log's next due time after every report.
    EpisodeLog::scheduleNext(m_linkLogTimer, now, {m_linkLog.dueAtMs()});
}

QByteArray ModbusFrame::transact(const QByteArray &request, int expectedLength, int timeoutMs)
{
    // Reset on each call, so a request shorter than two bytes ends as NoReply with no exception
    // code.
    m_outcome = NoReply;
    m_exceptionCode = -1;
    emit onDataSend(request);
    // Emitted before the size check, so even a request that is never sent is shown.
    if (request.size() < 2) return QByteArray();
    const uint8_t node = uint8_t(request[0]);
    const uint8_t function = uint8_t(request[1]);
    // The connection first, with the wait the channel would take for it: without one nothing
    // can be sent, and its loss is told as an episode rather than by every request.
    if (!linkReady(qBound(TcpDeviceChannel::kMinConnectWaitMs, timeoutMs,
                          TcpDeviceChannel::kMaxConnectWaitMs)))
        return QByteArray();

    // The wait ends at a checked reply or a checked refusal; anything else (stray bytes, a
    // reply still arriving, a corrupted one) waits for more until the time-out.
    const auto complete = [&](const QByteArray &got) {
        return findReply(got, node, function, expectedLength).crcOk;
    };
    const CommandResult result =
        m_channel->sendAndWaitBinary(request, expectedLength, timeoutMs, 1, complete);
    const ReplySearch found = findReply(result.response, node, function, expectedLength);
    if (found.kind == ReplySearch::Exception) {
        // The reply is cut at the found offset, so stray line bytes before it are neither emitted
        // nor returned.
        const QByteArray reply = result.response.mid(found.offset, kExceptionLength);
        emit onDataReceived(reply);
        m_outcome = Refused;
        m_exceptionCode = found.exceptionCode;
        // The function prints as two hex digits: function 3 reads 0x03.
        qWarning().noquote() << QStringLiteral(
                                    "[modbus] node %1 refused function 0x%2: exception code %3")
                                    .arg(node)
                                    .arg(function, 2, 16, QLatin1Char('0'))
                                    .arg(found.exceptionCode);
        return QByteArray();
    }
    if (found.kind == ReplySearch::Reply) {
        const QByteArray reply = result.response.mid(found.offset, expectedLength);
        emit onDataReceived(reply);
        m_outcome = Ok;
        return reply;
    }
    // No reply found: a lost connection goes to the episode log, while a silent device gets its
    // own warning lines.
    if (!m_channel->isConnected()) {
        // The connection went while the request was under way (closed by the bridge, the
        // write refused): whether it comes back, the next request finds out.
        linkFailed(result.error);
        return QByteArray();
    }
    qWarning().noquote() << "[modbus] request failed:" << result.error;
    qWarning().noquote() << QStringLiteral("[modbus] expected length: %1, actual size: %2")
                                .arg(expectedLength)
                                .arg(result.response.size());
    return QByteArray();
}

bool ModbusFrame::accept(bool ok)
{
    // accept only lowers the outcome; the Ok that transact set stands when the check passes.
    if (!ok) m_outcome = BadReply;
    return ok;
}

int ModbusFrame::readHoldingRegisters(uint8_t node, uint16_t start, uint16_t count,
                                      QVector<quint16> &out, int timeoutMs)
{
    // A count of 0 or above kMaxReadCount is never sent and ends as BadReply.
    if (count == 0 || count > kMaxReadCount) {
        m_outcome = BadReply;
        return -1;
    }
    // Node, function and byte count, then two bytes per register and a two-byte CRC: 30 registers
    // give 65 bytes.
    const int length = 2 * count + 5;
    const QByteArray reply = transact(readRequest(node, start, count), length, timeoutMs);
    if (reply.isEmpty()) return -1;
    return accept(parseReadReply(reply, node, count, &out)) ? 0 : -1;
}

int ModbusFrame::writeSingleRegister(uint8_t node, uint16_t reg, uint16_t value, int timeoutMs)
{
    // The reply echoes the request as 8 bytes: node, function, register (2), value (2), CRC (2).
    const QByteArray reply = transact(writeRequest(node, reg, value), 8, timeoutMs);
    if (reply.isEmpty()) return -1;
    return accept(isWriteReply(reply, node)) ? 0 : -1;
}

int ModbusFrame::vendorCommand(uint8_t node, uint16_t sub, const char *data, uint16_t length,
                               int timeoutMs)
{
    // A null data pointer sends an empty payload whatever length says.
    const QByteArray request = vendorRequest(node, sub, QByteArray(data, data ? length : 0));
    const int replyLength = vendorReplyLength(sub);
    // A reply length of 0 means no reply is awaited: no connect wait, and Ok means only that the
    // bytes were sent.
    if (replyLength == 0) {
        m_exceptionCode = -1;
        emit onDataSend(request);
        if (!linkReady(TcpDeviceChannel::kNoWaitConnectMs)) return -1;
        const bool sent = m_channel->sendNoWait(request);
        m_outcome = sent ? Ok : NoReply;
        return sent ? 0 : -1;
    }
    const QByteArray reply = transact(request, replyLength, timeoutMs);
    if (reply.isEmpty()) return -1;
    return accept(isVendorReply(reply, node)) ? 0 : -1;
}
