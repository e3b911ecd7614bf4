#include "can_parser.h"

#include <QEventLoop>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>
#include <algorithm>

#include "can_bridge_line.h"

namespace {

constexpr int kConnectWaitMs = 1000;
// The initiate of a segmented download may make the device erase flash before it answers.
constexpr int kSegmentedInitiateWaitMs = 8000;
// Pause after a request whose answer is not awaited, so the device sees the frames apart.
constexpr int kNoWaitPauseMs = 20;
constexpr int kUartChunkPauseMs = 10;
// Bytes without a line end that the parser keeps; a bridge line is a few hundred bytes, so
// more than this is not the bridge speaking.
constexpr int kMaxPendingBytes = 524288;
// While a transaction is started from inside the parser's own frame handling, the socket does
// not announce new data again; the wait then looks for it at this interval.
constexpr int kNestedPollMs = 2;

constexpr uint16_t kUartObject = 0x1F51;
constexpr uint8_t kUartToDevice = 0x10;
constexpr uint8_t kUartFromDevice = 0x11;
constexpr uint32_t kPgnAddressClaimed = 0xEE00;
constexpr uint8_t kPfRequest = 0xEA;
constexpr uint8_t kPfProprietaryA = 0xEF;
constexpr uint8_t kJ9OpWrite = 6;
constexpr uint8_t kJ9OpRead = 3;
constexpr uint16_t kRegSyncTrigger = 0x96;

// Expedited-download command bytes for 1, 2, 3 and 4 data bytes.
constexpr uint8_t kExpeditedCommand[4] = {0x2F, 0x2B, 0x27, 0x23};

uint32_t le32(const QByteArray &b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

void putLe32(QByteArray &b, int at, uint32_t v)
{
    for (int k = 0; k < 4; ++k) b[at + k] = char((v >> (8 * k)) & 0xFF);
}

QByteArray sdoHead(uint8_t command, uint16_t index, uint8_t sub)
{
    QByteArray p(8, '\0');
    p[0] = char(command);
    p[1] = char(index & 0xFF);
    p[2] = char(index >> 8);
    p[3] = char(sub);
    return p;
}

QByteArray j9Request(uint16_t reg, uint8_t op, int32_t value)
{
    QByteArray p(8, '\0');
    p[0] = char(reg & 0xFF);
    p[1] = char(reg >> 8);
    p[2] = char(op);
    putLe32(p, 4, uint32_t(value));
    return p;
}

QString hex(uint32_t v, int digits)
{
    return QStringLiteral("0x%1").arg(v, digits, 16, QLatin1Char('0'));
}

QString sdoWhat(const char *op, uint8_t node, uint16_t index, uint8_t sub)
{
    return QStringLiteral("SDO %1 %2.%3 of node %4")
        .arg(QLatin1String(op), hex(index, 4))
        .arg(sub)
        .arg(node);
}

QString j9What(const char *op, uint8_t node, uint16_t reg)
{
    return QStringLiteral("J1939 %1 of register %2 on node %3")
        .arg(QLatin1String(op))
        .arg(reg)
        .arg(node);
}

// Standard CANopen abort codes a device answers with.
const char *abortMeaning(uint32_t code)
{
    switch (code) {
        case 0x05030000: return "toggle bit not alternated";
        case 0x05040000: return "SDO protocol timed out";
        case 0x05040001: return "command specifier not valid or unknown";
        case 0x05040005: return "out of memory";
        case 0x06010000: return "unsupported access to an object";
        case 0x06010001: return "attempt to read a write-only object";
        case 0x06010002: return "attempt to write a read-only object";
        case 0x06020000: return "object does not exist";
        case 0x06040041: return "object cannot be mapped to the PDO";
        case 0x06040042: return "PDO length exceeded";
        case 0x06040043: return "general parameter incompatibility";
        case 0x06040047: return "general internal incompatibility in the device";
        case 0x06060000: return "access failed due to a hardware error";
        case 0x06070010: return "data type or length does not match";
        case 0x06070012: return "data type does not match, length too high";
        case 0x06070013: return "data type does not match, length too low";
        case 0x06090011: return "sub-index does not exist";
        case 0x06090030: return "invalid value for parameter";
        case 0x06090031: return "value written too high";
        case 0x06090032: return "value written too low";
        case 0x06090036: return "maximum value is less than minimum value";
        case 0x060A0023: return "resource not available";
        case 0x08000000: return "general error";
        case 0x08000020: return "data cannot be transferred or stored";
        case 0x08000021: return "data cannot be transferred or stored because of local control";
        case 0x08000022: return "data cannot be transferred or stored in the present device state";
        case 0x08000023: return "no object dictionary";
        case 0x08000024: return "no data available";
        default: return nullptr;
    }
}

// The abort code of an SDO abort reply (0 when the reply is too short to carry one).
uint32_t abortCode(const QByteArray &reply)
{
    return reply.size() >= 8 ? le32(reply, 4) : 0;
}

}  // namespace

CanParser::CanParser(quint16 port, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_port(port)
{
    connect(m_socket, &QTcpSocket::readyRead, this, &CanParser::onSocketReadyRead);
    // A bridge that goes away ends a waiting transaction at once instead of at its time-out.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_loop) m_loop->quit();
    });
    m_socket->connectToHost(QStringLiteral("localhost"), port, QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
    if (!m_socket->waitForConnected(kConnectWaitMs)) {
        qWarning().noquote()
            << QStringLiteral("[CanParser] cannot reach the CAN bridge on port %1:").arg(port)
            << m_socket->errorString();
    }
}

CanParser::~CanParser()
{
    if (m_loop) m_loop->quit();
    m_socket->disconnect(this);
    m_socket->close();
    delete m_socket;
}

bool CanParser::fail(const QString &what, const QString &cause)
{
    m_lastError = what + QStringLiteral(": ") + cause;
    return false;
}

bool CanParser::refused(const QString &what, const QByteArray &reply, const QString &step)
{
    m_lastAbortCode = abortCode(reply);
    const QString text = sdoAbortText(m_lastAbortCode);
    qWarning().noquote() << "[CanParser]" << text;
    return fail(what, step.isEmpty() ? text : step + QStringLiteral(": ") + text);
}

bool CanParser::sendFrame(uint32_t id, const QByteArray &payload)
{
    if (id > CanFrame::kMaxId) {
        // Never let a bad id reach the bridge: read as 0 it would be the NMT broadcast.
        m_lastError = QStringLiteral("CAN id %1 does not fit 29 bits").arg(hex(id, 8));
        qWarning().noquote() << "[CanParser] frame not sent:" << m_lastError;
        return false;
    }
    if (payload.size() > CanFrame::kMaxFdPayload) {
        m_lastError =
            QStringLiteral("a CAN frame carries at most 64 bytes, not %1").arg(payload.size());
        qWarning().noquote() << "[CanParser] frame not sent:" << m_lastError;
        return false;
    }
    QByteArray copy = payload;
    emit onCANFrameSent(id, copy);

    const QByteArray text = CanBridgeLine::encodeSendRequest(id, payload);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_lastError = QStringLiteral("not connected to the CAN bridge on port %1").arg(m_port);
        return false;
    }
    if (m_socket->write(text) != text.size()) {
        m_lastError =
            QStringLiteral("writing to the CAN bridge failed: %1").arg(m_socket->errorString());
        return false;
    }
    m_lastError.clear();
    return true;
}

