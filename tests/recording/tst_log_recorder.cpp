// LogRecorder: start and its errors, what lands in the MCAP and CSV files, the device context,
// queued frames and write failures.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "file_size_limit.h"
#include "frame_backlog.h"
#include "log_recorder.h"
#include "mcap_reader.h"
#include "mcap_test_util.h"
#include "message_capture.h"
#include "recording_csv.h"
#include "test_frames.h"
#include "test_main.h"

using namespace McapTestUtil;

namespace {

struct Recorded {
    QString topic;
    QMap<QString, QString> channelMetadata;
    quint32 sequence;
    quint64 logTime;
    quint64 publishTime;
    QByteArray payload;
};

struct Recording {
    bool ok = false;
    mcap::Header header;
    QMap<QString, QString> deviceInfo;
    bool hasDeviceInfo = false;
    uint64_t messageCount = 0;
    QList<Recorded> messages;
};

// Reads a finished recording through its summary (no scan: the file must be complete).
Recording readRecording(const QString &path)
{
    Recording rec;
    mcap::McapReader reader;
    if (!reader.open(path.toStdString()).ok()) return rec;
    if (!reader.readSummary(mcap::ReadSummaryMethod::NoFallbackScan).ok()) return rec;
    rec.header = reader.header();
    rec.messageCount = reader.statistics()->messageCount;
    const auto md = reader.metadataIndexes().find("device_info");
    if (md != reader.metadataIndexes().end()) {
        mcap::Metadata metadata;
        if (!reader.readMetadata(md->second, &metadata).ok()) return rec;
        rec.hasDeviceInfo = true;
        for (const auto &kv : metadata.metadata)
            rec.deviceInfo.insert(QString::fromStdString(kv.first),
                                  QString::fromStdString(kv.second));
    }
    auto view = reader.readMessages();
    for (auto it = view.begin(); it != view.end(); ++it) {
        Recorded r;
        r.topic = QString::fromStdString(it->channel->topic);
        for (const auto &kv : it->channel->metadata)
            r.channelMetadata.insert(QString::fromStdString(kv.first),
                                     QString::fromStdString(kv.second));
        r.sequence = it->message.sequence;
        r.logTime = it->message.logTime;
        r.publishTime = it->message.publishTime;
        r.payload =
            QByteArray(reinterpret_cast<const char *>(it->message.data), int(it->message.dataSize));
        rec.messages.append(r);
    }
    rec.ok = true;
    return rec;
}

DataFrame backlogFrame(int i)
{
    return testFrame("tcp_0", "", "KR91", 1000000 + quint64(i),
                     {"pc_counter", "acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z"},
                     QJsonArray{i, 0.5, -0.25, 9.81, 0.01, 0.02, 0.03});
}

TransportConfig serialLink()
{
    TransportConfig c;
    c.type = TransportSerial;
    c.name = "/dev/ttyUSB0";
    return c;
}

DeviceIdentity identity(const QString &product)
{
    return DeviceIdentity{product, "SN1", "FW2", "BL3", "2024-05-06"};
}

}  // namespace

