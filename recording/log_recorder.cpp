#include "log_recorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "mcap_writer.h"
#include "recording_csv.h"
#include "recording_format.h"

namespace {

using RecordingFormat::fromUtf8;
std::string toUtf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString connectionTypeName(int type)
{
    switch (type) {
        case TransportSerial: return QStringLiteral("Serial");
        case TransportTcp: return QStringLiteral("Network");
        case TransportCan: return QStringLiteral("CAN");
        default: return QStringLiteral("Unknown");
    }
}

QString heldFile(const QString &path)
{
    return LogRecorder::tr(
               "Cannot record to %1: another recording is being written to it; it was left as "
               "it is.")
        .arg(path);
}

// A regular file at `path` that another recorder (of this program or another one) writes: it
// holds the file's lock. Testing takes the lock for a moment and lets it go.
bool heldByAnotherRecorder(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Removes what is at `path` (a regular file or a link) to make room for a recording. A regular
// file is removed under its lock, so that one that another recorder writes is never taken from
// it, even when that recorder started after the check.
bool removeForRecording(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return true;  // nothing there
    int fd = -1;
    if (S_ISREG(st.st_mode)) {
        fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            *error = heldFile(path);
            return false;
        }
    }
    const bool removed = QFile::remove(path);
    if (fd >= 0) ::close(fd);
    if (!removed) *error = LogRecorder::tr("Cannot overwrite existing file: %1").arg(path);
    return removed;
}

// A write beyond the process's file size limit (ulimit -f, a service's LimitFSIZE) raises
// SIGXFSZ, which ends the process unless it is ignored; ignored, the write fails with EFBIG
// ("File too large") and the recording ends as on a full disk, while the program goes on. A
// handler that the program installed itself is left in place.
void ignoreFileSizeSignal()
{
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

QString kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode)) return LogRecorder::tr("a folder");
    if (S_ISFIFO(mode)) return LogRecorder::tr("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return LogRecorder::tr("a device");
    if (S_ISSOCK(mode)) return LogRecorder::tr("a socket");
    return LogRecorder::tr("a special file");
}

}  // namespace

LogRecorder::LogRecorder(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<DataFrame>("DataFrame");
    m_chunkTimer.setSingleShot(true);
    connect(&m_chunkTimer, &QTimer::timeout, this, &LogRecorder::closeAgedChunk);
}

QString LogRecorder::unusableTarget(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return QString();  // nothing there
    if (S_ISREG(st.st_mode)) return heldByAnotherRecorder(path) ? heldFile(path) : QString();
    QString kind;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(native.constData(), &target) != 0)
            kind = tr("a link to nothing");
        else if (S_ISREG(target.st_mode))
            return QString();
        else
            kind = tr("a link to %1").arg(kindOfFile(target.st_mode));
    } else {
        kind = kindOfFile(st.st_mode);
    }
    return tr("Cannot record to %1: it is %2, not a regular file; it was left as it is.")
        .arg(path, kind);
}

LogRecorder::~LogRecorder()
{
    // Finish a running recording so the file on disk is complete.
    stop();
}

QMap<QString, QString> LogRecorder::deviceInfo(const TransportConfig &connection,
                                               const DeviceIdentity &identity)
{
    using namespace RecordingFormat;
    return {
        {QLatin1String(kBootloaderVersionKey), identity.bootloaderVersion},
        {QLatin1String(kBuildTimeKey), identity.buildTime},
        {QLatin1String(kConnectionTypeKey), connectionTypeName(connection.type)},
        {QLatin1String(kFirmwareVersionKey), identity.firmwareVersion},
        {QLatin1String(kLocationKey), connection.name},
        {QLatin1String(kProductNameKey), identity.productName},
        {QLatin1String(kSerialNumberKey), identity.serialNumber},
    };
}

