// The queue that keeps a client's device exchanges one at a time: requests that come while one
// waits in its event loop (as a device exchange does) run after it, in order, or are refused
// where the caller asks so; a released section lets a request through at once.
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "device_request_queue.h"

namespace {

// A request that waits `ms` in a local event loop, as a device exchange waits for its reply,
// and notes its start and end.
struct Recorder {
    QStringList ran;
    int depth = 0;
    int deepest = 0;

    DeviceRequestQueue::Request waiting(const QString &name, int ms)
    {
        return [this, name, ms] {
            deepest = qMax(deepest, ++depth);
            ran << name + ":start";
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
            ran << name + ":end";
            --depth;
        };
    }
};

}  // namespace

class TestDeviceRequestQueue : public QObject {
    Q_OBJECT
private slots:
    // Requests that come while one waits run afterwards, in order; a newer request of a waiting
    // key replaces it, one without a key never does.
    void requestsRunOneAtATime()
    {
        DeviceRequestQueue queue;
        QSignalSpy busy(&queue, &DeviceRequestQueue::busyChanged);
        Recorder r;
        QTimer::singleShot(10, this, [&] {
            QVERIFY(queue.isBusy());
            QVERIFY(queue.run("tpdo1", r.waiting("tpdo1 = SYNC x1", 10)));
            QVERIFY(queue.run("heartbeat", r.waiting("heartbeat", 10)));
            QVERIFY(!queue.run("tpdo1", r.waiting("tpdo1 = SYNC x4", 10)));
            queue.run(r.waiting("poll", 10));
            queue.run(r.waiting("poll", 10));
            QCOMPARE(queue.waiting(), 4);
        });
        QVERIFY(queue.run("read", r.waiting("read", 60)));
        QCOMPARE(r.ran, (QStringList{"read:start", "read:end", "tpdo1 = SYNC x4:start",
                                     "tpdo1 = SYNC x4:end", "heartbeat:start", "heartbeat:end",
                                     "poll:start", "poll:end", "poll:start", "poll:end"}));
        QCOMPARE(r.deepest, 1);
        QVERIFY(!queue.isBusy());
        // Busy once for the whole run, however many waited.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
    }

    // A window whose buttons are off while it works refuses a second sequence; what it queued
    // itself still runs once the first ends.
    void runIfIdleRefusesWhileBusy()
    {
        DeviceRequestQueue queue;
        Recorder r;
        bool refused = false;
        QTimer::singleShot(10, this, [&] {
            refused = !queue.runIfIdle(r.waiting("apply", 10));
            queue.run("read", r.waiting("read", 10));
        });
        QVERIFY(queue.runIfIdle(r.waiting("save", 40)));
        QVERIFY(refused);
        QCOMPARE(r.ran, (QStringList{"save:start", "save:end", "read:start", "read:end"}));
        QVERIFY(queue.runIfIdle(r.waiting("apply", 1)));
        QCOMPARE(r.ran.last(), QString("apply:end"));
    }

    // An answer handed out in a released section may wait in an event loop of its own (a reboot
    // countdown): a request that comes meanwhile runs at once, and the queue is busy again
    // after the section, so a request after it waits its turn.
    void releasedSectionLetsRequestsThrough()
    {
        DeviceRequestQueue queue;
        Recorder r;
        bool busyAfterSection = false;
        queue.run([&] {
            r.ran << "request";
            QTimer::singleShot(10, this, [&] { queue.run(r.waiting("meanwhile", 10)); });
            queue.runReleased([&] {
                QVERIFY(!queue.isBusy());
                QEventLoop countdown;
                QTimer::singleShot(60, &countdown, &QEventLoop::quit);
                countdown.exec();
                r.ran << "answered";
            });
            busyAfterSection = queue.isBusy();
            queue.run(r.waiting("after", 1));
            r.ran << "request done";
        });
        QVERIFY(busyAfterSection);
        QCOMPARE(r.ran, (QStringList{"request", "meanwhile:start", "meanwhile:end", "answered",
                                     "request done", "after:start", "after:end"}));
        QVERIFY(!queue.isBusy());

        // Outside a request a section just runs.
        bool ran = false;
        queue.runReleased([&] { ran = true; });
        QVERIFY(ran);
        QVERIFY(!queue.isBusy());
    }

    // The owner may go away inside a request: the queue stops there.
    void ownerGoneInsideARequest()
    {
        QPointer<DeviceRequestQueue> owned = new DeviceRequestQueue;
        bool later = false;
        owned->run("close", [&] {
            owned->run("after", [&] { later = true; });
            delete owned.data();
        });
        QVERIFY(owned.isNull());
        QVERIFY(!later);
    }
};

QTEST_GUILESS_MAIN(TestDeviceRequestQueue)
#include "tst_device_request_queue.moc"