class TestLogRecorder : public QObject {
    Q_OBJECT
private slots:
    void startErrors_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");
        const QString refused =
            "Cannot record to %1/%2: it is %3, not a regular file; it was "
            "left as it is.";
        QTest::newRow("blank path") << "blank"
                                    << "Recording path is empty.";
        QTest::newRow("folder below a file") << "folder-below-file"
                                             << "Cannot create log directory: %1/file.txt/sub";
        QTest::newRow("MCAP path is a folder")
            << "mcap-folder" << refused.arg("%1", "run.mcap", "a folder");
        QTest::newRow("CSV path is a folder")
            << "csv-folder" << refused.arg("%1", "run.csv", "a folder");
        QTest::newRow("MCAP path is a FIFO")
            << "mcap-fifo" << refused.arg("%1", "run.mcap", "a named pipe (FIFO)");
        QTest::newRow("CSV path is a FIFO")
            << "csv-fifo" << refused.arg("%1", "run.csv", "a named pipe (FIFO)");
        QTest::newRow("MCAP path is a socket")
            << "mcap-socket" << refused.arg("%1", "run.mcap", "a socket");
        QTest::newRow("MCAP path is a link to a FIFO")
            << "mcap-link-fifo" << refused.arg("%1", "run.mcap", "a link to a named pipe (FIFO)");
        QTest::newRow("MCAP path is a link to a folder")
            << "mcap-link-folder" << refused.arg("%1", "run.mcap", "a link to a folder");
        QTest::newRow("CSV path is a link to nothing")
            << "csv-link-nothing" << refused.arg("%1", "run.csv", "a link to nothing");
    }

    // Nothing is touched when a start fails: what was at the paths is still there, as it was.
    void startErrors()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        QString path = tmp.filePath("run.mcap");
        if (setup == "blank") path = "  \t ";
        if (setup == "folder-below-file") {
            QVERIFY(writeAll(tmp.filePath("file.txt"), "x"));
            path = tmp.filePath("file.txt/sub/run.mcap");
        }
        const QString target = tmp.filePath(setup.startsWith("csv") ? "run.csv" : "run.mcap");
        const QString other = tmp.filePath(setup.startsWith("csv") ? "run.mcap" : "run.csv");
        QVERIFY(writeAll(other, "kept"));
        const QByteArray native = QFile::encodeName(target);
        if (setup == "mcap-folder" || setup == "csv-folder")
            QVERIFY(QDir(tmp.path()).mkpath(QFileInfo(target).fileName() + "/inner"));
        if (setup == "mcap-fifo" || setup == "csv-fifo")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        if (setup.endsWith("-link-fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(tmp.filePath("pipe")).constData(), 0600), 0);
            QVERIFY(QFile::link(tmp.filePath("pipe"), target));
        }
        if (setup.endsWith("-link-folder")) {
            QVERIFY(QDir(tmp.path()).mkpath("folder"));
            QVERIFY(QFile::link(tmp.filePath("folder"), target));
        }
        if (setup.endsWith("-link-nothing"))
            QVERIFY(QFile::link(tmp.filePath("missing/x"), target));
        int sock = -1;
        if (setup.endsWith("-socket")) {
            sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            QVERIFY(size_t(native.size()) < sizeof addr.sun_path);
            std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
            QCOMPARE(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        }
        struct stat before {};
        const bool existed = ::lstat(native.constData(), &before) == 0;

        LogRecorder recorder;
        QSignalSpy state(&recorder, &LogRecorder::recordingStateChanged);
        QString reason;
        QVERIFY(!recorder.start(path, true, &reason));
        if (sock >= 0) ::close(sock);
        QCOMPARE(reason, error.contains("%1") ? error.arg(tmp.path()) : error);
        QVERIFY(!recorder.isRecording());
        QVERIFY(recorder.mcapPath().isEmpty());
        QCOMPARE(state.count(), 0);
        if (existed) {
            struct stat after {};
            QCOMPARE(::lstat(native.constData(), &after), 0);
            QCOMPARE(after.st_mode, before.st_mode);
            QCOMPARE(after.st_ino, before.st_ino);
        }
        if (setup != "blank" && setup != "folder-below-file")
            QCOMPARE(readAll(other), QByteArray("kept"));
    }

    // A regular file at either path is replaced; a link to one is replaced by a file of its
    // own, and what it pointed to stays as it was.
    void replacesRegularFilesAndLinks()
    {
        QTemporaryDir tmp;
        QVERIFY(writeAll(tmp.filePath("run.mcap"), "old recording"));
        QVERIFY(writeAll(tmp.filePath("elsewhere.csv"), "someone's file"));
        QVERIFY(QFile::link(tmp.filePath("elsewhere.csv"), tmp.filePath("run.csv")));
        LogRecorder recorder;
        QVERIFY(recorder.start(tmp.filePath("run.mcap"), true));
        recorder.recordFrame(testFrame("uart_0", "", "KR91", 1000, {"a"}, QJsonArray{1}));
        recorder.stop();
        QCOMPARE(readRecording(tmp.filePath("run.mcap")).messageCount, uint64_t(1));
        QVERIFY(!QFileInfo(tmp.filePath("run.csv")).isSymLink());
        QCOMPARE(readAll(tmp.filePath("run.csv")).count('\n'), 2);
        QCOMPARE(readAll(tmp.filePath("elsewhere.csv")), QByteArray("someone's file"));
    }

    // Two recorders given one path: the second refuses the files the first is writing and
    // touches nothing, and the first records on into the file that stays at the path. Once the
    // first has finished, its files are replaced like any other.
    void filesOfARunningRecordingAreRefused_data()
    {
        QTest::addColumn<QString>("second");   // the second recorder's MCAP file
        QTest::addColumn<bool>("firstDone");   // the first recording has ended by then
        QTest::addColumn<QString>("refused");  // the path named in the refusal; empty: starts
        QTest::newRow("its MCAP file") << "run.mcap" << false << "run.mcap";
        QTest::newRow("its CSV file, beside another MCAP name") << "run.b" << false << "run.csv";
        QTest::newRow("after it has ended") << "run.mcap" << true << "";
    }
    void filesOfARunningRecordingAreRefused()
    {
        QFETCH(QString, second);
        QFETCH(bool, firstDone);
        QFETCH(QString, refused);
        QTemporaryDir tmp;
        const QString run = tmp.filePath("run.mcap");
        LogRecorder first, other;
        QVERIFY(first.start(run, true));
        first.recordFrame(testFrame("uart_0", "", "KR91", 1000, {"a"}, QJsonArray{1}));
        if (firstDone) first.stop();
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(run).constData(), &before), 0);

        QSignalSpy state(&other, &LogRecorder::recordingStateChanged);
        QString reason;
        const bool started = other.start(tmp.filePath(second), true, &reason);
        QCOMPARE(started, refused.isEmpty());
        if (started) {
            other.stop();
            QCOMPARE(readRecording(run).messageCount, uint64_t(0));
            return;
        }
        QCOMPARE(reason, QString("Cannot record to %1: another recording is being written to "
                                 "it; it was left as it is.")
                             .arg(tmp.filePath(refused)));
        QCOMPARE(state.count(), 0);
        QVERIFY(!QFileInfo::exists(tmp.filePath("run.b")));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(run).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        first.recordFrame(testFrame("uart_0", "", "KR91", 2000, {"a"}, QJsonArray{2}));
        first.stop();
        QCOMPARE(readRecording(run).messageCount, uint64_t(2));
        QCOMPARE(readAll(tmp.filePath("run.csv")).count('\n'), 3);
    }

    // A CSV file that cannot be opened (here: no descriptor left for it) fails the start but
    // leaves a finished MCAP file with the device information and no messages.
    void csvOpenFailureLeavesCompleteMcap()
    {
        QTemporaryDir tmp;
        LogRecorder recorder;
        recorder.setDeviceContext(serialLink(), identity("KR-1"));
        QString reason;
        {
            rlimit old{};
            QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
            const int lowestFree = ::open("/", O_RDONLY | O_CLOEXEC);
            QVERIFY(lowestFree >= 0);
            ::close(lowestFree);
            // One descriptor left: the MCAP file gets it, the CSV file finds none.
            rlimit one = old;
            one.rlim_cur = rlim_t(lowestFree + 1);
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &one), 0);
            const bool started = recorder.start(tmp.filePath("run.mcap"), true, &reason);
            ::setrlimit(RLIMIT_NOFILE, &old);
            QVERIFY(!started);
        }
        QVERIFY(!reason.isEmpty());
        QVERIFY(!recorder.isRecording());
        const Recording rec = readRecording(tmp.filePath("run.mcap"));
        QVERIFY(rec.ok);
        QVERIFY(rec.hasDeviceInfo);
        QCOMPARE(rec.messageCount, uint64_t(0));
    }

    // Topics, channel metadata, sequence numbers, both times and the JSON form of each frame,
    // with the CSV file beside it.
    void recordsMcapAndCsv()
    {
        QTemporaryDir tmp;
        // A leftover file of the same name is replaced without asking.
        QVERIFY(writeAll(tmp.filePath("run.a.mcap"), "old"));
        LogRecorder recorder;
        recorder.setDeviceContext(serialLink(), identity("KR-1"));
        QSignalSpy state(&recorder, &LogRecorder::recordingStateChanged);
        QVERIFY(recorder.start(tmp.filePath("run.a.mcap"), true));
        QVERIFY(recorder.isRecording());
        QVERIFY(recorder.isCsvEnabled());
        QCOMPARE(recorder.csvPath(), tmp.filePath("run.a.csv"));
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.at(0).at(0).toBool(), true);

        const quint64 t = 1700000000000000ull;
        const QList<DataFrame> frames{
            testFrame("uart_0", "", "KR91", t, {"pc_counter", "sys_time", "acc_x"},
                      QJsonArray{1, 1000, 0.1}),
            testFrame("can_0", "5", "KR91", t + 1000, {"pc_counter", "sys_time"},
                      QJsonArray{2, 5.0e12}),
            // Earlier than the frame before it: still appended after it.
            testFrame("uart_0", "", "KR91", t - 5000, {"pc_counter", "sys_time", "acc_x"},
                      QJsonArray{3, 1250, 1e-5}),
            testFrame("uart_0", "", "GGA", t + 2000, {"utc", "sys_time", "fix", "flag, raw"},
                      QJsonArray{1700000000.1234567, 1, QString("a,b"), true}),
            testFrame("uart_0", "", "GGA", t + 3000, {"utc", "sys_time"}, QJsonArray{0.0, 7}),
            // No CSV row: lengths differ, or nothing to write.
            testFrame("uart_0", "", "KR91", t + 4000, {"a", "b", "c"}, QJsonArray{1, 2}),
            testFrame("uart_0", "", "EMPTY", t + 5000, {}, QJsonArray{}),
            // A satellite list changes from frame to frame: the header line stays the first.
            testFrame("uart_0", "", "GPGSV", t + 6000, {"nv", "G01_snr"}, QJsonArray{1, 40}),
            testFrame("uart_0", "", "GPGSV", t + 7000, {"nv", "G02_snr", "G03_snr"},
                      QJsonArray{2, 41, 12345678901.0}),
        };
        for (const DataFrame &f : frames) recorder.recordFrame(f);
        // A context change during the recording reaches only the next recording.
        recorder.setDeviceContext(serialLink(), identity("KR-2"));
        recorder.stop();
        QCOMPARE(state.count(), 2);
        QCOMPARE(state.at(1).at(0).toBool(), false);
        QVERIFY(!recorder.isRecording());
        QVERIFY(recorder.mcapPath().isEmpty() && recorder.csvPath().isEmpty());

        const Recording rec = readRecording(tmp.filePath("run.a.mcap"));
        QVERIFY(rec.ok);
        QCOMPARE(rec.header.profile, std::string("tavrel.decoded"));
        QCOMPARE(rec.deviceInfo, (QMap<QString, QString>{{"bootloader_version", "BL3"},
                                                         {"build_time", "2024-05-06"},
                                                         {"connection_type", "Serial"},
                                                         {"firmware_version", "FW2"},
                                                         {"location", "/dev/ttyUSB0"},
                                                         {"product_name", "KR-1"},
                                                         {"serial_number", "SN1"}}));
        QCOMPARE(rec.messages.size(), frames.size());
        const QStringList topics{"uart_0/KR91",  "can_0/5/KR91", "uart_0/KR91",
                                 "uart_0/GGA",   "uart_0/GGA",   "uart_0/KR91",
                                 "uart_0/EMPTY", "uart_0/GPGSV", "uart_0/GPGSV"};
        const quint64 anchorUart = (t * 1000) - 1000ull * 1000000ull;
        const QList<quint64> publish{
            t * 1000,           // first sys_time of uart_0: anchor = receive - sys
            (t + 1000) * 1000,  // device clock ahead of the host: anchor 0
            anchorUart + 1250ull * 1000000ull,
            quint64(1700000000.1234567 * 1e9),  // utc wins over sys_time
            0,                                  // utc 0: publish time 0
            (t + 4000) * 1000,
            (t + 5000) * 1000,
            (t + 6000) * 1000,
            (t + 7000) * 1000,
        };
        for (int i = 0; i < frames.size(); ++i) {
            const Recorded &m = rec.messages.at(i);
            QCOMPARE(m.topic, topics.at(i));
            QCOMPARE(m.sequence, quint32(i + 1));
            QCOMPARE(m.logTime, frames.at(i).timestampUs * 1000);
            if (i == 1)
                QCOMPARE(m.publishTime, quint64(5.0e12 * 1e6));
            else
                QCOMPARE(m.publishTime, publish.at(i));
            QCOMPARE(m.payload, DataFrameUtils::toJson(frames.at(i)));
        }
        QCOMPARE(
            rec.messages.at(1).channelMetadata,
            (QMap<QString, QString>{{"node_id", "5"}, {"session_id", "can_0"}, {"type", "KR91"}}));
        QCOMPARE(rec.messages.at(0).channelMetadata.value("node_id"), QString(""));

        QCOMPARE(QString::fromUtf8(readAll(tmp.filePath("run.a.csv"))),
                 QStringLiteral("session_id,node_id,type,pc_counter,sys_time,acc_x\n"
                                "uart_0,,KR91,1,1000,0.1\n"
                                "session_id,node_id,type,pc_counter,sys_time\n"
                                "can_0,5,KR91,2,5e+12\n"
                                "uart_0,,KR91,3,1250,1e-05\n"
                                "session_id,node_id,type,utc,sys_time,fix,\"flag, raw\"\n"
                                "uart_0,,GGA,231114-221320.123,1,\"a,b\",0\n"
                                "uart_0,,GGA,700101-000000.000,7\n"
                                "session_id,node_id,type,nv,G01_snr\n"
                                "uart_0,,GPGSV,1,40\n"
                                "uart_0,,GPGSV,2,41,1.23456789e+10\n"));

        // The next recording carries the new identity; without CSV an old CSV file stays.
        QVERIFY(writeAll(tmp.filePath("run.a.csv"), "keep"));
        QVERIFY(recorder.start(tmp.filePath("run.a.mcap"), false));
        QVERIFY(recorder.csvPath().isEmpty());
        recorder.stop();
        QCOMPARE(readRecording(tmp.filePath("run.a.mcap")).deviceInfo.value("product_name"),
                 QString("KR-2"));
        QCOMPARE(readAll(tmp.filePath("run.a.csv")), QByteArray("keep"));
    }

    void csvValues_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("decimal") << "x" << QJsonValue(0.1) << "0.1";
        QTest::newRow("small: exponent") << "x" << QJsonValue(0.00001) << "1e-05";
        QTest::newRow("large: exponent") << "x" << QJsonValue(1.5e12) << "1.5e+12";
        QTest::newRow("ten digits fixed") << "x" << QJsonValue(1234567890.0) << "1234567890";
        QTest::newRow("negative") << "x" << QJsonValue(-2.50) << "-2.5";
        QTest::newRow("text unchanged") << "x" << QJsonValue("fix ok") << "fix ok";
        QTest::newRow("UTF-8 text unchanged") << "x" << QJsonValue("23.5 °C") << "23.5 °C";
        QTest::newRow("comma and line feed: quoted") << "x" << QJsonValue("a,b\nc") << "\"a,b\nc\"";
        QTest::newRow("carriage return: quoted") << "x" << QJsonValue("a\rb") << "\"a\rb\"";
        QTest::newRow("quotes doubled") << "x" << QJsonValue("say \"hi\"") << "\"say \"\"hi\"\"\"";
        QTest::newRow("UTF-8 with a comma: quoted") << "x" << QJsonValue("°,C") << "\"°,C\"";
        QTest::newRow("boolean") << "x" << QJsonValue(true) << "0";
        QTest::newRow("null") << "x" << QJsonValue() << "0";
        QTest::newRow("utc cut to the millisecond")
            << "utc" << QJsonValue(86400.9999) << "700102-000000.999";
        QTest::newRow("utc as text counts 0") << "utc" << QJsonValue("5") << "700101-000000.000";
    }

    void csvValues()
    {
        QFETCH(QString, column);
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        std::string out;
        RecordingCsv::appendValue(out, column, value);
        QCOMPARE(QString::fromStdString(out), text);
    }

    // Frames reach the recorder one event-loop turn after they were published: one that was
    // queued before the stop is dropped.
    void queuedFrameAfterStopIsIgnored()
    {
        QTemporaryDir tmp;
        LogRecorder recorder;
        QVERIFY(recorder.start(tmp.filePath("q.mcap"), false));
        const DataFrame f = testFrame("uart_0", "", "KR91", 1000, {"a"}, QJsonArray{1});
        QVERIFY(QMetaObject::invokeMethod(&recorder, "recordFrame", Qt::QueuedConnection,
                                          Q_ARG(DataFrame, f)));
        recorder.stop();
        QCoreApplication::processEvents();
        recorder.recordFrame(f);  // idle: ignored
        QCOMPARE(readRecording(tmp.filePath("q.mcap")).messageCount, uint64_t(0));
    }

    // Leaving the device (or entering a replay) ends the recording without an error and
    // forgets the context; a restart then while recording emits false before true.
    void contextAndRestart()
    {
        QTemporaryDir tmp;
        LogRecorder recorder;
        QSignalSpy state(&recorder, &LogRecorder::recordingStateChanged);
        QSignalSpy errors(&recorder, &LogRecorder::recordingError);
        recorder.setDeviceContext(serialLink(), identity("KR-1"));
        QVERIFY(recorder.start(tmp.filePath("a.mcap"), false));
        QVERIFY(recorder.start(tmp.filePath("b.mcap"), false));
        QCOMPARE(state.count(), 3);
        QCOMPARE(state.at(1).at(0).toBool(), false);
        QCOMPARE(state.at(2).at(0).toBool(), true);
        recorder.clearDeviceContext();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(state.count(), 4);
        QCOMPARE(errors.count(), 0);
        QVERIFY(readRecording(tmp.filePath("a.mcap")).ok);
        QVERIFY(recorder.start(tmp.filePath("c.mcap"), false));
        recorder.stop();
        QVERIFY(!readRecording(tmp.filePath("c.mcap")).hasDeviceInfo);
        // A failed restart leaves the recorder idle.
        QVERIFY(recorder.start(tmp.filePath("d.mcap"), false));
        QVERIFY(!recorder.start("   ", false));
        QVERIFY(!recorder.isRecording());
        QVERIFY(readRecording(tmp.filePath("d.mcap")).ok);
    }

    // While the recording runs, the file already holds the device information and, a moment
    // after they came, frames far fewer than a chunk's size: what a crash leaves is readable.
    void readableWhileRecording()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("live.mcap");
        LogRecorder recorder;
        recorder.setDeviceContext(serialLink(), identity("KR-7"));
        QVERIFY(recorder.start(path, true));
        // What a reader finds in the file as it is now, as if the program had died.
        auto onDisk = [&path](QMap<QString, QString> *deviceInfo) {
            const QByteArray bytes = readAll(path);
            mcap::BufferReader source(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                      uint64_t(bytes.size()));
            mcap::McapReader reader;
            if (!reader.open(source).ok() ||
                !reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan).ok())
                return -1;
            const auto md = reader.metadataIndexes().find("device_info");
            mcap::Metadata metadata;
            if (deviceInfo && md != reader.metadataIndexes().end() &&
                reader.readMetadata(md->second, &metadata).ok())
                deviceInfo->insert("product_name",
                                   QString::fromStdString(metadata.metadata["product_name"]));
            return int(reader.statistics()->messageCount);
        };
        QMap<QString, QString> info;
        QCOMPARE(onDisk(&info), 0);
        QCOMPARE(info.value("product_name"), QString("KR-7"));
        for (int i = 0; i < 5; ++i)
            recorder.recordFrame(testFrame("uart_0", "", "KR91", 1000 + i, {"a"}, QJsonArray{i}));
        QTRY_COMPARE_WITH_TIMEOUT(onDisk(nullptr), 5, 10000);
        QCOMPARE(readAll(tmp.filePath("live.csv")).count('\n'), 6);
        // A source that keeps sending: its frames reach the file a second or so behind it.
        QElapsedTimer clock;
        clock.start();
        int sent = 5;
        while (onDisk(nullptr) < 10 && clock.elapsed() < 10000) {
            recorder.recordFrame(
                testFrame("uart_0", "", "KR91", 2000 + sent, {"a"}, QJsonArray{sent}));
            ++sent;
            QTest::qWait(20);
        }
        QVERIFY2(onDisk(nullptr) >= 10, qPrintable(QString::number(sent)));
        recorder.stop();
        QCOMPARE(readRecording(path).messageCount, uint64_t(sent));
    }

    // Frames that wait for the recorder are bounded: past the limit a source that can wait is
    // held back until half of the limit is left, one that cannot loses its oldest waiting
    // frames (one warning when that starts, one with their count when it ends); a stop writes
    // what waits. Held back, a source is still cut off at the hard limit.
    void backlogIsBounded_data()
    {
        QTest::addColumn<bool>("canWait");
        QTest::addColumn<qint64>("frames");  // pushed before the event loop runs
        QTest::addColumn<bool>("drops");
        const qint64 perFrame = FrameBacklog::costOf(backlogFrame(0));
        const qint64 overLimit = FrameBacklog::kLimitBytes / perFrame * 3 / 2;
        const qint64 overHardLimit = FrameBacklog::kHardLimitBytes / perFrame * 5 / 4;
        QTest::newRow("source waits") << true << overLimit << false;
        QTest::newRow("source cannot wait: the oldest go") << false << overLimit << true;
        QTest::newRow("source waits but keeps sending: cut off at the hard limit")
            << true << overHardLimit << true;
    }

    void backlogIsBounded()
    {
        QFETCH(bool, canWait);
        QFETCH(qint64, frames);
        QFETCH(bool, drops);
        QTemporaryDir tmp;
        LogRecorder recorder;
        QStringList holds;
        recorder.setInputHold([&holds, canWait](bool hold) {
            holds << (hold ? "hold" : "go");
            return canWait;
        });
        // The recorder's warnings go to the diagnostic log.
        MessageCapture log(MessageCapture::notDebug());
        QVERIFY(recorder.start(tmp.filePath("b.mcap"), false));
        for (qint64 i = 0; i < frames; ++i) recorder.enqueueFrame(backlogFrame(int(i)));
        QVERIFY(recorder.backlog().bytes() <= FrameBacklog::kHardLimitBytes);
        if (!canWait) QVERIFY(recorder.backlog().bytes() <= FrameBacklog::kLimitBytes);
        QVERIFY(!holds.isEmpty());
        QCOMPARE(holds.first(), QString("hold"));
        QCOMPARE(recorder.backlog().isHoldingInput(), canWait);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.backlog().isEmpty(), 60000);
        QCOMPARE(recorder.backlog().isHoldingInput(), false);
        if (canWait) QCOMPARE(holds.last(), QString("go"));
        const qint64 dropped = recorder.backlog().droppedFrames();
        QCOMPARE(dropped > 0, drops);
        recorder.stop();

        // Every frame is in the file or counted as dropped, and the dropped ones are the oldest.
        mcap::McapReader reader;
        QVERIFY(reader.open(tmp.filePath("b.mcap").toStdString()).ok());
        QVERIFY(reader.readSummary(mcap::ReadSummaryMethod::NoFallbackScan).ok());
        QCOMPARE(qint64(reader.statistics()->messageCount) + dropped, frames);
        auto view = reader.readMessages();
        auto first = view.begin();
        QVERIFY(first != view.end());
        const QByteArray payload(reinterpret_cast<const char *>(first->message.data),
                                 int(first->message.dataSize));
        QVERIFY2(payload.startsWith(QString("{\"data\":[%1,").arg(dropped).toUtf8()),
                 payload.constData());
        QStringList warnings;
        for (const QString &line : qAsConst(log.messages))
            if (line.startsWith("[LogRecorder]")) warnings << line;
        if (drops) {
            QCOMPARE(warnings.count(), 2);
            QVERIFY(warnings.at(0).contains("oldest waiting frames are dropped"));
            QVERIFY2(warnings.at(1).endsWith(QString("%1 frames were dropped").arg(dropped)),
                     qPrintable(warnings.at(1)));
        } else {
            QCOMPARE(warnings, QStringList());
        }
    }

    // Frames published while a recording waits for its start (the device's identity) go into
    // it, after the device information; without a start they are dropped.
    void framesHeldUntilStart()
    {
        QTemporaryDir tmp;
        LogRecorder recorder;
        recorder.holdFramesUntilStart();
        for (int i = 0; i < 3; ++i) recorder.enqueueFrame(backlogFrame(i));
        QCoreApplication::processEvents();
        recorder.setDeviceContext(serialLink(), identity("KR-9"));
        QVERIFY(recorder.start(tmp.filePath("h.mcap"), false));
        recorder.enqueueFrame(backlogFrame(3));
        recorder.stop();
        const Recording rec = readRecording(tmp.filePath("h.mcap"));
        QCOMPARE(rec.messageCount, uint64_t(4));
        QCOMPARE(rec.deviceInfo.value("product_name"), QString("KR-9"));
        for (int i = 0; i < 4; ++i)
            QVERIFY(
                rec.messages.at(i).payload.startsWith(QString("{\"data\":[%1,").arg(i).toUtf8()));

        recorder.holdFramesUntilStart();
        recorder.enqueueFrame(backlogFrame(9));
        recorder.stop();  // no start came: the held frames go
        QVERIFY(recorder.start(tmp.filePath("i.mcap"), false));
        recorder.stop();
        QCOMPARE(readRecording(tmp.filePath("i.mcap")).messageCount, uint64_t(0));
    }

    // Held frames past the limit hold the source back; a start that fails drops them and lets
    // the source go on, or a network device would stay silent until the next recording.
    void failedStartLetsTheSourceGoOn()
    {
        LogRecorder recorder;
        QStringList holds;
        recorder.setInputHold([&holds](bool hold) {
            holds << (hold ? "hold" : "go");
            return true;
        });
        recorder.holdFramesUntilStart();
        const qint64 overLimit =
            FrameBacklog::kLimitBytes / FrameBacklog::costOf(backlogFrame(0)) + 1;
        for (qint64 i = 0; i < overLimit; ++i) recorder.enqueueFrame(backlogFrame(int(i)));
        QVERIFY(recorder.backlog().isHoldingInput());
        QVERIFY(!recorder.start(QString(), false));
        QVERIFY(recorder.backlog().isEmpty());
        QVERIFY(!recorder.backlog().isHoldingInput());
        QCOMPARE(holds.first(), QString("hold"));
        QCOMPARE(holds.last(), QString("go"));
    }

    void destructionFinishesTheFile()
    {
        QTemporaryDir tmp;
        {
            LogRecorder recorder;
            QVERIFY(recorder.start(tmp.filePath("d.mcap"), true));
            for (int i = 0; i < 10; ++i)
                recorder.recordFrame(
                    testFrame("uart_0", "", "KR91", 1000 + i, {"a"}, QJsonArray{i}));
        }
        QCOMPARE(readRecording(tmp.filePath("d.mcap")).messageCount, uint64_t(10));
        QCOMPARE(readAll(tmp.filePath("d.csv")).count('\n'), 11);
    }

    // A write that fails (here: the file size limit, as on a full disk) closes the recording
    // and then reports the writer's reason; what was written before stays readable.
    void writeFailureEndsRecording()
    {
        QTemporaryDir tmp;
        LogRecorder recorder;
        QSignalSpy state(&recorder, &LogRecorder::recordingStateChanged);
        QSignalSpy errors(&recorder, &LogRecorder::recordingError);
        QVERIFY(recorder.start(tmp.filePath("full.mcap"), false));

        auto limit = std::make_unique<FileSizeLimit>(2 * 1024 * 1024);
        QVERIFY(limit->ok());
        QStringList header;
        QJsonArray data;
        for (int k = 0; k < 40; ++k) {
            header << QString("field_%1").arg(k);
            data.append(k * 1.5);
        }
        int written = 0;
        for (; written < 100000 && recorder.isRecording(); ++written)
            recorder.recordFrame(testFrame("uart_0", "", "KR91", 1000 + written, header, data));
        limit.reset();

        QVERIFY(!recorder.isRecording());
        QCOMPARE(state.count(), 2);
        QCOMPARE(errors.count(), 1);
        QVERIFY2(errors.at(0).at(0).toString().startsWith("MCAP write failed: "),
                 qPrintable(errors.at(0).at(0).toString()));

        mcap::McapReader reader;
        QVERIFY(reader.open(tmp.filePath("full.mcap").toStdString()).ok());
        QVERIFY(reader.readSummary(mcap::ReadSummaryMethod::AllowFallbackScan).ok());
        QVERIFY(reader.statistics()->messageCount > 1000);
    }
};

QUORSEL_REGISTER_TEST(TestLogRecorder)
#include "tst_log_recorder.moc"
