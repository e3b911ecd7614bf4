// ReplayController: opening and its errors, stepping, playing to the end, seeking, the rate,
// frames rebuilt from messages, and recordings cut short.
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

#include "log_recorder.h"
#include "mcap_reader.h"
#include "mcap_test_util.h"
#include "replay_controller.h"
#include "replay_text.h"
#include "test_frames.h"
#include "test_main.h"

using namespace McapTestUtil;

namespace {

using DeviceInfo = QMap<QString, QString>;

constexpr quint64 kT0Us = 1700000000000000ull;

DataFrame frameAt(int i, quint64 offsetUs)
{
    return testFrame(i % 2 ? "can_0" : "uart_0", i % 2 ? "5" : "", "KR91", kT0Us + offsetUs,
                     {"pc_counter", "acc_x"}, QJsonArray{i, 0.5 * i});
}

// Offsets of `count` frames a millisecond apart, from 0.
QList<quint64> everyMillisecond(int count)
{
    QList<quint64> offsets;
    for (int i = 0; i < count; ++i) offsets << quint64(i) * 1000;
    return offsets;
}

// Records frames stamped at the given offsets (µs from kT0Us), in that order.
QList<DataFrame> record(const QString &path, const QList<quint64> &offsetsUs,
                        bool withContext = false)
{
    LogRecorder recorder;
    if (withContext) {
        TransportConfig link;
        link.type = TransportCan;
        link.name = "can0";
        recorder.setDeviceContext(link, DeviceIdentity{"KR-INS", "SN9", "FW9", "BL9", "T9"});
    }
    QList<DataFrame> frames;
    if (!recorder.start(path, false)) return frames;
    for (int i = 0; i < offsetsUs.size(); ++i) {
        frames << frameAt(i, offsetsUs.at(i));
        recorder.recordFrame(frames.last());
    }
    recorder.stop();
    return frames;
}

// Everything the player emits, as short texts in emission order.
class SignalLog : public QObject {
public:
    explicit SignalLog(ReplayController *c)
    {
        connect(c, &ReplayController::opened, this, [this](const QString &) { log << "opened"; });
        connect(c, &ReplayController::closed, this, [this]() { log << "closed"; });
        connect(c, &ReplayController::playStateChanged, this,
                [this](bool p) { log << QString("play %1").arg(p); });
        connect(c, &ReplayController::rateChanged, this,
                [this](double r) { log << QString("rate %1").arg(r); });
        connect(c, &ReplayController::positionChanged, this,
                [this](qulonglong p, qulonglong d) { log << QString("pos %1 %2").arg(p).arg(d); });
        connect(c, &ReplayController::frameReady, this, [this](const DataFrame &f) {
            log << "frame";
            frames << f;
        });
        connect(c, &ReplayController::finished, this, [this]() { log << "finished"; });
    }
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
    QList<DataFrame> frames;
};

bool sameFrame(const DataFrame &a, const DataFrame &b)
{
    return a.sessionId == b.sessionId && a.nodeId == b.nodeId && a.type == b.type &&
           a.timestampUs == b.timestampUs && a.header == b.header && a.data == b.data;
}

}  // namespace

