#include "file_logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <cstdlib>
#include <limits>
#include <memory>

Q_LOGGING_CATEGORY(lcCore, "quorsel.core")
Q_LOGGING_CATEGORY(lcUi, "quorsel.ui")
Q_LOGGING_CATEGORY(lcTransport, "quorsel.transport")
Q_LOGGING_CATEGORY(lcDecode, "quorsel.decode")
Q_LOGGING_CATEGORY(lcCan, "quorsel.can")

namespace FileLogger {

const char *const kDefaultMessagePattern =
    "%{time yyyy-MM-dd HH:mm:ss.zzz} | %{type} | %{category} | tid=%{threadid} | "
    "%{file}:%{line} | %{message}";

namespace testing {
void (*retentionHook)() = nullptr;
}

namespace {

constexpr qint64 kMiB = 1048576;
const QString kFilePattern = QStringLiteral("quorsel-*.log");

struct State {
    bool installed = false;
    QtMessageHandler previousHandler = nullptr;
    QString logDir;
    QString baseName;
    int rotationIndex = 0;
    QString currentFilePath;
    QFile *file = nullptr;
    // Bytes in the current file. Kept by hand because QFileDevice::size() flushes the write
    // buffer, which would turn every debug line into a flush.
    qint64 fileSize = 0;
    qint64 maxFileSizeBytes = 10 * kMiB;
    int maxFiles = 20;
    int retentionDays = 14;
    int flushIntervalMs = 250;
    QElapsedTimer flushClock;
};

State s_state;
QMutex s_mutex;

// True while this thread holds s_mutex. Anything logged from what runs under the lock (a file or
// directory warning during rotation or retention) must not reach the handler's lock again: the
// mutex is not recursive and the thread would wait for itself. The framework prints a message
// logged inside a handler raw to stderr by itself where it can keep a per-thread flag; a
// handler chain, or a build without that flag, calls messageHandler directly, and such lines go
// to the previous handler instead.
thread_local bool t_holdsLock = false;

class StateLock {
public:
    StateLock()
    {
        s_mutex.lock();
        t_holdsLock = true;
    }
    ~StateLock()
    {
        t_holdsLock = false;
        s_mutex.unlock();
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;
};

QString defaultLogDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/log"));
}

QString absolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void closeFile()
{
    if (!s_state.file) return;
    s_state.file->flush();
    s_state.file->close();
    delete s_state.file;
    s_state.file = nullptr;
    s_state.fileSize = 0;
}

// Mutex held. On failure the current file (if any) stays in use.
bool openLogFile()
{
    if (s_state.logDir.isEmpty()) return false;
    QString name = s_state.baseName;
    if (s_state.rotationIndex > 0)
        name += QLatin1Char('-') +
                QStringLiteral("%1").arg(s_state.rotationIndex, 2, 10, QLatin1Char('0'));
    name += QStringLiteral(".log");
    const QString path = QDir(s_state.logDir).filePath(name);

    auto next = std::make_unique<QFile>(path);
    if (!next->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
    closeFile();
    s_state.fileSize = next->size();  // two runs in one second append to the same file
    s_state.file = next.release();
    s_state.currentFilePath = path;
    return true;
}

QFileInfoList listLogFiles()
{
    return QDir(s_state.logDir)
        .entryInfoList(QStringList{kFilePattern}, QDir::Files, QDir::Time);  // newest first
}

// Mutex held. Deletions that fail are left for the next pass.
void enforceRetention()
{
    if (testing::retentionHook) testing::retentionHook();
    if (s_state.logDir.isEmpty()) return;
    QFileInfoList files = listLogFiles();
    if (files.isEmpty()) return;

    // "logging/dir" may be relative or contain "..": compare absolute paths, or the file being
    // written would not be recognised and would be deleted under our feet.
    const QString current =
        s_state.currentFilePath.isEmpty() ? QString() : absolutePath(s_state.currentFilePath);
    const auto isCurrent = [&current](const QFileInfo &info) {
        return !current.isEmpty() && absolutePath(info.absoluteFilePath()) == current;
    };

    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-s_state.retentionDays);
    for (const QFileInfo &info : files) {
        if (info.lastModified() < cutoff && !isCurrent(info)) QFile::remove(info.filePath());
    }

    files = listLogFiles();
    for (int i = s_state.maxFiles; i < files.size(); ++i) {
        if (!isCurrent(files.at(i))) QFile::remove(files.at(i).filePath());
    }
}

// Mutex held.
void rotate()
{
    if (!s_state.file || !s_state.file->isOpen()) return;
    if (s_state.fileSize < s_state.maxFileSizeBytes) return;
    ++s_state.rotationIndex;
    if (openLogFile()) {
        enforceRetention();
    } else {
        --s_state.rotationIndex;  // keep the old file; the next line tries again
    }
}

// Mutex held. Debug lines, the bulk of the output, are flushed at most once per interval; any
// other severity goes to disk at once.
void flushIfDue(QtMsgType type)
{
    if (!s_state.flushClock.isValid() || s_state.flushClock.elapsed() >= s_state.flushIntervalMs ||
        type != QtDebugMsg) {
        s_state.file->flush();
        s_state.flushClock.restart();
    }
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (t_holdsLock) {
        // This thread already holds the lock, so reading the state is safe.
        if (s_state.previousHandler) s_state.previousHandler(type, context, message);
        if (type == QtFatalMsg) std::abort();
        return;
    }

    QString line = qFormatLogMessage(type, context, message);
    if (!line.endsWith(QLatin1Char('\n'))) line += QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();

    QtMessageHandler previous = nullptr;
    {
        StateLock lock;
        previous = s_state.previousHandler;
        if (s_state.file && s_state.file->isOpen()) {
            const qint64 written = s_state.file->write(bytes);
            if (written > 0) s_state.fileSize += written;
            rotate();
            if (s_state.file && s_state.file->isOpen()) flushIfDue(type);
        }
    }

    // Outside the lock: the previous handler may be slow (a console) or log itself.
    if (previous) previous(type, context, message);
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

bool install(QSettings *settings)
{
    StateLock lock;
    if (s_state.installed) return true;

    if (settings) {
        constexpr qint64 kMaxMiB = std::numeric_limits<qint64>::max() / kMiB;
        const qint64 sizeMb =
            settings->value(QStringLiteral("logging/max_file_size_mb"), 10).toLongLong();
        s_state.maxFileSizeBytes = qBound<qint64>(1, sizeMb, kMaxMiB) * kMiB;
        s_state.maxFiles =
            qMax(1, settings->value(QStringLiteral("logging/max_files"), 20).toInt());
        s_state.retentionDays =
            qMax(1, settings->value(QStringLiteral("logging/retention_days"), 14).toInt());
        s_state.flushIntervalMs =
            qMax(10, settings->value(QStringLiteral("logging/flush_interval_ms"), 250).toInt());
        s_state.logDir = settings->value(QStringLiteral("logging/dir")).toString().trimmed();
    }

    const QString fallbackDir = defaultLogDir();
    if (s_state.logDir.isEmpty()) s_state.logDir = fallbackDir;
    if (!QDir().mkpath(s_state.logDir)) {
        s_state.logDir = fallbackDir;
        if (!QDir().mkpath(s_state.logDir)) return false;
    }

    s_state.baseName = QStringLiteral("quorsel-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    s_state.rotationIndex = 0;
    if (!openLogFile()) return false;
    enforceRetention();

    QString pattern;
    if (settings) {
        const QString rules =
            settings->value(QStringLiteral("logging/filter_rules")).toString().trimmed();
        if (!rules.isEmpty()) QLoggingCategory::setFilterRules(rules);
        pattern = settings->value(QStringLiteral("logging/message_pattern")).toString().trimmed();
    }
    qSetMessagePattern(pattern.isEmpty() ? QString::fromLatin1(kDefaultMessagePattern) : pattern);

    s_state.flushClock.start();
    s_state.previousHandler = qInstallMessageHandler(messageHandler);
    s_state.installed = true;
    return true;
}

void shutdown()
{
    StateLock lock;
    if (!s_state.installed) return;
    qInstallMessageHandler(s_state.previousHandler);
    // previousHandler is kept: a thread that entered messageHandler just before the line above
    // and waits for the lock still hands its line on instead of losing it.
    closeFile();
    s_state.installed = false;
}

QString logDirectory()
{
    StateLock lock;
    return s_state.logDir;
}

QString currentLogFilePath()
{
    StateLock lock;
    return s_state.currentFilePath;
}

QString logFileToOpen()
{
    StateLock lock;
    const QString &current = s_state.currentFilePath;
    if (!current.isEmpty() && QFileInfo::exists(current)) return current;
    const QFileInfoList logs = listLogFiles();
    return logs.isEmpty() ? QString() : logs.first().absoluteFilePath();
}

}  // namespace FileLogger