void CanParser::sleepMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, ms), ms >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

bool CanParser::transact(uint32_t sendId, const QByteArray &payload, uint32_t expectedId,
                         uint32_t &replyId, QByteArray &reply, int timeoutMs)
{
    return exchange(sendId, payload, expectedId, QByteArray(), replyId, reply, timeoutMs);
}

bool CanParser::sdoExchange(uint8_t node, const QByteArray &request, QByteArray &reply,
                            int timeoutMs)
{
    // Every expedited SDO answer, an abort too, repeats the request's index and sub-index. An
    // answer for another object is the late one to an earlier request that timed out: taken as
    // this one's, it would return that object's value as this one's.
    uint32_t replyId = 0;
    return exchange(0x600 + node, request, 0x580 + node, request.mid(1, 3), replyId, reply,
                    timeoutMs);
}

bool CanParser::exchange(uint32_t sendId, const QByteArray &payload, uint32_t expectedId,
                         const QByteArray &mux, uint32_t &replyId, QByteArray &reply, int timeoutMs)
{
    replyId = 0;
    reply.clear();
    if (m_active) {
        // A second request would take over the first one's record and could be completed by
        // the first one's reply; callers keep to one request at a time, this enforces it.
        m_lastError = QStringLiteral("another CAN request is still waiting for its reply");
        qWarning().noquote() << "[CanParser]" << m_lastError;
        return false;
    }

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    if (m_handlerDepth > 0) {
        connect(&poll, &QTimer::timeout, this, [this] {
            if (m_socket->bytesAvailable() > 0) onSocketReadyRead();
        });
        poll.start(kNestedPollMs);
    }

    m_active = true;
    m_done = false;
    m_replyId = 0;
    m_expectedId = expectedId;
    m_expectedMux = mux;
    m_reply.clear();
    m_loop = &loop;
    timer.start(qMax(0, timeoutMs));  // the time-out runs from before the frame leaves
    QPointer<CanParser> self(this);
    const bool sent = sendFrame(sendId, payload);
    if (sent && !m_done) loop.exec();
    if (!self) return false;  // destroyed while waiting

    const bool done = m_done;
    replyId = m_replyId;
    reply = m_reply;
    m_active = false;
    m_done = false;
    m_expectedId = 0;
    m_expectedMux.clear();
    m_replyId = 0;
    m_reply.clear();
    m_loop = nullptr;
    if (done) {
        m_lastError.clear();
    } else if (sent) {
        m_lastError = m_socket->state() == QAbstractSocket::ConnectedState
                          ? QStringLiteral("no reply (CAN id %1) within %2 ms")
                                .arg(hex(expectedId, expectedId > 0x7FF ? 8 : 3))
                                .arg(timeoutMs)
                          : QStringLiteral("the CAN bridge closed the connection");
    }
    return done;
}

