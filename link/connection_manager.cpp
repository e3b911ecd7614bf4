#include "connection_manager.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include "can_proxy_server.h"
#include "can_transport.h"
#include "device_command_service.h"
#include "raw_proxy_server.h"
#include "serial_transport.h"
#include "tcp_device_channel.h"
#include "tcp_transport.h"

namespace {

bool sameIdentity(const DeviceIdentity &a, const DeviceIdentity &b)
{
    return a.productName == b.productName && a.serialNumber == b.serialNumber &&
           a.firmwareVersion == b.firmwareVersion && a.bootloaderVersion == b.bootloaderVersion &&
           a.buildTime == b.buildTime;
}

bool isByteLink(int type)
{
    return type == TransportSerial || type == TransportTcp;
}

}  // namespace

ConnectionManager::ConnectionManager(QObject *parent)
    : QObject(parent), m_holdLogTimer(new QTimer(this))
{
    m_clock.start();
    m_holdLogTimer->setSingleShot(true);
    connect(m_holdLogTimer, &QTimer::timeout, this, &ConnectionManager::settleHoldLog);
    qRegisterMetaType<ConnectionManager::State>("ConnectionManager::State");
    qRegisterMetaType<TransportConfig>("TransportConfig");
    qRegisterMetaType<DeviceIdentity>("DeviceIdentity");
    m_rawProxy = new RawProxyServer(kRawProxyPort, this);
    m_canProxy = new CanProxyServer(kCanProxyPort, this);
    m_rawProxy->setDeviceWriter([this](const QByteArray &data, const DeviceWriter &writer) {
        return writeToDevice(data, writer);
    });
    connect(this, &ConnectionManager::writeQueueFullChanged, m_rawProxy,
            &TcpServerBase::setInputPaused);
    m_identityQuery = &ConnectionManager::queryIdentityOverRawBridge;
}

// The transport and the bridges are children and go with the manager; no teardown of its own.
ConnectionManager::~ConnectionManager() = default;

bool ConnectionManager::queryIdentityOverRawBridge(quint16 rawPort, DeviceIdentity *identity,
                                                   QString *error, QString *warning)
{
    // Its own client of the bridge for this one query; closing it drops the client again.
    TcpDeviceChannel channel(QStringLiteral("127.0.0.1"), rawPort);
    DeviceCommandService service;
    service.setChannel(&channel);
    return service.queryIdentity(identity, error, warning, true);
}

void ConnectionManager::setIdentityQuery(IdentityQuery query)
{
    m_identityQuery = std::move(query);
}

quint16 ConnectionManager::rawProxyPort() const
{
    return m_rawProxy->serverPort();
}

quint16 ConnectionManager::canProxyPort() const
{
    return m_canProxy->serverPort();
}

int ConnectionManager::txBytesPerSecond() const
{
    return m_transport ? m_transport->txBytesPerSecond() : 0;
}

int ConnectionManager::rxBytesPerSecond() const
{
    return m_transport ? m_transport->rxBytesPerSecond() : 0;
}

DeviceWriteResult ConnectionManager::writeToDevice(const QByteArray &data,
                                                   const DeviceWriter &writer)
{
    DeviceWriteResult result;
    ITransport *link = m_transport;
    if (!link || !isByteLink(m_config.type) || !link->isOpen()) {
        result.status = DeviceWriteResult::NoLink;
        result.error = tr("No serial or TCP device is connected");
        return result;
    }
    const bool reserved = m_reservation.id != 0;
    if (reserved && !(m_reservation.holder && m_reservation.holder(writer))) {
        result.status = DeviceWriteResult::Reserved;
        result.error = tr("The device is busy with %1: bytes from other writers are dropped "
                          "until it ends")
                           .arg(m_reservation.purpose);
        // One warning per reservation: a polling or forwarding writer would repeat it many
        // times a second.
        if (m_reservation.droppedBytes == 0) {
            qWarning().noquote() << "[ConnectionManager]" << result.error;
            emit warningOccurred(result.error);
        }
        m_reservation.droppedBytes += qMax(1, data.size());
        return result;
    }
    if (m_writeQueueFull && !writer.pausable()) {
        result.status = DeviceWriteResult::QueueFull;
        result.error = tr("The device takes bytes slower than they come: %1 bytes wait to be "
                          "sent (limit %2); try again once they are sent")
                           .arg(link->bytesToWrite())
                           .arg(m_writeQueueLimit);
        return result;
    }
    result.status = DeviceWriteResult::Written;
    if (data.isEmpty()) return result;
    if (!link->write(data)) {
        // The link reported the cause itself (a warning, or a fatal error that already took
        // the link down).
        result.status = DeviceWriteResult::Failed;
        result.error = link->lastWriteError();
        if (result.error.isEmpty()) result.error = tr("The device link closed");
    } else if (reserved) {
        m_reservation.holderBytes += data.size();
    }
    if (m_transport == link && link->bytesToWrite() > m_writeQueueLimit) setWriteQueueFull(true);
    return result;
}