bool LogRecorder::start(const QString &mcapPath, bool saveCsv, QString *error)
{
    auto failStart = [this, error](const QString &reason) {
        m_holdingForStart = false;
        dropBacklog();
        if (error) *error = reason;
        return false;
    };
    if (m_recording) stop();
    if (mcapPath.trimmed().isEmpty()) return failStart(tr("Recording path is empty."));

    const QFileInfo info(mcapPath);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) return failStart(tr("Cannot create log directory: %1").arg(folder));
    // Checked before anything is removed: a refused CSV path leaves the MCAP file alone too.
    const QString csvPath = RecordingCsv::csvPathFor(mcapPath);
    QString unusable = unusableTarget(mcapPath);
    if (unusable.isEmpty() && saveCsv) unusable = unusableTarget(csvPath);
    if (!unusable.isEmpty()) return failStart(unusable);
    // What is there is a regular file or a link (to one, or to nothing): the link goes, never
    // what it points to.
    QString removeError;
    if (!removeForRecording(mcapPath, &removeError)) return failStart(removeError);
    if (saveCsv && !removeForRecording(csvPath, &removeError)) return failStart(removeError);

    ignoreFileSizeSignal();
    auto writer = std::make_unique<mcap::McapWriter>();
    mcap::McapWriterOptions options;
    options.profile = RecordingFormat::kProfile;
    options.createNew = true;
    // Held while the recording runs: another recorder given the same path refuses it.
    options.lock = true;
    const mcap::Status opened = writer->open(toUtf8(QDir::toNativeSeparators(mcapPath)), options);
    if (opened.code == mcap::StatusCode::Busy) return failStart(heldFile(mcapPath));
    if (!opened.ok()) return failStart(fromUtf8(opened.message));

    if (m_deviceConnection && m_deviceIdentity) {
        mcap::Metadata metadata;
        metadata.name = RecordingFormat::kDeviceInfo;
        const QMap<QString, QString> info = deviceInfo(*m_deviceConnection, *m_deviceIdentity);
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            metadata.metadata[toUtf8(it.key())] = toUtf8(it.value());
        const mcap::Status s = writer->write(metadata);
        if (!s.ok())
            qWarning().noquote() << "[LogRecorder] failed to write device metadata:"
                                 << fromUtf8(s.message);
    }

    if (saveCsv) {
        // Created anew like the MCAP file: something that appeared at the path since the
        // check is not written through.
        const int fd = ::open(QFile::encodeName(csvPath).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const int createError = errno;
        const mcap::Status locked = fd < 0 ? mcap::Status()
                                           : mcap::McapWriter::lockCreatedFile(
                                                 fd, QFile::encodeName(csvPath).toStdString());
        m_csvFile.setFileName(csvPath);
        if (fd < 0 || !locked.ok() ||
            !m_csvFile.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            QString reason = fd < 0 ? QString::fromLocal8Bit(std::strerror(createError))
                                    : m_csvFile.errorString();
            if (locked.code == mcap::StatusCode::Busy)
                reason = heldFile(csvPath);
            else if (!locked.ok())
                reason = fromUtf8(locked.message);
            if (fd >= 0) ::close(fd);
            // The start fails for the CSV file; that the MCAP file could not be finished either
            // goes to the log.
            const mcap::Status closed = writer->close();
            if (!closed.ok()) qWarning().noquote() << "[LogRecorder]" << fromUtf8(closed.message);
            return failStart(reason);
        }
    }

    m_writer = std::move(writer);
    m_recording = true;
    m_csvEnabled = saveCsv;
    m_mcapFilePath = mcapPath;
    m_csvFilePath = saveCsv ? csvPath : QString();
    m_nextSequence = 1;
    m_channelIds.clear();
    m_timeAnchors.clear();
    m_csvTopics.clear();
    m_holdingForStart = false;
    emit recordingStateChanged(true);
    // Frames held for this start follow the device information.
    if (!m_backlog.isEmpty()) scheduleDrain();
    return true;
}

void LogRecorder::holdFramesUntilStart()
{
    if (!m_recording) m_holdingForStart = true;
}