void CanParser::onSocketReadyRead()
{
    m_buffer += m_socket->readAll();
    // Handling a frame may start a transaction whose wait runs this again; lines are taken
    // from the shared read position so each is handled once and in order, and the buffer is
    // compacted only by the outermost call.
    {
        QScopedValueRollback<int> depth(m_handlerDepth, m_handlerDepth + 1);
        int lineEnd;
        while ((lineEnd = m_buffer.indexOf('\n', m_readPos)) >= 0) {
            const QByteArray line = m_buffer.mid(m_readPos, lineEnd - m_readPos);
            m_readPos = lineEnd + 1;
            handleLine(line);
        }
        if (m_buffer.size() - m_readPos > kMaxPendingBytes) {
            qWarning().noquote() << "[CanParser] more than" << kMaxPendingBytes
                                 << "bytes without a line end from the CAN bridge; dropped";
            m_readPos = m_buffer.size();
        }
    }
    if (m_handlerDepth == 0) {
        m_buffer.remove(0, m_readPos);
        m_readPos = 0;
    }
}

void CanParser::handleLine(const QByteArray &line)
{
    const CanBridgeLine::Decoded decoded = CanBridgeLine::decodeBusFrame(line);
    switch (decoded.refusal) {
        case CanBridgeLine::Refusal::None: break;
        case CanBridgeLine::Refusal::NotAnObject:
        case CanBridgeLine::Refusal::DuplicateKey:
            // Only this line is lost; the lines behind it are still handled.
            emit onJsonParseError(QStringLiteral("Invalid JSON format"));
            return;
        default:
            // Taking a bad id as 0 would make the frame look like an NMT broadcast.
            qWarning().noquote() << "[CanParser]"
                                 << CanBridgeLine::refusalText(decoded.refusal) + QLatin1Char(';')
                                 << "line dropped";
            return;
    }
    handleFrame(decoded.frame);
}