void ConnectionManager::whenLinkUp(QObject *context,
                                   std::function<void(const TransportConfig &)> onLinkUp)
{
    connect(this, &ConnectionManager::stateChanged, context, [this, onLinkUp](State state) {
        if (state == Connected) onLinkUp(m_config);
    });
    if (m_state == Connected) onLinkUp(m_config);
}

bool ConnectionManager::holdDeviceInput(InputHolder holder, bool hold)
{
    const int before = m_inputHolders;
    m_inputHolders = hold ? (m_inputHolders | holder) : (m_inputHolders & ~holder);
    if (before == 0 && m_inputHolders != 0 && m_holdLog.occurred(m_clock.elapsed()))
        qInfo().noquote() << "[ConnectionManager] device input held back: a consumer falls behind";
    if ((before != 0) != (m_inputHolders != 0)) settleHoldLog();
    auto *tcp = qobject_cast<TcpTransport *>(m_transport);
    if (tcp) tcp->setReadPaused(m_inputHolders != 0);
    return tcp != nullptr || m_state == Disconnected;
}

quint64 ConnectionManager::reserveDevice(const QString &purpose, DeviceWriterFilter holder)
{
    if (m_reservation.id != 0) return 0;
    m_reservation = Reservation{++m_lastReservationId, purpose, std::move(holder), 0, 0};
    qInfo().noquote() << "[ConnectionManager] device reserved for" << purpose;
    return m_reservation.id;
}

void ConnectionManager::releaseDevice(quint64 reservation)
{
    if (reservation == 0 || reservation != m_reservation.id) return;
    qInfo().noquote() << "[ConnectionManager] device reservation for" << m_reservation.purpose
                      << "ended;" << m_reservation.droppedBytes
                      << "bytes of other writers were dropped";
    m_reservation = Reservation();
}

qint64 ConnectionManager::holderBytesWritten(quint64 reservation) const
{
    if (reservation == 0 || reservation != m_reservation.id) return -1;
    return m_reservation.holderBytes;
}

DeviceWriteResult ConnectionManager::writeBytes(const QByteArray &data)
{
    return writeToDevice(data, DeviceWriter{DeviceWriter::JsonApiClient, nullptr});
}

qint64 ConnectionManager::writeQueueBytes() const
{
    return m_transport ? m_transport->bytesToWrite() : 0;
}

qint64 ConnectionManager::writeQueueLimitFor(const TransportConfig &config)
{
    // 8N1: ten bits on the line per byte. A TCP link's speed is unknown: the floor.
    const qint64 bytesPerSecond = config.type == TransportSerial ? qMax(config.value, 0) / 10 : 0;
    return qMax(kMinWriteQueueBytes, bytesPerSecond * kWriteQueueSeconds);
}

void ConnectionManager::setWriteQueueFull(bool full)
{
    if (m_writeQueueFull == full) return;
    m_writeQueueFull = full;
    // Once per link: a writer faster than the device fills the queue again and again.
    if (full && !m_writeQueueFilledBefore) {
        m_writeQueueFilledBefore = true;
        qInfo().noquote() << "[ConnectionManager] the device takes bytes slower than they come:"
                          << writeQueueBytes() << "bytes wait to be sent; writers are held back"
                          << "while more than" << m_writeQueueLimit << "bytes wait";
    }
    emit writeQueueFullChanged(full);
}

