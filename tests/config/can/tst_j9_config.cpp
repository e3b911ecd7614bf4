// The J1939 configuration dialog against the simulated device on Qt's virtual CAN bus: the
// program's connection manager opens can0 and its CAN bridge, quorsel-devsim is the node, and the
// device's own log (and a listener on the bridge) tells what reached the bus. One bus per
// machine: RESOURCE_LOCK virtualcan.
#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

#include "can_fixtures.h"
#include "can_parser.h"
#include "connection_manager.h"
#include "dialog_j9_config.h"
#include "window_test_support.h"

namespace {

constexpr uint8_t kNode = VirtualCanBench::kNode;
constexpr int kPriority = 3;
// Register requests of the dialog to node 8 and to node 9 (priority 3, from 0x55).
constexpr int kToNode8 = 0x0CEF0855;
constexpr int kToNode9 = 0x0CEF0955;
// Node 8's answers to them.
constexpr uint32_t kFromNode8 = 0x0CEF5508;

// The node's side of the story: what the simulator logged.
struct NodeLog {
    const VirtualCanBench &bench;
    QList<QJsonObject> events(const QString &name) const { return bench.nodeEvents(name); }
    // "reg=value" (register in hexadecimal) of every register write the node took, in order.
    QStringList writes() const
    {
        QStringList out;
        for (const QJsonObject &o : events("j1939_write"))
            out << QStringLiteral("%1=%2")
                       .arg(o.value("reg").toInt(), 0, 16)
                       .arg(qint64(o.value("value").toDouble()));
        return out;
    }
    // "id:payload" (both in hexadecimal) of every frame on the bus with one of these ids.
    QStringList received(const QList<int> &ids) const
    {
        QStringList out;
        for (const QJsonObject &o : events("rx"))
            if (ids.contains(o.value("id").toInt()))
                out << QStringLiteral("%1:%2")
                           .arg(o.value("id").toInt(), 0, 16)
                           .arg(o.value("data").toString());
        return out;
    }
};

// Counts the frames of each CAN id that pass the CAN bridge.
struct BusListener : QObject {
    explicit BusListener(quint16 port) : parser(port)
    {
        connect(&parser, &CanParser::onCANFrameReceivedEx, this,
                [this](uint32_t id, QByteArray &, bool, bool) { ++counts[id]; });
    }
    CanParser parser;
    QHash<uint32_t, int> counts;
};

// The node's group with this PGN low byte (priority 6, from node 8).
uint32_t groupId(uint8_t pgnLow)
{
    return 0x18FF0000u | uint32_t(pgnLow) << 8 | kNode;
}

QStringList logLines(dialog_j9_config &d)
{
    return dialogLogLines(&d, "tb_log", false);
}

QString badge(dialog_j9_config &d)
{
    return statusBadge(&d);
}

bool badgeIsFailure(dialog_j9_config &d)
{
    return statusBadgeIsFailure(&d);
}

QComboBox *periodCombo(dialog_j9_config &d, const char *pgnLow)
{
    return namedChild<QComboBox>(&d, qPrintable(QStringLiteral("cb_0x0CFF%1XX").arg(pgnLow)));
}

QCheckBox *syncBox(dialog_j9_config &d, const char *pgnLow)
{
    return namedChild<QCheckBox>(&d, qPrintable(QStringLiteral("chk_sync_0x0CFF%1XX").arg(pgnLow)));
}

}  // namespace

class TestJ9Config : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualCanBench> m_bench;

    // Starts the node with these options and waits until it answers through the bridge.
    bool startDevice(const QStringList &options = {})
    {
        return m_bench->startNode(VirtualCanBench::Protocol::J1939, options);
    }

    std::unique_ptr<dialog_j9_config> makeDialog(quint16 port = 0)
    {
        auto d = std::make_unique<dialog_j9_config>(nullptr, port ? port : m_bench->bridgePort());
        d->setNodeId(kNode);
        return d;
    }

    void writeRegister(uint16_t reg, int value)
    {
        CanParser probe(m_bench->bridgePort());
        QVERIFY(probe.j9WriteReg(kNode, kPriority, reg, value, 500));
    }