void CanParser::handleFrame(const CanFrame &frame)
{
    const uint32_t id = frame.id;
    const QByteArray &payload = frame.payload;
    QPointer<CanParser> self(this);
    if (m_active && !m_done) {
        // Waiting: only the expected reply matters; the first one completes the transaction.
        if (id == m_expectedId && (m_expectedMux.isEmpty() || payload.mid(1, 3) == m_expectedMux)) {
            m_replyId = id;
            m_reply = payload;
            m_done = true;
            if (m_loop) m_loop->quit();
        }
    } else {
        QByteArray copy = payload;
        emit onCANFrameReceivedEx(id, copy, frame.isFd, frame.isBrs);
        if (!self) return;
    }

    if (pgnOf(id) == kPgnAddressClaimed && payload.size() == 8) {
        const uint64_t name = uint64_t(le32(payload, 0)) | uint64_t(le32(payload, 4)) << 32;
        emit j9NodeFound(uint8_t(id & 0xFF), name);
        if (!self) return;
    }

    if (payload.size() > 3 && uint8_t(payload[3]) == kUartFromDevice &&
        uint8_t(payload[1]) == (kUartObject & 0xFF) && uint8_t(payload[2]) == (kUartObject >> 8)) {
        const uint8_t command = uint8_t(payload[0]);
        for (int n = 1; n <= 4; ++n) {
            if (command != kExpeditedCommand[n - 1]) continue;
            QByteArray bytes = payload.mid(4, n);
            emit onCANopen2UARTReceived(id, bytes);
            break;
        }
    }
}

uint32_t CanParser::makeJ1939Id(uint8_t priority, uint8_t pf, uint8_t ps, uint8_t sa)
{
    return uint32_t(priority) << 26 | uint32_t(pf) << 16 | uint32_t(ps) << 8 | sa;
}

uint32_t CanParser::pgnOf(uint32_t id)
{
    const uint32_t dp = (id >> 24) & 0x1;
    const uint32_t pf = (id >> 16) & 0xFF;
    const uint32_t ps = (id >> 8) & 0xFF;
    return pf <= 0xEF ? (dp << 16 | pf << 8) : (dp << 16 | pf << 8 | ps);
}

QByteArray CanParser::buildSdoDownload(uint16_t index, uint8_t sub, int32_t value)
{
    QByteArray p = sdoHead(0x23, index, sub);
    putLe32(p, 4, uint32_t(value));
    return p;
}

QByteArray CanParser::buildSdoUpload(uint16_t index, uint8_t sub)
{
    return sdoHead(0x40, index, sub);
}

bool CanParser::extractJ9Value(const QByteArray &reply, QByteArray &out)
{
    if (reply.size() != 8) {
        out.clear();
        return false;
    }
    out = reply.mid(4, 4);
    return true;
}

QString CanParser::sdoAbortText(uint32_t code)
{
    QString text = QStringLiteral("SDO abort received, code: %1").arg(hex(code, 8));
    if (const char *meaning = abortMeaning(code))
        text += QStringLiteral(" (%1)").arg(QLatin1String(meaning));
    return text;
}

