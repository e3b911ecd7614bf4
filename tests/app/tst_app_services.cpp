// The shell's services: file logger, window geometry store, device model parser.
#include <unistd.h>

#include <QDialog>
#include <QMutex>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "file_logger.h"
#include "screen_fit.h"
#include "stderr_log.h"
#include "window_geometry.h"
#include "window_scale_step.h"

namespace {

constexpr qint64 kMiB = 1048576;

// Stands in for the handler that was in place before the logger (the console in the program):
// counts every message it is handed and keeps those that start with "[probe]". Thread-safe,
// because the logger calls it from whichever thread logged.
class PreviousHandler {
public:
    PreviousHandler()
    {
        s_self = this;
        m_old = qInstallMessageHandler(&PreviousHandler::handle);
    }
    ~PreviousHandler()
    {
        qInstallMessageHandler(m_old);
        s_self = nullptr;
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_count;
    }
    QStringList probes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_probes;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (!s_self) return;
        QMutexLocker lock(&s_self->m_mutex);
        ++s_self->m_count;
        if (message.startsWith(QLatin1String("[probe]"))) s_self->m_probes.append(message);
    }
    static inline PreviousHandler *s_self = nullptr;
    QtMessageHandler m_old = nullptr;
    mutable QMutex m_mutex;
    int m_count = 0;
    QStringList m_probes;
};

// A settings file of its own in a fresh directory.
struct ScratchSettings {
    QTemporaryDir tmp;
    QSettings settings{tmp.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
};

// One logger run in a fresh directory; the logger is shut down whatever the test's outcome, as
// it is process-wide state.
struct LoggerRun : ScratchSettings {
    QString dir = tmp.filePath(QStringLiteral("log"));
    PreviousHandler previous;  // in place before install, like the console in the program

    LoggerRun() { settings.setValue(QStringLiteral("logging/dir"), dir); }
    ~LoggerRun()
    {
        FileLogger::shutdown();
        FileLogger::testing::retentionHook = nullptr;
    }
    bool install() { return FileLogger::install(&settings); }
    QString baseName() const
    {
        return QFileInfo(FileLogger::currentLogFilePath()).completeBaseName();
    }
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList readLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The files of one run in rotation order: base.log, base-01.log, ... up to the first missing.
QStringList seriesFiles(const QString &dir, const QString &base)
{
    QStringList files;
    for (int i = 0;; ++i) {
        const QString name =
            i == 0 ? base + ".log" : QString("%1-%2.log").arg(base).arg(i, 2, 10, QChar('0'));
        const QString path = QDir(dir).filePath(name);
        if (!QFileInfo::exists(path)) return files;
        files.append(path);
    }
}

QStringList logFileNames(const QString &dir)
{
    return QDir(dir).entryList({"quorsel-*.log"}, QDir::Files, QDir::Name);
}

struct LogLine {
    QString type, category, file, message;
    int line = 0;
};

// Parses one line in the default pattern; false when it does not follow it.
bool parseDefaultLine(const QString &text, LogLine *out)
{
    static const QRegularExpression re(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \| (debug|info|warning|critical|fatal) \| )"
        R"(([\w.]+) \| tid=\d+ \| (.+):(\d+) \| (.*)$)");
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return false;
    *out = {m.captured(1), m.captured(2), m.captured(3), m.captured(5), m.captured(4).toInt()};
    return true;
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

void createFile(const QString &path, const QDateTime &modified, const QByteArray &content = "x\n")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), qint64(content.size()));
    f.close();
    setModified(path, modified);
}

QString payload(int n, char c)
{
    return QString(n, QLatin1Char(c));
}

}  // namespace

class TestAppServices : public QObject {
    Q_OBJECT
private slots:
    // --- File logger: rotation and pattern -----------------------------------------------

    void rotationNamesAndPattern_data()
    {
        QTest::addColumn<QVariant>("sizeSetting");
        QTest::newRow("0 MiB means 1 MiB") << QVariant(0);
        QTest::newRow("negative means 1 MiB") << QVariant(-3);
    }

