// The CANopen configuration dialog against the simulated device on Qt's virtual CAN bus: the
// program's connection manager opens can0 and its CAN bridge, quorsel-devsim is the node, and
// the device's own log tells what reached it. One bus per machine: RESOURCE_LOCK virtualcan.
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

#include "can_fixtures.h"
#include "can_parser.h"
#include "connection_manager.h"
#include "dialog_co_config.h"
#include "loopback_peers.h"
#include "window_test_support.h"

namespace {

constexpr uint8_t kNode = VirtualCanBench::kNode;

// The node's side of the story: what the simulator logged.
struct NodeLog {
    const VirtualCanBench &bench;
    QList<QJsonObject> events(const QString &name) const { return bench.nodeEvents(name); }
    // "index.sub" of an SDO event (index in hexadecimal).
    static QString object(const QJsonObject &o)
    {
        return QStringLiteral("%1.%2")
            .arg(o.value("index").toInt(), 0, 16)
            .arg(o.value("sub").toInt());
    }
    // "index.sub=value" of every SDO write the node took, in order.
    QStringList writes() const
    {
        QStringList out;
        for (const QJsonObject &o : events("sdo_write"))
            out << object(o) + "=" + QString::number(qint64(o.value("value").toDouble()));
        return out;
    }
    // Frames with this CAN id that reached the node.
    QStringList received(int id) const
    {
        QStringList out;
        for (const QJsonObject &o : events("rx"))
            if (o.value("id").toInt() == id) out << o.value("data").toString();
        return out;
    }
    QStringList aborts() const
    {
        QStringList out;
        for (const QJsonObject &o : events("sdo_abort")) out << object(o);
        return out;
    }
};

QStringList logLines(dialog_co_config &d)
{
    return dialogLogLines(&d, "tb_log", true);
}

QString badge(dialog_co_config &d)
{
    return statusBadge(&d);
}

bool badgeIsFailure(dialog_co_config &d)
{
    return statusBadgeIsFailure(&d);
}

// The copies of its writes that the dialog's retries may have added: an answer that came after
// the dialog's 180 ms wait sends the request again, and the node may take every attempt. The
// dialog's log tells each ("WRITE recovered on attempt N": up to N - 1 copies; a read's retry
// adds none).
int retriedCopies(dialog_co_config &d)
{
    static const QRegularExpression attempt(QStringLiteral("WRITE recovered on attempt (\\d+)"));
    int copies = 0;
    for (const QString &line : logLines(d)) {
        const QRegularExpressionMatch m = attempt.match(line);
        if (m.hasMatch()) copies += m.captured(1).toInt() - 1;
    }
    return copies;
}

// The node's writes as the dialog meant them: `meant` when the node took the same writes in
// the same order, each run of one write at least as long as meant and the runs together at
// most `copies` longer (a write meant twice in a row stays twice); else what the node took.
QStringList asMeant(const QStringList &taken, const QStringList &meant, int copies)
{
    const auto runs = [](const QStringList &writes) {
        QList<QPair<QString, int>> out;
        for (const QString &w : writes) {
            if (out.isEmpty() || out.last().first != w) out.append({w, 0});
            ++out.last().second;
        }
        return out;
    };
    const auto took = runs(taken), want = runs(meant);
    if (took.size() != want.size()) return taken;
    int extra = 0;
    for (int i = 0; i < took.size(); ++i) {
        if (took[i].first != want[i].first || took[i].second < want[i].second) return taken;
        extra += took[i].second - want[i].second;
    }
    return extra <= copies ? meant : taken;
}

// The writes the node took, once every one the dialog made has reached it, as the dialog meant
// them (see asMeant). An unanswered write (a reboot) may reach the node after the dialog has
// moved on.
QStringList settledWrites(const NodeLog &device, dialog_co_config &d, const QStringList &expected)
{
    const auto taken = [&] { return asMeant(device.writes(), expected, retriedCopies(d)); };
    QDeadlineTimer deadline(10000);
    while (taken() != expected && !deadline.hasExpired()) QTest::qWait(20);
    return taken();
}

}  // namespace

class TestCoConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualCanBench> m_bench;

    // Starts the node with these options and waits until it answers through the bridge.
    bool startDevice(const QStringList &options = {})
    {
        return m_bench->startNode(VirtualCanBench::Protocol::CanOpen, options);
    }

    std::unique_ptr<dialog_co_config> makeDialog(quint16 port = 0)
    {
        auto d = std::make_unique<dialog_co_config>(nullptr, port ? port : m_bench->bridgePort());
        d->setNodeId(kNode);
        return d;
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
        m_bench->settings()->remove("dialog_co_config");
    }

    void cleanupTestCase() { m_bench.reset(); }

    // Every show reads the device; a read never writes back.
    void readOnShow_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("directions");
        QTest::newRow("everything") << QStringList() << true << true;
        QTest::newRow("no direction registers")
            << QStringList{"--can-refuse", "158=0x06020000", "--can-refuse", "159=0x06020000"}
            << true << false;
        QTest::newRow("one TPDO type unanswered")
            << QStringList{"--can-ignore", "0x1803.2"} << false << true;
    }

    void readOnShow()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, ok);
        QFETCH(bool, directions);
        QVERIFY(startDevice(faults));
        auto d = makeDialog();
        auto *tpdo4 = namedChild<QComboBox>(d.get(), "cb_tpdo_0x488");
        auto *dirX = namedChild<QComboBox>(d.get(), "cb_angle_dir_x");
        QVERIFY(showAndAwaitRead(d.get()));
        const QString na = "--";
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_product")->text(), ok ? "KR62N-CAN" : na);
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_swver")->text(), ok ? "v123" : na);
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_node")->text(), ok ? "8" : na);
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_baud")->text(), ok ? "500000 bps" : na);
        QCOMPARE(namedChild<QComboBox>(d.get(), "cb_baud")->currentText(),
                 ok ? "500000" : "125000");
        // The simulator's TPDOs run every 100 ms: "Async @ 10 Hz", confirmed as read.
        QCOMPARE(tpdo4->currentText(), ok ? "Async @ 10 Hz" : "Disabled");
        QCOMPARE(tpdo4->property("confirmedIdx").toInt(), ok ? 4 : 0);
        QCOMPARE(dirX->currentIndex(), ok && directions ? 0 : ok ? -1 : 0);
        QCOMPARE(dirX->toolTip().isEmpty(), !ok || directions);
        const QStringList log = logLines(*d);
        QCOMPARE(log.first(), QString("[INFO] Reading configuration..."));
        QCOMPARE(log.last(), ok ? QString("[OK] Configuration read completed")
                                : QString("[ERR] Configuration read completed with "
                                          "warnings/errors"));
        QCOMPARE(badge(*d), ok ? "Config read OK" : "Read failed, check connection");
        QCOMPARE(badgeIsFailure(*d), !ok);
        if (!directions)
            QVERIFY(
                log.contains("[ERR] READ failed after 3 attempts: SDO READ: [0x209e.0] — SDO "
                             "abort received, code: 0x06020000 (object does not exist)"));
        if (!ok) QVERIFY(log.contains("[ERR] READ failed after 3 attempts: SDO READ: [0x1803.2]"));
        QVERIFY(d->isEnabled());
        QCOMPARE(NodeLog{*m_bench}.writes(), QStringList());

        // With raw frames shown every request is a TX line; received TPDOs are RX lines.
        namedChild<QCheckBox>(d.get(), "cb_show_raw_frames")->setChecked(true);
        namedChild<QPushButton>(d.get(), "btn_read_info")->click();
        QVERIFY(logLines(*d).contains("[TX] 0X608, 40 9C 20 00 00 00 00 00"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !logLines(*d).filter(QRegularExpression("^\\[RX\\] 0X188, ")).isEmpty(), 10000);
    }

    // Nothing at the other end of the bridge: every label stays "--" and the badge says so.
    void readWithoutDevice()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        const quint16 port = 1;  // nothing listens there
        auto d = makeDialog(port);
        QVERIFY(showAndAwaitRead(d.get()));
        for (const char *name :
             {"lbl_status_product", "lbl_status_swver", "lbl_status_node", "lbl_status_baud"})
            QCOMPARE(namedChild<QLabel>(d.get(), name)->text(), QString("--"));
        const QStringList log = logLines(*d);
        QCOMPARE(log.first(), QString("[INFO] Reading configuration..."));
        QVERIFY(log.contains("[ERR] READ failed after 3 attempts: SDO READ: [0x2070.0]"));
        QCOMPARE(log.last(), QString("[ERR] Configuration read completed with warnings/errors"));
        QCOMPARE(badge(*d), QString("Read failed, check connection"));
        QVERIFY(badgeIsFailure(*d));
    }

    // Node id 8 -> 9: write, save and reboot to node 8, 3.5 s countdown with the dialog
    // disabled, then the new id is adopted, stored, and handed to the host's reconnect with the
    // bit rate of the running link (not the one picked in the combo and never applied).
    void nodeIdChange()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        d->setDeviceLink(m_bench->link());
        QVERIFY(showAndAwaitRead(d.get()));
        namedChild<QComboBox>(d.get(), "cb_baud")->setCurrentText("250000");
        namedChild<QSpinBox>(d.get(), "sb_new_id")->setValue(9);
        QSignalSpy changed(d.get(), &dialog_co_config::commParamsChanged);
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
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toInt(), 500000);
        QCOMPARE(changed[0][1].value<uint8_t>(), uint8_t(9));
        QCOMPARE(d->nodeId(), uint8_t(9));
        QCOMPARE(namedChild<QSpinBox>(d.get(), "sb_new_id")->value(), 9);
        QCOMPARE(namedChild<QLabel>(d.get(), "lbl_status_node")->text(), QString("9"));
        QCOMPARE(m_bench->settings()->value("dialog_co_config/co_id").toInt(), 9);
        QCOMPARE(badge(*d), QString("Node ID = 9, reconnected"));
        QVERIFY(logLines(*d).contains("[OK] Node ID = 9, device rebooting"));

        const NodeLog device{*m_bench};
        const QStringList expected = {"209c.0=9", "2000.0=0", "2000.0=255"};
        QCOMPARE(settledWrites(device, *d, expected), expected);
        const QStringList toNode8 = device.received(0x608);
        QCOMPARE(toNode8.mid(toNode8.size() - 3),
                 (QStringList{"239c200009000000", "2300200000000000", "23002000ff000000"}));
        // The node is back under its new id once it has rebooted.
        QTRY_COMPARE_WITH_TIMEOUT(device.events("ready").last().value("node").toInt(), 9, 10000);
        QCOMPARE(device.events("ready").last().value("bitrate").toInt(), 500000);

        // A new dialog starts with the stored node id.
        auto again = std::make_unique<dialog_co_config>(nullptr, m_bench->bridgePort());
        QCOMPARE(again->nodeId(), uint8_t(9));
    }

    // A refused node id (both registers) stops before save, reboot and reconnect.
    void refusedNodeIdChangesNothing()
    {
        QVERIFY(startDevice({"--can-rate", "0", "--can-refuse", "156=0x06090030", "--can-refuse",
                             "160=0x06090030"}));
        auto d = makeDialog();
        namedChild<QSpinBox>(d.get(), "sb_new_id")->setValue(9);
        QSignalSpy changed(d.get(), &dialog_co_config::commParamsChanged);
        namedChild<QPushButton>(d.get(), "btn_send_id")->click();
        QCOMPARE(badge(*d), QString("Node ID write failed"));
        QVERIFY(badgeIsFailure(*d));
        QCOMPARE(logLines(*d).last(), QString("[ERR] Failed to write new Node ID"));
        QVERIFY(logLines(*d).filter("code: 0x06090030").size() == 2);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(d->nodeId(), kNode);
        QVERIFY(!m_bench->settings()->contains("dialog_co_config/co_id"));
        const NodeLog device{*m_bench};
        QCOMPARE(device.aborts(),
                 (QStringList{"209c.0", "209c.0", "209c.0", "20a0.0", "20a0.0", "20a0.0"}));
        QCOMPARE(device.writes(), QStringList());  // no save
        QCOMPARE(device.events("reboot").size(), 0);

        // Unchanged id: nothing is sent.
        namedChild<QSpinBox>(d.get(), "sb_new_id")->setValue(kNode);
        namedChild<QPushButton>(d.get(), "btn_send_id")->click();
        QCOMPARE(logLines(*d).last(), QString("[INFO] Node ID unchanged (still 8) — nothing to "
                                              "write"));
    }

    // The bit rate: unchanged after a read that showed it; a change reboots and hands the new
    // rate to the reconnect; going back to the old rate afterwards writes again.
    void bitrateChange()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        QVERIFY(showAndAwaitRead(d.get()));
        auto *baud = namedChild<QComboBox>(d.get(), "cb_baud");
        QSignalSpy changed(d.get(), &dialog_co_config::commParamsChanged);
        QCOMPARE(baud->currentText(), QString("500000"));
        namedChild<QPushButton>(d.get(), "btn_send_baud")->click();
        QCOMPARE(logLines(*d).last(),
                 QString("[INFO] Baud unchanged (still 500000 bps) — nothing to write"));
        baud->setCurrentText("250000");
        namedChild<QPushButton>(d.get(), "btn_send_baud")->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toInt(), 250000);
        QCOMPARE(changed[0][1].value<uint8_t>(), kNode);
        QCOMPARE(badge(*d), QString("Baud = 250000, reconnected"));
        const NodeLog device{*m_bench};
        QTRY_COMPARE_WITH_TIMEOUT(device.events("ready").last().value("bitrate").toInt(), 250000,
                                  10000);
        baud->setCurrentText("500000");
        namedChild<QPushButton>(d.get(), "btn_send_baud")->click();
        QCOMPARE(changed.count(), 2);
        const QStringList expected = {"209a.0=3", "2000.0=0", "2000.0=255",
                                      "209a.0=2", "2000.0=0", "2000.0=255"};
        QCOMPARE(settledWrites(device, *d, expected), expected);
    }

    // A save the node refuses stops a new bit rate before the restart: nothing restarts and
    // the host does not reconnect.
    void refusedSaveRestartsNothing()
    {
        QVERIFY(startDevice({"--can-rate", "0", "--can-refuse-write", "0=0x08000020"}));
        auto d = makeDialog();
        QSignalSpy changed(d.get(), &dialog_co_config::commParamsChanged);
        namedChild<QComboBox>(d.get(), "cb_baud")->setCurrentText("250000");
        QElapsedTimer clock;
        clock.start();
        namedChild<QPushButton>(d.get(), "btn_send_baud")->click();
        QVERIFY(clock.elapsed() < 3500);  // no countdown
        QCOMPARE(logLines(*d).last(), QString("[ERR] Failed to save baud rate"));
        QCOMPARE(badge(*d), QString("Save failed"));
        QVERIFY(badgeIsFailure(*d));
        QCOMPARE(changed.count(), 0);
        QTest::qWait(200);
        const NodeLog device{*m_bench};
        QCOMPARE(device.events("reboot").size(), 0);
        QVERIFY(!device.writes().contains("2000.0=255"));
        namedChild<QPushButton>(d.get(), "btn_save")->click();
        QCOMPARE(logLines(*d).last(), QString("[ERR] Save failed"));
    }

    // Without the bridge the unanswered commands (restart, factory reset, SYNC) do not go out,
    // and the dialog says so instead of "sent"; nothing is counted down.
    void restartWithoutBridge()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        auto d = makeDialog(1);  // nothing listens there
        const QString notSent =
            "[ERR] Reboot command could not be sent (no connection to the CAN bridge)";
        namedChild<QPushButton>(d.get(), "btn_reboot")->click();
        QCOMPARE(logLines(*d).last(), notSent);
        QCOMPARE(badge(*d), QString("Reboot not sent"));
        QVERIFY(badgeIsFailure(*d));
        ModalScript::run({ModalScript::answer(QMessageBox::Yes)});
        QElapsedTimer clock;
        clock.start();
        namedChild<QPushButton>(d.get(), "btn_freset")->click();
        QVERIFY(clock.elapsed() < 3500);
        QCOMPARE(logLines(*d).filter("Reboot command").size(), 2);
        QCOMPARE(badge(*d), QString("Reboot not sent"));
        namedChild<QPushButton>(d.get(), "btn_sync_trigger")->click();
        QCOMPARE(logLines(*d).last(),
                 QString("[ERR] SYNC frame could not be sent (no connection to the CAN bridge)"));
    }

    // A TPDO mode goes to the device as transmission type, then event timer; a refusal rolls
    // the combo back without writing again.
    void tpdoModes_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("badgeText");
        QTest::newRow("SYNC x4 on the quaternion")
            << QStringList() << "cb_tpdo_0x488"
            << "SYNC x4" << QStringList{"1803.2=4", "1803.5=0"} << "TPDO4 = SYNC x4";
        QTest::newRow("200 Hz on the pressure")
            << QStringList() << "cb_tpdo_0x688"
            << "Async @ 200 Hz" << QStringList{"1804.2=255", "1804.5=5"}
            << "TPDO5 = Async @ 200 Hz";
        QTest::newRow("type refused")
            << QStringList{"--can-refuse-write", "0x1800.2"} << "cb_tpdo_0x188"
            << "SYNC x1" << QStringList() << "TPDO1 write failed";
        QTest::newRow("timer refused")
            << QStringList{"--can-refuse-write", "0x1800.5"} << "cb_tpdo_0x188"
            << "Async @ 50 Hz" << QStringList{"1800.2=255"} << "TPDO1 write failed";
    }

    void tpdoModes()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, combo);
        QFETCH(QString, mode);
        QFETCH(QStringList, writes);
        QFETCH(QString, badgeText);
        QVERIFY(startDevice(QStringList{"--can-rate", "10"} + faults));
        auto d = makeDialog();
        QVERIFY(showAndAwaitRead(d.get()));
        auto *box = namedChild<QComboBox>(d.get(), combo.toLatin1().constData());
        const QString before = box->currentText();
        QCOMPARE(before, QString("Async @ 10 Hz"));
        // The SDO requests of the mode change, counted where they leave the dialog.
        qRegisterMetaType<uint32_t>("uint32_t");
        QSignalSpy sent(d->findChild<TavrelDevice *>(), &TavrelDevice::frameTx);
        box->setCurrentText(mode);
        QStringList requests;
        for (const QList<QVariant> &frame : sent)
            if (frame[0].toUInt() == 0x600u + kNode)
                requests << QString::fromLatin1(frame[1].toByteArray().toHex());
        const bool ok = !badgeText.contains("failed");
        QCOMPARE(badge(*d), badgeText);
        QCOMPARE(box->currentText(), ok ? mode : before);
        QCOMPARE(box->property("confirmedIdx").toInt(), box->currentIndex());

        // On a busy machine an answer can come after the 180 ms wait: the request goes out
        // again, and the late answer may end that retry before the node has even seen it. So
        // the node's log is read once it has answered (taken or refused) every request sent.
        const NodeLog device{*m_bench};
        QTRY_COMPARE_WITH_TIMEOUT(device.writes().size() + device.aborts().size(), requests.size(),
                                  10000);
        const QStringList toNode = device.received(0x608);
        QCOMPARE(toNode.mid(toNode.size() - requests.size()), requests);
        QCOMPARE(asMeant(device.writes(), writes, retriedCopies(*d)), writes);
        if (!ok) {
            QCOMPARE(logLines(*d).last(), QString("[ERR] TPDO1 mode write failed — rolled back."));
            QCOMPARE(device.aborts().size(), 3);  // its retries, nothing after
        }
        // Re-selecting what the combo shows sends nothing.
        const int reached = device.received(0x608).size();
        box->setCurrentText(box->currentText());
        QTest::qWait(50);
        QCOMPARE(device.received(0x608).size(), reached);
    }

    // A change made while another write waits for the device is written after it, not into
    // its wait.
    void writesWaitTheirTurn()
    {
        QVERIFY(startDevice({"--can-rate", "0", "--can-ignore", "0x1801.2"}));
        auto d = makeDialog();
        auto *rate = namedChild<QComboBox>(d.get(), "cb_tpdo_0x288");
        auto *accel = namedChild<QComboBox>(d.get(), "cb_tpdo_0x188");
        QTimer::singleShot(100, this, [&] { accel->setCurrentText("SYNC x1"); });
        rate->setCurrentText("SYNC x2");  // waits 3 x 180 ms for an answer that never comes
        QCOMPARE(rate->currentText(), QString("Disabled"));
        QCOMPARE(accel->currentText(), QString("SYNC x1"));
        QCOMPARE(badge(*d), QString("TPDO1 = SYNC x1"));
        const QStringList expected = {"1800.2=1", "1800.5=0"};
        QCOMPARE(settledWrites(NodeLog{*m_bench}, *d, expected), expected);
        QVERIFY(logLines(*d).filter("TPDO1").filter("fail").isEmpty());
    }

    // The heartbeat goes out on Enter or focus-out, every time; a refusal rolls it back.
    void heartbeat()
    {
        QVERIFY(startDevice({"--can-rate", "0", "--can-refuse", "0x1017"}));
        auto d = makeDialog();
        auto *hb = namedChild<QSpinBox>(d.get(), "sb_hb_period");
        hb->setValue(300);
        emit hb->editingFinished();
        QCOMPARE(hb->value(), 0);  // before any read: back to 0
        QCOMPARE(badge(*d), QString("Heartbeat write failed"));
        QCOMPARE(logLines(*d).last(),
                 QString("[ERR] Failed to write heartbeat period — rolled back to 0 ms."));

        QVERIFY(startDevice({"--can-rate", "0"}));
        QVERIFY(showAndAwaitRead(d.get()));
        // Enter writes the period; focus leaving the box writes it again.
        namedChild<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(1);
        hb->setFocus();
        hb->setValue(250);
        QTest::keyClick(hb, Qt::Key_Return);
        emit hb->editingFinished();
        QCOMPARE(badge(*d), QString("Heartbeat = 250 ms"));
        QCOMPARE(hb->property("confirmedValue").toInt(), 250);
        const QStringList expected = {"1017.0=250", "1017.0=250"};
        QCOMPARE(settledWrites(NodeLog{*m_bench}, *d, expected), expected);
        // The node now sends its heartbeat (0x700 + node) every 250 ms.
        CanParser listener(m_bench->bridgePort());
        int beats = 0;
        connect(&listener, &CanParser::onCANFrameReceivedEx, this,
                [&beats](uint32_t id, QByteArray &, bool, bool) { beats += id == 0x708; });
        QTRY_VERIFY_WITH_TIMEOUT(beats >= 2, 10000);
    }

    // Periodic SYNC needs a SYNC row; then 0x80 goes out at the period until the dialog hides.
    void periodicSync()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        auto *enable = namedChild<QCheckBox>(d.get(), "cb_sync_enable");
        auto *period = namedChild<QSpinBox>(d.get(), "sb_sync_period");
        const NodeLog device{*m_bench};

        enable->setChecked(true);
        QVERIFY(!enable->isChecked());
        QVERIFY(period->isEnabled());
        QCOMPARE(badge(*d), QString("Set at least one TPDO to SYNC first"));
        namedChild<QPushButton>(d.get(), "btn_sync_trigger")->click();
        QVERIFY(logLines(*d).last().startsWith("[WARN] SYNC frame sent, but no TPDO is set"));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(0x80).size(), 1, 10000);

        QVERIFY(showAndAwaitRead(d.get()));
        namedChild<QComboBox>(d.get(), "cb_tpdo_0x188")->setCurrentText("SYNC x1");
        period->setValue(20);
        // What the dialog sends, counted where it leaves, and what reached the node.
        int syncSent = 0;
        connect(d->findChild<TavrelDevice *>(), &TavrelDevice::frameTx, this,
                [&syncSent](uint32_t id, const QByteArray &) { syncSent += id == 0x80; });
        QElapsedTimer running;
        running.start();
        enable->setChecked(true);
        QVERIFY(!period->isEnabled());
        QCOMPARE(logLines(*d).last(), QString("[OK] Periodic SYNC ON — emitting 0x80 every 20 ms"));
        // A timer is never early, but a busy machine may make it late: at most one SYNC per
        // period, and it keeps going.
        QTRY_VERIFY_WITH_TIMEOUT(syncSent >= 10, 10000);
        d->hide();
        const double periods = running.elapsed() / 20.0;
        const int sent = syncSent;
        QVERIFY(!enable->isChecked());
        QVERIFY(period->isEnabled());
        QCOMPARE(logLines(*d).last(), QString("[INFO] Periodic SYNC OFF"));
        QVERIFY2(sent <= periods + 2,
                 qPrintable(QStringLiteral("%1 SYNC in %2 periods").arg(sent).arg(periods)));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(0x80).size(), sent + 1, 10000);
        QTest::qWait(300);
        QCOMPARE(syncSent, sent);  // nothing after the dialog hid
    }

    // A SYNC makes a node send only through a TPDO whose mode transmits on SYNC; Trigger Once
    // says whether one does, by the modes the table shows (as a read leaves them), and with
    // "Show Raw Frames" the SYNC shows as a frame without data.
    void triggerOnceLooksAtTheModes_data()
    {
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QString>("line");
        const QString warn =
            "[WARN] SYNC frame sent, but no TPDO is set to SYNC mode — set at "
            "least one TPDO's Mode to SYNC x1..x10 first.";
        QTest::newRow("all disabled") << QStringList{} << warn;
        QTest::newRow("asynchronous only")
            << QStringList{"Async @ 1 Hz", "Async @ 200 Hz", "Async @ 10 Hz"} << warn;
        QTest::newRow("one on SYNC")
            << QStringList{"Async @ 1 Hz", "SYNC x10"} << "[INFO] SYNC frame sent (one-shot)";
    }
    void triggerOnceLooksAtTheModes()
    {
        QFETCH(QStringList, modes);
        LoopbackDevice bridge;
        dialog_co_config d(nullptr, bridge.port());
        namedChild<QCheckBox>(&d, "cb_show_raw_frames")->setChecked(true);
        const char *combos[] = {"cb_tpdo_0x188", "cb_tpdo_0x288", "cb_tpdo_0x388"};
        for (int i = 0; i < modes.size(); ++i) {
            auto *combo = namedChild<QComboBox>(&d, combos[i]);
            const QSignalBlocker block(combo);  // as a read shows a mode: nothing is written
            combo->setCurrentText(modes[i]);
        }
        namedChild<QPushButton>(&d, "btn_sync_trigger")->click();
        QFETCH(QString, line);
        QCOMPARE(logLines(d), (QStringList{"[TX] 0X80, ", line}));
        const auto syncAtBridge = [&bridge] {
            for (const QByteArray &frame : bridge.received.split('\n')) {
                const QJsonArray data = QJsonDocument::fromJson(frame).object()["data"].toArray();
                if (data.size() == 2 && data[0].toInt() == 0x80 && data[1].toString().isEmpty())
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(syncAtBridge(), 2000);
    }

    // The other commands, each checked at the node.
    void commands()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        const NodeLog device{*m_bench};
        namedChild<QPushButton>(d.get(), "btn_zero_point")->click();
        QCOMPARE(badge(*d), QString("Zero point set"));
        namedChild<QPushButton>(d.get(), "btn_zero_point_restore")->click();
        QCOMPARE(badge(*d), QString("Zero point cleared"));
        namedChild<QPushButton>(d.get(), "btn_save")->click();
        QCOMPARE(badge(*d), QString("Saved to flash"));
        namedChild<QCheckBox>(d.get(), "cb_global_output")->setChecked(false);
        namedChild<QCheckBox>(d.get(), "cb_global_output")->setChecked(true);
        QCOMPARE(logLines(*d).mid(logLines(*d).size() - 2),
                 (QStringList{"[INFO] Node output disabled", "[INFO] Node output enabled"}));
        QTRY_COMPARE_WITH_TIMEOUT(device.events("nmt").size(), 2, 10000);
        QCOMPARE(device.received(0), (QStringList{"0208", "0108"}));
        const QStringList expected = {"20a5.0=2", "20a5.0=5", "2000.0=0"};
        QCOMPARE(settledWrites(device, *d, expected), expected);
        QCOMPARE(device.events("saved").size(), 1);

        namedChild<QPushButton>(d.get(), "btn_reboot")->click();
        QCOMPARE(badge(*d), QString("Reboot command sent"));
        QTRY_COMPARE_WITH_TIMEOUT(device.events("reboot").size(), 1, 10000);
        QVERIFY(!device.events("reboot")[0].value("factory_defaults").toBool());
    }

    // Inclinometer directions: only what was picked is written, then saved; a refusal stops
    // with a warning box.
    void inclinometerDirections_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("badgeText");
        QTest::addColumn<QString>("box");
        QTest::newRow("nothing picked") << QStringList() << -1 << -1 << QStringList()
                                        << "Pick X and/or Y direction first" << QString();
        QTest::newRow("only Y") << QStringList() << -1 << 1 << QStringList{"209f.0=1", "2000.0=0"}
                                << "Inclinometer direction saved" << QString();
        QTest::newRow("both") << QStringList() << 1 << 0
                              << QStringList{"209e.0=1", "209f.0=0", "2000.0=0"}
                              << "Inclinometer direction saved" << QString();
        QTest::newRow("X refused") << QStringList{"--can-refuse", "158"} << 1 << 1 << QStringList()
                                   << "X-axis write failed"
                                   << "X-axis direction write failed.";
        QTest::newRow("save refused")
            << QStringList{"--can-refuse", "0"} << 0 << -1 << QStringList{"209e.0=0"}
            << "Save failed"
            << "Written but save failed — settings will revert on reboot.";
    }

    void inclinometerDirections()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QStringList, writes);
        QFETCH(QString, badgeText);
        QFETCH(QString, box);
        QVERIFY(startDevice(QStringList{"--can-rate", "0"} + faults));
        auto d = makeDialog();
        namedChild<QComboBox>(d.get(), "cb_angle_dir_x")->setCurrentIndex(x);
        namedChild<QComboBox>(d.get(), "cb_angle_dir_y")->setCurrentIndex(y);
        std::shared_ptr<ModalLog> seen;
        if (!box.isEmpty()) seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        namedChild<QPushButton>(d.get(), "btn_apply_incli")->click();
        QCOMPARE(badge(*d), badgeText);
        QCOMPARE(settledWrites(NodeLog{*m_bench}, *d, writes), writes);
        if (seen) QCOMPARE(seen->texts, QStringList{box});
    }

    // Declining the factory reset sends nothing; accepting restores the defaults and reboots.
    void factoryReset()
    {
        QVERIFY(startDevice({"--can-rate", "0"}));
        auto d = makeDialog();
        const NodeLog device{*m_bench};
        const int probed = device.received(0x608).size();  // the start-up handshake
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::No)});
        namedChild<QPushButton>(d.get(), "btn_freset")->click();
        QCOMPARE(seen->titles, QStringList{"Confirm Factory Reset"});
        QTest::qWait(50);
        QCOMPARE(device.received(0x608).size(), probed);

        ModalScript::run({ModalScript::answer(QMessageBox::Yes)});
        QSignalSpy changed(d.get(), &dialog_co_config::commParamsChanged);
        namedChild<QPushButton>(d.get(), "btn_freset")->click();
        QCOMPARE(badge(*d), QString("Factory reset complete"));
        // The reboot is not answered: it may reach the node after the dialog has moved on.
        QTRY_COMPARE_WITH_TIMEOUT(device.events("reboot").size(), 1, 10000);
        QCOMPARE(device.received(0x608).mid(probed),
                 (QStringList{"2300200001000000", "23002000ff000000"}));
        QVERIFY(device.events("reboot")[0].value("factory_defaults").toBool());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(d->nodeId(), kNode);
    }

    // The simulator refuses fault options it cannot apply, with a reason.
    void badFaultOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reason");
        QTest::newRow("sub-index too large")
            << QStringList{"--can-refuse", "0x1800.300"} << "is neither a register";
        QTest::newRow("register with a sub-index")
            << QStringList{"--can-ignore", "154.1"} << "is neither a register";
        QTest::newRow("not a number")
            << QStringList{"--can-ignore", "heartbeat"} << "is neither a register";
        QTest::newRow("abort code 0")
            << QStringList{"--can-refuse-write", "154=0"} << "abort code must be a number above 0";
    }

    void badFaultOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        QProcess sim;
        sim.start(DevsimProcess::binary(), QStringList{"--can", "can0"} + options);
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY2(QString::fromUtf8(sim.readAllStandardError()).contains(reason),
                 qPrintable(reason));
    }

    // The log keeps 1000 blocks: the 1001st line removes the oldest 200.
    void logIsBounded()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        auto d = makeDialog(1);
        auto *output = namedChild<QCheckBox>(d.get(), "cb_global_output");
        for (int i = 0; i < 1000; ++i) output->toggle();
        QCOMPARE(logLines(*d).size(), 1000);
        output->toggle();
        const QStringList lines = logLines(*d);
        QCOMPARE(lines.size(), 801);
        // Without a bridge no command goes out, and each toggle says so.
        const QString notSent =
            "[ERR] Node output command could not be sent (no connection to the CAN bridge)";
        QCOMPARE(lines.first(), notSent);  // line 201, whole
        QCOMPARE(lines.last(), notSent);
    }
};

QTEST_MAIN(TestCoConfig)
#include "tst_co_config.moc"
