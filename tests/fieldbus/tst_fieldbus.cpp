// ModbusMaster as the registry creates it: idle, no connection to the bridge, frames that can
// travel through queued connections.
#include <QCoreApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include "modbus_master.h"
#include "test_main.h"

class TestModbusMaster : public QObject {
    Q_OBJECT
private slots:
    void constructedIdle()
    {
        QTcpServer bridge;
        // Port 0 lets the system pick a free port, so nothing but this master could connect to
        // this listener.
        QVERIFY(bridge.listen(QHostAddress::LocalHost, 0));
        ModbusMaster master(bridge.serverPort());
        QCOMPARE(master.port(), bridge.serverPort());
        QCOMPARE(int(master.nodeId()), 1);
        QCOMPARE(master.pollIntervalMs(), 100);
        QVERIFY(!master.isPolling());
        QCOMPARE(master.fieldNames(),
                 (QStringList{"sys_time", "acc_x",   "acc_y",   "acc_z",  "gyr_x",    "gyr_y",
                              "gyr_z",    "mag_x",   "mag_y",   "mag_z",  "roll",     "pitch",
                              "imu_yaw",  "quat_w",  "quat_x",  "quat_y", "quat_z",   "temperature",
                              "pressure", "incli_x", "incli_y", "heave",  "heave_frq"}));
        // No connection to the bridge until polling starts.
        QTest::qWait(100);
        QVERIFY(!bridge.hasPendingConnections());
    }

    void framesCrossQueuedConnections()
    {
        // No listener is needed: this test never starts polling, so the port is never dialled.
        ModbusMaster master(5883);
        // The receiver is the context object, so the lambda runs from the event loop of the
        // receiver's thread.
        QObject receiver;
        QList<DataFrame> got;
        connect(
            &master, &ModbusMaster::frameDecoded, &receiver,
            [&got](const DataFrame &f) { got << f; }, Qt::QueuedConnection);
        DataFrame f;
        f.sessionId = "modbus_1";
        f.type = "Modbus";
        f.header = master.fieldNames();
        emit master.frameDecoded(f);
        // A queued slot runs only when the event loop turns, so got is still empty right after the
        // emit; this spins the loop for up to 1000 ms. Delivery also needs DataFrame to be
        // registered as a Qt meta-type.
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, 1000);
        // The sessionId survives being copied into the queued call.
        QCOMPARE(got.first().sessionId, QString("modbus_1"));
    }
};

QUORSEL_REGISTER_TEST(TestModbusMaster)
QUORSEL_TEST_MAIN(QCoreApplication)
#include "tst_fieldbus.moc"