    void rotationNamesAndPattern()
    {
        QFETCH(QVariant, sizeSetting);
        LoggerRun run;
        run.settings.setValue("logging/max_file_size_mb", sizeSetting);
        QVERIFY(run.install());
        const QString base = run.baseName();
        QCOMPARE(FileLogger::currentLogFilePath(), QDir(run.dir).filePath(base + ".log"));

        const QString body = payload(200, 'r');
        const int lines = 12000;  // about 4 MiB in the default pattern
        for (int i = 0; i < lines; ++i) qDebug("%d %s", i, qPrintable(body));
        qCWarning(lcUpdate, "last line");
        FileLogger::shutdown();

        const QStringList files = seriesFiles(run.dir, base);
        QVERIFY2(files.size() >= 4, qPrintable(files.join(' ')));
        QCOMPARE(logFileNames(run.dir).size(), files.size());  // nothing outside the series
        QCOMPARE(QFileInfo(files.last()).fileName(),
                 QString("%1-%2.log").arg(base).arg(files.size() - 1, 2, 10, QChar('0')));

        int expected = 0;
        for (int f = 0; f < files.size(); ++f) {
            const QStringList content = readLines(files.at(f));
            QVERIFY(!content.isEmpty());
            const qint64 size = QFileInfo(files.at(f)).size();
            if (f + 1 < files.size()) {
                // The line that reaches the limit stays in its file; the next one moves on.
                QVERIFY2(size >= kMiB, qPrintable(files.at(f)));
                QVERIFY(size - (content.last().toUtf8().size() + 1) < kMiB);
            }
            for (const QString &text : content) {
                LogLine line;
                QVERIFY2(parseDefaultLine(text, &line), qPrintable(text));
                QVERIFY2(line.file.endsWith("tst_app_services.cpp"), qPrintable(line.file));
                QVERIFY(line.line > 0);
                if (expected < lines) {
                    QCOMPARE(line.type, QString("debug"));
                    QCOMPARE(line.category, QString("default"));
                    QCOMPARE(line.message, QString("%1 %2").arg(expected).arg(body));
                } else {
                    QCOMPARE(line.type, QString("warning"));
                    QCOMPARE(line.category, QString("quorsel.update"));
                    QCOMPARE(line.message, QString("last line"));
                }
                ++expected;
            }
        }
        QCOMPARE(expected, lines + 1);
        QCOMPARE(run.previous.count(), lines + 1);  // every line also went on
    }

    void rotationIndexPastNinetyNine()
    {
        LoggerRun run;
        run.settings.setValue("logging/max_file_size_mb", 1);
        run.settings.setValue("logging/max_files", 1);
        QVERIFY(run.install());
        const QString base = run.baseName();
        const QString body = payload(64 * 1024, 'i');
        const QString hundredth = QDir(run.dir).filePath(base + "-100.log");
        for (int i = 0; i < 2000 && !QFileInfo::exists(hundredth); ++i)
            qDebug("%s", qPrintable(body));
        QVERIFY(QFileInfo::exists(hundredth));
        QCOMPARE(FileLogger::currentLogFilePath(), hundredth);
        // Retention ran after each rotation: the old files of the run are gone.
        QVERIFY(!QFileInfo::exists(QDir(run.dir).filePath(base + "-98.log")));
        QVERIFY(logFileNames(run.dir).size() <= 2);
    }

    void categoriesCarryTheirNames()
    {
        LoggerRun run;
        QVERIFY(run.install());
        qCWarning(lcCore, "core");
        qCWarning(lcUi, "ui");
        qCWarning(lcTransport, "transport");
        qCWarning(lcDecode, "decode");
        qCWarning(lcCan, "can");
        qCWarning(lcUpdate, "update");
        qWarning("plain");
        const QStringList lines = readLines(FileLogger::currentLogFilePath());
        QStringList seen;
        for (const QString &text : lines) {
            LogLine line;
            QVERIFY2(parseDefaultLine(text, &line), qPrintable(text));
            seen << line.category + "=" + line.message;
        }
        QCOMPARE(seen, QStringList({"quorsel.core=core", "quorsel.ui=ui",
                                    "quorsel.transport=transport", "quorsel.decode=decode",
                                    "quorsel.can=can", "quorsel.update=update", "default=plain"}));
    }