void LogRecorder::enqueueFrame(const DataFrame &frame)
{
    if (!m_recording && !m_holdingForStart) return;
    m_backlog.push(frame);
    if (m_backlog.isOverLimit()) {
        // Asked for every frame beyond the limit: the link may have changed to one that cannot
        // wait since the last time.
        const bool waits = m_inputHold && m_inputHold(true);
        if (m_backlog.shed(waits))
            qWarning(
                "[LogRecorder] the recorder falls behind the device and the device cannot "
                "wait: the oldest waiting frames are dropped until it has caught up");
    }
    if (m_recording) scheduleDrain();
}

void LogRecorder::settleBacklog(bool final)
{
    const FrameBacklog::Settled settled = m_backlog.settle(final);
    if (settled.releaseInput && m_inputHold) m_inputHold(false);
    if (settled.episodeEnded)
        qWarning().noquote() << "[LogRecorder] the recorder has caught up with the device:"
                             << settled.dropped << "frames were dropped";
}

void LogRecorder::dropBacklog()
{
    m_backlog.clear();
    settleBacklog(true);
}

void LogRecorder::scheduleDrain()
{
    if (m_drainScheduled) return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, &LogRecorder::drainBacklog, Qt::QueuedConnection);
}

void LogRecorder::drainBacklog()
{
    m_drainScheduled = false;
    // A slice at a time, so that the window stays responsive while the recorder catches up.
    constexpr qint64 kSliceMs = 20;
    QElapsedTimer slice;
    slice.start();
    while (m_recording && !m_backlog.isEmpty() && slice.elapsed() < kSliceMs)
        recordFrame(m_backlog.take());
    if (!m_recording) return;
    settleBacklog();
    if (!m_backlog.isEmpty()) scheduleDrain();
}

void LogRecorder::writeBacklog()
{
    while (m_recording && !m_backlog.isEmpty()) recordFrame(m_backlog.take());
}

void LogRecorder::stop()
{
    m_holdingForStart = false;
    if (!m_recording) {
        dropBacklog();
        return;
    }
    // What was published while the recording ran belongs to it.
    writeBacklog();
    if (!m_recording) return;  // a write failed and ended the recording
    const QString failure = closeFiles();
    if (!failure.isEmpty()) {
        qWarning().noquote() << "[LogRecorder]" << failure;
        emit recordingError(failure);
    }
}

void LogRecorder::setDeviceContext(const TransportConfig &connection,
                                   const DeviceIdentity &identity)
{
    m_deviceConnection = connection;
    m_deviceIdentity = identity;
}

void LogRecorder::clearDeviceContext()
{
    stop();
    m_deviceConnection.reset();
    m_deviceIdentity.reset();
}

void LogRecorder::recordFrame(DataFrame frame)
{
    if (!m_recording) return;

    quint16 channelId = 0;
    QString error;
    if (!channelIdForTopic(frame, &channelId, &error)) {
        qWarning().noquote() << "[LogRecorder] addChannel failed:" << error;
        return;
    }

    const QByteArray json = DataFrameUtils::toJson(frame);
    mcap::Message message;
    message.channelId = channelId;
    message.logTime = DataFrameUtils::receiveTimeNs(frame);
    message.publishTime = DataFrameUtils::deviceTimeNs(frame, &m_timeAnchors);
    message.sequence = m_nextSequence++;
    message.data = reinterpret_cast<const uint8_t *>(json.constData());
    message.dataSize = uint64_t(json.size());
    const mcap::Status s = m_writer->write(message);
    if (!s.ok()) {
        failRecording(tr("MCAP write failed: %1").arg(fromUtf8(s.message)));
        return;
    }
    if (!writeCsvRow(frame, &error)) {
        failRecording(tr("CSV write failed: %1").arg(error));
        return;
    }
    // A chunk opened by this frame is closed by its age unless its size closes it first; the
    // timer covers a source that falls silent, the check here one that keeps the loop busy.
    if (!m_writer->hasOpenChunk()) {
        m_chunkTimer.stop();
    } else if (!m_chunkTimer.isActive()) {
        m_chunkAge.start();
        m_chunkTimer.start(kMaxChunkAgeMs);
    } else if (m_chunkAge.elapsed() >= kMaxChunkAgeMs) {
        closeAgedChunk();
    }
}