private slots:
    void initTestCase()
    {
        m_bench = std::make_unique<VirtualCanBench>();
        QVERIFY(m_bench->isUp());
    }

    void cleanup()
    {
        ModalScript::stopAll();
        m_bench->stopNode();
    }

    void cleanupTestCase() { m_bench.reset(); }

    // Waiting for a node leaves no answer under way that another client's next read would take
    // for its own. Here the node answers 400 ms late, as on a busy machine: the probe's tries
    // that timed out are answered after it found the node. (quorsel-devsim answers at once.)
    void nodeWaitLeavesNoLateAnswer()
    {
        std::unique_ptr<QCanBusDevice> slow(
            QCanBus::instance()->createDevice("virtualcan", "can0"));
        QVERIFY(slow && slow->connectDevice());
        QTRY_COMPARE(slow->state(), QCanBusDevice::ConnectedState);
        QCanBusDevice *bus = slow.get();
        // Node 8 answers every register read to the address that asked: 2 from 154, 123 from 120.
        connect(bus, &QCanBusDevice::framesReceived, bus, [bus] {
            while (bus->framesAvailable() > 0) {
                const QCanBusFrame asked = bus->readFrame();
                const uint32_t id = asked.frameId();
                QByteArray reply = asked.payload();
                if ((id & 0xFFFF00) != 0xEF0800 || reply.size() != 8 || reply.at(2) != 3) continue;
                const int reg = uint8_t(reply[0]) | uint8_t(reply[1]) << 8;
                reply[4] = char(reg == 120 ? 123 : reg == 154 ? 2 : 0);
                QCanBusFrame answer((id & 0x1C000000) | 0xEF0000 | (id & 0xFF) << 8 | kNode, reply);
                answer.setExtendedFrameFormat(true);
                QTimer::singleShot(400, bus, [bus, answer] { bus->writeFrame(answer); });
            }
        });
        QVERIFY(waitForJ1939Node(m_bench->bridgePort(), kNode));
        CanParser next(m_bench->bridgePort());
        QByteArray firmware;
        QVERIFY(next.j9ReadReg(kNode, kPriority, 120, firmware, 2000));
        QCOMPARE(firmware.toHex(), QByteArray("7b000000"));
    }

    // Every show reads identity and periods; a read never writes. A period that cannot be read
    // fails the read at its row; build date registers that cannot be read do not.
    void readOnShow_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("buildDate");
        QTest::addColumn<QString>("failure");
        QTest::newRow("everything") << QStringList() << true << "2024-05-15" << QString();
        QTest::newRow("no build date") << QStringList{"--can-ignore", "122", "--can-ignore", "123"}
                                       << true << "Unknown" << QString();
        QTest::newRow("quaternion period unanswered")
            << QStringList{"--can-ignore", "0x146"} << false << "2024-05-15"
            << "Result: FAILED - CONFIG: Quaternion read failed";
    }

    void readOnShow()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, ok);
        QFETCH(QString, buildDate);
        QFETCH(QString, failure);
        QVERIFY(startDevice(faults));
        auto d = makeDialog();
        std::shared_ptr<ModalLog> boxes;
        if (!ok) boxes = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        QVERIFY(showAndAwaitRead(d.get()));
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_product")->text(), QString("KR62N-CAN"));
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_swver")->text(), QString("v123"));
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_node")->text(), QString("8"));
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_baud")->text(), QString("500000 bps"));
        QCOMPARE(namedChild<QComboBox>(d.get(), "cb_j9_baud")->currentText(), QString("500000"));
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_build_date")->text(), buildDate);
        // The simulator sends every group each 100 ms; after a failed row the rest stay.
        QCOMPARE(periodCombo(*d, "3A")->currentText(), QString("100ms"));  // read before 0x46
        QCOMPARE(periodCombo(*d, "5A")->currentText(), ok ? "100ms" : "Disabled");
        QCOMPARE(periodCombo(*d, "5A")->property("confirmedIdx").toInt(), ok ? 5 : 0);

        const QStringList log = logLines(*d);
        QCOMPARE(log.first(), QString("CONFIG: Reading..."));
        for (const QString &line :
             {QString("DEVICE: KR62N-CAN"), QString("DEVICE: SW v123"),
              "DEVICE: Build " + buildDate,
              // Every frame sent shows; the first read of the node id register:
              QString("  -> 0XCEF0855, 9C 00 03 00 00 00 00 00")})
            QVERIFY2(log.contains(line), qPrintable(line));
        QCOMPARE(log.last(),
                 ok ? QString("Result: OK - CONFIG: Read complete")
                    : QString("Result: FAILED - CONFIG: Read failed, check connection"));
        if (!ok) {
            QVERIFY(
                log.contains("Result: FAILED - READ failed after 3 attempts: READ: "
                             "KRREG[0x0146]"));
            QVERIFY(log.contains(failure));
            QCOMPARE(boxes->titles, QStringList{"Error"});
            QCOMPARE(boxes->texts, QStringList{"Failed to read configuration"});
        }
        QCOMPARE(badge(*d), ok ? "Config read OK" : "Read failed, check connection");
        QCOMPARE(badgeIsFailure(*d), !ok);
        QVERIFY(d->isEnabled());
        QCOMPARE(NodeLog{*m_bench}.writes(), QStringList());
    }

    // Nobody answers: every value label stays "--", the log tells why, the badge turns red and
    // the error box opens.
    void readWithoutDevice()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        auto d = makeDialog(1);  // nothing listens there
        auto boxes = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        QVERIFY(showAndAwaitRead(d.get()));
        for (const char *name : {"lbl_status_product", "lbl_status_swver", "lbl_status_node",
                                 "lbl_status_baud", "lbl_status_build_date"})
            QCOMPARE(namedChild<QLabel>(d.get(), name)->text(), QString("--"));
        const QStringList log = logLines(*d);
        QCOMPARE(log.first(), QString("CONFIG: Reading..."));
        QVERIFY(log.contains("Result: FAILED - READ failed after 3 attempts: READ: KRREG[0x0070]"));
        QVERIFY(log.filter("KRREG[0x01").isEmpty());  // no period is asked for
        QCOMPARE(log.last(), QString("Result: FAILED - CONFIG: Read failed, check connection"));
        QCOMPARE(badge(*d), QString("Read failed, check connection"));
        QVERIFY(badgeIsFailure(*d));
        QCOMPARE(boxes->titles, QStringList{"Error"});
    }

    // Raw register access by number, answered and unanswered.
    void registerAccess_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("read firmware version")
            << QStringList{"--can-firmware", "266"} << false << 0x78 << 0
            << "Result: OK - REG[0X0078] -> 0X0000010A";
        QTest::newRow("read unanswered") << QStringList{"--can-ignore", "120"} << false << 0x78 << 0
                                         << "Result: FAILED - REG[0X0078]: READ FAILED";
        QTest::newRow("write period")
            << QStringList() << true << 0x134 << 20 << "Result: OK - REG[0X0134] = 0X00000014";
        QTest::newRow("write unanswered")
            << QStringList{"--can-refuse-write", "0x134"} << true << 0x134 << 20
            << "Result: FAILED - REG[0X0134]: WRITE FAILED";
    }

    void registerAccess()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, write);
        QFETCH(int, reg);
        QFETCH(int, value);
        QFETCH(QString, line);
        QVERIFY(startDevice(QStringList{"--can-rate", "0"} + faults));
        auto d = makeDialog();
        if (write) {
            namedChild<QSpinBox>(d.get(), "sb_write_reg_addr")->setValue(reg);
            namedChild<QSpinBox>(d.get(), "sb_write_reg_value")->setValue(value);
            namedChild<QPushButton>(d.get(), "btn_write_reg")->click();
        } else {
            namedChild<QSpinBox>(d.get(), "sb_read_reg_addr")->setValue(reg);
            namedChild<QPushButton>(d.get(), "btn_read_reg")->click();
        }
        QCOMPARE(logLines(*d).last(), line);
        const bool ok = line.startsWith("Result: OK");
        const QString detail =
            write ? QStringLiteral("WRITE: KRREG[0x%1] = %2 (0x%3)")
                        .arg(reg, 4, 16, QChar('0'))
                        .arg(value)
                        .arg(value, 8, 16, QChar('0'))
                  : QStringLiteral("READ: KRREG[0x%1]").arg(reg, 4, 16, QChar('0'));
        const QString failed = (write ? "Result: FAILED - WRITE" : "Result: FAILED - READ") +
                               QString(" failed after 3 attempts: ") + detail;
        QCOMPARE(logLines(*d).contains(failed), !ok);
        QCOMPARE(NodeLog{*m_bench}.writes(),
                 write && ok ? QStringList{QStringLiteral("%1=%2").arg(reg, 0, 16).arg(value)}
                             : QStringList());
    }

    // Node id 8 -> 9: the waited write to node 8, both id registers to node 9, save and reboot
    // to node 8, then to node 9; a 3.5 s countdown with the dialog disabled; then the dialog
    // talks to node 9 and hands the host's reconnect the link's bit rate (not the one picked in
    // the combo and never applied).
    void nodeIdChange()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        d->setDeviceLink(m_bench->link());
        QVERIFY(showAndAwaitRead(d.get()));
        namedChild<QComboBox>(d.get(), "cb_j9_baud")->setCurrentText("250000");
        namedChild<QSpinBox>(d.get(), "sb_j9_new_id")->setValue(9);
        const NodeLog device{*m_bench};
        const int before = device.received({kToNode8, kToNode9}).size();
        QSignalSpy changed(d.get(), &dialog_j9_config::commParamsChanged);
        bool disabledDuringCountdown = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            if (badge(*d).startsWith("Rebooting...")) disabledDuringCountdown = !d->isEnabled();
        });
        probe.start(100);
        QElapsedTimer clock;
        clock.start();
        namedChild<QPushButton>(d.get(), "btn_send_id")->click();
        QVERIFY(clock.elapsed() >= 3500);
        QVERIFY(disabledDuringCountdown);

        // The reboots are not answered: the last may reach the node after the dialog moved on.
        const QStringList expected = {"cef0855:9c00060009000000", "cef0955:9c00060009000000",
                                      "cef0955:a000060009000000", "cef0855:0000060000000000",
                                      "cef0855:00000600ff000000", "cef0955:0000060000000000",
                                      "cef0955:00000600ff000000"};
        QTRY_COMPARE_WITH_TIMEOUT(device.received({kToNode8, kToNode9}).mid(before), expected,
                                  10000);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toInt(), 500000);
        QCOMPARE(changed[0][1].value<uint8_t>(), uint8_t(9));
        QCOMPARE(d->nodeId(), uint8_t(9));
        QCOMPARE(d->windowTitle(), QString("J1939 Protocol Configuration - Node ID: 9"));
        QCOMPARE(namedChild<QSpinBox>(d.get(), "sb_j9_new_id")->value(), 9);
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_node")->text(), QString("9"));
        QCOMPARE(badge(*d), QString("Node ID = 9, reconnected"));
        QVERIFY(logLines(*d).contains("Result: OK - Node ID = 9, device rebooting"));
        QTRY_COMPARE_WITH_TIMEOUT(device.events("ready").last().value("node").toInt(), 9, 10000);
        QCOMPARE(device.events("ready").last().value("bitrate").toInt(), 500000);
    }

    // A node id the device does not take changes nothing; the id in use writes nothing.
    void nodeIdNotTaken()
    {
        QVERIFY(startDevice({"--can-rate", "0", "--can-refuse", "156", "--can-refuse", "160"}));
        auto d = makeDialog();
        namedChild<QSpinBox>(d.get(), "sb_j9_new_id")->setValue(9);
        QSignalSpy changed(d.get(), &dialog_j9_config::commParamsChanged);
        namedChild<QPushButton>(d.get(), "btn_send_id")->click();
        QCOMPARE(logLines(*d).last(), QString("Result: FAILED - Node ID write failed"));
        QCOMPARE(badge(*d), QString("Node ID write failed"));
        QVERIFY(badgeIsFailure(*d));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(d->nodeId(), kNode);
        const NodeLog device{*m_bench};
        QCOMPARE(device.received({kToNode9}), QStringList());
        QCOMPARE(device.events("j1939_ignored").size(), 6);  // 156 and then 160, three times each
        QCOMPARE(device.events("reboot").size(), 0);

        const int sent = device.events("rx").size();
        namedChild<QSpinBox>(d.get(), "sb_j9_new_id")->setValue(kNode);
        namedChild<QPushButton>(d.get(), "btn_send_id")->click();
        QCOMPARE(logLines(*d).last(), QString("Node ID unchanged (still 8) — nothing to write"));
        QTest::qWait(50);
        QCOMPARE(device.events("rx").size(), sent);
    }

    // The bit rate: unchanged after a read that showed it; a change writes, saves and reboots and
    // hands the new rate to the reconnect; going back to the old rate afterwards writes again.
    void bitrateChange()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        QVERIFY(showAndAwaitRead(d.get()));
        auto *baud = namedChild<QComboBox>(d.get(), "cb_j9_baud");
        QSignalSpy changed(d.get(), &dialog_j9_config::commParamsChanged);
        namedChild<QPushButton>(d.get(), "btn_send_baud")->click();
        QCOMPARE(logLines(*d).last(), QString("Baud unchanged (still 500000 bps) — nothing to "
                                              "write"));
        baud->setCurrentText("250000");
        namedChild<QPushButton>(d.get(), "btn_send_baud")->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toInt(), 250000);
        QCOMPARE(changed[0][1].value<uint8_t>(), kNode);
        QCOMPARE(badge(*d), QString("Baud = 250000, reconnected"));
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_baud")->text(), QString("250000 bps"));
        const NodeLog device{*m_bench};
        QTRY_COMPARE_WITH_TIMEOUT(device.events("ready").last().value("bitrate").toInt(), 250000,
                                  10000);
        baud->setCurrentText("500000");
        namedChild<QPushButton>(d.get(), "btn_send_baud")->click();
        QCOMPARE(changed.count(), 2);
        // The reboot is not answered: it may reach the node after the dialog moved on.
        QTRY_COMPARE_WITH_TIMEOUT(
            device.writes(), (QStringList{"9a=3", "0=0", "0=255", "9a=2", "0=0", "0=255"}), 10000);
    }

    // Periods as the device holds them (one it does not offer shows as "Disabled"); a period
    // picked goes to the device at once and changes what it sends.
    void framePeriods()
    {
        QVERIFY(startDevice({"--can-rate", "10"}));
        writeRegister(0x137, 7);  // angular velocity: not a choice
        writeRegister(0x13A, 0);  // magnetic field: off
        auto d = makeDialog();
        QVERIFY(showAndAwaitRead(d.get()));
        QCOMPARE(periodCombo(*d, "34")->currentText(), QString("100ms"));
        QCOMPARE(periodCombo(*d, "37")->currentText(), QString("Disabled"));
        QCOMPARE(periodCombo(*d, "3A")->currentText(), QString("Disabled"));
        const QStringList log = logLines(*d);
        QVERIFY(
            log.contains("Result: WARN - CONFIG: Angular Velocity has unsupported period 7ms, "
                         "fallback to Disabled"));
        QCOMPARE(log.filter("Magnetic Field").size(), 0);
        const NodeLog device{*m_bench};
        QCOMPARE(device.writes(), (QStringList{"137=7", "13a=0"}));  // the read wrote nothing

        BusListener bus(m_bench->bridgePort());
        QTRY_VERIFY_WITH_TIMEOUT(bus.counts.value(groupId(0x46)) > 0, 10000);  // listening
        const int answers = bus.counts.value(kFromNode8);
        auto *accel = periodCombo(*d, "34");
        accel->setCurrentText("Disabled");
        QCOMPARE(badge(*d), QString("Acceleration = Disabled"));
        // What the node sent before it took the write passes the bridge before its answer.
        QTRY_VERIFY_WITH_TIMEOUT(bus.counts.value(kFromNode8) > answers, 10000);
        bus.counts.clear();
        // The others go on, the disabled group does not come back meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(bus.counts.value(groupId(0x46)) >= 4, 10000);
        QCOMPARE(bus.counts.value(groupId(0x34)), 0);

        accel->setCurrentText("10ms");
        QCOMPARE(badge(*d), QString("Acceleration = 10ms"));
        QCOMPARE(accel->property("confirmedIdx").toInt(), 2);
        bus.counts.clear();
        // 15 frames take 1.5 s at the old 100 ms; at 10 ms, well under a second even when a
        // busy machine makes the device's timer late.
        QElapsedTimer fifteen;
        fifteen.start();
        QTRY_VERIFY_WITH_TIMEOUT(bus.counts.value(groupId(0x34)) >= 15, 10000);
        QVERIFY2(fifteen.elapsed() < 1400, qPrintable(QString::number(fifteen.elapsed())));
        QCOMPARE(device.writes().mid(2), (QStringList{"134=0", "134=10"}));
    }

    // A period the device does not take snaps back, without a second write.
    void framePeriodRollback()
    {
        QVERIFY(startDevice({"--can-rate", "10", "--can-refuse-write", "0x134"}));
        auto d = makeDialog();
        QVERIFY(showAndAwaitRead(d.get()));
        auto *accel = periodCombo(*d, "34");
        const NodeLog device{*m_bench};
        const int before = device.events("j1939_ignored").size();
        accel->setCurrentText("10ms");
        QCOMPARE(accel->currentText(), QString("100ms"));
        QCOMPARE(accel->property("confirmedIdx").toInt(), 5);
        QCOMPARE(logLines(*d).last(),
                 QString("Result: FAILED - CONFIG: Acceleration write failed — rolled back"));
        QCOMPARE(badge(*d), QString("Acceleration write failed"));
        QVERIFY(badgeIsFailure(*d));
        // Its tries, as the device logged them, and nothing after.
        QTRY_COMPARE_WITH_TIMEOUT(device.events("j1939_ignored").size() - before, 3, 5000);
        QTest::qWait(100);
        QCOMPARE(device.events("j1939_ignored").size() - before, 3);
    }

    // Trigger Once sends one trigger per checked group, in table order, and the device sends
    // each of those groups once.
    void triggerOnce()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        auto *once = namedChild<QPushButton>(d.get(), "btn_sync_all");
        auto *timed = namedChild<QPushButton>(d.get(), "btn_sync_timed");
        auto *state = namedChild<QLabel>(d.get(), "lbl_sync_state");
        QCOMPARE(state->text(), QString("Idle (no target selected)"));
        QVERIFY(state->styleSheet().contains("#757575"));
        QVERIFY(!once->isEnabled() && !timed->isEnabled());
        QCOMPARE(namedChild<QComboBox>(d.get(), "cb_sync_interval_preset")->currentText(),
                 QString("100 ms"));

        syncBox(*d, "46")->setChecked(true);  // Quaternion first, then Acceleration
        syncBox(*d, "34")->setChecked(true);
        QCOMPARE(state->text(), QString("Idle"));
        QVERIFY(once->isEnabled() && timed->isEnabled());
        BusListener bus(m_bench->bridgePort());
        once->click();
        const QStringList log = logLines(*d);
        QCOMPARE(log.mid(log.size() - 3), (QStringList{"  -> 0XCEF0855, 96 00 06 00 34 FF 00 00",
                                                       "  -> 0XCEF0855, 96 00 06 00 46 FF 00 00",
                                                       "SYNC[Node 8]: Acceleration,Quaternion"}));
        QTRY_VERIFY_WITH_TIMEOUT(
            bus.counts.value(groupId(0x34)) == 1 && bus.counts.value(groupId(0x46)) == 1, 10000);
        QTest::qWait(200);
        QCOMPARE(bus.counts.value(groupId(0x34)), 1);
        QCOMPARE(bus.counts.value(groupId(0x46)), 1);
        QCOMPARE(NodeLog{*m_bench}.writes(), (QStringList{"96=65332", "96=65350"}));
    }

    // The timed trigger runs until stopped by the user, by its last target going, or by the
    // dialog hiding; what the dialog sent is what reached the device.
    void timedTrigger()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        QVERIFY(showAndAwaitRead(d.get()));
        int sent = 0;
        connect(d->findChild<TavrelDevice *>(), &TavrelDevice::frameTx, this,
                [&sent](uint32_t id, const QByteArray &p) {
                    sent += id == uint32_t(kToNode8) && uint8_t(p[0]) == 0x96;
                });
        auto *timed = namedChild<QPushButton>(d.get(), "btn_sync_timed");
        auto *preset = namedChild<QComboBox>(d.get(), "cb_sync_interval_preset");
        auto *state = namedChild<QLabel>(d.get(), "lbl_sync_state");
        const NodeLog device{*m_bench};
        auto triggersAtDevice = [&] {
            int n = 0;
            for (const QJsonObject &o : device.events("j1939_write"))
                n += o.value("reg").toInt() == 150;
            return n;
        };

        syncBox(*d, "34")->setChecked(true);
        syncBox(*d, "41")->setChecked(true);
        preset->setCurrentText("50 ms");
        timed->click();
        QCOMPARE(logLines(*d).last(),
                 QString("Result: OK - SYNC-TIMER: Started (50ms, targets=2)"));
        QCOMPARE(state->text(), QString("Running (50 ms)"));
        QCOMPARE(timed->text(), QString("Stop Timed"));
        QVERIFY(!preset->isEnabled());
        const QRegularExpression progress(
            "^SYNC-TIMER: Running, interval=50ms, targets=2, sent \\+(\\d+) \\(total (\\d+)\\)$");
        QTRY_VERIFY_WITH_TIMEOUT(!logLines(*d).filter(progress).isEmpty(), 10000);
        const QRegularExpressionMatch m = progress.match(logLines(*d).filter(progress).first());
        const int reported = m.captured(1).toInt();
        QCOMPARE(m.captured(2).toInt(), reported);
        // About 40 in a second: a timer is never early, a busy machine may make it late.
        QVERIFY2(reported % 2 == 0 && reported >= 2 && reported <= 44,
                 qPrintable(QString::number(reported)));
        // However many ticks, at most one progress line a second.
        QElapsedTimer clock;
        clock.start();
        const int progressBefore = logLines(*d).filter(progress).size();
        QTest::qWait(1500);
        QVERIFY(logLines(*d).filter(progress).size() - progressBefore <=
                1 + int(clock.elapsed() / 1000));
        timed->click();
        QCOMPARE(logLines(*d).last(), QString("SYNC-TIMER: Stopped by user"));
        QCOMPARE(state->text(), QString("Idle"));
        QVERIFY(preset->isEnabled());
        const int total = sent;
        QTRY_COMPARE_WITH_TIMEOUT(triggersAtDevice(), total, 10000);
        QTest::qWait(200);
        QCOMPARE(sent, total);

        // Its last target unchecked, it stops on the next tick.
        timed->click();
        syncBox(*d, "34")->setChecked(false);
        syncBox(*d, "41")->setChecked(false);
        QTRY_COMPARE_WITH_TIMEOUT(
            logLines(*d).last(),
            QString("Result: FAILED - SYNC-TIMER: Stopped automatically - no sync target selected"),
            10000);
        QCOMPARE(state->text(), QString("Idle (no target selected)"));
        QVERIFY(!timed->isEnabled());

        // Hiding stops it while it sends; showing again does not restart it.
        syncBox(*d, "46")->setChecked(true);
        const int beforeStart = sent;
        timed->click();
        QTRY_VERIFY_WITH_TIMEOUT(sent > beforeStart, 10000);
        d->hide();
        QCOMPARE(logLines(*d).last(), QString("SYNC-TIMER: Stopped because dialog was hidden"));
        const int atHide = sent;
        QTest::qWait(200);
        QCOMPARE(sent, atHide);
        QVERIFY(showAndAwaitRead(d.get()));
        QCOMPARE(state->text(), QString("Idle"));
        QTRY_COMPARE_WITH_TIMEOUT(triggersAtDevice(), sent, 10000);
    }

    // A timed trigger needs an interval of at least 10 ms: without one nothing starts, and
    // both the log and a box say why.
    void timedTriggerNeedsAnInterval()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        syncBox(*d, "34")->setChecked(true);
        namedChild<QComboBox>(d.get(), "cb_sync_interval_preset")->clear();
        MessageBoxCloser boxes;
        namedChild<QPushButton>(d.get(), "btn_sync_timed")->click();
        QCOMPARE(logLines(*d).last(),
                 QString("Result: FAILED - SYNC-TIMER: Invalid interval 0ms, minimum is 10ms"));
        QCOMPARE(boxes.seen,
                 QStringList{"Invalid Interval|Timed sync interval must be at least 10 ms."});
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_sync_state")->text(), QString("Idle"));
    }

    // Without the bridge the unanswered commands do not go out, and the dialog says so instead
    // of "sent"; nothing is counted down.
    void restartWithoutBridge()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        auto d = makeDialog(1);  // nothing listens there
        const QString notSent =
            "Result: FAILED - DEVICE: Reboot command could not be sent (no "
            "connection to the CAN bridge)";
        namedChild<QPushButton>(d.get(), "btn_j9_reset")->click();
        QCOMPARE(logLines(*d).last(), notSent);
        QCOMPARE(badge(*d), QString("Reboot not sent"));
        ModalScript::run({ModalScript::answer(QMessageBox::Yes)});
        QElapsedTimer clock;
        clock.start();
        namedChild<QPushButton>(d.get(), "btn_j9_freset")->click();
        QVERIFY(clock.elapsed() < 3500);
        QCOMPARE(logLines(*d).filter("Reboot command could not be sent").size(), 2);
        QCOMPARE(badge(*d), QString("Reboot not sent"));
    }

    // Without the bridge no trigger goes out: Trigger Once says so instead of naming the
    // groups, and the timed trigger stops at its first tick instead of showing it runs.
    void syncWithoutBridge()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        auto d = makeDialog(1);  // nothing listens there
        syncBox(*d, "34")->setChecked(true);
        namedChild<QPushButton>(d.get(), "btn_sync_all")->click();
        QCOMPARE(logLines(*d).last(),
                 QString("Result: FAILED - SYNC: The trigger could not be sent (no connection to "
                         "the CAN bridge)"));
        namedChild<QPushButton>(d.get(), "btn_sync_timed")->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            logLines(*d).last(),
            QString("Result: FAILED - SYNC-TIMER: Stopped - the trigger could not be sent (no "
                    "connection to the CAN bridge)"),
            2000);
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_sync_state")->text(), QString("Idle"));
        QCOMPARE(namedChild<QPushButton>(d.get(), "btn_sync_timed")->text(),
                 QString("Start Timed"));
    }

    // Save waits for the device; reboot and factory reset are sent without answers.
    void commands()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        const NodeLog device{*m_bench};
        namedChild<QPushButton>(d.get(), "btn_j9_save")->click();
        QCOMPARE(logLines(*d).last(), QString("Result: OK - CONFIG: Saved"));
        QCOMPARE(badge(*d), QString("Saved to flash"));
        QCOMPARE(device.events("saved").size(), 1);

        namedChild<QPushButton>(d.get(), "btn_j9_reset")->click();
        QCOMPARE(logLines(*d).last(), QString("DEVICE: Rebooting..."));
        QCOMPARE(badge(*d), QString("Reboot command sent"));
        QTRY_COMPARE_WITH_TIMEOUT(device.events("reboot").size(), 1, 10000);
        QVERIFY(!device.events("reboot")[0].value("factory_defaults").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(device.events("ready").size(), 2, 10000);

        const int sent = device.received({kToNode8}).size();
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::No)});
        namedChild<QPushButton>(d.get(), "btn_j9_freset")->click();
        QCOMPARE(seen->titles, QStringList{"Confirm Factory Reset"});
        QTest::qWait(50);
        QCOMPARE(device.received({kToNode8}).size(), sent);

        ModalScript::run({ModalScript::answer(QMessageBox::Yes)});
        QSignalSpy changed(d.get(), &dialog_j9_config::commParamsChanged);
        namedChild<QPushButton>(d.get(), "btn_j9_freset")->click();
        QCOMPARE(logLines(*d).filter("DEVICE:").last(),
                 QString("DEVICE: Factory reset + reboot issued"));
        QCOMPARE(badge(*d), QString("Factory reset complete"));
        // Sent without answers: they may reach the node after the dialog moved on.
        QTRY_COMPARE_WITH_TIMEOUT(
            device.received({kToNode8}).mid(sent),
            (QStringList{"cef0855:0000060001000000", "cef0855:00000600ff000000"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(device.events("reboot").size(), 2, 10000);
        QVERIFY(device.events("reboot").last().value("factory_defaults").toBool());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(d->nodeId(), kNode);
    }
};

QTEST_MAIN(TestJ9Config)
#include "tst_j9_config.moc"
