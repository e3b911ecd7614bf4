// The recording window and the replay control window under the offscreen platform: file names,
// the overwrite question, the time limit, the status line, settings and closing; and a recording
// of quorsel-devsim's frames, made as the program makes it, replayed through the control window
// at 1x and 4x, stepped, sought, closed three ways and recorded again.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTextBrowser>
#include <QtTest>

#include "connection_manager.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "devsim_process.h"
#include "dialog_record.h"
#include "dialog_replay_control.h"
#include "file_size_limit.h"
#include "link_fixtures.h"
#include "log_recorder.h"
#include "mcap_reader.h"
#include "mcap_test_util.h"
#include "recording_files.h"
#include "replay_controller.h"
#include "replay_fixtures.h"
#include "replay_text.h"
#include "service_registry.h"
#include "test_frames.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

bool sameFrame(const DataFrame &a, const DataFrame &b)
{
    return a.sessionId == b.sessionId && a.nodeId == b.nodeId && a.type == b.type &&
           a.timestampUs == b.timestampUs && a.header == b.header && a.data == b.data;
}

// Every message of a finished file, all fields but the payload's address, as text.
QStringList messagesOf(const QString &path)
{
    QStringList out;
    mcap::McapReader reader;
    if (!reader.open(path.toStdString()).ok() ||
        !reader.readSummary(mcap::ReadSummaryMethod::NoFallbackScan).ok())
        return out;
    auto view = reader.readMessages();
    for (auto it = view.begin(); it != view.end(); ++it) {
        const mcap::Message &m = it->message;
        out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                   .arg(QString::fromStdString(it->channel->topic))
                   .arg(m.channelId)
                   .arg(m.sequence)
                   .arg(m.logTime)
                   .arg(m.publishTime)
                   .arg(QString::fromUtf8(reinterpret_cast<const char *>(m.data), int(m.dataSize)));
    }
    return out;
}

QString logText(dialog_record &dialog)
{
    return dialog.findChild<QTextBrowser *>("tb_log")->toPlainText();
}

}  // namespace

class TestDialogRecord : public QObject {
    Q_OBJECT

    // A name of this run's own, so parallel runs and earlier runs leave nothing in the way.
    QString uniqueName(const char *what) const
    {
        return QStringLiteral("tst_%1_%2_%3")
            .arg(QLatin1String(what))
            .arg(QCoreApplication::applicationPid())
            .arg(++m_names);
    }

    void removeLater(const QString &mcapPath)
    {
        m_cleanup << mcapPath << mcapPath.left(mcapPath.size() - 5) + ".csv";
    }

    template <typename T>
    static T *child(QWidget &w, const char *name)
    {
        return w.findChild<T *>(QLatin1String(name));
    }

    mutable int m_names = 0;
    QStringList m_cleanup;
    const QString m_folder = RecordingFiles::recordingFolder();

private slots:
    void cleanup()
    {
        ModalScript::stopAll();
        for (const QString &path : std::exchange(m_cleanup, {})) QFile::remove(path);
    }