void LogRecorder::closeAgedChunk()
{
    m_chunkTimer.stop();
    if (!m_recording || !m_writer) return;
    const mcap::Status s = m_writer->closeChunk();
    if (!s.ok()) {
        failRecording(tr("MCAP write failed: %1").arg(fromUtf8(s.message)));
        return;
    }
    // The CSV rows of the same frames reach the disk with them.
    if (m_csvFile.isOpen() && !m_csvFile.flush())
        failRecording(tr("CSV write failed: %1").arg(m_csvFile.errorString()));
}

void LogRecorder::failRecording(const QString &reason)
{
    qWarning().noquote() << "[LogRecorder]" << reason;
    closeFiles();
    emit recordingError(reason);
}

bool LogRecorder::channelIdForTopic(const DataFrame &frame, quint16 *id, QString *error)
{
    if (!id) {
        if (error) *error = QStringLiteral("Channel id output pointer is null.");
        return false;
    }
    const QString topic = DataFrameUtils::mcapTopic(frame);
    const auto it = m_channelIds.constFind(topic);
    if (it != m_channelIds.constEnd()) {
        *id = it.value();
        return true;
    }
    mcap::Channel channel;
    channel.topic = toUtf8(topic);
    channel.messageEncoding = RecordingFormat::kMessageEncoding;
    channel.schemaId = 0;
    channel.metadata[RecordingFormat::kSessionIdKey] = toUtf8(frame.sessionId);
    channel.metadata[RecordingFormat::kNodeIdKey] = toUtf8(frame.nodeId);
    channel.metadata[RecordingFormat::kTypeKey] = toUtf8(frame.type);
    m_writer->addChannel(channel);
    if (channel.id == 0) {
        if (error) *error = tr("MCAP did not allocate a valid channel id for %1.").arg(topic);
        return false;
    }
    m_channelIds.insert(topic, channel.id);
    *id = channel.id;
    return true;
}

bool LogRecorder::writeCsvRow(const DataFrame &frame, QString *error)
{
    if (!m_csvEnabled) return true;
    if (!m_csvFile.isOpen()) {
        if (error) *error = tr("CSV file is not open.");
        return false;
    }
    if (!RecordingCsv::hasRow(frame)) return true;

    m_csvLine.clear();
    const QString topic = DataFrameUtils::mcapTopic(frame);
    if (!m_csvTopics.contains(topic)) {
        m_csvTopics.insert(topic);
        RecordingCsv::appendHeaderLine(m_csvLine, frame);
        if (m_csvFile.write(m_csvLine.data(), qint64(m_csvLine.size())) !=
            qint64(m_csvLine.size())) {
            if (error) *error = m_csvFile.errorString();
            return false;
        }
        m_csvLine.clear();
    }
    RecordingCsv::appendRow(m_csvLine, frame);
    if (m_csvFile.write(m_csvLine.data(), qint64(m_csvLine.size())) != qint64(m_csvLine.size())) {
        if (error) *error = m_csvFile.errorString();
        return false;
    }
    return true;
}

QString LogRecorder::closeFiles()
{
    m_chunkTimer.stop();
    // Nothing more will be written: the source may go on, and frames that still wait go.
    dropBacklog();
    // Closing writes the last chunk and the summary; a failure there loses recorded data, so
    // the caller reports it like any other write failure.
    QString failure;
    if (m_writer) {
        const mcap::Status s = m_writer->close();
        if (!s.ok()) failure = tr("MCAP write failed: %1").arg(fromUtf8(s.message));
        m_writer.reset();
    }
    if (m_csvFile.isOpen()) {
        const bool flushed = m_csvFile.flush();
        if (!flushed && failure.isEmpty())
            failure = tr("CSV write failed: %1").arg(m_csvFile.errorString());
        m_csvFile.close();
    }
    const bool wasRecording = m_recording;
    m_recording = false;
    m_csvEnabled = false;
    m_mcapFilePath.clear();
    m_csvFilePath.clear();
    m_nextSequence = 1;
    m_channelIds.clear();
    m_timeAnchors.clear();
    m_csvTopics.clear();
    if (wasRecording) emit recordingStateChanged(false);
    return failure;
}
