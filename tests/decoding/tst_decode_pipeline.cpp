// The decoder worker, the decode pipeline with its statistics, and the data bus.
#include <malloc.h>

#include <QtTest>
#include <memory>
#include <thread>

#include "data_bus.h"
#include "decode_pipeline.h"
#include "decoder_worker.h"
#include "latest_values.h"
#include "message_capture.h"
#include "tavrel_frame_builder.h"
#include "test_frames.h"

using namespace testframes;

namespace {

// Resident memory of this process, in bytes.
// AddressSanitizer keeps freed blocks in quarantine and pads every allocation: there the
// resident size says nothing about what the program holds.
#if defined(__SANITIZE_ADDRESS__)
#define QUORSEL_RESIDENT_SIZE_MEANINGFUL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORSEL_RESIDENT_SIZE_MEANINGFUL 0
#endif
#endif
#ifndef QUORSEL_RESIDENT_SIZE_MEANINGFUL
#define QUORSEL_RESIDENT_SIZE_MEANINGFUL 1
#endif

qint64 residentBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Memory taken from the allocator by this process, in bytes (meaningful where the resident
// size is).
qint64 allocatedBytes()
{
    return qint64(mallinfo2().uordblks);
}

// Holds the pipeline's decoder thread in a queued call until released (at most 60 s): what is
// fed meanwhile stays on its way to it, and nothing of it is freed.
class DecoderHold {
public:
    explicit DecoderHold(DecodePipeline &pipeline) : m_blocker(new QObject), m_state(new State)
    {
        m_blocker->moveToThread(pipeline.findChild<QThread *>());
        const std::shared_ptr<State> state = m_state;
        QMetaObject::invokeMethod(
            m_blocker,
            [state] {
                state->held.release();
                state->release.tryAcquire(1, 60000);
            },
            Qt::QueuedConnection);
    }
    ~DecoderHold()
    {
        release();
        m_blocker->deleteLater();
    }
    // Whether the decoder thread is held now.
    bool held() { return m_state->held.tryAcquire(1, 5000); }
    void release() { m_state->release.release(); }

private:
    struct State {
        QSemaphore held, release;
    };
    QObject *m_blocker;
    std::shared_ptr<State> m_state;
};

DataFrame frameOf(const QString &session, const QString &node, const QString &type,
                  const QStringList &header, const QJsonArray &data, quint64 ts = 0)
{
    return testFrame(session, node, type, ts, header, data);
}

using NodeUpdate = std::tuple<QString, QString, QMap<QString, double>>;

void collectNodeUpdates(DataBus &bus, QList<NodeUpdate> *out)
{
    QObject::connect(&bus, &DataBus::nodeValuesUpdated,
                     [out](const QString &s, const QString &n, const QMap<QString, double> &m) {
                         out->append({s, n, m});
                     });
}

}  // namespace

class TestDecodePipeline : public QObject {
    Q_OBJECT
private slots:
    // --- DataBus -------------------------------------------------------------------------

    void busMergesNodeValuesPerTick()
    {
        DataBus bus;
        QList<NodeUpdate> updates;
        collectNodeUpdates(bus, &updates);
        QSignalSpy frames(&bus, &DataBus::frameReceived);
        bus.publish(frameOf("uart_0", "", "KR91", {"acc_x", "roll"}, {1.0, 2.0}));
        bus.publish(frameOf("uart_0", "", "KR81", {"acc_x", "ins_lat", "extra"}, {5.0, "39.9"}));
        QCOMPARE(frames.count(), 2);
        QVERIFY(updates.isEmpty());  // announced on the next tick, not per frame
        QTRY_COMPARE_WITH_TIMEOUT(updates.size(), 1, 500);
        const auto &[session, node, map] = updates.first();
        QCOMPARE(session, QString("uart_0"));
        QVERIFY(node.isEmpty());
        QCOMPARE(map, (QMap<QString, double>{{"acc_x", 5.0}, {"roll", 2.0}, {"ins_lat", 0.0}}));
    }

