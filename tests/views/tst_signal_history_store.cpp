// SignalHistoryStore: subscriptions, the per-source time base and its resets, ring overwrite,
// queries, one packet kind per signal, and readers on another thread.
#include <QJsonArray>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <limits>

#include "signal_history_store.h"
#include "test_frames.h"
#include "test_main.h"

namespace {

const QString kKey = QStringLiteral("uart_0:");

DataFrame frameAt(double seconds, const QStringList &header, const QJsonArray &data)
{
    return testFrame("uart_0", "", "KR91", quint64(seconds * 1e6 + 0.5), header, data);
}

DataFrame accAt(double seconds, double value)
{
    return frameAt(seconds, {"acc_x", "acc_y"}, QJsonArray{value, -value});
}

QVector<double> times(const SignalHistoryStore &store, const QString &signal, double start = -1e18,
                      double end = 1e18)
{
    QVector<double> t, v;
    store.query(kKey, signal, start, end, t, v);
    return t;
}

QVector<double> values(const SignalHistoryStore &store, const QString &signal)
{
    QVector<double> t, v;
    store.query(kKey, signal, -1e18, 1e18, t, v);
    return v;
}

}  // namespace

class TestSignalHistoryStore : public QObject {
    Q_OBJECT
private slots:
    void framesWithoutSubscriptionAreDropped()
    {
        SignalHistoryStore store(10);
        store.append(kKey, accAt(1, 1));
        store.subscribe(kKey, "acc_x");
        store.append("can_0:5", accAt(1, 1));
        QCOMPARE(store.latestTime("can_0:5"), 0.0);
        QVERIFY(times(store, "acc_x").isEmpty());
        store.subscribe("", "acc_x");
        store.subscribe(kKey, "");
        store.append(kKey, accAt(1, 1));
        QCOMPARE(times(store, "acc_x"), QVector<double>{0});
        QVERIFY(times(store, "acc_y").isEmpty());  // a field nobody asked for
    }

    void subscriptionCounting()
    {
        SignalHistoryStore store(10);
        store.subscribe(kKey, "acc_x");
        store.subscribe(kKey, "acc_x");
        store.append(kKey, accAt(100, 1));
        store.append(kKey, accAt(100.5, 2));
        store.unsubscribe(kKey, "acc_x");
        QCOMPARE(times(store, "acc_x"), (QVector<double>{0, 0.5}));
        store.unsubscribe(kKey, "acc_x");
        QVERIFY(times(store, "acc_x").isEmpty());
        QCOMPARE(store.latestTime(kKey), 0.0);  // session gone with its time base
        store.unsubscribe(kKey, "acc_x");       // unknown: nothing happens
        store.subscribe(kKey, "acc_x");
        store.append(kKey, accAt(200, 3));
        QCOMPARE(times(store, "acc_x"), QVector<double>{0});
    }

    // All frame types of a source share one origin, also for a window that subscribes later.
    void sharedTimeOrigin()
    {
        SignalHistoryStore store(10);
        store.subscribe(kKey, "acc_x");
        store.append(kKey, accAt(1000, 1));
        store.append(kKey, frameAt(1000.25, {"temperature"}, QJsonArray{20}));
        store.subscribe(kKey, "temperature");
        store.append(kKey, frameAt(1000.5, {"temperature"}, QJsonArray{21}));
        store.append(kKey, accAt(1000.5, 2));
        store.append(kKey, accAt(1000.5, 3));  // equal times: both kept, no reset
        QCOMPARE(times(store, "acc_x"), (QVector<double>{0, 0.5, 0.5}));
        QCOMPARE(values(store, "acc_x"), (QVector<double>{1, 2, 3}));
        QCOMPARE(times(store, "temperature"), QVector<double>{0.5});
        QCOMPARE(store.latestTime(kKey), 0.5);
    }

    // Frames stamped in whole microseconds: a step back of 1 µs or more resets the source,
    // the frame that caused it becoming the new origin at 0.
    void backwardsTime_data()
    {
        QTest::addColumn<quint64>("secondUs");  // stamp of the frame after one at 10 s
        QTest::addColumn<QVector<double>>("times");
        QTest::addColumn<double>("latest");
        const quint64 origin = 1000000000000ull;
        QTest::newRow("same time: kept") << origin + 10000000 << QVector<double>{0, 10, 10} << 10.0;
        QTest::newRow("10 ms back: reset") << origin + 9990000 << QVector<double>{0} << 0.0;
        QTest::newRow("no time after real ones: reset") << quint64(0) << QVector<double>{0} << 0.0;
    }