    // The name typed, a time stamp when asked for, ".mcap", in the folder "log" beside the
    // program; the CSV file has the same base name.
    void fileNames_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("timestamp");
        QTest::newRow("name and time stamp") << true << true;
        QTest::newRow("name only") << true << false;
        QTest::newRow("time stamp only") << false << true;
    }
    void fileNames()
    {
        QFETCH(bool, named);
        QFETCH(bool, timestamp);
        SettingsFixture fixture;
        LogRecorder recorder;
        dialog_record dialog(&recorder);
        const QString name = named ? uniqueName("name") : QString();
        child<QLineEdit>(dialog, "le_file_name")->setText(name);
        child<QCheckBox>(dialog, "cb_file_name_timestamp")->setChecked(timestamp);
        child<QCheckBox>(dialog, "ck_csv")->setChecked(true);

        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        child<QPushButton>(dialog, "btn_record")->click();
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        QVERIFY(recorder.isRecording());
        const QString path = recorder.mcapPath();
        removeLater(path);
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_folder).absoluteFilePath());
        const QString file = QFileInfo(path).fileName();
        if (timestamp) {
            const QRegularExpressionMatch m =
                QRegularExpression("^" + QRegularExpression::escape(name) +
                                   R"(-(\d{8}-\d{6})\.mcap$)")
                    .match(file);
            QVERIFY2(m.hasMatch(), qPrintable(file));
            QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyyMMdd-HHmmss");
            stamp.setTimeSpec(Qt::UTC);
            QVERIFY2(stamp >= before && stamp <= after, qPrintable(file));
        } else {
            QCOMPARE(file, name + ".mcap");
        }
        const QString csv = QFileInfo(path).completeBaseName() + ".csv";
        QCOMPARE(QFileInfo(recorder.csvPath()).fileName(), csv);
        QVERIFY(logText(dialog).contains(QString("Started recording: %1 and %2").arg(file, csv)));
        // While it records, only the record button can be used.
        QCOMPARE(child<QPushButton>(dialog, "btn_record")->text(), QString("Stop Recording"));
        for (const char *name : {"le_file_name", "sb_record_time", "btn_open_log_path", "gb_option",
                                 "ck_csv", "cb_file_name_timestamp"})
            QVERIFY2(!child<QWidget>(dialog, name)->isEnabled(), name);

        child<QPushButton>(dialog, "btn_record")->click();
        QVERIFY(!recorder.isRecording());
        QVERIFY2(QRegularExpression(
                     QString("Save completed %1 and %2, duration: \\d+ms")
                         .arg(QRegularExpression::escape(file), QRegularExpression::escape(csv)))
                     .match(logText(dialog))
                     .hasMatch(),
                 qPrintable(logText(dialog)));
        QCOMPARE(child<QPushButton>(dialog, "btn_record")->text(), QString("Start Recording"));
        QVERIFY(child<QWidget>(dialog, "gb_option")->isEnabled());
    }

    // The question lists only the files a start would replace: the CSV file only when one is
    // to be written. No keeps everything as it was, Yes records over them.
    void overwritePrompt_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::addColumn<bool>("mcapExists");
        QTest::addColumn<bool>("csvExists");
        QTest::addColumn<bool>("yes");
        QTest::newRow("both exist, CSV on, No") << true << true << true << false;
        QTest::newRow("both exist, CSV on, Yes") << true << true << true << true;
        QTest::newRow("both exist, CSV off: the CSV file is not named")
            << false << true << true << true;
        QTest::newRow("only the CSV file exists") << true << false << true << true;
        QTest::newRow("only a CSV file that is not written: no question")
            << false << false << true << true;
    }
    void overwritePrompt()
    {
        QFETCH(bool, csv);
        QFETCH(bool, mcapExists);
        QFETCH(bool, csvExists);
        QFETCH(bool, yes);
        SettingsFixture fixture;
        LogRecorder recorder;
        dialog_record dialog(&recorder);
        const QString name = uniqueName("overwrite");
        const QString mcapPath = m_folder + "/" + name + ".mcap";
        const QString csvPath = m_folder + "/" + name + ".csv";
        removeLater(mcapPath);
        if (mcapExists) QVERIFY(McapTestUtil::writeAll(mcapPath, "old mcap"));
        if (csvExists) QVERIFY(McapTestUtil::writeAll(csvPath, "old csv"));
        child<QLineEdit>(dialog, "le_file_name")->setText(name);
        child<QCheckBox>(dialog, "cb_file_name_timestamp")->setChecked(false);
        child<QCheckBox>(dialog, "ck_csv")->setChecked(csv);
        const QString logBefore = logText(dialog);

        QStringList listed;
        if (mcapExists) listed << name + ".mcap";
        if (csv && csvExists) listed << name + ".csv";
        const auto seen =
            ModalScript::run({ModalScript::answer(yes ? QMessageBox::Yes : QMessageBox::No)});
        child<QPushButton>(dialog, "btn_record")->click();
        if (listed.isEmpty()) {
            QVERIFY(seen->titles.isEmpty());
        } else {
            QCOMPARE(seen->titles, QStringList{"File Exists"});
            QCOMPARE(seen->texts.value(0),
                     QString("The following file(s) already exist:\n%1\n\nOverwrite?")
                         .arg(listed.join('\n')));
        }
        QCOMPARE(recorder.isRecording(), yes);
        if (!yes) {
            QCOMPARE(logText(dialog), logBefore);
            QCOMPARE(McapTestUtil::readAll(mcapPath), QByteArray("old mcap"));
            QCOMPARE(McapTestUtil::readAll(csvPath), QByteArray("old csv"));
            return;
        }
        recorder.stop();
        QVERIFY(McapTestUtil::readAll(mcapPath).startsWith("\x89MCAP"));
        // A CSV file the recording does not write is left alone.
        if (csvExists) QCOMPARE(McapTestUtil::readAll(csvPath) == "old csv", !csv);
    }

    // The time limit ends the recording on the first status tick at or after it.
    void timeLimitStopsTheRecording()
    {
        SettingsFixture fixture;
        LogRecorder recorder;
        dialog_record dialog(&recorder);
        child<QLineEdit>(dialog, "le_file_name")->setText(uniqueName("limit"));
        child<QSpinBox>(dialog, "sb_record_time")->setValue(2);
        QElapsedTimer clock;
        qint64 stoppedAt = -1;
        connect(&recorder, &LogRecorder::recordingStateChanged, &dialog, [&](bool on) {
            if (!on) stoppedAt = clock.elapsed();
        });
        clock.start();
        child<QPushButton>(dialog, "btn_record")->click();
        QVERIFY(recorder.isRecording());
        removeLater(recorder.mcapPath());
        QTest::qWait(1500);
        QVERIFY(recorder.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(stoppedAt >= 0, 5000);
        QVERIFY2(stoppedAt >= 2000, qPrintable(QString::number(stoppedAt)));
        QVERIFY(logText(dialog).endsWith("Recording stopped automatically: time limit reached\n"));
        QCOMPARE(child<QPushButton>(dialog, "btn_record")->text(), QString("Start Recording"));
    }

    // While recording, the status line shows the time and both files' sizes on disk; without
    // CSV only the MCAP size.
    void statusLine_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::newRow("MCAP and CSV") << true;
        QTest::newRow("MCAP only") << false;
    }
    void statusLine()
    {
        QFETCH(bool, csv);
        SettingsFixture fixture;
        LogRecorder recorder;
        dialog_record dialog(&recorder);
        child<QLineEdit>(dialog, "le_file_name")->setText(uniqueName("status"));
        child<QCheckBox>(dialog, "ck_csv")->setChecked(csv);
        child<QPushButton>(dialog, "btn_record")->click();
        QVERIFY(recorder.isRecording());
        removeLater(recorder.mcapPath());
        // More than a chunk, so the MCAP file has grown on disk too.
        for (int i = 0; i < 3000; ++i) recorder.recordFrame(numberedFrame(i));
        // A status tick after the last write shows the time so far and the sizes on disk.
        const QRegularExpression status(
            R"(^Recorded: (\d+\.\d\d)s \| MCAP: (\d+)KB(?: \| CSV: (\d+)KB)?$)");
        QString text;
        QRegularExpressionMatch m;
        const auto showsTheFileOnDisk = [&] {
            text = child<QLabel>(dialog, "label_info")->text();
            m = status.match(text);
            return m.hasMatch() && m.captured(1).toDouble() >= 0.1 &&
                   m.captured(2).toLongLong() == QFileInfo(recorder.mcapPath()).size() / 1024 &&
                   (!csv ||
                    m.captured(3).toLongLong() == QFileInfo(recorder.csvPath()).size() / 1024);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(showsTheFileOnDisk(), qPrintable(text), 5000);
        QVERIFY(m.captured(1).toDouble() >= 0.1);
        QCOMPARE(m.captured(2).toLongLong(), QFileInfo(recorder.mcapPath()).size() / 1024);
        QVERIFY(m.captured(2).toLongLong() > 0);
        QCOMPARE(m.captured(3).isEmpty(), !csv);
        if (csv) {
            QCOMPARE(m.captured(3).toLongLong(), QFileInfo(recorder.csvPath()).size() / 1024);
            QVERIFY(m.captured(3).toLongLong() > 0);
        }
        recorder.stop();
        QTest::qWait(150);
        QCOMPARE(child<QLabel>(dialog, "label_info")->text(), text);  // kept once idle
    }

    // The four settings are read when the window is built and written whenever it hides.
    void settingsLoadedAndSavedOnHide()
    {
        SettingsFixture fixture;
        QSettings &s = *fixture.settings;
        s.setValue("dialog_record/save_csv", false);
        s.setValue("dialog_record/record_time", 42);
        s.setValue("dialog_record/file_name", "bad name!");  // shown as stored
        s.setValue("dialog_record/file_name_timestamp", false);
        LogRecorder recorder;
        dialog_record dialog(&recorder);
        QCOMPARE(dialog.windowTitle(), QString("Data Record"));
        QVERIFY(!child<QCheckBox>(dialog, "ck_csv")->isChecked());
        QCOMPARE(child<QSpinBox>(dialog, "sb_record_time")->value(), 42);
        QCOMPARE(child<QLineEdit>(dialog, "le_file_name")->text(), QString("bad name!"));
        QVERIFY(!child<QCheckBox>(dialog, "cb_file_name_timestamp")->isChecked());
        QVERIFY(logText(dialog).startsWith("Log directory: " + m_folder));

        // Typing is filtered: only letters, digits, '_' and '-'.
        auto *edit = child<QLineEdit>(dialog, "le_file_name");
        edit->clear();
        QTest::keyClicks(edit, "run 1/a_b-c.d");
        QCOMPARE(edit->text(), QString("run1a_b-cd"));
        child<QCheckBox>(dialog, "ck_csv")->setChecked(true);
        child<QSpinBox>(dialog, "sb_record_time")->setValue(0);
        dialog.show();
        QCOMPARE(s.value("dialog_record/file_name").toString(), QString("bad name!"));
        dialog.hide();
        QCOMPARE(s.value("dialog_record/save_csv").toBool(), true);
        QCOMPARE(s.value("dialog_record/record_time").toInt(), 0);
        QCOMPARE(s.value("dialog_record/file_name").toString(), QString("run1a_b-cd"));
        QCOMPARE(s.value("dialog_record/file_name_timestamp").toBool(), false);
    }

    // Escape hides the window and the recording goes on; the window's close button stops it.
    // Neither destroys the window.
    void escapeHidesCloseStops()
    {
        SettingsFixture fixture;
        LogRecorder recorder;
        QPointer<dialog_record> dialog = new dialog_record(&recorder);
        dialog->setAttribute(Qt::WA_DeleteOnClose);  // would delete it, were the close accepted
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        child<QLineEdit>(*dialog, "le_file_name")->setText(uniqueName("close"));
        child<QPushButton>(*dialog, "btn_record")->click();
        QVERIFY(recorder.isRecording());
        removeLater(recorder.mcapPath());
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QVERIFY(recorder.isRecording());
        dialog->show();
        QVERIFY(!dialog->close());
        QCoreApplication::processEvents();
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!recorder.isRecording());
        delete dialog;
    }

    // A recorder that fails (a full disk, here the process's file size limit) ends up stopped:
    // the window says why in its status line, offers a new start, and never reports as saved
    // what could not be written.
    void recorderErrorsShown_data()
    {
        QTest::addColumn<bool>("onStop");  // else while frames are written
        QTest::newRow("while recording") << false;
        QTest::newRow("when the files are finished") << true;
    }
    void recorderErrorsShown()
    {
        QFETCH(bool, onStop);
        SettingsFixture fixture;
        LogRecorder recorder;
        dialog_record dialog(&recorder);
        child<QLineEdit>(dialog, "le_file_name")->setText(uniqueName("full"));
        child<QCheckBox>(dialog, "ck_csv")->setChecked(false);
        child<QPushButton>(dialog, "btn_record")->click();
        QVERIFY(recorder.isRecording());
        const QString path = recorder.mcapPath();
        removeLater(path);
        QSignalSpy errors(&recorder, &LogRecorder::recordingError);
        if (onStop) {
            // Frames held in the open chunk: written only when the recording is finished.
            for (int i = 0; i < 100; ++i) recorder.recordFrame(numberedFrame(i));
            FileSizeLimit limit(rlim_t(QFileInfo(path).size()));
            QVERIFY(limit.ok());
            child<QPushButton>(dialog, "btn_record")->click();
        } else {
            FileSizeLimit limit(256 * 1024);
            QVERIFY(limit.ok());
            for (int i = 0; i < 100000 && recorder.isRecording(); ++i)
                recorder.recordFrame(numberedFrame(i));
        }
        QVERIFY(!recorder.isRecording());
        QCOMPARE(errors.count(), 1);
        const QString reason = errors.at(0).at(0).toString();
        QVERIFY2(reason.startsWith("MCAP write failed: "), qPrintable(reason));
        QTest::qWait(150);  // a status tick must not overwrite the failure
        QCOMPARE(child<QLabel>(dialog, "label_info")->text(), "Recording failed: " + reason);
        // The recorder stopped by itself: the log gets no line for it, and no "Save completed".
        QVERIFY(!logText(dialog).contains("Recording failed"));
        QVERIFY(!logText(dialog).contains("Save completed"));
        QCOMPARE(child<QPushButton>(dialog, "btn_record")->text(), QString("Start Recording"));
        QVERIFY(child<QWidget>(dialog, "le_file_name")->isEnabled());
        QVERIFY(child<QWidget>(dialog, "gb_option")->isEnabled());
    }

    // What is not a regular file is refused at once, without the question about overwriting it,
    // and told in the log, the status line and a box with the bare reason; it is left as it was.
    void startFailureShown_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder at the MCAP path") << "mcap-folder"
                                                 << "a folder";
        QTest::newRow("FIFO at the MCAP path") << "mcap-fifo"
                                               << "a named pipe (FIFO)";
        QTest::newRow("FIFO at the CSV path") << "csv-fifo"
                                              << "a named pipe (FIFO)";
    }
    void startFailureShown()
    {
        QFETCH(QString, what);
        QFETCH(QString, kind);
        SettingsFixture fixture;
        LogRecorder recorder;
        dialog_record dialog(&recorder);
        const QString name = uniqueName("refused");
        const QString target = m_folder + "/" + name + (what.startsWith("csv") ? ".csv" : ".mcap");
        removeLater(m_folder + "/" + name + ".mcap");
        if (what == "mcap-folder") QVERIFY(QDir(m_folder).mkpath(name + ".mcap/inner"));
        if (what.endsWith("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        const auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        child<QLineEdit>(dialog, "le_file_name")->setText(name);
        child<QCheckBox>(dialog, "cb_file_name_timestamp")->setChecked(false);
        child<QCheckBox>(dialog, "ck_csv")->setChecked(true);
        child<QPushButton>(dialog, "btn_record")->click();
        const QFileInfo left(target);
        const bool intact = what == "mcap-folder" ? left.isDir() : !left.isFile() && left.exists();
        if (what == "mcap-folder") QDir(target).removeRecursively();
        const QString reason =
            QString("Cannot record to %1: it is %2, not a regular file; it was left as it is.")
                .arg(target, kind);
        QCOMPARE(seen->titles, QStringList{"Recorder"});
        QCOMPARE(seen->texts.value(0), reason);
        QVERIFY(!recorder.isRecording());
        QVERIFY(intact);
        QVERIFY(!QFileInfo::exists(m_folder + "/" + name +
                                   (what.startsWith("csv") ? ".mcap" : ".csv")));
        QVERIFY(logText(dialog).endsWith("Cannot start recording: " + reason + "\n"));
        QCOMPARE(child<QLabel>(dialog, "label_info")->text(), "Cannot start recording: " + reason);
    }

    // A name another recording is writing (here a second recorder, as quorsel-link's would be)
    // is refused before the question about overwriting it: that recording goes on into its
    // file, and the window says why it did not start.
    void fileOfAnotherRecordingRefused()
    {
        SettingsFixture fixture;
        const QString name = uniqueName("held");
        const QString target = m_folder + "/" + name + ".mcap";
        removeLater(target);
        LogRecorder elsewhere;
        QVERIFY(elsewhere.start(target, false));
        LogRecorder recorder;
        dialog_record dialog(&recorder);
        const auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        child<QLineEdit>(dialog, "le_file_name")->setText(name);
        child<QCheckBox>(dialog, "cb_file_name_timestamp")->setChecked(false);
        child<QCheckBox>(dialog, "ck_csv")->setChecked(false);
        child<QPushButton>(dialog, "btn_record")->click();
        const QString reason =
            QString(
                "Cannot record to %1: another recording is being written to it; it was left "
                "as it is.")
                .arg(target);
        QCOMPARE(seen->titles, QStringList{"Recorder"});
        QCOMPARE(seen->texts.value(0), reason);
        QVERIFY(!recorder.isRecording());
        QCOMPARE(child<QLabel>(dialog, "label_info")->text(), "Cannot start recording: " + reason);
        elsewhere.recordFrame(numberedFrame(1));
        elsewhere.stop();
        QCOMPARE(replayedFrames(target).size(), 1);
    }

    void recorderGone()
    {
        SettingsFixture fixture;
        auto *recorder = new LogRecorder;
        dialog_record dialog(recorder);
        delete recorder;
        const auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        child<QPushButton>(dialog, "btn_record")->click();
        QCOMPARE(seen->titles, QStringList{"Recorder"});
        QCOMPARE(seen->texts.value(0), QString("Log recorder is not available."));
    }
};

// A recording of quorsel-devsim's frames, made with the program's services wired as the main
// window wires them, and replayed through the control window.
class TestReplayFromDevice : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    QList<DataFrame> m_recorded;  // what reached the recorder while it recorded
    std::unique_ptr<SettingsFixture> m_settings;

    // The main window's part in a replay: open, state Replay, play.
    static bool openReplay(ServiceRegistry &registry, const QString &path, bool play)
    {
        registry.connectionManager()->disconnectDevice();
        if (!registry.replayController()->open(path)) return false;
        registry.connectionManager()->enterReplay(path);
        return !play || registry.replayController()->play();
    }

    template <typename T>
    static T *child(QWidget &w, const char *name)
    {
        return w.findChild<T *>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_settings = std::make_unique<SettingsFixture>();
        m_path = m_dir.filePath("devsim.mcap");
        DevsimProcess devsim({"--stream", "KR91,KR81,GGA", "--rate", "200", "--product",
                              "KR-INS-200", "--serial", "SN77", "--app-ver", "1.8.2"});
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));

        ServiceRegistry registry(5890, 1000);
        ConnectionManager *manager = registry.connectionManager();
        LogRecorder *recorder = registry.logRecorder();
        // What the main window does when the link comes up and the identity is read.
        connect(manager, &ConnectionManager::stateChanged, recorder,
                [&](ConnectionManager::State state) {
                    if (state != ConnectionManager::Connected) return;
                    registry.decodePipeline()->setSessionId(transportSessionId(TransportTcp));
                    recorder->setDeviceContext(manager->config(), manager->identity());
                });
        connect(manager, &ConnectionManager::identityUpdated, recorder,
                [&](const DeviceIdentity &identity) {
                    recorder->setDeviceContext(manager->config(), identity);
                });
        // Counted as the recorder takes them, when they are published (right after it): a
        // frame counts for the recording that runs then, also one this test would see later.
        connect(
            registry.dataBus(), &DataBus::frameReceived, recorder,
            [&](const DataFrame &f) {
                if (recorder->isRecording()) m_recorded << f;
            },
            Qt::DirectConnection);
        QSignalSpy identity(manager, &ConnectionManager::identityUpdated);
        manager->connectDevice(tcpConfig(devsim.port()));
        QTRY_VERIFY_WITH_TIMEOUT(identity.count() == 1, 10000);

        QVERIFY(recorder->start(m_path, true));
        QTRY_VERIFY_WITH_TIMEOUT(m_recorded.size() >= 900, 10000);
        recorder->stop();
        manager->disconnectDevice();
        QCOMPARE(replayedFrames(m_path).size(), m_recorded.size());
        QCOMPARE(replayedFrames(m_path).first().sessionId, QString("tcp_0"));
    }

    void cleanupTestCase() { m_settings.reset(); }

    // The time label: minutes, seconds and milliseconds; hours only from one hour on.
    void formatsReplayTime_data()
    {
        QTest::addColumn<qulonglong>("ns");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0ull << "00:00.000";
        QTest::newRow("below a millisecond") << 999999ull << "00:00.000";
        QTest::newRow("minutes, seconds, ms") << 61234000000ull << "01:01.234";
        QTest::newRow("just below an hour") << 3599999999999ull << "59:59.999";
        QTest::newRow("hours shown") << 3723004000000ull << "01:02:03.004";
        QTest::newRow("100 hours, not wrapped") << 360000000000000ull << "100:00:00.000";
        QTest::newRow("largest value") << ~0ull << "5124095:34:33.709";
    }
    void formatsReplayTime()
    {
        QFETCH(qulonglong, ns);
        QFETCH(QString, text);
        QCOMPARE(dialog_replay_control::formatReplayTime(ns), text);
    }

    // Every frame comes back in the order and with the time stamp and fields it was recorded
    // with, never before its time on the play clock; the replayed stream, recorded again,
    // gives the same messages.
    void replaysAtRate_data()
    {
        QTest::addColumn<int>("rateIndex");
        QTest::addColumn<double>("rate");
        QTest::newRow("1x") << 1 << 1.0;
        QTest::newRow("4x") << 3 << 4.0;
    }
    void replaysAtRate()
    {
        QFETCH(int, rateIndex);
        QFETCH(double, rate);
        ServiceRegistry registry(5890, 1000);
        ReplayController *replay = registry.replayController();
        dialog_replay_control dialog(replay);
        QElapsedTimer clock;
        QList<DataFrame> frames;
        QList<qint64> arrivedNs;
        connect(registry.dataBus(), &DataBus::frameReceived, &dialog, [&](const DataFrame &f) {
            frames << f;
            arrivedNs << clock.nsecsElapsed();
        });
        QSignalSpy finished(replay, &ReplayController::finished);
        const QString again = m_dir.filePath(QString("again-%1.mcap").arg(rateIndex));

        QVERIFY(openReplay(registry, m_path, false));
        QCOMPARE(registry.connectionManager()->state(), ConnectionManager::Replay);
        QVERIFY(dialog.isVisible());
        QCOMPARE(child<QComboBox>(dialog, "cb_rate")->currentIndex(), 1);
        child<QComboBox>(dialog, "cb_rate")->setCurrentIndex(rateIndex);
        QCOMPARE(replay->rate(), rate);
        QVERIFY(registry.logRecorder()->start(again, false));
        clock.start();
        child<QPushButton>(dialog, "btn_play")->click();
        QCOMPARE(child<QPushButton>(dialog, "btn_play")->text(), QString("Pause"));
        const qulonglong duration = replay->durationNs();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, int(duration / 1000000 / rate) + 5000);
        QCoreApplication::processEvents();  // the recorder's queued frames
        registry.logRecorder()->stop();

        QCOMPARE(frames.size(), m_recorded.size());
        const quint64 t0 = m_recorded.first().timestampUs;
        for (int i = 0; i < frames.size(); ++i) {
            QVERIFY2(sameFrame(frames.at(i), m_recorded.at(i)), qPrintable(QString::number(i)));
            const double dueNs = double(frames.at(i).timestampUs - t0) * 1000.0 / rate;
            QVERIFY2(double(arrivedNs.at(i)) >= dueNs - 1e6,
                     qPrintable(QString("frame %1 came %2 ms early")
                                    .arg(i)
                                    .arg((dueNs - arrivedNs.at(i)) / 1e6)));
        }
        // Finished, rewound and paused at 0.
        QCOMPARE(child<QSlider>(dialog, "slider_position")->value(), 0);
        QCOMPARE(child<QPushButton>(dialog, "btn_play")->text(), QString("Play"));
        QCOMPARE(child<QLabel>(dialog, "lb_time")->text(),
                 "00:00.000 / " + dialog_replay_control::formatReplayTime(duration));
        const QStringList original = messagesOf(m_path);
        QCOMPARE(original.size(), m_recorded.size());
        QCOMPARE(messagesOf(again), original);
    }

    // The window names the file and the recorded device; step hands out one frame at a time;
    // the slider seeks only when its handle is let go; the end buttons.
    void stepSeekAndEnds()
    {
        ServiceRegistry registry(5890, 1000);
        ReplayController *replay = registry.replayController();
        dialog_replay_control dialog(replay);
        QList<DataFrame> frames;
        connect(replay, &ReplayController::frameReady, &dialog,
                [&](const DataFrame &f) { frames << f; });
        QSignalSpy positions(replay, &ReplayController::positionChanged);
        QVERIFY(openReplay(registry, m_path, false));
        QCOMPARE(child<QLabel>(dialog, "lb_file")->text(), QString("Replay: devsim.mcap"));
        QCOMPARE(child<QLabel>(dialog, "lb_device")->text(),
                 QString("Product: KR-INS-200   |   FW: V1.8.2   |   SN77/127.0.0.1"));
        const qulonglong duration = replay->durationNs();
        QVERIFY(duration > 1000000000ull);
        const quint64 t0 = m_recorded.first().timestampUs;

        for (int i = 0; i < 3; ++i) {
            child<QPushButton>(dialog, "btn_step")->click();
            QVERIFY(sameFrame(frames.last(), m_recorded.at(i)));
            const qulonglong at = (m_recorded.at(i).timestampUs - t0) * 1000;
            QCOMPARE(child<QLabel>(dialog, "lb_time")->text(),
                     dialog_replay_control::formatReplayTime(at) + " / " +
                         dialog_replay_control::formatReplayTime(duration));
        }

        // Keys and the wheel move the handle but do not seek.
        auto *slider = child<QSlider>(dialog, "slider_position");
        positions.clear();
        QTest::keyClick(slider, Qt::Key_PageUp);
        QVERIFY(slider->value() > 0);
        QCOMPARE(positions.count(), 0);

        // A drag previews the time while held and seeks once let go.
        slider->setSliderDown(true);
        slider->setSliderPosition(500);
        const auto half = qulonglong(0.5 * double(duration));
        QCOMPARE(child<QLabel>(dialog, "lb_time")->text(),
                 dialog_replay_control::formatReplayTime(half) + " / " +
                     dialog_replay_control::formatReplayTime(duration));
        QCOMPARE(positions.count(), 0);
        slider->setSliderDown(false);
        QCOMPARE(positions.count(), 1);
        QCOMPARE(positions.at(0).at(0).toULongLong(), half);
        child<QPushButton>(dialog, "btn_step")->click();
        int next = 0;
        while ((m_recorded.at(next).timestampUs - t0) * 1000 < half) ++next;
        QVERIFY(sameFrame(frames.last(), m_recorded.at(next)));

        child<QPushButton>(dialog, "btn_end")->click();
        QCOMPARE(slider->value(), 1000);
        QCOMPARE(child<QLabel>(dialog, "lb_time")->text(),
                 dialog_replay_control::formatReplayTime(duration) + " / " +
                     dialog_replay_control::formatReplayTime(duration));
        // At the end only the frames of the last time are ahead; then finished and rewound.
        QSignalSpy finished(replay, &ReplayController::finished);
        frames.clear();
        child<QPushButton>(dialog, "btn_play")->click();
        QVERIFY(finished.wait(2000));
        QVERIFY(!frames.isEmpty());
        for (const DataFrame &f : frames) QCOMPARE(f.timestampUs, m_recorded.last().timestampUs);
        QCOMPARE(slider->value(), 0);
        QCOMPARE(child<QPushButton>(dialog, "btn_play")->text(), QString("Play"));
        child<QPushButton>(dialog, "btn_end")->click();
        child<QPushButton>(dialog, "btn_start")->click();
        QCOMPARE(slider->value(), 0);
        child<QPushButton>(dialog, "btn_step")->click();
        QVERIFY(sameFrame(frames.last(), m_recorded.first()));
    }

    // A damaged recording read without its summary: a message index that runs into the next
    // chunk, where no frame is lost, and the last whole chunk of a recording a crash cut short
    // read as a Footer or a Data End record (also without its CRC, as another writer leaves it),
    // where the chunk the crash cut is lost, or nothing when the crash came while the summary was
    // written. The window tells the damage as it opens, and what was lost, and plays the whole
    // span of the frames the file holds.
    void damagedRecordingTold_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("ending");
        QTest::newRow("message index ending at a message of the next chunk") << "index-to-message"
                                                                             << "no summary";
        QTest::newRow("last whole chunk read as a Footer record, cut by a crash")
            << "chunk-as-footer"
            << "crash";
        QTest::newRow("last whole chunk read as a Data End record, cut by a crash")
            << "chunk-as-data-end"
            << "crash";
        QTest::newRow("last whole chunk read as a Data End record, cut in the summary")
            << "chunk-as-data-end"
            << "summary cut";
        QTest::newRow("last whole chunk without a CRC read as a Data End record, cut by a crash")
            << "chunk-as-data-end-without-crc"
            << "crash";
        QTest::newRow("last whole chunk without a CRC read as a second Header, cut by a crash")
            << "chunk-as-header-without-crc"
            << "crash";
    }
    void damagedRecordingTold()
    {
        QFETCH(QString, damage);
        QFETCH(QString, ending);
        const bool crash = ending == "crash";  // cut inside the last chunk
        const QString path = m_dir.filePath("damaged.mcap");
        constexpr int kFrames = 6000;
        LogRecorder recorder;
        QVERIFY(recorder.start(path, false));
        for (int i = 0; i < kFrames; ++i) recorder.recordFrame(numberedFrame(i));
        recorder.stop();
        const McapTestUtil::Layout layout = McapTestUtil::layoutOf(path);
        QVERIFY(layout.chunks.size() >= 3);
        QByteArray bytes = McapTestUtil::readAll(path);
        const size_t hit = ending == "no summary" ? 0 : layout.chunks.size() - (crash ? 2 : 1);
        QVERIFY(McapTestUtil::putRecordOutOfPlace(bytes, layout, hit, damage));
        quint64 lost = 0;
        int held = kFrames;
        if (crash) {
            held -= int(McapTestUtil::messageCountOf(bytes, layout.chunks.back()));
            lost = McapTestUtil::cutInLastChunk(bytes, layout);
        } else if (ending == "summary cut") {
            McapTestUtil::cutInSummary(bytes, layout);
        } else {
            McapTestUtil::dropSummary(bytes, layout, true);
        }
        QVERIFY(McapTestUtil::writeAll(path, bytes));

        ServiceRegistry registry(5890, 1000);
        dialog_replay_control dialog(registry.replayController());
        QVERIFY(openReplay(registry, path, false));
        QVERIFY(dialog.isVisible());
        auto *note = child<QLabel>(dialog, "lb_damage");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(),
                 QString("Damaged recording: %1; the rest plays.")
                     .arg(crash ? formatByteCount(lost) + " skipped in 1 place" : "nothing lost"));
        // The frames are a millisecond apart.
        QCOMPARE(child<QLabel>(dialog, "lb_time")->text(),
                 "00:00.000 / " + dialog_replay_control::formatReplayTime((held - 1) * 1000000ull));
        dialog.close();
        QVERIFY(!note->isVisible());
    }

    // Close button, the window's close button and Escape each end the replay: the window hides,
    // empties and disables itself, and the link leaves the Replay state.
    void closingEndsTheReplay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Close button") << "button";
        QTest::newRow("window close") << "window";
        QTest::newRow("Escape") << "escape";
    }
    void closingEndsTheReplay()
    {
        QFETCH(QString, how);
        ServiceRegistry registry(5890, 1000);
        ReplayController *replay = registry.replayController();
        dialog_replay_control dialog(replay);
        QVERIFY(openReplay(registry, m_path, true));
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY_WITH_TIMEOUT(child<QSlider>(dialog, "slider_position")->value() > 0, 3000);
        child<QComboBox>(dialog, "cb_rate")->setCurrentIndex(3);
        if (how == "button") child<QPushButton>(dialog, "btn_close")->click();
        if (how == "window") dialog.close();
        if (how == "escape") QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!replay->isOpen());
        QCOMPARE(registry.connectionManager()->state(), ConnectionManager::Disconnected);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(child<QLabel>(dialog, "lb_file")->text(), QString("No replay loaded"));
        QVERIFY(child<QLabel>(dialog, "lb_device")->text().isEmpty());
        QCOMPARE(child<QLabel>(dialog, "lb_time")->text(), QString("00:00.000 / 00:00.000"));
        QCOMPARE(child<QSlider>(dialog, "slider_position")->value(), 0);
        for (const char *name : {"slider_position", "btn_play", "btn_step", "btn_start", "btn_end",
                                 "cb_rate", "btn_close"})
            QVERIFY2(!child<QWidget>(dialog, name)->isEnabled(), name);
        // The rate box keeps its choice until the next open selects 1x again.
        QCOMPARE(child<QComboBox>(dialog, "cb_rate")->currentIndex(), 3);
        QVERIFY(openReplay(registry, m_path, false));
        QCOMPARE(child<QComboBox>(dialog, "cb_rate")->currentIndex(), 1);
        QVERIFY(dialog.isVisible());
    }
};

QUORSEL_REGISTER_TEST(TestDialogRecord)
QUORSEL_REGISTER_TEST(TestReplayFromDevice)
QUORSEL_TEST_MAIN(QApplication)
#include "tst_recording_ui.moc"