void ConnectionManager::onDeviceBytesWritten()
{
    if (m_writeQueueFull && writeQueueBytes() <= m_writeQueueLimit / 2) setWriteQueueFull(false);
}

void ConnectionManager::settleHoldLog()
{
    // The episode ends only while the input goes on.
    const bool goesOn = m_inputHolders == 0;
    const EpisodeLog::Report report = m_holdLog.take(m_clock.elapsed(), goesOn);
    if (report.due == EpisodeLog::Report::Ended)
        qInfo().noquote().nospace()
            << "[ConnectionManager] device input goes on (held back " << report.occurrences
            << " times in " << EpisodeLog::seconds(report.episodeMs) << " s)";
    else if (report.due == EpisodeLog::Report::GoesOn)
        qInfo().noquote().nospace()
            << "[ConnectionManager] device input held back " << report.countedTotal()
            << " more times in " << EpisodeLog::seconds(report.spanMs) << " s; it goes on";
    EpisodeLog::scheduleNext(m_holdLogTimer, m_clock.elapsed(), {m_holdLog.dueAtMs(goesOn)});
}

void ConnectionManager::setState(State state)
{
    if (m_state == state) return;
    m_state = state;
    emit stateChanged(state);
}

void ConnectionManager::resetSession()
{
    m_config = TransportConfig();
    m_identity = DeviceIdentity();
    m_replayFilePath.clear();
}

void ConnectionManager::teardownTransport()
{
    if (!m_transport) return;
    m_rawProxy->detachTransport();
    m_canProxy->detachTransport();
    // Cut before close(): what a transport reports while closing (a TCP link says "TCP
    // connection lost") must reach nobody.
    m_transport->disconnect(this);
    m_transport->close();
    // Later: a transport that reported a fatal error from inside one of its own calls is
    // still running that call.
    m_transport->deleteLater();
    m_transport = nullptr;
    // What waited went with the link; paused clients go on (towards the next link, or nowhere).
    setWriteQueueFull(false);
}

void ConnectionManager::connectDevice(const TransportConfig &config, const DeviceIdentity &identity)
{
    ++m_linkRequests;
    teardownTransport();
    resetSession();
    m_config = config;
    m_identity = identity;
    m_writeQueueLimit = writeQueueLimitFor(config);
    m_writeQueueFilledBefore = false;

    switch (config.type) {
        case TransportSerial: {
            auto *serial = new SerialTransport(config.name, config.value, this);
            m_transport = serial;
            // The bridge first, so its clients get each chunk before the manager re-emits it.
            m_rawProxy->attachTransport(serial);
            connect(serial, &ITransport::dataReceived, this, &ConnectionManager::bytesReceived);
            connect(serial, &ITransport::errorOccurred, this, &ConnectionManager::onByteLinkError);
            connect(serial, &ITransport::bytesWritten, this,
                    &ConnectionManager::onDeviceBytesWritten);
            break;
        }
        case TransportTcp: {
            auto *tcp = new TcpTransport(config.name, quint16(config.value), this);
            m_transport = tcp;
            tcp->setReadPaused(m_inputHolders != 0);
            m_rawProxy->attachTransport(tcp);
            connect(tcp, &ITransport::dataReceived, this, &ConnectionManager::bytesReceived);
            connect(tcp, &ITransport::connected, this, &ConnectionManager::linkUp);
            connect(tcp, &ITransport::errorOccurred, this, &ConnectionManager::onByteLinkError);
            connect(tcp, &ITransport::bytesWritten, this, &ConnectionManager::onDeviceBytesWritten);
            setState(Connecting);
            tcp->open();
            return;
        }
        case TransportCan: {
            auto *can = new CanTransport(config.name, config.value, config.canFd,
                                         config.dataBitrate, config.brs, this);
            m_transport = can;
            m_canProxy->attachTransport(can);
            connect(can, &ITransport::canFrameReceived, this, &ConnectionManager::canFrameReceived);
            connect(can, &ITransport::errorOccurred, this, &ConnectionManager::onCanLinkError);
            break;
        }
        default:
            // A link that cannot be made is a failed connection: staying Connected without a
            // transport would leave every view waiting.
            qWarning().noquote() << "[ConnectionManager] no transport for link type" << config.type;
            setState(Disconnected);
            emit fatalErrorOccurred(tr("Connection failed"));
            return;
    }

    // A CAN adapter may wait in a local event loop while it connects; a disconnect, replay or
    // another connect that runs meanwhile replaces this attempt, which then ends silently.
    const quint64 attempt = m_linkRequests;
    QPointer<ConnectionManager> self(this);
    const bool opened = m_transport->open();
    if (!self || attempt != m_linkRequests) return;
    if (opened) {
        linkUp();
        return;
    }
    // A serial port reports its own open error first (through failConnection), so the
    // transport may already be gone and the state already Disconnected.
    teardownTransport();
    resetSession();
    setState(Disconnected);
    emit fatalErrorOccurred(tr("Connection failed"));
}