    void backwardsTime()
    {
        QFETCH(quint64, secondUs);
        QFETCH(QVector<double>, times);
        QFETCH(double, latest);
        SignalHistoryStore store(10);
        store.subscribe(kKey, "acc_x");
        DataFrame f = accAt(0, 1);
        f.timestampUs = 1000000000000ull;
        store.append(kKey, f);
        f.timestampUs += 10000000ull;
        store.append(kKey, f);
        f.timestampUs = secondUs;
        f.data = QJsonArray{2, -2};
        store.append(kKey, f);
        QCOMPARE(::times(store, "acc_x"), times);
        QCOMPARE(values(store, "acc_x").last(), 2.0);
        QCOMPARE(store.latestTime(kKey), latest);
    }

    void ringOverwriteAndQueries()
    {
        SignalHistoryStore store(3);
        store.subscribe(kKey, "acc_x");
        for (double t : {0.0, 1.0, 2.0, 3.0, 4.0}) store.append(kKey, accAt(1000 + t, t));
        // Origin at the first frame; the ring keeps the newest three.
        QCOMPARE(times(store, "acc_x"), (QVector<double>{2, 3, 4}));
        QCOMPARE(store.earliestTime(kKey), 2.0);
        QCOMPARE(times(store, "acc_x", 2, 3), (QVector<double>{2, 3}));
        QCOMPARE(times(store, "acc_x", 3.5, 3.0), QVector<double>{});
        QVector<double> t{9, 9}, v{9};
        QCOMPARE(store.query(kKey, "unknown", 0, 10, t, v), 0);
        QVERIFY(t.isEmpty() && v.isEmpty());
        QCOMPARE(store.earliestTime("nobody:"), 0.0);
    }

    void valuesAndShortData()
    {
        SignalHistoryStore store(10);
        store.subscribe(kKey, "a");
        store.subscribe(kKey, "b");
        store.subscribe(kKey, "c");
        store.append(kKey, frameAt(5, {"a", "b", "c"}, QJsonArray{QString("12"), QJsonValue()}));
        QCOMPARE(values(store, "a"), QVector<double>{0});   // text counts as 0
        QCOMPARE(values(store, "b"), QVector<double>{0});   // null too
        QVERIFY(values(store, "c").isEmpty());              // beyond the data
        store.append(kKey, frameAt(6, {}, QJsonArray{1}));  // dropped whole, time untouched
        QCOMPARE(store.latestTime(kKey), 0.0);
    }

    // NaN and infinities are skipped like absent samples; the frame still moves the time base.
    void nonFiniteValuesSkipped()
    {
        SignalHistoryStore store(10);
        store.subscribe(kKey, "acc_x");
        store.subscribe(kKey, "acc_y");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        store.append(kKey, frameAt(1, {"acc_x", "acc_y"}, QJsonArray{1.0, nan}));
        store.append(kKey, frameAt(2, {"acc_x", "acc_y"}, QJsonArray{inf, 2.0}));
        store.append(kKey, frameAt(3, {"acc_x", "acc_y"}, QJsonArray{-inf, nan}));
        QCOMPARE(times(store, "acc_x"), QVector<double>{0});
        QCOMPARE(times(store, "acc_y"), QVector<double>{1});
        QCOMPARE(values(store, "acc_y"), QVector<double>{2});
        QCOMPARE(store.latestTime(kKey), 2.0);
    }

    // Clearing a source (the bus was cleared) keeps the subscriptions: new samples come from
    // a new origin.
    void clearSessionKeepsSubscriptions()
    {
        SignalHistoryStore store(10);
        store.subscribe(kKey, "acc_x");
        store.append(kKey, accAt(50, 1));
        store.append(kKey, accAt(51, 2));
        store.clearSession(kKey);
        store.clearSession("unknown:");
        QVERIFY(times(store, "acc_x").isEmpty());
        QCOMPARE(store.latestTime(kKey), 0.0);
        store.append(kKey, accAt(80, 3));
        QCOMPARE(times(store, "acc_x"), QVector<double>{0});
        store.clear();
        QVERIFY(times(store, "acc_x").isEmpty());
    }