bool CanParser::sdoDownload(uint8_t node, uint16_t index, uint8_t sub, int32_t value, int timeoutMs)
{
    const QString what = sdoWhat("write", node, index, sub);
    m_lastAbortCode = 0;
    QByteArray reply;
    if (!sdoExchange(node, buildSdoDownload(index, sub, value), reply, timeoutMs))
        return fail(what, m_lastError);
    // A node that refuses the value answers with an abort; taking that as done would let the
    // caller save and reboot a node that kept its old setting.
    if (!reply.isEmpty() && (uint8_t(reply[0]) & 0x80)) return refused(what, reply);
    return true;
}

bool CanParser::sdoUpload(uint8_t node, uint16_t index, uint8_t sub, QByteArray &out, int timeoutMs)
{
    const QString what = sdoWhat("read", node, index, sub);
    m_lastAbortCode = 0;
    QByteArray reply;
    if (!sdoExchange(node, buildSdoUpload(index, sub), reply, timeoutMs))
        return fail(what, m_lastError);
    if (reply.size() != 8)
        return fail(what, QStringLiteral("reply of %1 bytes instead of 8").arg(reply.size()));
    const uint8_t command = uint8_t(reply[0]);
    if (command & 0x80) return refused(what, reply);
    if (command == 0x41) {
        const QString text = QStringLiteral("Segmented transfer not implemented yet");
        qWarning().noquote() << "[CanParser]" << text;
        return fail(what, text);
    }
    if ((command & 0xF0) != 0x40)
        return fail(what, QStringLiteral("unexpected reply command %1").arg(hex(command, 2)));
    const int size = (command & 0x02) ? 4 - ((command >> 2) & 0x03) : 4;
    out = reply.mid(4, size);
    return true;
}

bool CanParser::sdoDownloadNoWait(uint8_t node, uint16_t index, uint8_t sub, int32_t value)
{
    if (!sendFrame(0x600 + node, buildSdoDownload(index, sub, value))) return false;
    sleepMs(kNoWaitPauseMs);
    return true;
}

bool CanParser::sdoDownloadSegmented(uint8_t node, uint16_t index, uint8_t sub, const char *data,
                                     uint32_t length, int segmentTimeoutMs)
{
    const QString what = sdoWhat("segmented write", node, index, sub);
    m_lastAbortCode = 0;
    m_segmentedStarted = false;
    m_segmentedBytes = 0;
    if (!data && length > 0) return fail(what, QStringLiteral("no data"));
    const uint32_t request = 0x600 + node;
    const uint32_t response = 0x580 + node;
    // Any reply with bit 7 of its command set is an abort (or no valid answer at all).
    auto refusedAt = [&](const QByteArray &reply, const QString &step) {
        if (reply.size() == 8 && (uint8_t(reply[0]) & 0x80)) return refused(what, reply, step);
        const uint8_t command = reply.isEmpty() ? 0 : uint8_t(reply[0]);
        return fail(what, QStringLiteral("%1: unexpected reply command %2 (%3 bytes)")
                              .arg(step, hex(command, 2))
                              .arg(reply.size()));
    };

    QByteArray initiate = sdoHead(0x21, index, sub);
    putLe32(initiate, 4, length);
    uint32_t replyId = 0;
    QByteArray reply;
    if (!transact(request, initiate, response, replyId, reply, kSegmentedInitiateWaitMs))
        return fail(what, QStringLiteral("initiate: ") + m_lastError);
    if (reply.size() != 8 || uint8_t(reply[0]) != 0x60)
        return refusedAt(reply, QStringLiteral("initiate"));
    m_segmentedStarted = true;
    if (length == 0) return true;

    uint8_t toggle = 0;
    uint32_t sent = 0;
    int lastProgress = 0;
    while (sent < length) {
        QByteArray segment(8, '\0');
        const uint32_t remaining = length - sent;
        const int count = remaining > 7 ? 7 : int(remaining);
        if (remaining > 7) {
            segment[0] = char(toggle << 4);
        } else {
            // The device reads the count field of the last segment as 8 - count, one more
            // than CANopen's 7 - count; it is sent the way the device expects it.
            segment[0] = char(toggle << 4 | ((8 - count) << 1) | 1);
        }
        std::copy(data + sent, data + sent + count, segment.begin() + 1);
        const QString step = QStringLiteral("segment at byte %1").arg(sent);
        if (!transact(request, segment, response, replyId, reply, segmentTimeoutMs))
            return fail(what, step + QStringLiteral(": ") + m_lastError);
        if (reply.size() != 8 || uint8_t(reply[0]) != (toggle ? 0x30 : 0x20))
            return refusedAt(reply, step);
        sent += uint32_t(count);
        m_segmentedBytes = sent;
        toggle ^= 1;
        const int progress = int(uint64_t(sent) * 100 / length);
        if (progress != lastProgress) {
            lastProgress = progress;
            emit sdo_progress_changed(progress);
        }
    }
    return true;
}