    void messagePatternSetting_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");  // empty: the default pattern
        QTest::newRow("custom") << "%{type}|%{category}|%{message}"
                                << "warning|default|hello";
        QTest::newRow("trimmed") << "  %{type}:%{message}  "
                                 << "warning:hello";
        QTest::newRow("blanks give the default") << "   " << QString();
    }

    void messagePatternSetting()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        LoggerRun run;
        run.settings.setValue("logging/message_pattern", pattern);
        QVERIFY(run.install());
        qWarning("hello");
        const QStringList lines = readLines(FileLogger::currentLogFilePath());
        QCOMPARE(lines.size(), 1);
        if (expected.isEmpty()) {
            LogLine line;
            QVERIFY2(parseDefaultLine(lines.first(), &line), qPrintable(lines.first()));
            QCOMPARE(line.message, QString("hello"));
        } else {
            QCOMPARE(lines.first(), expected);
        }
    }

    void filterRulesSetting_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("debugWritten");
        // Before install the rules hide quorsel.update debug lines.
        QTest::newRow("blanks keep the rules") << "   " << false;
        QTest::newRow("new rules replace them") << "quorsel.update.debug=true" << true;
    }

    void filterRulesSetting()
    {
        QFETCH(QString, rules);
        QFETCH(bool, debugWritten);
        QLoggingCategory::setFilterRules("quorsel.update.debug=false");
        LoggerRun run;
        run.settings.setValue("logging/filter_rules", rules);
        QVERIFY(run.install());
        qCDebug(lcUpdate, "update debug");
        qCWarning(lcUpdate, "update warning");
        QLoggingCategory::setFilterRules(QString());
        const QString content = QString::fromUtf8(readFile(FileLogger::currentLogFilePath()));
        QVERIFY(content.contains("update warning"));
        QCOMPARE(content.contains("update debug"), debugWritten);
    }

    // --- File logger: flush rule --------------------------------------------------------

    void flushRule_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("default 250 ms") << QVariant() << 250;
        QTest::newRow("5 ms means 10 ms") << QVariant(5) << 10;
    }

    void flushRule()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, intervalMs);
        LoggerRun run;
        if (setting.isValid()) run.settings.setValue("logging/flush_interval_ms", setting);
        QVERIFY(run.install());
        const QString path = FileLogger::currentLogFilePath();

        // The logger flushes somewhere inside the qWarning call: a clock started before the call
        // over-estimates the time since that flush, one started after it under-estimates it.
        QElapsedTimer beforeFlush;
        beforeFlush.start();
        qWarning("warning line");
        QElapsedTimer afterFlush;
        afterFlush.start();
        QVERIFY(readFile(path).contains("warning line"));  // on disk when the call returns

        qDebug("early debug");
        if (beforeFlush.elapsed() < intervalMs)
            QVERIFY(!readFile(path).contains("early debug"));  // waits for a later flush
        while (afterFlush.elapsed() <= intervalMs) QThread::msleep(2);
        qDebug("late debug");  // past the interval: this debug line flushes both
        QVERIFY(readFile(path).contains("early debug"));
        QVERIFY(readFile(path).contains("late debug"));

        beforeFlush.restart();
        qDebug("debug before info");
        if (beforeFlush.elapsed() < intervalMs)
            QVERIFY(!readFile(path).contains("debug before info"));
        qInfo("info line");  // any non-debug line flushes everything before it
        QVERIFY(readFile(path).contains("debug before info"));
        QVERIFY(readFile(path).contains("info line"));

        beforeFlush.restart();
        qDebug("tail debug");
        if (beforeFlush.elapsed() < intervalMs) QVERIFY(!readFile(path).contains("tail debug"));
        FileLogger::shutdown();  // flushes what is left
        QVERIFY(readFile(path).contains("tail debug"));
    }

    // --- File logger: retention ---------------------------------------------------------

    void retentionByAgeAndCount_data()
    {
        QTest::addColumn<QVariant>("maxFiles");
        QTest::addColumn<int>("recentKept");  // besides the file being written
        // Without the age rule the default would keep all twenty files.
        QTest::newRow("default keeps 20") << QVariant() << 13;
        QTest::newRow("five") << QVariant(5) << 4;
        QTest::newRow("zero keeps one") << QVariant(0) << 0;
    }

    void retentionByAgeAndCount()
    {
        QFETCH(QVariant, maxFiles);
        QFETCH(int, recentKept);
        LoggerRun run;
        QVERIFY(QDir().mkpath(run.dir));
        const QDateTime now = QDateTime::currentDateTime();
        auto inDir = [&run](const QString &name) { return QDir(run.dir).filePath(name); };

        QStringList old;  // past the default 14 days
        for (int i = 0; i < 6; ++i) {
            old << inDir(QString("quorsel-20240101-00000%1.log").arg(i));
            createFile(old.last(), now.addDays(-15 - i));
        }
        QStringList recent;  // newest first
        for (int i = 0; i < 12; ++i) {
            recent << inDir(QString("quorsel-20250101-0000%1.log").arg(i, 2, 10, QChar('0')));
            createFile(recent.last(), now.addSecs(-3600 - 60 * i));
        }
        recent << inDir("quorsel-20240101-000013.log");  // young enough, the oldest of these
        createFile(recent.last(), now.addDays(-13));
        // Files the logger must never touch, however old.
        const QStringList others = {inDir("notes.txt"), inDir("quorsel.log"),
                                    inDir("quorsel-20240101-000000.txt"),
                                    inDir("other-quorsel-1.log"), inDir("quorsel-1.log.bak")};
        for (const QString &path : others) createFile(path, now.addDays(-400), "keep me\n");
        QVERIFY(QDir().mkpath(inDir("quorsel-dir.log")));

        if (maxFiles.isValid()) run.settings.setValue("logging/max_files", maxFiles);
        QVERIFY(run.install());

        QStringList expected = recent.mid(0, recentKept);
        expected << FileLogger::currentLogFilePath();
        QStringList kept;
        for (const QString &name : logFileNames(run.dir)) kept << inDir(name);
        expected.sort();
        QCOMPARE(kept, expected);
        for (const QString &path : others) QCOMPARE(readFile(path), QByteArray("keep me\n"));
        QVERIFY(QFileInfo(inDir("quorsel-dir.log")).isDir());
    }

    void retentionKeepsCurrentFile_data()
    {
        QTest::addColumn<bool>("relativeDir");
        QTest::addColumn<bool>("byAge");  // else: not among the newest max_files
        QTest::newRow("absolute, older than cutoff") << false << true;
        QTest::newRow("relative, older than cutoff") << true << true;
        QTest::newRow("absolute, beyond count") << false << false;
        QTest::newRow("relative, beyond count") << true << false;
    }

    void retentionKeepsCurrentFile()
    {
        QFETCH(bool, relativeDir);
        QFETCH(bool, byAge);
        LoggerRun run;
        QVERIFY(QDir().mkpath(run.dir));
        const QString oldCwd = QDir::currentPath();
        struct RestoreCwd {
            QString path;
            ~RestoreCwd() { QDir::setCurrent(path); }
        } restore{oldCwd};
        if (relativeDir) {
            QVERIFY(QDir::setCurrent(run.tmp.path()));
            run.settings.setValue("logging/dir", "./log/../log");
        }

        const QDateTime now = QDateTime::currentDateTime();
        if (byAge) {
            // A second run within the same second appends to this file: whichever second the
            // install lands in, the file it opens is already 30 days old.
            for (int s = 0; s < 3; ++s) {
                const QString name =
                    "quorsel-" + now.addSecs(s).toString("yyyyMMdd-HHmmss") + ".log";
                createFile(QDir(run.dir).filePath(name), now.addDays(-30), "earlier run\n");
            }
        } else {
            run.settings.setValue("logging/max_files", 1);
            for (int i = 0; i < 3; ++i) {
                createFile(QDir(run.dir).filePath(QString("quorsel-29990101-00000%1.log").arg(i)),
                           now.addSecs(3600 + i));
            }
        }
        QVERIFY(run.install());
        if (relativeDir) QCOMPARE(FileLogger::logDirectory(), QString("./log/../log"));
        const QString current = FileLogger::currentLogFilePath();
        QVERIFY2(QFileInfo::exists(current), qPrintable(current));
        qWarning("still here");
        QVERIFY(readFile(current).contains("still here"));
        if (byAge) QVERIFY(readFile(current).startsWith("earlier run\n"));
    }

    // --- File logger: threads, re-entry, install ----------------------------------------

    void concurrentThreadsWriteWholeLines()
    {
        LoggerRun run;
        run.settings.setValue("logging/max_file_size_mb", 1);
        QVERIFY(run.install());
        const QString base = run.baseName();
        const int threads = 4;
        const int perThread = 3000;  // about 4 MiB together: rotations happen under contention
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t] {
                const QByteArray body(150 + 20 * t, char('a' + t));
                for (int i = 0; i < perThread; ++i) qDebug("t%d %d %s", t, i, body.constData());
            });
        }
        for (std::thread &w : workers) w.join();
        FileLogger::shutdown();

        const QStringList files = seriesFiles(run.dir, base);
        QVERIFY(files.size() >= 3);
        QVector<int> next(threads, 0);
        static const QRegularExpression msgRe(R"(^t(\d) (\d+) ([a-z]+)$)");
        for (const QString &file : files) {
            for (const QString &text : readLines(file)) {
                LogLine line;
                QVERIFY2(parseDefaultLine(text, &line), qPrintable(text));
                const QRegularExpressionMatch m = msgRe.match(line.message);
                QVERIFY2(m.hasMatch(), qPrintable(line.message));
                const int t = m.captured(1).toInt();
                QVERIFY(t < threads);
                QCOMPARE(m.captured(2).toInt(), next[t]);  // in order, none lost
                QCOMPARE(m.captured(3), QString(150 + 20 * t, QChar('a' + t)));
                ++next[t];
            }
        }
        QCOMPARE(next, QVector<int>(threads, perThread));
    }

    void loggingUnderTheLockDoesNotDeadlock()
    {
        LoggerRun run;
        run.settings.setValue("logging/max_file_size_mb", 1);
        // Runs where a framework file warning during retention would arrive. The framework
        // delivers a message logged inside a handler straight to stderr on its own; a handler
        // chain (or a framework without that guard) calls the installed handler directly.
        FileLogger::testing::retentionHook = [] {
            qWarning("[probe] framework warning");
            const QtMessageHandler installed = qInstallMessageHandler(nullptr);
            qInstallMessageHandler(installed);
            installed(QtWarningMsg, QMessageLogContext(), QStringLiteral("[probe] direct call"));
        };
        QVERIFY(run.install());
        const QString base = run.baseName();
        // At install the logger's handler is not in place yet: both reach the previous one.
        QCOMPARE(run.previous.probes(),
                 QStringList({"[probe] framework warning", "[probe] direct call"}));

        QTemporaryFile errFile;
        QVERIFY(errFile.open());
        std::fflush(stderr);
        const int savedErr = ::dup(STDERR_FILENO);
        ::dup2(errFile.handle(), STDERR_FILENO);
        // Log past a rotation on another thread, so a deadlock fails the test instead of
        // hanging it.
        std::unique_ptr<QThread> writer(QThread::create([] {
            const QByteArray body(1000, 'w');
            for (int i = 0; i < 1500; ++i) qDebug("%s", body.constData());
        }));
        writer->start();
        const bool finished = writer->wait(20000);
        std::fflush(stderr);
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedErr);
        if (!finished) {
            // Not qFatal: it would go through the handler and wait for the same lock.
            std::fputs("FAIL: logger deadlocked on a message logged under its lock\n", stderr);
            std::abort();
        }
        FileLogger::testing::retentionHook = nullptr;

        QCOMPARE(FileLogger::currentLogFilePath(), QDir(run.dir).filePath(base + "-01.log"));
        QCOMPARE(run.previous.probes().mid(2), QStringList{"[probe] direct call"});
        QVERIFY(readFile(errFile.fileName()).contains("[probe] framework warning"));
        FileLogger::shutdown();
        QVERIFY(!readFile(QDir(run.dir).filePath(base + ".log")).contains("[probe]"));
        QVERIFY(!readFile(QDir(run.dir).filePath(base + "-01.log")).contains("[probe]"));
    }

    void secondInstallReadsNothing()
    {
        LoggerRun first;
        QVERIFY(first.install());
        const QString path = FileLogger::currentLogFilePath();
        ScratchSettings other;
        other.settings.setValue("logging/dir", other.tmp.filePath("log"));
        QVERIFY(FileLogger::install(&other.settings));
        QCOMPARE(FileLogger::logDirectory(), first.dir);
        QCOMPARE(FileLogger::currentLogFilePath(), path);
        QVERIFY(!QFileInfo::exists(other.tmp.filePath("log")));
        FileLogger::shutdown();
        // After shutdown, lines go to the previous handler only.
        const QByteArray before = readFile(path);
        qWarning("[probe] after shutdown");
        QCOMPARE(readFile(path), before);
        QCOMPARE(first.previous.probes(), QStringList{"[probe] after shutdown"});
    }

    void unusableDirFallsBackToExecutableDir()
    {
        LoggerRun run;
        createFile(run.tmp.filePath("plain-file"), QDateTime::currentDateTime());
        run.settings.setValue("logging/dir", run.tmp.filePath("plain-file/log"));
        const QString fallback = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/log");
        const bool existed = QFileInfo::exists(fallback);
        QVERIFY(run.install());
        const QString current = FileLogger::currentLogFilePath();
        FileLogger::shutdown();
        QCOMPARE(FileLogger::logDirectory(), fallback);
        QCOMPARE(QFileInfo(current).absolutePath(), fallback);
        QFile::remove(current);
        if (!existed) QDir().rmdir(fallback);
    }

    // --- The error output ----------------------------------------------------------------

    // An error output that nobody reads, behind the file logger as in the program: logging goes
    // on at once, the log file keeps every line, what stderr cannot take is dropped and counted,
    // and once it takes lines again one line tells how many went missing, where they did.
    void unreadErrorOutputDropsAndCountsLines()
    {
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        LoggerRun run;
        StderrLog::install(pipeFds[1]);
        QVERIFY(run.install());
        const qint64 droppedBefore = StderrLog::droppedLines();
        constexpr int kLines = 20000;  // some 5 MB: more than the pipe and the queue take
        std::unique_ptr<QThread> logger(QThread::create([] {
            const QByteArray pad(120, 'p');
            for (int i = 0; i < kLines; ++i) qWarning("[probe] %d %s", i, pad.constData());
        }));
        logger->start();
        if (!logger->wait(30000)) {
            std::fputs("FAIL: logging waits for an error output that nobody reads\n", stderr);
            std::abort();
        }
        const qint64 dropped = StderrLog::droppedLines() - droppedBefore;
        QVERIFY(dropped > 0);

        QByteArray out;
        QMutex outLock;
        std::thread reader([&] {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) {
                QMutexLocker lock(&outLock);
                out.append(buf, int(n));
            }
        });
        const auto received = [&] {
            QMutexLocker lock(&outLock);
            return out;
        };
        // The queue goes out, and the count of what was dropped after it.
        QTRY_VERIFY_WITH_TIMEOUT(received().contains("lines of the log dropped"), 20000);
        qWarning("[probe] after");
        FileLogger::shutdown();
        QVERIFY(StderrLog::finish(10000));
        ::close(pipeFds[1]);
        reader.join();
        ::close(pipeFds[0]);

        static const QRegularExpression probe(QStringLiteral(R"(\[probe\] (\d+|after))"));
        static const QRegularExpression note(
            QStringLiteral(R"(\[StderrLog\] (\d+) lines of the log dropped)"));
        QStringList sequence;
        for (const QString &line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch p = probe.match(line);
            const QRegularExpressionMatch n = note.match(line);
            QVERIFY2(p.hasMatch() || n.hasMatch(), qPrintable(line));
            sequence << (p.hasMatch() ? p.captured(1) : "dropped " + n.captured(1));
        }
        // 0, 1, ... k in order, then the count of the rest, then the line logged afterwards.
        QVERIFY(sequence.size() > 3);
        const int kept = sequence.size() - 2;
        for (int i = 0; i < kept; ++i) QCOMPARE(sequence.at(i), QString::number(i));
        QCOMPARE(sequence.at(kept), QString("dropped %1").arg(kLines - kept));
        QCOMPARE(dropped, qint64(kLines - kept));
        QCOMPARE(sequence.last(), QString("after"));

        const QByteArray file = readFile(QDir(run.dir).filePath(run.baseName() + ".log"));
        QCOMPARE(file.count("[probe] "), kLines + 1);
    }

    // --- Window geometry store ----------------------------------------------------------

    void geometryStoreRestoresOnFirstShowSavesOnEveryHide()
    {
        ScratchSettings scratch;
        QSettings &settings = scratch.settings;
        const QString key = "dialog_shell/geometry";

        QWidget first;
        first.setGeometry(120, 90, 320, 210);
        installGeometryStore(&first, &settings, key);
        first.show();  // nothing stored: stays where its own code put it
        QCOMPARE(first.geometry(), QRect(120, 90, 320, 210));
        QVERIFY(!settings.contains(key));
        first.hide();
        const QByteArray saved = settings.value(key).toByteArray();
        QVERIFY(!saved.isEmpty());

        QWidget second;
        second.setGeometry(10, 20, 150, 120);
        installGeometryStore(&second, &settings, key);
        second.show();
        QCOMPARE(second.geometry(), QRect(120, 90, 320, 210));
        second.setGeometry(40, 50, 200, 160);
        second.hide();
        QVERIFY(settings.value(key).toByteArray() != saved);  // every hide writes
        settings.setValue(key, saved);
        second.show();  // a second show does not read the settings
        QCOMPARE(second.geometry(), QRect(40, 50, 200, 160));
        second.hide();

        QWidget third;
        installGeometryStore(&third, &settings, key);
        third.show();
        QCOMPARE(third.geometry(), QRect(40, 50, 200, 160));
    }

    void geometryStoreEdgeCases()
    {
        ScratchSettings scratch;
        QSettings &settings = scratch.settings;
        {
            QWidget neverShown;
            installGeometryStore(&neverShown, &settings, "never/geometry");
        }
        QVERIFY(!settings.contains("never/geometry"));

        settings.setValue("empty/geometry", QByteArray());
        QWidget empty;
        empty.setGeometry(30, 40, 250, 180);
        installGeometryStore(&empty, &settings, "empty/geometry");
        empty.show();
        QCOMPARE(empty.geometry(), QRect(30, 40, 250, 180));

        settings.setValue("garbage/geometry", QByteArray("not a geometry"));
        QWidget garbage;
        garbage.setGeometry(35, 45, 260, 170);
        restoreWindowGeometry(&garbage, &settings, "garbage/geometry");
        QCOMPARE(garbage.geometry(), QRect(35, 45, 260, 170));

        QWidget noSettings;  // null settings: no store, no crash
        installGeometryStore(&noSettings, nullptr, "x/geometry");
        installGeometryStore(nullptr, &settings, "x/geometry");
        QVERIFY(noSettings.findChildren<QObject *>().isEmpty());
        noSettings.show();
        noSettings.hide();
        QVERIFY(!settings.contains("x/geometry"));
    }

    // A geometry saved under another UI scale comes back at its size scaled, read from the
    // size saved beside it. One saved without that size (an earlier version) is restored only
    // under the scale it was saved at; under another its size would be wrong, and the window
    // keeps what its own code gave it.
    void geometryUnderAnotherScale_data()
    {
        QTest::addColumn<double>("savedScale");  // 0: none saved beside the geometry
        QTest::addColumn<QSize>("savedSize");    // invalid: none; empty: as saved
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRect>("restored");
        const QRect own(5, 5, 100, 100);
        QTest::newRow("same scale") << 1.5 << QSize(0, 0) << 1.5 << QRect(60, 70, 200, 150);
        QTest::newRow("1.0, then 1.5: scaled")
            << 1.0 << QSize(0, 0) << 1.5 << QRect(60, 70, 300, 225);
        QTest::newRow("2.0, then 1.0: scaled")
            << 2.0 << QSize(0, 0) << 1.0 << QRect(60, 70, 100, 75);
        QTest::newRow("the size saved beside it, not the geometry's")
            << 1.0 << QSize(240, 160) << 1.5 << QRect(60, 70, 360, 240);
        QTest::newRow("without a size, same scale: restored")
            << 1.5 << QSize() << 1.5 << QRect(60, 70, 200, 150);
        QTest::newRow("without a size, another scale: not restored")
            << 1.0 << QSize() << 1.5 << own;
        QTest::newRow("without a size or scale, at 1.0: restored")
            << 0.0 << QSize() << 1.0 << QRect(60, 70, 200, 150);
        QTest::newRow("without a size or scale, at 1.5: not restored")
            << 0.0 << QSize() << 1.5 << own;
    }
    void geometryUnderAnotherScale()
    {
        QFETCH(double, savedScale);
        QFETCH(QSize, savedSize);
        QFETCH(double, scale);
        QFETCH(QRect, restored);
        ScratchSettings scratch;
        QSettings &settings = scratch.settings;
        const QString key = "dialog_record/geometry";
        settings.setValue("mainwindow/scale", savedScale > 0 ? savedScale : 1.0);
        {
            QWidget earlier;
            earlier.setGeometry(60, 70, 200, 150);
            saveWindowGeometry(&earlier, &settings, key);
        }
        QCOMPARE(settings.value(key + "_size").toSize(), QSize(200, 150));
        if (savedScale <= 0) settings.remove(key + "_scale");
        if (!savedSize.isValid())
            settings.remove(key + "_size");
        else if (!savedSize.isEmpty())
            settings.setValue(key + "_size", savedSize);

        settings.setValue("mainwindow/scale", scale);
        QWidget next;
        next.setGeometry(5, 5, 100, 100);
        restoreWindowGeometry(&next, &settings, key);
        QCOMPARE(next.geometry(), restored);
    }

    // A tool window, which follows the UI-scale steps, is kept with the size it means and the
    // scale it means it under, as the program keeps it (store installed, steps followed from its
    // form's size, the stored scale applied while it is hidden): each restart under another
    // scale gives it the size a step gives. Its screen (the offscreen one has 800 x 600) cut it
    // at 2.0, and it came back at 1.0 as half the cut size; a size the user gave it crept by a
    // pixel a restart and came back cut. A size kept by the previous version (the one the window
    // had) still reads.
    void meantSizeAcrossRestarts_data()
    {
        QTest::addColumn<QList<double>>("scales");  // one run each, the first sized by `hand`
        QTest::addColumn<QSize>("hand");            // invalid: never sized by the user
        QTest::addColumn<bool>("earlierVersion");   // the first run's size kept as it was
        QTest::addColumn<QSize>("last");  // in the last run; invalid: the first run's scaled
        QTest::newRow("cut by the screen at 2.0, restarted at 1.0")
            << QList<double>{2.0, 1.0} << QSize() << false << QSize(400, 500);
        QTest::newRow("cut at 2.0, restarted at 1.5, then 1.0")
            << QList<double>{2.0, 1.5, 1.0} << QSize() << false << QSize(400, 500);
        QTest::newRow("sized by hand at 1.0, restarts at 1.5 and 1.25, back at 1.0")
            << QList<double>{1.0, 1.5, 1.25, 1.0} << QSize(451, 517) << false << QSize(451, 517);
        QTest::newRow("sized by hand at 1.5, restarted at 1.0")
            << QList<double>{1.5, 1.0} << QSize(601, 450) << false << QSize(401, 300);
        QTest::newRow("kept by the previous version, cut at 2.0, restarted at 1.0")
            << QList<double>{2.0, 1.0} << QSize() << true << QSize();
        QTest::newRow("kept by the previous version at 1.0, restarted at 1.5")
            << QList<double>{1.0, 1.5} << QSize(301, 251) << true << QSize(452, 377);
    }
    void meantSizeAcrossRestarts()
    {
        QFETCH(QList<double>, scales);
        QFETCH(QSize, hand);
        QFETCH(bool, earlierVersion);
        QFETCH(QSize, last);
        ScratchSettings scratch;
        QSettings &settings = scratch.settings;
        const QString key = "dialog_config/geometry";
        const QSize form(400, 500);
        QSize first;  // the size it had in the first run
        for (int run = 0; run < scales.size(); ++run) {
            const double scale = scales[run];
            settings.setValue("mainwindow/scale", scale);
            QDialog window;
            window.resize(form);
            installGeometryStore(&window, &settings, key);
            followScaleSteps(&window, 1.0);
            if (!qFuzzyCompare(scale, 1.0)) resizeForScaleStep(&window, 1.0, scale);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QSize room = window.screen()->availableGeometry().size() -
                               (window.frameGeometry().size() - window.size());
            if (run == 0 && hand.isValid()) window.resize(hand);
            if (run == 0) first = window.size();
            if (run + 1 == scales.size()) {
                QCOMPARE(window.size(),
                         (last.isValid() ? last : sizeForScale(first, scales[0], scale))
                             .boundedTo(room));
            } else if (run > 0 && hand.isValid()) {
                QCOMPARE(window.size(), sizeForScale(hand, scales[0], scale).boundedTo(room));
            }
            window.hide();
            if (run == 0 && earlierVersion) {
                // As the previous version kept it: the size the window had, under the scale in
                // force.
                settings.setValue(key + "_size", window.size());
                settings.setValue(key + "_scale", scale);
            }
        }
    }

    void execWithGeometry_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("rejected") << false;
    }

    void execWithGeometry()
    {
        QFETCH(bool, accept);
        ScratchSettings scratch;
        QSettings &settings = scratch.settings;
        const QString key = "dialog_about/geometry";
        {
            QDialog earlier;
            earlier.setGeometry(70, 80, 300, 220);
            saveWindowGeometry(&earlier, &settings, key);
        }

        QDialog dialog;
        dialog.setGeometry(5, 5, 100, 100);
        QRect seenWhileOpen;
        QTimer::singleShot(0, &dialog, [&] {
            seenWhileOpen = dialog.geometry();
            dialog.setGeometry(90, 100, 280, 240);  // the user moves it
            accept ? dialog.accept() : dialog.reject();
        });
        const int result = ::execWithGeometry(&dialog, &settings, key);
        QCOMPARE(result, accept ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(seenWhileOpen, QRect(70, 80, 300, 220));

        QDialog next;
        restoreWindowGeometry(&next, &settings, key);
        QCOMPARE(next.geometry(), QRect(90, 100, 280, 240));
    }

    // A dialog made for each opening (the firmware windows) never saw the UI scale applied:
    // with nothing saved, one whose contents grow with the scale opens at its form's size grown
    // with it (the CAN firmware window's log had room for two lines at 1.5); one drawn in fixed
    // sizes (the About box) at its form's size. What was saved comes back as saved.
    void dialogWithoutGeometryGrowsWithTheScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("grows");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QSize>("opened");
        QTest::newRow("1.0, nothing saved") << 1.0 << true << false << QSize(320, 240);
        QTest::newRow("1.5, nothing saved") << 1.5 << true << false << QSize(480, 360);
        QTest::newRow("2.0, nothing saved") << 2.0 << true << false << QSize(640, 480);
        QTest::newRow("1.5, saved at 1.5") << 1.5 << true << true << QSize(300, 220);
        QTest::newRow("1.5, fixed sizes") << 1.5 << false << false << QSize(320, 240);
    }
    void dialogWithoutGeometryGrowsWithTheScale()
    {
        QFETCH(double, scale);
        QFETCH(bool, grows);
        QFETCH(bool, saved);
        QFETCH(QSize, opened);
        ScratchSettings scratch;
        QSettings &settings = scratch.settings;
        settings.setValue("mainwindow/scale", scale);
        const QString key = "dialog_can_update/geometry";
        if (saved) {
            QDialog earlier;
            earlier.setGeometry(70, 80, 300, 220);
            saveWindowGeometry(&earlier, &settings, key);
        }
        QDialog dialog;
        dialog.resize(320, 240);  // as its form gives it
        QSize seenWhileOpen;
        QTimer::singleShot(0, &dialog, [&] {
            seenWhileOpen = dialog.size();
            dialog.accept();
        });
        ::execWithGeometry(&dialog, &settings, key,
                           grows ? FormSize::GrowsWithScale : FormSize::AsDesigned);
        QCOMPARE(seenWhileOpen, opened);
    }

    // With nothing saved, a dialog run modally opens centred by its frame (here on the screen, it
    // has no parent), and one that its code never sized still at the size its contents ask for,
    // which Qt gives it as it is shown: placing it does not size it.
    void execWithGeometryCentresWithoutSizing()
    {
        ScratchSettings scratch;
        QDialog dialog;
        auto *contents = new QWidget(&dialog);
        contents->setMinimumSize(333, 222);
        (new QVBoxLayout(&dialog))->addWidget(contents);
        QRect inside;
        QRect frame;
        QTimer::singleShot(0, &dialog, [&] {
            inside = dialog.geometry();
            frame = dialog.frameGeometry();
            dialog.accept();
        });
        ::execWithGeometry(&dialog, &scratch.settings, "dialog_unsized/geometry");
        QCOMPARE(inside.size(), dialog.sizeHint());
        const QRect available = dialog.screen()->availableGeometry();
        // Centred to half a pixel.
        QVERIFY2(
            qAbs(2 * frame.x() + frame.width() - 2 * available.x() - available.width()) <= 1 &&
                qAbs(2 * frame.y() + frame.height() - 2 * available.y() - available.height()) <= 1,
            qPrintable(QString("frame %1,%2 %3x%4")
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height())));
    }
};

QTEST_MAIN(TestAppServices)
#include "tst_app_services.moc"