class TestReplayController : public QObject {
    Q_OBJECT
private slots:
    void openErrors_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");  // empty: any text
        QTest::newRow("blank path") << "blank"
                                    << "Replay file path is empty.";
        QTest::newRow("missing file") << "missing"
                                      << "";
        QTest::newRow("not an MCAP file") << "garbage"
                                          << "";
        QTest::newRow("no messages") << "empty"
                                     << "No decoded frames found in the selected MCAP file.";
    }

    void openErrors()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        QString path = tmp.filePath("x.mcap");
        if (setup == "blank") path = " ";
        if (setup == "garbage") QVERIFY(writeAll(path, QByteArray(100, 'g')));
        if (setup == "empty") record(path, {});

        // A recording that is open is closed first, whatever the new file turns out to be.
        const QString good = tmp.filePath("good.mcap");
        record(good, {0, 1000});
        ReplayController player;
        QVERIFY(player.open(good));
        SignalLog log(&player);
        QString reason;
        QVERIFY(!player.open(path, &reason));
        if (error.isEmpty())
            QVERIFY(!reason.isEmpty());
        else
            QCOMPARE(reason, error);
        QCOMPARE(log.take(), (QStringList{"play 0", "pos 0 0", "closed"}));
        QVERIFY(!player.isOpen());
        QVERIFY(!player.play());
        QVERIFY(!player.step());
        QVERIFY(!player.seekToStart());
        player.close();
        QVERIFY(log.take().isEmpty());
    }

    void openStepAndDeviceInfo()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("r.mcap");
        const QList<DataFrame> frames = record(path, {0, 1000, 2500, 4000}, true);
        ReplayController player;
        SignalLog log(&player);
        QSignalSpy opened(&player, &ReplayController::opened);
        QVERIFY(player.open(path));
        QCOMPARE(opened.at(0).at(0).toString(), path);
        QCOMPARE(log.take(), (QStringList{"opened", "rate 1", "play 0", "pos 0 4000000"}));
        QCOMPARE(player.durationNs(), qulonglong(4000000));
        QCOMPARE(player.deviceInfo().value("product_name"), QString("KR-INS"));
        QCOMPARE(player.deviceInfo().value("connection_type"), QString("CAN"));
        QCOMPARE(player.deviceInfo().value("location"), QString("can0"));

        const QList<quint64> positions{0, 1000000, 2500000, 4000000};
        for (int i = 0; i < frames.size(); ++i) {
            QVERIFY(player.step());
            QCOMPARE(log.take(),
                     (QStringList{"frame", QString("pos %1 4000000").arg(positions.at(i))}));
            QVERIFY(sameFrame(log.frames.at(i), frames.at(i)));
        }
        QVERIFY(!player.step());
        QVERIFY(!player.play());
        QVERIFY(log.take().isEmpty());
        QVERIFY(player.seekToStart());
        QCOMPARE(log.take(), QStringList{"pos 0 4000000"});
        QVERIFY(player.play());
        QVERIFY(player.play());  // already playing: no signal
        QCOMPARE(log.take(), QStringList{"play 1"});
        // Step while playing: the pause hands out what came due by the clock (the message at
        // 0 at least) and tells the clock's position; the step goes on with the next message.
        QVERIFY(player.step());
        const QStringList stepped = log.take();
        const int due = stepped.indexOf("play 0");
        QVERIFY2(due >= 1 && due < frames.size(), qPrintable(stepped.join(", ")));
        QCOMPARE(stepped.mid(0, due), QStringList(QVector<QString>(due, "frame").toList()));
        QVERIFY(stepped.at(due + 1).startsWith("pos "));
        QCOMPARE(stepped.mid(due + 2),
                 (QStringList{"frame", QString("pos %1 4000000").arg(positions.at(due))}));

        player.setRate(2.0);
        QCOMPARE(log.take(), QStringList{"rate 2"});
        player.close();
        QCOMPARE(log.take(), (QStringList{"play 0", "pos 0 0", "closed"}));
        QCOMPARE(player.rate(), 1.0);
        QVERIFY(player.deviceInfo().isEmpty());
    }

    // Played to the end: every frame in file order, then paused at the duration and
    // finished; the registry's rewind leaves it paused at 0 with all messages ahead again.
    void playsToTheEnd()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("p.mcap");
        const QList<DataFrame> frames = record(path, {0, 5000, 5000, 12000, 20000});
        ReplayController player;
        SignalLog log(&player);
        connect(&player, &ReplayController::finished, &player, &ReplayController::seekToStart);
        QSignalSpy finished(&player, &ReplayController::finished);
        QVERIFY(player.open(path));
        log.take();
        QVERIFY(player.play());
        QVERIFY(finished.wait(2000));
        QCOMPARE(log.frames.size(), frames.size());
        for (int i = 0; i < frames.size(); ++i) QVERIFY(sameFrame(log.frames.at(i), frames.at(i)));
        const QStringList tail = log.log.mid(log.log.size() - 4);
        QCOMPARE(tail,
                 (QStringList{"play 0", "pos 20000000 20000000", "finished", "pos 0 20000000"}));
        QVERIFY(!player.isPlaying());
        QVERIFY(player.step());
        QVERIFY(sameFrame(log.frames.last(), frames.first()));
    }

    void oneLogTime()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("same.mcap");
        record(path, {7, 7, 7});
        ReplayController player;
        SignalLog log(&player);
        QSignalSpy finished(&player, &ReplayController::finished);
        QVERIFY(player.open(path));
        QCOMPARE(player.durationNs(), qulonglong(0));
        QVERIFY(player.seekToFraction(0.7));
        QCOMPARE(log.log.last(), QString("pos 0 0"));
        QVERIFY(player.play());
        QVERIFY(finished.wait(1000));
        QCOMPARE(log.frames.size(), 3);
    }

    void seeking_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("argument");
        QTest::addColumn<qulonglong>("position");
        QTest::addColumn<QList<int>>("remaining");  // pc_counter of the messages still ahead
        // Stored out of time order: 0 ms, 30 ms, 10 ms, 40 ms.
        QTest::newRow("seek between") << "seek" << 20e6 << qulonglong(20000000) << QList<int>{1, 3};
        QTest::newRow("seek beyond the end")
            << "seek" << 99e6 << qulonglong(40000000) << QList<int>{3};
        QTest::newRow("fraction above 1")
            << "fraction" << 1.5 << qulonglong(40000000) << QList<int>{3};
        QTest::newRow("fraction below 0")
            << "fraction" << -0.2 << qulonglong(0) << QList<int>{0, 1, 2, 3};
        QTest::newRow("fraction NaN")
            << "fraction" << std::nan("") << qulonglong(0) << QList<int>{0, 1, 2, 3};
        QTest::newRow("fraction 0.5")
            << "fraction" << 0.5 << qulonglong(20000000) << QList<int>{1, 3};
        QTest::newRow("to the end") << "end" << 0.0 << qulonglong(40000000) << QList<int>{3};
    }

    void seeking()
    {
        QFETCH(QString, how);
        QFETCH(double, argument);
        QFETCH(qulonglong, position);
        QFETCH(QList<int>, remaining);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("s.mcap");
        record(path, {0, 30000, 10000, 40000});
        ReplayController player;
        SignalLog log(&player);
        QVERIFY(player.open(path));
        log.take();
        if (how == "seek") player.seek(qulonglong(argument));
        if (how == "fraction") QVERIFY(player.seekToFraction(argument));
        if (how == "end") QVERIFY(player.seekToEnd());
        QCOMPARE(log.take(), QStringList{QString("pos %1 40000000").arg(position)});
        QList<int> seen;
        while (player.step()) seen << log.frames.last().data.at(0).toInt();
        QCOMPARE(seen, remaining);
    }

    void rateChanges()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("rate.mcap");
        record(path, {0, 1000});
        ReplayController player;
        QVERIFY(player.open(path));
        QSignalSpy rate(&player, &ReplayController::rateChanged);
        for (double r : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1.0})
            player.setRate(r);
        QCOMPARE(rate.count(), 0);
        player.setRate(0.5);
        player.setRate(4.0);
        QCOMPARE(rate.count(), 2);
        QCOMPARE(player.rate(), 4.0);
    }

    // Messages written by another program: the channel's metadata stands in for missing
    // keys, the log time for a missing time stamp; undecodable payloads are consumed quietly.
    void framesFromForeignMessages()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("f.mcap");
        RawMcap raw;
        raw.channel(1, "s/3/T", {{"session_id", "s"}, {"node_id", "3"}, {"type", "T"}});
        raw.channel(2, "bare", {});
        raw.message(1, 1, 5000000, R"({"header":["a"],"data":[1]})");
        raw.message(1, 2, 6000000,
                    R"({"session_id":"own","type":"X","timestamp_us":"42","header":[],"data":[]})");
        raw.message(1, 3, 7000000, "not json");
        raw.message(2, 4, 8000000, R"({"header":["a"],"data":[1]})");  // no type anywhere
        raw.message(2, 5, 9000000, R"({"type":"Y"})");
        QVERIFY(writeAll(path, raw.finish()));

        ReplayController player;
        SignalLog log(&player);
        QVERIFY(player.open(path));  // no summary: rebuilt by scanning
        QCOMPARE(player.durationNs(), qulonglong(4000000));
        int steps = 0;
        while (player.step()) ++steps;
        QCOMPARE(steps, 5);
        QCOMPARE(log.frames.size(), 3);
        const DataFrame &a = log.frames.at(0);
        QCOMPARE(a.sessionId, QString("s"));
        QCOMPARE(a.nodeId, QString("3"));
        QCOMPARE(a.type, QString("T"));
        QCOMPARE(a.timestampUs, quint64(5000));
        const DataFrame &b = log.frames.at(1);
        QCOMPARE(b.sessionId, QString("own"));
        QCOMPARE(b.nodeId, QString("3"));
        QCOMPARE(b.type, QString("X"));
        QCOMPARE(b.timestampUs, quint64(42));
        QCOMPARE(log.frames.at(2).type, QString("Y"));
        QCOMPARE(log.frames.at(2).sessionId, QString());
    }

    // A recording whose program died mid-way (no summary, a half-written chunk) still opens
    // and plays its complete chunks.
    void recordingCutShort()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("cut.mcap");
        QList<quint64> offsets;
        for (int i = 0; i < 20000; ++i) offsets << quint64(i) * 100;
        record(path, offsets);
        QByteArray bytes = readAll(path);
        bytes.truncate(bytes.size() * 2 / 3);
        QVERIFY(writeAll(path, bytes));

        ReplayController player;
        SignalLog log(&player);
        QVERIFY(player.open(path));
        int steps = 0;
        while (player.step()) ++steps;
        QVERIFY2(steps > 5000 && steps < 20000, qPrintable(QString::number(steps)));
        QCOMPARE(log.frames.size(), steps);
        QCOMPARE(log.frames.last().data.at(0).toInt(), steps - 1);
    }

    void deviceLine_data()
    {
        QTest::addColumn<DeviceInfo>("info");
        QTest::addColumn<QString>("line");
        const DeviceInfo full{{"product_name", "KR-INS"},
                              {"firmware_version", "V1.2"},
                              {"serial_number", "SN9"},
                              {"location", "/dev/ttyUSB0"},
                              {"build_time", "2024"}};
        QTest::newRow("everything")
            << full << "Product: KR-INS   |   FW: V1.2   |   SN9//dev/ttyUSB0";
        QTest::newRow("no recorded device") << DeviceInfo() << "(No device info)";
        QTest::newRow("serial number only") << DeviceInfo{{"serial_number", "SN9"}} << "SN9";
        QTest::newRow("location only") << DeviceInfo{{"location", "can0"}} << "can0";
        QTest::newRow("none of the four shown: empty")
            << DeviceInfo{{"build_time", "2024"}, {"product_name", ""}} << "";
        QTest::newRow("product and location")
            << DeviceInfo{{"product_name", "P"}, {"location", "h"}} << "Product: P   |   h";
    }
    void deviceLine()
    {
        QFETCH(DeviceInfo, info);
        QFETCH(QString, line);
        QCOMPARE(replayDeviceLine(info), line);
    }

    // Paused while playing fast, the player has handed out every frame up to where it stopped
    // (as the position says), and Step goes on from there, never back to a frame before it.
    void stepAfterPauseGoesOn()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("s.mcap");
        record(path, everyMillisecond(5000));  // 1 kHz for 5 s
        ReplayController player;
        SignalLog log(&player);
        QVERIFY(player.open(path));
        player.setRate(4.0);
        QVERIFY(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(log.frames.size() > 100, 5000);
        player.pause();
        const QString pausedAt = log.log.last();
        QVERIFY(pausedAt.startsWith("pos "));
        const quint64 paused = pausedAt.split(' ').at(1).toULongLong();
        // Every frame stamped up to the pause is out, none after it.
        const int handedOut = log.frames.size();
        QCOMPARE(handedOut, int(paused / 1000000) + 1);
        QVERIFY(player.step());
        QCOMPARE(log.frames.size(), handedOut + 1);
        QCOMPARE(log.frames.last().data.at(0).toInt(), handedOut);
        const quint64 stepped = log.log.last().split(' ').at(1).toULongLong();
        QVERIFY2(stepped > paused, qPrintable(QString("%1 after %2").arg(stepped).arg(paused)));
    }

    // Every message whose payload is a frame plays, as stored, in file order: also frames the
    // recorder itself never writes (header and data of different lengths, objects or arrays
    // among the values) and any log time, 0 included. Refused, each reported once while the
    // rest plays, is only what cannot be read safely, and a message logged where the play
    // clock never comes (it would hold back every message after it). quorsel-feed reads
    // recordings by the same rules.
    void messagesAsStored_data()
    {
        QTest::addColumn<quint64>("logTime");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("summary");  // the file's own statistics, else a scan
        QTest::addColumn<bool>("plays");
        const quint64 t = kT0Us * 1000 + 1500000;
        const QString good =
            R"({"data":[9,1.5],"header":["pc_counter","acc_x"],"session_id":"uart_0","type":"KR91"})";
        QTest::newRow("log time 0") << quint64(0) << good << false << true;
        QTest::newRow("log time 0 in the summary") << quint64(0) << good << true << true;
        QTest::newRow("log time 2^64-1")
            << std::numeric_limits<quint64>::max() << good << false << true;
        QTest::newRow("log time not a whole microsecond") << t + 1 << good << false << true;
        QTest::newRow("header and data lengths differ")
            << t << R"({"data":[9,1.5,2],"header":["pc_counter","acc_x"],"type":"KR91"})" << false
            << true;
        QTest::newRow("object among the values")
            << t << R"({"data":[9,{"a":1}],"header":["pc_counter","acc_x"],"type":"KR91"})" << false
            << true;
        QTest::newRow("array among the values")
            << t << R"({"data":[9,[1]],"header":["pc_counter","acc_x"],"type":"KR91"})" << false
            << true;
        QTest::newRow("time stamp beyond any log time")
            << t
            << R"({"data":[9],"header":["pc_counter"],"timestamp_us":"18446744073709551615","type":"KR91"})"
            << false << true;
        QTest::newRow("log time outside the summary's span")
            << kT0Us * 1000 + 9000000 << good << true << false;
        QTest::newRow("not JSON") << t << "{\"data\":" << false << false;
        QTest::newRow("a key twice")
            << t << R"({"data":[9],"header":["pc_counter"],"type":"KR91","type":"KR81"})" << false
            << false;
    }

    void messagesAsStored()
    {
        QFETCH(quint64, logTime);
        QFETCH(QString, payload);
        QFETCH(bool, summary);
        QFETCH(bool, plays);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("h.mcap");
        RawMcap raw;
        raw.channel(1, "uart_0/KR91",
                    {{"session_id", "uart_0"}, {"node_id", ""}, {"type", "KR91"}});
        const quint64 t0 = kT0Us * 1000;
        auto good = [](int i) {
            return QString(
                       R"({"data":[%1],"header":["pc_counter"],"session_id":"uart_0","type":"KR91"})")
                .arg(i)
                .toStdString();
        };
        raw.message(1, 1, t0, good(0));
        raw.message(1, 2, t0 + 1000000, good(1));
        raw.message(1, 3, logTime, payload.toStdString());
        raw.message(1, 4, t0 + 2000000, good(2));
        mcap::Statistics stats;
        stats.messageCount = 4;
        stats.channelCount = 1;
        stats.messageStartTime = qMin(t0, logTime);
        stats.messageEndTime = logTime == t0 + 9000000 ? t0 + 2000000 : qMax(t0 + 2000000, logTime);
        QVERIFY(writeAll(path, summary ? raw.finishWithStatistics(stats) : raw.finish()));

        ReplayController player;
        SignalLog log(&player);
        QSignalSpy damage(&player, &ReplayController::damageChanged);
        QVERIFY(player.open(path));
        // The span is the statistics' span: a message there plays at its place.
        QCOMPARE(player.durationNs(), qulonglong(stats.messageEndTime - stats.messageStartTime));
        while (player.step()) {
        }
        QList<int> counters;
        for (const DataFrame &f : qAsConst(log.frames)) counters << f.data.at(0).toInt();
        QCOMPARE(counters, plays ? QList<int>({0, 1, 9, 2}) : QList<int>({0, 1, 2}));
        QCOMPARE(log.frames.last().timestampUs, kT0Us + 2000);
        if (plays) {
            DataFrame expected;
            QVERIFY(DataFrameUtils::fromJson(payload.toUtf8(), "uart_0", "", "KR91", &expected,
                                             nullptr));
            const DataFrame &played = log.frames.at(2);
            QCOMPARE(played.header, expected.header);
            QCOMPARE(played.data, expected.data);
            // A frame without a time of its own gets its message's, in whole microseconds; a
            // log time of 0 leaves it 0.
            QCOMPARE(played.timestampUs,
                     expected.timestampUs ? expected.timestampUs : logTime / 1000);
            QCOMPARE(player.damage().refusedMessages, quint64(0));
            QTest::qWait(50);
            QVERIFY(damage.isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!damage.isEmpty(), 3000);
            QCOMPARE(player.damage().refusedMessages, quint64(1));
        }
        // Met again after a rewind: told once.
        QVERIFY(player.seekToStart());
        while (player.step()) {
        }
        QCOMPARE(log.frames.size(), 2 * counters.size());
        QCOMPARE(player.damage().refusedMessages, quint64(plays ? 0 : 1));
        QCOMPARE(player.damage().skippedSpans, 0);
        if (!plays) QVERIFY(replayDamageLine(player.damage()).contains("1 message refused"));

        QProcess feed;
        feed.start(QStringLiteral(QUORSEL_BIN_DIR "/quorsel-feed"), {"--mcap", path});
        QVERIFY(feed.waitForFinished(30000));
        const QList<QByteArray> lines = feed.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 1 + counters.size());  // the device information first
        for (int i = 0; i < counters.size(); ++i) {
            DataFrame fed;
            QVERIFY(DataFrameUtils::fromJson(lines.at(i + 1), "", "", "", &fed, nullptr));
            QCOMPARE(fed.data, log.frames.at(i).data);
        }
        QCOMPARE(feed.exitCode(), plays ? 0 : 1);
    }

    // A chunk that fails its CRC is passed over: the player says how much it skipped and
    // plays everything else, in order.
    void damagedRecordingPlaysTheRest()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("d.mcap");
        const QList<DataFrame> frames = record(path, everyMillisecond(30000));
        const Layout layout = layoutOf(path);
        QVERIFY(layout.chunks.size() >= 3);
        const mcap::ChunkIndex second = layout.chunks.at(1);
        QByteArray bytes = readAll(path);
        bytes.data()[second.chunkStartOffset + second.chunkLength / 2] ^= 0x01;
        QVERIFY(writeAll(path, bytes));

        ReplayController player;
        SignalLog log(&player);
        QSignalSpy damage(&player, &ReplayController::damageChanged);
        QVERIFY(player.open(path));
        QVERIFY(damage.isEmpty());  // the summary is intact: the damage shows when it is read
        while (player.step()) {
        }
        QTRY_COMPARE_WITH_TIMEOUT(damage.count(), 1, 3000);
        const RecordingDamage seen = player.damage();
        QCOMPARE(seen.skippedSpans, 1);
        QCOMPARE(seen.skippedBytes, second.chunkLength + second.messageIndexLength);
        QVERIFY(log.frames.size() > 15000 && log.frames.size() < frames.size());
        int expected = 0;
        for (const DataFrame &f : qAsConst(log.frames)) {
            const int counter = f.data.at(0).toInt();
            QVERIFY(counter >= expected);
            if (counter != expected)  // the one hole: the damaged chunk's frames
                QCOMPARE(counter - expected, frames.size() - log.frames.size());
            expected = counter + 1;
        }
        QCOMPARE(expected, frames.size());
        QVERIFY(replayDamageLine(seen).startsWith("Damaged recording: "));
    }

    // A message index whose opcode reads as Data End, a chunk whose opcode reads as Footer, a
    // chunk record and a message index record longer than their fields, with and without a
    // summary, and the last whole chunk read as a Footer or a Data End record, in a recording a
    // crash cut short too (inside its last chunk, or while its summary was written), also when that
    // chunk has no CRC (another writer's), and a message index read as a Data End record among
    // chunks that have none: every frame the file still holds plays, in order, and the window's
    // note, like quorsel-feed, tells the damage, saying "nothing lost" only where nothing was.
    void recordsOutOfPlacePlay_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("lastWhole");  // the last whole chunk is hit, else the second one
        QTest::addColumn<bool>("skipped");
        for (const char *ending : {"with its summary", "without a summary"}) {
            QTest::addRow("message index read as a Data End record, %s", ending)
                << "index-as-data-end" << ending << false << true;
            QTest::addRow("chunk read as a Footer record, %s", ending)
                << "chunk-as-footer" << ending << false << false;
            QTest::addRow("chunk record longer than its fields, %s", ending)
                << "chunk-longer" << ending << false << false;
            QTest::addRow("message index ending at a message of the next chunk, %s", ending)
                << "index-to-message" << ending << false << false;
        }
        QTest::newRow("last whole chunk read as a Footer record, cut by a crash")
            << "chunk-as-footer"
            << "crash" << true << false;
        for (const char *ending : {"with its summary", "without a summary", "without a footer",
                                   "crash", "summary cut"}) {
            QTest::addRow("last whole chunk read as a Data End record, %s", ending)
                << "chunk-as-data-end" << ending << true << false;
            QTest::addRow("last whole chunk without a CRC read as a Data End record, %s", ending)
                << "chunk-as-data-end-without-crc" << ending << true << false;
        }
        QTest::newRow("last whole chunk without a CRC read as a Footer record, cut by a crash")
            << "chunk-as-footer-without-crc"
            << "crash" << true << false;
        for (const char *ending : {"without a footer", "crash"})
            QTest::addRow("message index read as a Data End record among chunks without CRCs, %s",
                          ending)
                << "index-as-data-end-among-chunks-without-crcs" << ending << false << true;
    }
    void recordsOutOfPlacePlay()
    {
        QFETCH(QString, damage);
        QFETCH(QString, ending);
        QFETCH(bool, lastWhole);
        QFETCH(bool, skipped);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("o.mcap");
        const QList<DataFrame> frames = record(path, everyMillisecond(30000));
        const Layout layout = layoutOf(path);
        QVERIFY(layout.chunks.size() >= 4);
        // "crash": cut inside the last chunk; "summary cut": cut while the summary was written.
        const bool crash = ending == "crash";
        const bool noFooter = crash || ending == "summary cut" || ending == "without a footer";
        const size_t last = layout.chunks.size() - (crash ? 2 : 1);
        QByteArray bytes = readAll(path);
        const std::optional<uint64_t> hit =
            putRecordOutOfPlace(bytes, layout, lastWhole ? last : 1, damage);
        QVERIFY(hit);
        // What the file still holds, and what it has lost: a crash cuts its last chunk.
        QList<DataFrame> held = frames;
        quint64 lost = *hit;
        if (crash) {
            held.erase(held.end() - int(messageCountOf(bytes, layout.chunks.back())), held.end());
            lost += cutInLastChunk(bytes, layout);
        } else if (ending == "summary cut") {
            cutInSummary(bytes, layout);
        } else if (ending != "with its summary") {
            dropSummary(bytes, layout, ending == "without a summary");
        }
        QVERIFY(writeAll(path, bytes));
        const int spans = (skipped ? 1 : 0) + (crash ? 1 : 0);
        // Besides the damage, a file cut before its footer lacks its closing magic.
        const int notes = (skipped ? 0 : 1) + (noFooter ? 1 : 0);

        ReplayController player;
        SignalLog log(&player);
        QSignalSpy told(&player, &ReplayController::damageChanged);
        QVERIFY(player.open(path));
        while (player.step()) {
        }
        QCOMPARE(log.frames.size(), held.size());
        for (int i = 0; i < held.size(); ++i)
            QVERIFY2(sameFrame(log.frames.at(i), held.at(i)), qPrintable(QString::number(i)));
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 3000);
        const RecordingDamage seen = player.damage();
        QCOMPARE(seen.skippedSpans, spans);
        QCOMPARE(seen.skippedBytes, lost);
        QCOMPARE(seen.otherProblems, notes);
        QCOMPARE(seen.refusedMessages, quint64(0));
        const QString places = spans == 1 ? "1 place" : QString("%1 places").arg(spans);
        QCOMPARE(
            replayDamageLine(seen),
            QString("Damaged recording: %1; the rest plays.")
                .arg(spans ? formatByteCount(lost) + " skipped in " + places : "nothing lost"));

        // quorsel-feed reads through the player: every frame, the problems and the sum on
        // stderr, exit code 1.
        QProcess feed;
        feed.start(QStringLiteral(QUORSEL_BIN_DIR "/quorsel-feed"), {"--mcap", path});
        QVERIFY(feed.waitForFinished(60000));
        const QList<QByteArray> lines = feed.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 1 + held.size());
        for (int i = 0; i < held.size(); ++i) {
            DataFrame fed;
            QVERIFY(DataFrameUtils::fromJson(lines.at(i + 1), "", "", "", &fed, nullptr));
            QVERIFY2(sameFrame(fed, held.at(i)), qPrintable(QString::number(i)));
        }
        const QList<QByteArray> errors = feed.readAllStandardError().trimmed().split('\n');
        QCOMPARE(errors.size(), spans + notes + 1);
        const QByteArray inSpans = spans == 1 ? "1 span" : QByteArray::number(spans) + " spans";
        QCOMPARE(errors.last(),
                 QByteArray("quorsel-feed: the recording is damaged: ") +
                     (spans ? QByteArray::number(lost) + " bytes skipped in " + inSpans
                            : QByteArray("nothing lost")));
        QCOMPARE(feed.exitCode(), 1);
    }

    // A file damaged all over meets more problems while it opens than the player keeps for
    // quorsel-feed to take: those it lists, and it says how many more there were before the
    // sum, rather than leave them out without a word.
    void feedTellsProblemsItCouldNotList()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("m.mcap");
        constexpr int kUnlisted = 3;
        RawMcap raw;
        raw.channel(1, "uart_0/KR91", {{"session_id", "uart_0"}, {"type", "KR91"}});
        raw.message(1, 1, 1000, R"({"header":["a"],"data":[1]})");
        // Records out of place, each passed over and told: more than the player keeps.
        for (int i = 0; i < ReplayController::kKeptProblems + kUnlisted; ++i)
            mcap::appendDataEnd(raw.bytes, mcap::DataEnd{0});
        raw.message(1, 2, 2000, R"({"header":["a"],"data":[2]})");
        QVERIFY(writeAll(path, raw.finish()));

        QProcess feed;
        feed.start(QStringLiteral(QUORSEL_BIN_DIR "/quorsel-feed"), {"--mcap", path});
        QVERIFY(feed.waitForFinished(60000));
        QCOMPARE(feed.readAllStandardOutput().trimmed().split('\n').size(), 1 + 2);
        const QList<QByteArray> errors = feed.readAllStandardError().trimmed().split('\n');
        QCOMPARE(errors.size(), ReplayController::kKeptProblems + 2);
        QVERIFY2(errors.first().contains("lies before the end of the data section"),
                 errors.first().constData());
        QCOMPARE(errors.at(errors.size() - 2), QByteArray("quorsel-feed: ") +
                                                   QByteArray::number(kUnlisted) +
                                                   " more problems not listed");
        QVERIFY2(errors.last().startsWith("quorsel-feed: the recording is damaged: "),
                 errors.last().constData());
        QCOMPARE(feed.exitCode(), 1);
    }

    // A summary that does not add up (here: statistics that end before they start) is not
    // trusted: the file is read by scanning, every frame plays on the span the messages
    // really cover, and the window's note says the recording is damaged though nothing was
    // lost.
    void summaryThatDoesNotAddUpIsTold()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("r.mcap");
        RawMcap raw;
        raw.channel(1, "uart_0/KR91", {{"session_id", "uart_0"}, {"type", "KR91"}});
        raw.message(1, 1, 9000000, R"({"header":["a"],"data":[1]})");
        raw.message(1, 2, 5000000, R"({"header":["a"],"data":[2]})");
        mcap::Statistics stats;
        stats.messageCount = 2;
        stats.channelCount = 1;
        stats.messageStartTime = 9000000;
        stats.messageEndTime = 5000000;
        QVERIFY(writeAll(path, raw.finishWithStatistics(stats)));

        ReplayController player;
        SignalLog log(&player);
        QSignalSpy damage(&player, &ReplayController::damageChanged);
        QVERIFY(player.open(path));
        QCOMPARE(player.durationNs(), qulonglong(4000000));
        while (player.step()) {
        }
        QCOMPARE(log.frames.size(), 2);
        QCOMPARE(log.frames.at(0).data.at(0).toInt(), 1);
        QCOMPARE(log.frames.at(1).data.at(0).toInt(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(damage.count(), 1, 3000);
        QCOMPARE(player.damage().otherProblems, 1);
        QCOMPARE(replayDamageLine(player.damage()),
                 QString("Damaged recording: nothing lost; the rest plays."));
    }

    // A receiver may close the recording from inside frameReady.
    void receiverClosesDuringPlayback()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("c.mcap");
        record(path, {0, 0, 0, 1000});
        ReplayController player;
        QVERIFY(player.open(path));
        int frames = 0;
        connect(&player, &ReplayController::frameReady, &player, [&]() {
            if (++frames == 2) player.close();
        });
        QSignalSpy closed(&player, &ReplayController::closed);
        QVERIFY(player.play());
        QVERIFY(closed.wait(1000));
        QTest::qWait(30);
        QCOMPARE(frames, 2);
        QVERIFY(!player.isOpen());
    }
};

QUORSEL_REGISTER_TEST(TestReplayController)
#include "tst_replay_controller.moc"