bool CanParser::sendUartText(uint8_t node, const QByteArray &bytes)
{
    for (int at = 0; at < bytes.size(); at += 4) {
        const int n = qMin(4, bytes.size() - at);
        QByteArray frame = sdoHead(kExpeditedCommand[n - 1], kUartObject, kUartToDevice);
        std::copy(bytes.cbegin() + at, bytes.cbegin() + at + n, frame.begin() + 4);
        // The rest of a cut command would reach the console as a command of its own.
        if (!sendFrame(0x600 + node, frame)) return false;
        sleepMs(kUartChunkPauseMs);
    }
    m_lastError.clear();
    return true;
}

bool CanParser::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool CanParser::j9WriteReg(uint8_t node, uint8_t priority, uint16_t reg, int32_t value,
                           int timeoutMs)
{
    uint32_t replyId = 0;
    QByteArray reply;
    if (!transact(makeJ1939Id(priority, kPfProprietaryA, node, kToolAddress),
                  j9Request(reg, kJ9OpWrite, value),
                  makeJ1939Id(priority, kPfProprietaryA, kToolAddress, node), replyId, reply,
                  timeoutMs))
        return fail(j9What("write", node, reg), m_lastError);
    return true;
}

bool CanParser::j9ReadReg(uint8_t node, uint8_t priority, uint16_t reg, QByteArray &out,
                          int timeoutMs)
{
    out.clear();
    uint32_t replyId = 0;
    QByteArray reply;
    const QString what = j9What("read", node, reg);
    if (!transact(makeJ1939Id(priority, kPfProprietaryA, node, kToolAddress),
                  j9Request(reg, kJ9OpRead, 0),
                  makeJ1939Id(priority, kPfProprietaryA, kToolAddress, node), replyId, reply,
                  timeoutMs))
        return fail(what, m_lastError);
    if (!extractJ9Value(reply, out))
        return fail(what, QStringLiteral("reply of %1 bytes instead of 8").arg(reply.size()));
    return true;
}

bool CanParser::j9WriteRegNoWait(uint8_t node, uint8_t priority, uint16_t reg, int32_t value)
{
    if (!sendFrame(makeJ1939Id(priority, kPfProprietaryA, node, kToolAddress),
                   j9Request(reg, kJ9OpWrite, value)))
        return false;
    sleepMs(kNoWaitPauseMs);
    return true;
}

bool CanParser::j9SendSyncTrigger(uint8_t node, uint8_t priority, uint16_t pgn)
{
    return sendFrame(makeJ1939Id(priority, kPfProprietaryA, node, kToolAddress),
                     j9Request(kRegSyncTrigger, kJ9OpWrite, pgn));
}

bool CanParser::requestAddressClaim(uint8_t priority)
{
    QByteArray request(8, '\0');
    request[1] = char(kPgnAddressClaimed >> 8);  // the requested PGN 0x00EE00, LSB first
    return sendFrame(makeJ1939Id(priority, kPfRequest, 0xFF, kToolAddress), request);
}