    // The slots of recent header layouts against the plain map of every value ever taken:
    // shared header lists, copies of them, headers that differ in one name or hold a name twice,
    // more layouts than are kept, values that are not numbers, data shorter or longer than its
    // header.
    void latestValuesMatchPlainMap()
    {
        QList<QStringList> pool;
        for (int i = 0; i < 12; ++i) pool << QStringList{"pc_counter", QString("v%1").arg(i), "x"};
        pool << QStringList{"pc_counter", "x", "x"} << QStringList{"pc_counter", "v3", "y"}
             << QStringList{"pc_counter", "v3", "x"} << QStringList{};  // a copy of pool[3]
        QRandomGenerator rng(31);
        LatestValues latest;
        QMap<QString, double> plain;
        for (int round = 0; round < 600; ++round) {
            const QStringList &header = pool.at(rng.bounded(pool.size()));
            QJsonArray data;
            const int n = header.size() + (round % 10 == 0 ? int(rng.bounded(3)) - 1 : 0);
            for (int i = 0; i < n; ++i) {
                if (rng.bounded(12) == 0)
                    data.append(QStringLiteral("text"));
                else if (rng.bounded(2))
                    data.append(round * 10 + i);
                else
                    data.append(round + 0.25);
            }
            latest.update(header, data);
            for (int i = 0; i < qMin(header.size(), data.size()); ++i)
                plain.insert(header.at(i), data.at(i).toDouble(0));
            QCOMPARE(latest.toMap(), plain);
        }
    }

    void busClearAnnouncesEmptyMaps()
    {
        DataBus bus;
        QList<NodeUpdate> updates;
        collectNodeUpdates(bus, &updates);
        bus.publish(frameOf("can_0", "5", "CO_ACC", {"a"}, {1}));
        bus.publish(frameOf("", "", "X", {"b"}, {2}));
        bus.clear();
        QCOMPARE(updates.size(), 2);
        QCOMPARE(std::get<0>(updates[0]), QString(""));  // key ":" sorts first
        QCOMPARE(std::get<1>(updates[0]), QString(""));
        QCOMPARE(std::get<0>(updates[1]), QString("can_0"));
        QCOMPARE(std::get<1>(updates[1]), QString("5"));
        QVERIFY(std::get<2>(updates[1]).isEmpty());
        QTest::qWait(100);
        QCOMPARE(updates.size(), 2);  // nothing dirty is left after a clear
    }

    void busRelaysStats()
    {
        DataBus bus;
        QSignalSpy spy(&bus, &DataBus::statsUpdated);
        const QJsonArray stats{QJsonObject{{"name", "KR91"}, {"fps", 100}, {"total", 5}}};
        bus.publishStats(stats);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toJsonArray(), stats);
    }

    void busWithoutEventDispatcherFlushesAtOnce()
    {
        MessageCapture capture;
        QStringList order;
        std::thread t([&order] {
            DataBus bus;
            QObject::connect(&bus, &DataBus::nodeValuesUpdated, [&order] { order << "values"; });
            QObject::connect(&bus, &DataBus::frameReceived, [&order] { order << "frame"; });
            bus.publish(frameOf("uart_0", "", "KR91", {"a"}, {1}));
        });
        t.join();
        QCOMPARE(order, (QStringList{"values", "frame"}));
        QVERIFY(capture.messages.contains(
            "[DataBus] no event dispatcher on owning thread; nodeValuesUpdated will not fire"));
    }

    // --- DecoderWorker -------------------------------------------------------------------

    void workerStampsCountsAndBatches()
    {
        DecoderWorker worker;
        QSignalSpy batches(&worker, &DecoderWorker::framesBatched);
        worker.onThreadStarted();
        QTest::qWait(80);
        QCOMPARE(batches.count(), 0);  // no input, no batch

        worker.setSessionId("tcp_0");
        const quint64 before = DataFrameUtils::hostTimeUs();
        worker.feedBytes(frame(kr91Packet()) + frame(kr91Packet()) + frame(kr81Packet()));
        QTRY_COMPARE_WITH_TIMEOUT(batches.count(), 1, 500);
        const auto frames = batches.first().first().value<QList<DataFrame>>();
        QCOMPARE(frames.size(), 3);
        for (const DataFrame &f : frames) {
            QCOMPARE(f.sessionId, QString("tcp_0"));
            QVERIFY(f.timestampUs >= before && f.timestampUs % 1000 == 0);
        }
        const QHash<QString, int> counts = worker.takeFrameCounts();
        QCOMPARE(counts, (QHash<QString, int>{{"KR91", 2}, {"KR81", 1}}));
        QVERIFY(worker.takeFrameCounts().isEmpty());
    }

