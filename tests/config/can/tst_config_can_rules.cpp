// The rules of the field-bus configuration tools, without a window: the Modbus tool's poll
// interval of a rate, and the bit rate of the reconnection after a new node id.
#include <QtTest>

#include "can_node_commissioning.h"
#include "modbus_tool.h"

using namespace ModbusTool;

class TestConfigCanRules : public QObject {
    Q_OBJECT
private slots:
    // After a node id change the host reconnects at the link's bit rate: the device keeps its
    // bit rate, whatever the dialog offers.
    void reconnectBitrate_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("bitrate");
        QTest::newRow("the link's") << 500000 << 250000 << 125000 << 500000;
        QTest::newRow("link unknown: what the device showed") << 0 << 250000 << 125000 << 250000;
        QTest::newRow("neither known: the offered one") << 0 << 0 << 125000 << 125000;
    }
    void reconnectBitrate()
    {
        QFETCH(int, link);
        QFETCH(int, device);
        QFETCH(int, offered);
        QTEST(CanNodeCommissioning::reconnectBitrate(link, device, offered), "bitrate");
    }

    void pollInterval_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("empty") << "" << 1000;
        QTest::newRow("not a number") << "fast" << 1000;
        QTest::newRow("1 Hz") << "1" << 1000;
        QTest::newRow("5 Hz") << "5" << 200;
        QTest::newRow("50 Hz") << "50" << 20;
        QTest::newRow("100 Hz") << "100" << 10;
        QTest::newRow("above 1000 Hz") << "2500" << 1;
    }
    void pollInterval()
    {
        QFETCH(QString, rate);
        QFETCH(int, intervalMs);
        QCOMPARE(pollIntervalMs(rate), intervalMs);
    }
};

QTEST_GUILESS_MAIN(TestConfigCanRules)
#include "tst_config_can_rules.moc"