void ConnectionManager::linkUp()
{
    // Known before anyone hears of the link: whether its identity is still to be read.
    m_identityProbePending = m_identityQuery && isByteLink(m_config.type) && m_identity.isEmpty();
    setState(Connected);
    emit configChanged(m_config);
    scheduleIdentityProbe();
}

void ConnectionManager::onByteLinkError(const QString &message, bool fatal)
{
    if (fatal)
        failConnection(message);
    else
        emit warningOccurred(message);
}

void ConnectionManager::onCanLinkError(const QString &message, bool fatal)
{
    if (fatal)
        failConnection(message);
    else
        emit warningOccurred(QStringLiteral("CAN: %1").arg(message));
}

void ConnectionManager::failConnection(const QString &message)
{
    teardownTransport();
    resetSession();
    setState(Disconnected);
    emit fatalErrorOccurred(message);
}

void ConnectionManager::disconnectDevice()
{
    ++m_linkRequests;
    if (m_state == Replay)
        emit replayStopRequested();  // the replay's close notice may already call exitReplay()
    else
        teardownTransport();
    resetSession();
    setState(Disconnected);
}

void ConnectionManager::enterReplay(const QString &filePath)
{
    ++m_linkRequests;
    teardownTransport();
    resetSession();
    m_replayFilePath = filePath;
    setState(Replay);
}

void ConnectionManager::exitReplay()
{
    if (m_state != Replay) return;
    m_replayFilePath.clear();
    setState(Disconnected);
}

void ConnectionManager::scheduleIdentityProbe()
{
    if (!m_identityQuery || !isByteLink(m_config.type) || !m_identity.isEmpty()) return;
    // From the event loop, after every receiver of stateChanged and configChanged has run.
    QTimer::singleShot(0, this, &ConnectionManager::probeIdentity);
}

void ConnectionManager::probeIdentity()
{
    // However it ends, whoever waits for it learns that it has (unless the manager is gone).
    struct Finish {
        QPointer<ConnectionManager> manager;
        ~Finish()
        {
            if (!manager || !manager->m_identityProbePending) return;
            manager->m_identityProbePending = false;
            emit manager->identityProbeFinished();
        }
    } finish{this};
    if (!m_identityQuery || m_state != Connected || !isByteLink(m_config.type) ||
        !m_identity.isEmpty())
        return;
    const TransportConfig probed = m_config;
    DeviceIdentity identity;
    QString error;
    QString warning;
    // The query waits in local event loops: the link may change or the manager go meanwhile.
    QPointer<ConnectionManager> self(this);
    const IdentityQuery query = m_identityQuery;
    const bool ok = query(rawProxyPort(), &identity, &error, &warning);
    if (!self) return;

    if (!warning.isEmpty()) emit warningOccurred(warning);
    if (!ok) {
        if (!error.isEmpty()) emit warningOccurred(tr("Device probe failed: %1").arg(error));
        return;
    }
    // The same link may have been made again meanwhile; only data bit rate, flags and node id
    // may differ for the identity to still belong to it.
    const bool sameLink = m_config.type == probed.type && m_config.name == probed.name &&
                          m_config.value == probed.value;
    if (m_state != Connected || !sameLink || identity.isEmpty()) return;
    if (sameIdentity(identity, m_identity)) return;
    m_identity = identity;
    emit identityUpdated(identity);
}