    // --- DecodePipeline ------------------------------------------------------------------

    void pipelineRunsWorkerOnDecoderThread()
    {
        DataBus bus;
        DecodePipeline pipeline(&bus);
        auto *thread = pipeline.findChild<QThread *>();
        QVERIFY(thread);
        QCOMPARE(thread->objectName(), QString("DecoderThread"));
        QSignalSpy decoded(&pipeline, &DecodePipeline::frameDecoded);
        QSignalSpy onBus(&bus, &DataBus::frameReceived);
        pipeline.feedBytes(frame(kr91Packet()));
        pipeline.setSessionId("uart_0");  // queued after the first chunk: that frame keeps ""
        pipeline.feedBytes(frame(kr91Packet()));
        QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 2, 2000);
        QCOMPARE(onBus.count(), 2);
        QCOMPARE(decoded[0].first().value<DataFrame>().sessionId, QString());
        QCOMPARE(decoded[1].first().value<DataFrame>().sessionId, QString("uart_0"));
    }

    void drainDeliversEverythingFedBefore()
    {
        DataBus bus;
        DecodePipeline pipeline(&bus);
        QSignalSpy decoded(&pipeline, &DecodePipeline::frameDecoded);
        QSignalSpy drained(&pipeline, &DecodePipeline::drained);
        for (int i = 0; i < 50; ++i) pipeline.feedBytes(frame(kr91Packet()));
        pipeline.drain();
        QVERIFY(drained.wait(2000));
        QCOMPARE(decoded.count(), 50);
    }

    // Bytes fed faster than their frames are published ask the device to wait once; it is
    // told to go on once half of the limit is left, and every frame still comes out.
    void deviceIsAskedToWait()
    {
        DataBus bus;
        DecodePipeline pipeline(&bus);
        QList<bool> asked;
        pipeline.setInputHold([&asked](bool hold) {
            asked << hold;
            return true;
        });
        QSignalSpy decoded(&pipeline, &DecodePipeline::frameDecoded);
        const QByteArray one = frame(kr91Packet());
        QByteArray chunk;
        while (chunk.size() < 64 * 1024) chunk += one;
        const int perChunk = chunk.size() / one.size();
        int chunks = 0;
        while (qint64(chunks) * chunk.size() <= DecodePipeline::kUnpublishedLimit) {
            pipeline.feedBytes(chunk);
            ++chunks;
        }
        QCOMPARE(asked, QList<bool>{true});
        QVERIFY(pipeline.isHoldingInput());
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 20000);
        QCOMPARE(asked.at(1), false);
        QVERIFY(!pipeline.isHoldingInput());
        QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), chunks * perChunk, 20000);
        // Input that yields no frame counts as taken too.
        pipeline.feedBytes(QByteArray(int(DecodePipeline::kUnpublishedLimit) + 1, 'x'));
        QCOMPARE(asked.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 4, 20000);
    }

    // A device faster than the decoder is asked to wait before anything is dropped, whatever
    // the size and timing of its reads: one that waits (a network device) loses nothing, also
    // when a single read takes the input past the drop bound, or comes at once when it may go
    // on again. One that cannot wait (a serial port) loses the oldest bytes.
    void deviceThatWaitsLosesNothing_data()
    {
        QTest::addColumn<bool>("canWait");
        QTest::addColumn<int>("readSize");
        QTest::addColumn<bool>("burstOnGoingOn");
        const int pastDropBound = int(DecodePipeline::kUndecodedLimitBytes) + 4 * 1024 * 1024;
        QTest::newRow("waits: 16-byte reads") << true << 16 << false;
        QTest::newRow("waits: 64 KiB reads") << true << 64 * 1024 << false;
        QTest::newRow("waits: one read past the drop bound") << true << pastDropBound << false;
        QTest::newRow("waits: a read past the drop bound as it goes on")
            << true << 64 * 1024 << true;
        QTest::newRow("cannot wait: one read past the drop bound")
            << false << pastDropBound << false;
    }
    void deviceThatWaitsLosesNothing()
    {
        QFETCH(bool, canWait);
        QFETCH(int, readSize);
        QFETCH(bool, burstOnGoingOn);
        MessageCapture log;
        DataBus bus;
        DecodePipeline pipeline(&bus);
        QList<bool> asked;
        pipeline.setInputHold([&asked, canWait](bool hold) {
            asked << hold;
            return canWait;
        });
        int decoded = 0;
        connect(&pipeline, &DecodePipeline::frameDecoded, this, [&decoded] { ++decoded; });

        // The device's stream: a frame in every 4 KiB, so that frames lost anywhere show.
        QByteArray period = frame(kr91Packet());
        const int frameSize = period.size();
        period.append(QByteArray(4096 - frameSize, '\0'));
        qint64 sent = 0;
        const auto send = [&](int size) {
            QByteArray read;
            read.reserve(size);
            while (read.size() < size) {
                const int from = int(sent % period.size());
                const int n = qMin(size - read.size(), period.size() - from);
                read.append(period.constData() + from, n);
                sent += n;
            }
            pipeline.feedBytes(read);
        };
        // It sends until it is asked to wait, if it can.
        const auto sendUntilHeld = [&] {
            const qint64 until = sent + 4 * DecodePipeline::kUndecodedLimitBytes;
            do send(readSize);
            while (!(canWait && pipeline.isHoldingInput()) && sent < until);
        };

        std::unique_ptr<DecoderHold> slowDecoder(new DecoderHold(pipeline));
        QVERIFY(slowDecoder->held());
        sendUntilHeld();
        QVERIFY(!asked.isEmpty() && asked.first());
        if (canWait) QCOMPARE(pipeline.droppedInputBytes(), qint64(0));
        slowDecoder.reset();
        if (canWait) {
            QTRY_VERIFY_WITH_TIMEOUT(!pipeline.isHoldingInput(), 20000);
            if (burstOnGoingOn) {
                send(int(DecodePipeline::kUndecodedLimitBytes) + 4 * 1024 * 1024);
                QVERIFY(pipeline.isHoldingInput());
                QTRY_VERIFY_WITH_TIMEOUT(!pipeline.isHoldingInput(), 20000);
            }
        }
        send(64 * 1024);  // the rest of its stream
        pipeline.drain();
        const qint64 whole = sent / period.size() + (sent % period.size() >= frameSize ? 1 : 0);
        if (canWait) {
            QTRY_COMPARE_WITH_TIMEOUT(qint64(decoded), whole, 20000);
            QCOMPARE(pipeline.droppedInputBytes(), qint64(0));
            QVERIFY(log.messages.filter("oldest undecoded bytes are dropped").isEmpty());
            QCOMPARE(asked.last(), false);
            for (int i = 0; i < asked.size(); ++i) QCOMPARE(asked.at(i), i % 2 == 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(log.messages.filter("decoder has caught up").size() == 1,
                                     20000);
            QVERIFY(pipeline.droppedInputBytes() > 0);
            QVERIFY(decoded < whole);
            QCOMPARE(log.messages.filter("oldest undecoded bytes are dropped").size(), 1);
        }
    }

    // A device faster than the decoder that cannot wait (a serial port): past the bound the
    // oldest undecoded bytes are dropped, with one warning and, once the decoder has caught up,
    // their count. The memory they take stays bounded however small the reads, and the newest
    // bytes are decoded.
    void undecodedInputIsBounded_data()
    {
        QTest::addColumn<int>("readSize");
        QTest::newRow("small reads") << 16;
        QTest::newRow("large reads") << 64 * 1024;
    }
    void undecodedInputIsBounded()
    {
        QFETCH(int, readSize);
        MessageCapture log;
        DataBus bus;
        DecodePipeline pipeline(&bus);
        QSignalSpy decoded(&pipeline, &DecodePipeline::frameDecoded);
        DecoderHold hold(pipeline);
        QVERIFY(hold.held());

        const qint64 limit = DecodePipeline::kUndecodedLimitBytes;
        const qint64 total = 4 * limit;
        const qint64 before = residentBytes();
        const QByteArray read(readSize, '\0');
        qint64 mostHeld = 0;
        for (qint64 fed = 0; fed < total; fed += readSize) {
            pipeline.feedBytes(read);
            mostHeld = qMax(mostHeld, pipeline.undecodedBytesHeld());
        }
        QVERIFY2(mostHeld <= limit + readSize + DecodePipeline::kChunkOverheadBytes,
                 qPrintable(QString::number(mostHeld)));
        // What it counts is what it takes: every read queued on its own took several times
        // its 16 bytes.
        const qint64 grown = residentBytes() - before;
        if (QUORSEL_RESIDENT_SIZE_MEANINGFUL)
            QVERIFY2(grown < 2 * limit, qPrintable(QString("grew by %1 bytes").arg(grown)));
        QVERIFY(pipeline.droppedInputBytes() >= total - limit);
        QCOMPARE(log.messages.filter("oldest undecoded bytes are dropped").size(), 1);
        QVERIFY(log.messages.filter("decoder has caught up").isEmpty());

        // The newest bytes are kept.
        for (int i = 0; i < 10; ++i) pipeline.feedBytes(frame(kr91Packet()));
        hold.release();
        QTRY_COMPARE_WITH_TIMEOUT(decoded.size(), 10, 20000);
        QTRY_COMPARE(log.messages.filter("decoder has caught up").size(), 1);
        QVERIFY2(log.messages.filter("decoder has caught up")
                     .first()
                     .contains(QString(" %1 bytes").arg(pipeline.droppedInputBytes())),
                 qPrintable(log.messages.filter("decoder has caught up").first()));
        QCOMPARE(log.messages.filter("oldest undecoded bytes are dropped").size(), 1);
        QTRY_COMPARE(pipeline.undecodedBytesHeld(), qint64(0));
    }

    // A device that falls behind again and again drops bytes in runs: the first run gets its
    // warning and its count, the runs after it within the episode are counted, and their count
    // is one line when the episode ends (here: the pipeline goes).
    void repeatedDropRunsAreOneEpisode()
    {
        MessageCapture log;
        qint64 dropped = 0;
        {
            DataBus bus;
            DecodePipeline pipeline(&bus);
            const QByteArray read(64 * 1024, '\0');
            for (int run = 0; run < 3; ++run) {
                DecoderHold hold(pipeline);
                QVERIFY(hold.held());
                const qint64 before = pipeline.droppedInputBytes();
                while (pipeline.droppedInputBytes() == before) pipeline.feedBytes(read);
                hold.release();
                QTRY_COMPARE_WITH_TIMEOUT(pipeline.undecodedBytesHeld(), qint64(0), 20000);
            }
            dropped = pipeline.droppedInputBytes();
            QCOMPARE(log.messages.filter("oldest undecoded bytes are dropped").size(), 1);
            QCOMPARE(log.messages.filter("decoder has caught up").size(), 1);
            QVERIFY(log.messages.filter("fell behind the device").isEmpty());
        }
        const QStringList end = log.messages.filter("fell behind the device 2 more times");
        QCOMPARE(end.size(), 1);
        // The first run's count and the two others' add up to all that was dropped.
        const QString first = log.messages.filter("decoder has caught up").first();
        const qint64 firstRun = first.section(':', -1).trimmed().section(' ', 0, 0).toLongLong();
        const qint64 others = end.first().section(": ", -1).section(' ', 0, 0).toLongLong();
        QVERIFY2(firstRun > 0 && firstRun + others == dropped,
                 qPrintable(QString("%1 + %2 of %3").arg(firstRun).arg(others).arg(dropped)));
    }

    // Reads that go on to the decoder thread at once (it keeps up) count what they take, and
    // that is little: none waits for later reads to join it, so none gets room for them (a
    // block of kInputBlockBytes for every read of a few bytes, until four were on their way).
    void readsSentAtOnceCountWhatTheyTake()
    {
        DataBus bus;
        DecodePipeline pipeline(&bus);
        DecoderHold hold(pipeline);
        QVERIFY(hold.held());
        const int reads = 256, readSize = 16;
        const qint64 before = allocatedBytes();
        for (int i = 0; i < reads; ++i) pipeline.feedBytes(QByteArray(readSize, char(i)));
        const qint64 taken = allocatedBytes() - before;
        const qint64 counted = pipeline.undecodedBytesHeld();
        QVERIFY2(counted < reads * 1024, qPrintable(QString::number(counted)));
        if (QUORSEL_RESIDENT_SIZE_MEANINGFUL)
            QVERIFY2(taken <= counted,
                     qPrintable(QString("took %1 bytes, counted %2").arg(taken).arg(counted)));
    }

    void statsTickEverySecond()
    {
        DataBus bus;
        DecodePipeline pipeline(&bus);
        QSignalSpy stats(&pipeline, &DecodePipeline::statsUpdated);
        QSignalSpy busStats(&bus, &DataBus::statsUpdated);
        QVERIFY(stats.wait(1500));
        QCOMPARE(stats.last().first().toJsonArray(), QJsonArray());  // empty before any frame

        for (int i = 0; i < 10; ++i) pipeline.feedBytes(frame(kr91Packet()));
        pipeline.injectFrame(frameOf("replay", "", "GGA", {"lat"}, {1.0}, 42));
        QVERIFY(stats.wait(1500));
        const QJsonArray arr = stats.last().first().toJsonArray();
        QCOMPARE(busStats.last().first().toJsonArray(), arr);
        QCOMPARE(arr.size(), 2);
        QCOMPARE(arr[0].toObject().value("name").toString(), QString("GGA"));
        QCOMPARE(arr[0].toObject().value("total").toInt(), 1);
        QCOMPARE(arr[1].toObject().value("name").toString(), QString("KR91"));
        QCOMPARE(arr[1].toObject().value("total").toInt(), 10);
        QVERIFY(qAbs(arr[1].toObject().value("fps").toInt() - 10) <= 1);

        pipeline.resetStats();
        QVERIFY(stats.wait(1500));
        QCOMPARE(stats.last().first().toJsonArray(), QJsonArray());
    }

    void buildStats_data()
    {
        QTest::addColumn<int>("injected");
        QTest::addColumn<int>("live");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("fps");
        QTest::newRow("exact second") << 0 << 100 << qint64(1000) << 100;
        QTest::newRow("long tick") << 0 << 100 << qint64(1010) << 99;
        QTest::newRow("half rounds up") << 1 << 0 << qint64(2000) << 1;
        QTest::newRow("live and injected") << 3 << 7 << qint64(1000) << 10;
        QTest::newRow("zero elapsed") << 0 << 50 << qint64(0) << 0;
        QTest::newRow("idle") << 0 << 0 << qint64(1000) << 0;
    }

    void buildStats()
    {
        QFETCH(int, injected);
        QFETCH(int, live);
        QFETCH(qint64, elapsedMs);
        QFETCH(int, fps);
        QMap<QString, FrameTypeCounter> counters;
        if (injected) counters["KR91"] = FrameTypeCounter{injected, 500};
        QHash<QString, int> liveCounts;
        if (live) liveCounts["KR91"] = live;
        if (!injected && !live) counters["KR91"] = FrameTypeCounter{0, 500};
        const QJsonArray stats = DecodePipeline::buildStats(&counters, liveCounts, elapsedMs);
        QCOMPARE(stats.size(), 1);
        QCOMPARE(stats[0].toObject().value("fps").toInt(), fps);
        QCOMPARE(counters["KR91"].sinceTick, 0);
        QCOMPARE(QJsonDocument(QJsonArray{QJsonObject{{"name", "A"}, {"fps", 1}, {"total", 2}}})
                     .toJson(QJsonDocument::Compact),
                 QByteArray(R"([{"fps":1,"name":"A","total":2}])"));
    }

    void injectedFramesKeepOrGetTime()
    {
        DataBus bus;
        DecodePipeline pipeline(&bus);
        QSignalSpy decoded(&pipeline, &DecodePipeline::frameDecoded);
        pipeline.injectFrame(frameOf("modbus_3", "", "Modbus", {"r0"}, {1}, 1234));
        const quint64 before = DataFrameUtils::hostTimeUs();
        pipeline.injectFrame(frameOf("modbus_3", "", "Modbus", {"r0"}, {2}, 0));
        QCOMPARE(decoded.count(), 2);  // synchronous
        QCOMPARE(decoded[0].first().value<DataFrame>().timestampUs, quint64(1234));
        QVERIFY(decoded[1].first().value<DataFrame>().timestampUs >= before);
    }
};

QTEST_GUILESS_MAIN(TestDecodePipeline)
#include "tst_decode_pipeline.moc"
