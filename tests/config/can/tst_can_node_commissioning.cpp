// The commissioning of a CAN node without a window, over CANopen and over J1939, against the
// simulated node on Qt's virtual CAN bus through the program's own CAN link and bridge: a new
// node id or bit rate goes out only step by step (write, save, restart), the host's reconnection
// gets the right bit rate, and the node comes back as told. One bus per machine:
// RESOURCE_LOCK virtualcan.
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "can_fixtures.h"
#include "can_node_commissioning.h"
#include "co_tavrel_device.h"
#include "j9_tavrel_device.h"

namespace {

using Protocol = VirtualCanBench::Protocol;
constexpr uint8_t kNode = VirtualCanBench::kNode;

// A node's device access and its commissioning, as a dialog holds them; the restart is not
// waited out but noted.
struct Commissioner {
    Commissioner(Protocol protocol, quint16 bridgePort) : parser(bridgePort)
    {
        if (protocol == Protocol::CanOpen) {
            auto *co = new CoTavrelDevice(&parser, &parser);
            device = co;
            commissioning = std::make_unique<CanNodeCommissioning>(co);
        } else {
            auto *j9 = new J9TavrelDevice(&parser, 3, &parser);
            device = j9;
            commissioning = std::make_unique<CanNodeCommissioning>(j9);
        }
        device->setNodeId(kNode);
        commissioning->setRestartWait([this](int ms) { restartWaits << ms; });
        QObject::connect(commissioning.get(), &CanNodeCommissioning::log,
                         [this](TavrelDevice::LogLevel level, const QString &text) {
                             static const char *const kLevels[] = {"INFO", "WARN", "OK", "ERR"};
                             lines << QString("%1 %2").arg(kLevels[level], text);
                         });
        QObject::connect(commissioning.get(), &CanNodeCommissioning::status,
                         [this](const QString &text, bool ok) {
                             statuses << QString(ok ? "ok " : "failed ") + text;
                         });
    }
    CanParser parser;
    TavrelDevice *device;
    std::unique_ptr<CanNodeCommissioning> commissioning;
    QList<int> restartWaits;
    QStringList lines;     // "LEVEL text", the commissioning's own lines only
    QStringList statuses;  // "ok text" or "failed text"
};

// The register writes the node took, "reg=value", over either protocol (an SDO write of object
// 0x2000 + reg is a register write).
QStringList registerWrites(const VirtualCanBench &bench)
{
    QStringList out;
    for (const QJsonObject &o : bench.nodeEvents("sdo_write"))
        if (o.value("index").toInt() >= 0x2000 && o.value("index").toInt() < 0x3000)
            out << QStringLiteral("%1=%2")
                       .arg(o.value("index").toInt() - 0x2000)
                       .arg(qint64(o.value("value").toDouble()));
    for (const QJsonObject &o : bench.nodeEvents("j1939_write"))
        out << QStringLiteral("%1=%2")
                   .arg(o.value("reg").toInt())
                   .arg(qint64(o.value("value").toDouble()));
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(VirtualCanBench::Protocol)

class TestCanNodeCommissioning : public QObject {
    Q_OBJECT
    std::unique_ptr<VirtualCanBench> m_bench;

    static void protocols()
    {
        QTest::addColumn<Protocol>("protocol");
        QTest::newRow("CANopen") << Protocol::CanOpen;
        QTest::newRow("J1939") << Protocol::J1939;
    }

private slots:
    void initTestCase()
    {
        m_bench = std::make_unique<VirtualCanBench>();
        QVERIFY(m_bench->isUp());
    }

    void cleanup() { m_bench->stopNode(); }

    void cleanupTestCase() { m_bench.reset(); }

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

    // Node 8 becomes node 9: the link's bit rate goes to the reconnection (not the offered one),
    // the restart is waited out, and the node comes back under 9.
    void nodeIdChange_data() { protocols(); }
    void nodeIdChange()
    {
        QFETCH(Protocol, protocol);
        QVERIFY(m_bench->startNode(protocol, {"--can-rate", "0"}));
        Commissioner c(protocol, m_bench->bridgePort());
        c.commissioning->followLink(m_bench->link());
        QCOMPARE(c.commissioning->linkBitrate(), 500000);  // the link is up already

        QSignalSpy moved(c.commissioning.get(), &CanNodeCommissioning::nodeIdChanged);
        QSignalSpy reconnect(c.commissioning.get(), &CanNodeCommissioning::commParamsChanged);
        QCOMPARE(c.commissioning->changeNodeId(9, 125000),
                 CanNodeCommissioning::Outcome::Restarted);
        QCOMPARE(c.restartWaits, QList<int>{3500});
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved[0][0].value<uint8_t>(), uint8_t(9));
        QCOMPARE(reconnect.count(), 1);
        QCOMPARE(reconnect[0][0].toInt(), 500000);
        QCOMPARE(reconnect[0][1].value<uint8_t>(), uint8_t(9));
        QCOMPARE(c.device->nodeId(), uint8_t(9));
        QCOMPARE(c.lines, QStringList{"OK Node ID = 9, device rebooting"});
        QCOMPARE(c.statuses, QStringList{"ok Node ID = 9, reconnected"});
        // Written and saved before the restart (the node takes the unanswered ones too).
        QTRY_VERIFY_WITH_TIMEOUT(registerWrites(*m_bench).contains("0=255"), 5000);
        QVERIFY(registerWrites(*m_bench).startsWith("156=9"));
        QVERIFY(registerWrites(*m_bench).contains("0=0"));
        QTRY_COMPARE_WITH_TIMEOUT(m_bench->nodeEvents("ready").last().value("node").toInt(), 9,
                                  10000);
    }

    // The id in use writes nothing; an id the node does not take goes no further: no save, no
    // restart, no reconnection.
    void nodeIdNotChanged_data() { protocols(); }
    void nodeIdNotChanged()
    {
        QFETCH(Protocol, protocol);
        QVERIFY(m_bench->startNode(
            protocol, {"--can-rate", "0", "--can-refuse", "156", "--can-refuse", "160"}));
        Commissioner c(protocol, m_bench->bridgePort());
        QSignalSpy reconnect(c.commissioning.get(), &CanNodeCommissioning::commParamsChanged);
        QCOMPARE(c.commissioning->changeNodeId(kNode, 500000),
                 CanNodeCommissioning::Outcome::Unchanged);
        QCOMPARE(c.lines, QStringList{"INFO Node ID unchanged (still 8) — nothing to write"});

        c.lines.clear();
        QCOMPARE(c.commissioning->changeNodeId(9, 500000),
                 CanNodeCommissioning::Outcome::WriteFailed);
        QCOMPARE(c.lines,
                 QStringList{protocol == Protocol::CanOpen ? "ERR Failed to write new Node ID"
                                                           : "ERR Node ID write failed"});
        QCOMPARE(c.statuses, QStringList{"failed Node ID write failed"});
        QCOMPARE(reconnect.count(), 0);
        QVERIFY(c.restartWaits.isEmpty());
        QCOMPARE(c.device->nodeId(), kNode);
        QCOMPARE(registerWrites(*m_bench), QStringList());
    }

    // A new bit rate: written, saved, restarted and handed on with the node; the same rate
    // again writes nothing. A save the node refuses stops before the restart.
    void bitrateChange_data() { protocols(); }
    void bitrateChange()
    {
        QFETCH(Protocol, protocol);
        QVERIFY(m_bench->startNode(protocol, {"--can-rate", "0"}));
        Commissioner c(protocol, m_bench->bridgePort());
        c.commissioning->setDeviceBitrate(500000);
        QSignalSpy reconnect(c.commissioning.get(), &CanNodeCommissioning::commParamsChanged);
        QCOMPARE(c.commissioning->changeBitrate(3, 250000),
                 CanNodeCommissioning::Outcome::Restarted);
        QCOMPARE(c.restartWaits, QList<int>{3500});
        QCOMPARE(reconnect.count(), 1);
        QCOMPARE(reconnect[0][0].toInt(), 250000);
        QCOMPARE(reconnect[0][1].value<uint8_t>(), kNode);
        QCOMPARE(c.commissioning->deviceBitrate(), 250000);
        QCOMPARE(c.statuses, QStringList{"ok Baud = 250000, reconnected"});
        QTRY_COMPARE_WITH_TIMEOUT(registerWrites(*m_bench), (QStringList{"154=3", "0=0", "0=255"}),
                                  5000);
        QCOMPARE(c.commissioning->changeBitrate(3, 250000),
                 CanNodeCommissioning::Outcome::Unchanged);
        QCOMPARE(c.lines.last(),
                 QString("INFO Baud unchanged (still 250000 bps) — nothing to write"));
        QCOMPARE(reconnect.count(), 1);
    }

    void refusedSaveRestartsNothing()
    {
        QVERIFY(m_bench->startNode(Protocol::CanOpen,
                                   {"--can-rate", "0", "--can-refuse-write", "0=0x08000020"}));
        Commissioner c(Protocol::CanOpen, m_bench->bridgePort());
        QSignalSpy reconnect(c.commissioning.get(), &CanNodeCommissioning::commParamsChanged);
        QCOMPARE(c.commissioning->changeBitrate(3, 250000),
                 CanNodeCommissioning::Outcome::SaveFailed);
        QCOMPARE(c.lines.last(), QString("ERR Failed to save baud rate"));
        QCOMPARE(c.statuses, QStringList{"failed Save failed"});
        QCOMPARE(reconnect.count(), 0);
        QVERIFY(c.restartWaits.isEmpty());
        QTest::qWait(200);
        QVERIFY(!registerWrites(*m_bench).contains("0=255"));
        QVERIFY(!c.commissioning->save());
        QCOMPARE(c.lines.last(), QString("ERR Save failed"));
    }

    // Save, restart and factory reset, in each dialog's words.
    void plainCommands_data()
    {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CANopen") << Protocol::CanOpen
                                 << QStringList{"OK Saved", "INFO Reboot command sent",
                                                "INFO Factory reset command sent. Device "
                                                "rebooting with defaults."};
        QTest::newRow("J1939") << Protocol::J1939
                               << QStringList{"OK CONFIG: Saved", "INFO DEVICE: Rebooting...",
                                              "INFO DEVICE: Factory reset + reboot issued"};
    }
    void plainCommands()
    {
        QFETCH(Protocol, protocol);
        QVERIFY(m_bench->startNode(protocol, {"--can-rate", "0"}));
        Commissioner c(protocol, m_bench->bridgePort());
        QVERIFY(c.commissioning->save());
        c.commissioning->restart();
        QTRY_VERIFY_WITH_TIMEOUT(!m_bench->nodeEvents("reboot").isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_bench->nodeEvents("ready").size() >= 2, 10000);
        c.commissioning->restoreFactorySettings();
        QTEST(c.lines, "lines");
        QCOMPARE(c.statuses, (QStringList{"ok Saved to flash", "ok Reboot command sent",
                                          "ok Factory reset complete"}));
        QCOMPARE(c.restartWaits, QList<int>{3500});
        QTRY_COMPARE_WITH_TIMEOUT(m_bench->nodeEvents("reboot").size(), 2, 10000);
        QVERIFY(m_bench->nodeEvents("reboot").last().value("factory_defaults").toBool());
    }

    // Without the bridge the unanswered commands do not go out, and the dialog says so instead
    // of "sent"; nothing is waited out.
    void commandsThatDoNotGoOut_data()
    {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<QString>("line");
        QTest::newRow("CANopen")
            << Protocol::CanOpen
            << "ERR Reboot command could not be sent (no connection to the CAN bridge)";
        QTest::newRow("J1939")
            << Protocol::J1939
            << "ERR DEVICE: Reboot command could not be sent (no connection to the CAN bridge)";
    }
    void commandsThatDoNotGoOut()
    {
        QFETCH(Protocol, protocol);
        QFETCH(QString, line);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        Commissioner c(protocol, 1);  // nothing listens there
        QVERIFY(!c.commissioning->restart());
        QVERIFY(!c.commissioning->restoreFactorySettings());
        QCOMPARE(c.lines, (QStringList{line, line}));
        QCOMPARE(c.statuses, (QStringList{"failed Reboot not sent", "failed Reboot not sent"}));
        QVERIFY(c.restartWaits.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCanNodeCommissioning)
#include "tst_can_node_commissioning.moc"