    // A signal that several packet kinds carry: its history follows one kind, the first, until
    // the followed one stops for half a second or another sends half as often again. A
    // sequence lists the kinds of successive frames, 3 ms apart, with "(...)xN" for repeats;
    // frames joined by '+' share their stamp (one burst, one millisecond). The kinds of the
    // samples kept are given as runs ("91x100 81x34").
    void onePacketKindPerSignal_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("kept");
        QTest::newRow("two kinds, one rate, one stamp: the first kind only") << "(91+81)x400"
                                                                             << "91x400";
        QTest::newRow("two kinds, one rate, the other first") << "(81 91)x400"
                                                              << "81x400";
        QTest::newRow("a sender that fell behind: each kind in runs, one kind kept")
            << "(91+91+91+91+81+81+81+81)x100"
            << "91x400";
        QTest::newRow("the followed kind stops: the other takes over after half a second")
            << "(91+81)x100 (81)x200"
            << "91x100 81x34";
        QTest::newRow("a faster kind takes over after a second") << "(81 91 91 91)x300"
                                                                 << "81x84 91x650";
        QTest::newRow("a slower kind never") << "(91 81 91 91)x300"
                                             << "91x900";
        QTest::newRow("three kinds, the followed one stops: one of the others")
            << "(91 83 81)x100 (83 81)x200"
            << "91x100 83x118";
        QTest::newRow("one kind: everything") << "83 83+83 83"
                                              << "83x4";
    }

    void onePacketKindPerSignal()
    {
        QFETCH(QString, sequence);
        SignalHistoryStore store(5000);
        store.subscribe(kKey, "acc_x");
        QStringList bursts;
        static const QRegularExpression part(QStringLiteral("\\(([^)]*)\\)x(\\d+)|(\\S+)"));
        for (auto it = part.globalMatch(sequence); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!m.captured(3).isEmpty()) {
                bursts << m.captured(3);
                continue;
            }
            for (int i = m.captured(2).toInt(); i > 0; --i) bursts << m.captured(1).split(' ');
        }
        int position = 0;
        for (int b = 0; b < bursts.size(); ++b) {
            for (const QString &kind : bursts[b].split('+')) {
                const double value = kind.toInt() * 100000 + position++;
                store.append(kKey, testFrame("uart_0", "", "KR" + kind, 1000000000000ull + b * 3000,
                                             {"acc_x"}, QJsonArray{value}));
            }
        }
        QStringList runs;
        int run = 0;
        int runKind = -1;
        for (double v : values(store, "acc_x")) {
            const int kind = int(v) / 100000;
            if (kind != runKind && run > 0) runs << QStringLiteral("%1x%2").arg(runKind).arg(run);
            if (kind != runKind) run = 0;
            runKind = kind;
            ++run;
        }
        if (run > 0) runs << QStringLiteral("%1x%2").arg(runKind).arg(run);
        QTEST(runs.join(' '), "kept");

        // A reset (the bus was cleared) forgets the kind: the next one to come is followed.
        store.clearSession(kKey);
        store.append(kKey,
                     testFrame("uart_0", "", "KR90", 1000000000000ull, {"acc_x"}, QJsonArray{1}));
        store.append(kKey,
                     testFrame("uart_0", "", "KR90", 1000000005000ull, {"acc_x"}, QJsonArray{2}));
        QCOMPARE(values(store, "acc_x"), (QVector<double>{1, 2}));
    }

    // Plot windows may read from another thread while frames arrive: every query sees a
    // consistent, time-ordered copy.
    void readersOnAnotherThread()
    {
        SignalHistoryStore store(1000);
        store.subscribe(kKey, "acc_x");
        std::atomic<bool> stop{false};
        std::atomic<int> disorder{0};
        QThread *reader = QThread::create([&]() {
            QVector<double> t, v;
            while (!stop) {
                const int n = store.query(kKey, "acc_x", 0, 1e9, t, v);
                for (int i = 1; i < n; ++i)
                    if (t[i] < t[i - 1] || v[i] != v[i - 1] + 1) ++disorder;
                store.latestTime(kKey);
                store.earliestTime(kKey);
            }
        });
        reader->start();
        for (int i = 0; i < 20000; ++i) store.append(kKey, accAt(1000 + i * 0.001, i));
        stop = true;
        reader->wait();
        delete reader;
        QCOMPARE(disorder.load(), 0);
        QCOMPARE(times(store, "acc_x").size(), 1000);
    }
};

QUORSEL_REGISTER_TEST(TestSignalHistoryStore)
#include "tst_signal_history_store.moc"
