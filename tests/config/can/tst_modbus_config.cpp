// The Modbus tool against quorsel-devsim's Modbus face, through the program's connection
// manager, raw bridge and ModbusMaster: reading the device, combo writes with roll-back,
// polling, a new slave address and the bus scan. The device's log tells what reached it.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "devsim_process.h"
#include "dialog_modbus_config.h"
#include "link_fixtures.h"
#include "message_capture.h"
#include "modbus_master.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

// The writes that reached the device, as "node:register=value".
QStringList deviceWrites(const DevsimProcess &sim)
{
    QStringList out;
    for (const QJsonObject &e : sim.events())
        if (e.value("event") == "modbus_request" && e.value("function").toInt() == 6)
            out << QStringLiteral("%1:%2=%3")
                       .arg(e.value("node").toInt())
                       .arg(e.value("register").toInt())
                       .arg(e.value("value").toInt());
    return out;
}

// The log's lines without their time stamps.
QStringList logLines(dialog_modbus_config *dialog)
{
    QStringList out;
    for (const QString &line : namedChild<QTextEdit>(dialog, "text_log")->toPlainText().split('\n'))
        out << line.section(' ', 1);
    return out;
}

}  // namespace

// The tool's answers to each kind of operation, without a bus: each operation is started from
// the form as the user starts it, and the master's answer reaches the slot its configResult is
// connected to.
class TestModbusAnswers : public QObject {
    Q_OBJECT

    static QVariantMap deviceInfo()
    {
        return {{"device_name", " KR69-485 "},
                {"sw_ver", "213"},
                {"bl_ver", "7"},
                {"sn", "12AB"},
                {"baud_code", 7}};
    }
    static void answer(dialog_modbus_config *dialog, int opId, bool ok, const QVariant &result)
    {
        QVERIFY(QMetaObject::invokeMethod(dialog, "onConfigResult", Qt::DirectConnection,
                                          Q_ARG(int, opId), Q_ARG(bool, ok),
                                          Q_ARG(QVariant, result)));
    }

private slots:
    void cleanup() { ModalScript::stopAll(); }

    void answers_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("status");  // "!" in front: the failure badge
        const QVariant refused = QVariantMap{{ModbusMaster::kExceptionCodeKey, 4}};

        QTest::newRow("write taken")
            << "save" << true << QVariant() << QStringList{"[OK] Write OK"} << ""
            << "Write OK";
        QTest::newRow("write refused with its code")
            << "save" << false << refused
            << QStringList{"[ERR] Write failed (the device refused it: exception code 4)"} << ""
            << "!Write failed";
        QTest::newRow("new slave id: adopted, restart handed on")
            << "slave id 17" << true << QVariant()
            << QStringList{"[OK] New Modbus ID set to 17, device rebooting"}
            << "slave 17 | notice Device rebooting, switching to ID 17... | countdown | released"
            << "Modbus ID = 17, reconnected";
        QTest::newRow("new slave id unanswered: the modify group comes back")
            << "slave id 17" << false << QVariant()
            << QStringList{"[ERR] Failed to set new Modbus ID"} << "released"
            << "!Set Modbus ID failed";
        QTest::newRow("baud code 7: 460800 to the main window before the countdown")
            << "baud 460800" << true << QVariant()
            << QStringList{"[OK] Baud rate set to 460800, device rebooting"}
            << "baud 460800 | countdown | released"
            << "Baud = 460800, reconnected";
        QTest::newRow("baud refused")
            << "baud 460800" << false << refused
            << QStringList{"[ERR] Failed to set baud rate (the device refused it: exception code "
                           "4)"}
            << "released"
            << "!Set baud failed";
        QTest::newRow("device info read")
            << "read" << true << QVariant(deviceInfo())
            << QStringList{"[INFO] Device info node[80](0x50): name=KR69-485, sw=213, bl=7, "
                           "sn=12AB",
                           "[INFO] Current baud: 460800 (code=7)", "[OK] Device info read OK"}
            << "shown KR69-485"
            << "Config read OK";
        QTest::newRow("device info unanswered")
            << "read" << false << QVariant()
            << QStringList{"[ERR] Read device info failed: node[80]"} << ""
            << "!Read failed, check connection";
        QTest::newRow("reboot: no countdown")
            << "reboot" << true << QVariant() << QStringList{"[OK] Reboot issued"}
            << "notice Device rebooting..."
            << "Reboot issued";
        QTest::newRow("factory reset always completes")
            << "factory reset" << false << QVariant()
            << QStringList{"[OK] Factory reset issued, device rebooting..."}
            << "notice Restoring factory defaults, device rebooting... | countdown"
            << "Factory reset complete";
        QTest::newRow("IMU mode taken")
            << "imu mode 1" << true << QVariant()
            << QStringList{"[OK] IMU Mode = 1: 9-axis mode (AHRS, magnetic assist)"}
            << "confirmed 1"
            << "IMU Mode = 1: 9-axis mode (AHRS, magnetic assist)";
        QTest::newRow("mounting refused: rolled back")
            << "mounting 2" << false << refused
            << QStringList{"[ERR] Mounting Orientation write failed — rolled back (the device "
                           "refused it: exception code 4)"}
            << "confirmed 0"
            << "!Mounting Orientation write failed";
    }

    void answers()
    {
        QFETCH(QString, operation);
        QFETCH(bool, ok);
        QFETCH(QVariant, result);
        SettingsFixture settings;
        dialog_modbus_config dialog(nullptr);
        QSignalSpy slaves(&dialog, &dialog_modbus_config::nodeIdSet);
        QSignalSpy notices(&dialog, &dialog_modbus_config::deviceRebooting);
        QSignalSpy bauds(&dialog, &dialog_modbus_config::serialBaudChanged);
        auto *modify = namedChild<QWidget>(&dialog, "gb_modify");
        QComboBox *combo = nullptr;
        if (operation == "save") {
            namedChild<QPushButton>(&dialog, "btn_save")->click();
        } else if (operation == "slave id 17") {
            namedChild<QSpinBox>(&dialog, "sb_modbus_new_id")->setValue(17);
            namedChild<QPushButton>(&dialog, "btn_send_id")->click();
        } else if (operation == "baud 460800") {
            namedChild<QComboBox>(&dialog, "cb_baud")->setCurrentText("460800");
            namedChild<QPushButton>(&dialog, "btn_send_baud")->click();
        } else if (operation == "read") {
            namedChild<QPushButton>(&dialog, "btn_read_info")->click();
        } else if (operation == "reboot") {
            namedChild<QPushButton>(&dialog, "btn_reboot")->click();
        } else if (operation == "factory reset") {
            auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Yes)});
            namedChild<QPushButton>(&dialog, "btn_freset")->click();
            QCOMPARE(seen->titles, QStringList{"Factory Reset"});
        } else if (operation == "imu mode 1") {
            combo = namedChild<QComboBox>(&dialog, "cb_imu_mode");
            combo->setCurrentIndex(1);
        } else if (operation == "mounting 2") {
            combo = namedChild<QComboBox>(&dialog, "cb_urfr");
            combo->setCurrentIndex(2);
        }
        const bool modifyWaits = !modify->isEnabled();
        QElapsedTimer clock;
        clock.start();
        answer(&dialog, 1, ok, result);  // the first operation of the tool
        const qint64 took = clock.elapsed();

        QStringList steps;
        if (!slaves.isEmpty())
            steps << QString("slave %1").arg(int(slaves.last().at(0).value<uchar>()));
        if (!bauds.isEmpty()) steps << QString("baud %1").arg(bauds.last().at(0).toInt());
        if (!notices.isEmpty()) steps << "notice " + notices.last().at(0).toString();
        if (took >= 3400) steps << "countdown";
        if (modifyWaits && modify->isEnabled()) steps << "released";
        if (operation == "read")
            if (namedChild<QLabel>(&dialog, "lbl_info_product")->text() != "--")
                steps << "shown " + namedChild<QLabel>(&dialog, "lbl_info_product")->text();
        if (combo) {
            QCOMPARE(combo->property("confirmedIdx").toInt(), combo->currentIndex());
            steps << QString("confirmed %1").arg(combo->currentIndex());
        }
        QTEST(steps.join(" | "), "steps");
        QTEST(logLines(&dialog), "lines");
        QTEST(QString(statusBadgeIsFailure(&dialog) ? "!" : "") + statusBadge(&dialog), "status");

        // A second answer to the same operation, or one to an operation never started, changes
        // nothing.
        answer(&dialog, 1, !ok, result);
        answer(&dialog, 99, ok, result);
        QTEST(logLines(&dialog), "lines");
    }

    // The baud rate a device reports, by its code: 0 to 8 as the device's table, any other as
    // 9600.
    void baudOfCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << 0 << "4800 (code=0)";
        QTest::newRow("5") << 5 << "115200 (code=5)";
        QTest::newRow("8") << 8 << "921600 (code=8)";
        QTest::newRow("9") << 9 << "9600 (code=9)";
        QTest::newRow("-1") << -1 << "9600 (code=-1)";
    }
    void baudOfCode()
    {
        QFETCH(int, code);
        SettingsFixture settings;
        dialog_modbus_config dialog(nullptr);
        namedChild<QPushButton>(&dialog, "btn_read_info")->click();
        answer(&dialog, 1, true, QVariantMap{{"baud_code", code}});
        QTEST(namedChild<QLabel>(&dialog, "lbl_info_baud")->text(), "shown");
    }

    // The scan probes one address at a time; a silent one is no news, a slave that answers is
    // logged, and the scan goes on; it fills nothing and sets no badge.
    void scanProbes()
    {
        SettingsFixture settings;
        dialog_modbus_config dialog(nullptr);
        QSignalSpy probes(&dialog, &dialog_modbus_config::deviceInfoRequested);
        namedChild<QPushButton>(&dialog, "btn_scan")->click();
        for (int id = 1; id <= 9; ++id) answer(&dialog, id, false, QVariant());
        QCOMPARE(probes.size(), 10);
        QCOMPARE(int(probes.last().at(1).value<uchar>()), 10);
        answer(&dialog, 10, true, deviceInfo());
        const QStringList lines = logLines(&dialog);
        QCOMPARE(lines.mid(8),
                 (QStringList{"[INFO] Scanning node[9](0x9)...", "[INFO] Scanning node[10](0xa)...",
                              "[INFO] Device info node[10](0xa): name=KR69-485, "
                              "sw=213, bl=7, sn=12AB",
                              "[OK] Device found at node[10]: name=KR69-485, sn=12AB",
                              "[INFO] Scanning node[11](0xb)..."}));
        QCOMPARE(namedChild<QLabel>(&dialog, "lbl_info_product")->text(), QString("--"));
        QCOMPARE(statusBadge(&dialog), QString());
    }
};

// The master's way to the link's bridge, on a port of the system's choosing, that the test can
// take away. Taking the bridge itself away frees a port that the bridges of tests running beside
// this one look for first (each takes the lowest free port from 5883 up): one of them took it,
// and the master went on polling another test's device.
class BridgeRelay : public QObject {
public:
    explicit BridgeRelay(quint16 bridgePort)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, bridgePort] {
            QTcpSocket *near = m_server.nextPendingConnection();
            auto *far = new QTcpSocket(near);
            far->connectToHost(QHostAddress::LocalHost, bridgePort);
            connect(near, &QTcpSocket::readyRead, far,
                    [near, far] { far->write(near->readAll()); });
            connect(far, &QTcpSocket::readyRead, near,
                    [near, far] { near->write(far->readAll()); });
            connect(far, &QTcpSocket::disconnected, near, &QTcpSocket::disconnectFromHost);
            connect(near, &QTcpSocket::disconnected, near, &QObject::deleteLater);
            m_near << near;
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // The way goes for good: its connections close and nobody listens on its port.
    void goAway()
    {
        m_server.close();
        for (QTcpSocket *near : qAsConst(m_near))
            if (near) near->abort();
    }

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_near;
};

class TestModbusConfigDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsFixture> m_settings;
    std::unique_ptr<DevsimProcess> m_sim;
    std::unique_ptr<ConnectionManager> m_manager;
    std::unique_ptr<BridgeRelay> m_relay;
    std::unique_ptr<ModbusMaster> m_master;
    std::unique_ptr<dialog_modbus_config> m_dialog;

    // `relayed`: the master reaches the bridge through a relay (m_relay).
    bool setUp(const QStringList &extra = {}, bool relayed = false)
    {
        m_settings = std::make_unique<SettingsFixture>();
        m_sim = std::make_unique<DevsimProcess>(
            QStringList{"--modbus", "--product", "KR69-485", "--serial", "0012AB0000011C3D"} +
            extra);
        if (!m_sim->start()) return false;
        m_manager = std::make_unique<ConnectionManager>();
        m_manager->connectDevice(tcpConfig(m_sim->port()), namedIdentity("KR69-485"));
        QDeadlineTimer deadline(5000);
        while (m_manager->state() != ConnectionManager::Connected && !deadline.hasExpired())
            QTest::qWait(10);
        if (relayed) m_relay = std::make_unique<BridgeRelay>(m_manager->rawProxyPort());
        m_master =
            std::make_unique<ModbusMaster>(relayed ? m_relay->port() : m_manager->rawProxyPort());
        m_dialog = std::make_unique<dialog_modbus_config>(m_master.get());
        return m_manager->state() == ConnectionManager::Connected;
    }
    QString status() const { return namedChild<QLabel>(m_dialog.get(), "lbl_status")->text(); }
    // Shows the dialog and waits for the read that showing it starts.
    // A read that should succeed is repeated once: on a loaded machine the simulator may miss
    // the device's 200 ms.
    bool showAndRead(const QString &expectedStatus = QStringLiteral("Config read OK"))
    {
        m_dialog->show();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0 && expectedStatus == QLatin1String("Config read OK")) {
                namedChild<QLabel>(m_dialog.get(), "lbl_status")->clear();
                namedChild<QPushButton>(m_dialog.get(), "btn_read_info")->click();
            }
            QDeadlineTimer deadline(5000);
            while (status().isEmpty() && !deadline.hasExpired()) QTest::qWait(10);
            if (status() == expectedStatus) return true;
        }
        return false;
    }

private slots:
    void cleanup()
    {
        m_dialog.reset();
        m_master.reset();
        m_relay.reset();
        m_manager.reset();
        m_sim.reset();
        m_settings.reset();
    }

    // Showing reads the active slave: its identity and configuration fill the form; a slave
    // that is not on the bus is reported as a failed read.
    void showReadsTheSlave_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("info");  // product, firmware, bootloader, sn, id, baud
        QTest::addColumn<QString>("mount");
        QTest::newRow("slave 80 answers")
            << QStringList{} << "Config read OK"
            << QStringList{"KR69-485", "213", "105", "12AB0011C3D", "80", "115200 (code=5)"}
            << "Default: Horizontal mount, Z-axis up (24)";
        QTest::newRow("no slave 80 on the bus")
            << QStringList{"--slave", "12"} << "Read failed, check connection"
            << QStringList{"--", "--", "--", "--", "80", "--"}
            << "Default: Horizontal mount, Z-axis up (24)";
    }
    void showReadsTheSlave()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, status);
        QFETCH(QStringList, info);
        QFETCH(QString, mount);
        QVERIFY(setUp(options));
        QVERIFY2(showAndRead(status), qPrintable(this->status()));
        QStringList shown;
        for (const char *name : {"lbl_info_product", "lbl_info_fw_version", "lbl_info_bl_version",
                                 "lbl_info_sn", "lbl_info_modbus_id", "lbl_info_baud"})
            shown << namedChild<QLabel>(m_dialog.get(), name)->text();
        QCOMPARE(shown, info);
        QCOMPARE(namedChild<QComboBox>(m_dialog.get(), "cb_urfr")->currentText(), mount);
        // Reading never writes back.
        QCOMPARE(deviceWrites(*m_sim), QStringList());
        if (status != "Config read OK")
            QVERIFY(logLines(m_dialog.get()).contains("[ERR] Read device info failed: node[80]"));
    }

    // A combo box writes its choice at once; a refusal rolls it back without a second write.
    void comboWrites_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("shownIndex");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("IMU mode accepted") << QStringList{} << "cb_imu_mode" << 0 << "80:6=0" << 0
                                           << "IMU Mode = 0: 6-axis mode (VRU)"
                                           << "[OK] IMU Mode = 0: 6-axis mode (VRU)";
        QTest::newRow("IMU mode refused")
            << QStringList{"--modbus-refuse", "6=4"} << "cb_imu_mode" << 0 << "80:6=0" << 1
            << "IMU Mode write failed"
            << "[ERR] IMU Mode write failed — rolled back (the device refused it: exception "
               "code 4)";
        // The mode cannot be read either: the combo box keeps its first item.
        QTest::newRow("IMU mode unanswered") << QStringList{"--modbus-ignore", "6"} << "cb_imu_mode"
                                             << 1 << "80:6=1" << 0 << "IMU Mode write failed"
                                             << "[ERR] IMU Mode write failed — rolled back";
        QTest::newRow("mounting writes its code")
            << QStringList{} << "cb_urfr" << 3 << "80:166=520" << 3
            << "Mounting Orientation = Vertical mount: X-axis up, Y-axis +90 deg (520)"
            << "[OK] Mounting Orientation = Vertical mount: X-axis up, Y-axis +90 deg (520)";
    }
    void comboWrites()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, combo);
        QFETCH(int, index);
        QFETCH(QString, write);
        QFETCH(int, shownIndex);
        QFETCH(QString, status);
        QFETCH(QString, logLine);
        QVERIFY(setUp(options));
        QVERIFY(showAndRead());
        auto *box = namedChild<QComboBox>(m_dialog.get(), qPrintable(combo));
        box->setCurrentIndex(index);
        QTRY_COMPARE_WITH_TIMEOUT(this->status(), status, 3000);
        QCOMPARE(box->currentIndex(), shownIndex);
        QCOMPARE(box->property("confirmedIdx").toInt(), shownIndex);
        QVERIFY2(logLines(m_dialog.get()).contains(logLine),
                 qPrintable(logLines(m_dialog.get()).join('\n')));
        QCOMPARE(deviceWrites(*m_sim), QStringList{write});
    }

    // Polling at the chosen rate locks the form; hiding the tool stops it.
    void polling()
    {
        QVERIFY(setUp());
        QVERIFY(showAndRead());
        QSignalSpy start(m_dialog.get(), &dialog_modbus_config::startPollingRequested);
        QList<DataFrame> frames;
        connect(m_master.get(), &ModbusMaster::frameDecoded, this,
                [&frames](const DataFrame &f) { frames << f; });
        namedChild<QComboBox>(m_dialog.get(), "cb_polling_hz")->setCurrentText("50");
        namedChild<QPushButton>(m_dialog.get(), "btn_start_polling")->click();
        QCOMPARE(start.size(), 1);
        QCOMPARE(start.first().at(0).value<uchar>(), uchar(80));
        QCOMPARE(start.first().at(1).toInt(), 20);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3, 5000);
        QCOMPARE(frames.last().sessionId, QString("modbus_80"));
        const char *locked[] = {"sb_modbus_id", "cb_polling_hz", "gb_info", "gb_modify",
                                "btn_save",     "btn_reboot",    "tab_imu", "tab_advanced"};
        for (const char *name : locked)
            QVERIFY(!namedChild<QWidget>(m_dialog.get(), name)->isEnabled());
        QVERIFY(namedChild<QWidget>(m_dialog.get(), "btn_read_info")->isEnabled());
        QCOMPARE(namedChild<QPushButton>(m_dialog.get(), "btn_start_polling")->text(),
                 QString("Stop Polling"));

        m_dialog->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!m_master->isPolling(), 2000);
        QVERIFY(!m_dialog->isPollingChecked());
        for (const char *name : locked)
            QVERIFY(namedChild<QWidget>(m_dialog.get(), name)->isEnabled());
        const int polled = frames.size();
        QTest::qWait(200);
        QVERIFY(frames.size() <= polled + 1);  // at most the read under way when it stopped
    }

    // The master's way to the device goes for good (the link's bridge closes and no longer
    // listens): polling ends as Stop Polling ends it, and the failures that follow are one
    // episode in the log.
    void pollingEndsWithTheBridge()
    {
        QVERIFY(setUp({}, true));
        QVERIFY(showAndRead());
        QList<DataFrame> frames;
        connect(m_master.get(), &ModbusMaster::frameDecoded, this,
                [&frames](const DataFrame &f) { frames << f; });
        namedChild<QComboBox>(m_dialog.get(), "cb_polling_hz")->setCurrentText("50");
        auto *polling = namedChild<QPushButton>(m_dialog.get(), "btn_start_polling");
        polling->click();
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3, 5000);

        MessageCapture log;
        m_relay->goAway();
        // By the clock: while polls go on, each turn of a QTRY wait lasts a poll.
        QDeadlineTimer deadline(5000);
        while ((m_dialog->isPollingChecked() || m_master->isPolling()) && !deadline.hasExpired())
            QTest::qWait(10);
        QVERIFY(!m_dialog->isPollingChecked());
        QVERIFY(!m_master->isPolling());
        QCOMPARE(polling->text(), QString("Start Polling"));
        for (const char *name : {"sb_modbus_id", "cb_polling_hz", "gb_modify", "tab_advanced"})
            QVERIFY2(namedChild<QWidget>(m_dialog.get(), name)->isEnabled(), name);

        // Reads asked for now fail at once and are counted, not told one by one. Only the
        // failures these clicks add count: on a busy machine the read at the show may have
        // failed too before it was asked again (showAndRead).
        QSignalSpy sent(m_master.get(), &ModbusMaster::rawSent);
        const auto readFailures = [this] {
            return logLines(m_dialog.get()).filter("[ERR] Read device info failed").size();
        };
        const int failedBefore = readFailures();
        auto *read = namedChild<QPushButton>(m_dialog.get(), "btn_read_info");
        for (int i = 0; i < 3; ++i) read->click();
        deadline = QDeadlineTimer(5000);
        while (readFailures() < failedBefore + 3 && !deadline.hasExpired()) QTest::qWait(10);
        QCOMPARE(readFailures() - failedBefore, 3);
        QCOMPARE(sent.size(), 3);
        const QStringList modbus = log.messages.filter(QRegularExpression("^\\[modbus\\]"));
        QCOMPARE(modbus.size(), 1);
        QVERIFY2(modbus.first().startsWith("[modbus] request failed: the connection to the raw "
                                           "bridge on port"),
                 qPrintable(modbus.first()));
        // At most the channel's own line of a poll that was under way when the bridge went.
        QVERIFY2(log.messages.filter(QRegularExpression("^\\[TcpDeviceChannel\\]")).size() <= 1,
                 qPrintable(log.messages.join('\n')));
    }

    // "New Slave ID" starts at 80 and keeps what was chosen there: a change of the active
    // address does not move it.
    void newSlaveIdDefault()
    {
        QVERIFY(setUp());
        auto *active = namedChild<QSpinBox>(m_dialog.get(), "sb_modbus_id");
        auto *newId = namedChild<QSpinBox>(m_dialog.get(), "sb_modbus_new_id");
        QCOMPARE(newId->value(), 80);
        QCOMPARE(newId->minimum(), 1);
        QCOMPARE(newId->maximum(), 255);
        active->setValue(7);
        QCOMPARE(newId->value(), 80);
        newId->setValue(9);
        active->setValue(12);
        QCOMPARE(newId->value(), 9);
    }

    // A new address: written, saved and rebooted at the new one, adopted by the tool, which
    // then reads the device there by itself.
    void newSlaveId()
    {
        QVERIFY(setUp());
        QVERIFY(showAndRead());
        QSignalSpy nodeIds(m_dialog.get(), &dialog_modbus_config::nodeIdSet);
        QSignalSpy rebooting(m_dialog.get(), &dialog_modbus_config::deviceRebooting);
        namedChild<QSpinBox>(m_dialog.get(), "sb_modbus_new_id")->setValue(17);
        namedChild<QPushButton>(m_dialog.get(), "btn_send_id")->click();
        QVERIFY(!namedChild<QWidget>(m_dialog.get(), "gb_modify")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Modbus ID = 17, reconnected"), 8000);
        QCOMPARE(rebooting.size(), 1);
        QCOMPARE(rebooting.first().first().toString(),
                 QString("Device rebooting, switching to ID 17..."));
        QCOMPARE(nodeIds.size(), 1);
        QCOMPARE(nodeIds.first().first().value<uchar>(), uchar(17));
        QCOMPARE(namedChild<QLabel>(m_dialog.get(), "lbl_info_modbus_id")->text(), QString("17"));
        QVERIFY(namedChild<QWidget>(m_dialog.get(), "gb_modify")->isEnabled());
        QCOMPARE(deviceWrites(*m_sim), (QStringList{"80:5=17", "17:0=0", "17:0=255"}));
        // The device is not read again by itself.
        const int reads = m_sim->modbusInfoReads().size();
        QTest::qWait(500);
        QCOMPARE(m_sim->modbusInfoReads().size(), reads);
        QCOMPARE(status(), QString("Modbus ID = 17, reconnected"));
    }

    // A combo change the device took is confirmed with its badge; nothing else is sent.
    void comboChangeWritesOnly()
    {
        QVERIFY(setUp());
        QVERIFY(showAndRead());
        const int readsBefore = m_sim->modbusInfoReads().size();
        namedChild<QComboBox>(m_dialog.get(), "cb_urfr")->setCurrentIndex(3);
        QTRY_COMPARE_WITH_TIMEOUT(
            status(),
            QString("Mounting Orientation = Vertical mount: X-axis up, Y-axis +90 deg (520)"),
            3000);
        QCOMPARE(logLines(m_dialog.get()).last(),
                 QString("[OK] Mounting Orientation = Vertical mount: X-axis up, Y-axis +90 deg "
                         "(520)"));
        QCOMPARE(namedChild<QComboBox>(m_dialog.get(), "cb_urfr")->currentData().toInt(), 520);
        QTest::qWait(300);
        QCOMPARE(deviceWrites(*m_sim), QStringList{"80:166=520"});
        QCOMPARE(m_sim->modbusInfoReads().size(), readsBefore);
    }

    // The scan probes 1, 2, 3, ... one at a time; only the simulator's address answers. A stop
    // takes effect with the answer in flight.
    void busScan()
    {
        QVERIFY(setUp({"--slave", "3"}));
        m_dialog->show();
        auto *scan = namedChild<QPushButton>(m_dialog.get(), "btn_scan");
        QTRY_VERIFY_WITH_TIMEOUT(!status().isEmpty(), 3000);  // the read of slave 80 failed
        const QString statusBefore = status();
        scan->click();
        QCOMPARE(scan->text(), QString("Stop Scanning"));
        QVERIFY(!namedChild<QWidget>(m_dialog.get(), "tab_basic")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(logLines(m_dialog.get())
                                     .contains("[OK] Device found at node[3]: name=KR69-485, "
                                               "sn=12AB0011C3D"),
                                 5000);
        scan->click();  // stop
        QVERIFY(namedChild<QWidget>(m_dialog.get(), "tab_basic")->isEnabled());
        QCOMPARE(scan->text(), QString("Scan RS485 Bus"));
        QTRY_VERIFY_WITH_TIMEOUT(logLines(m_dialog.get()).contains("[INFO] Scan completed"), 3000);

        const QStringList lines = logLines(m_dialog.get());
        QCOMPARE(lines.filter("Device found").size(), 1);
        QCOMPARE(
            lines.filter("Scanning node[").mid(0, 4),
            (QStringList{"[INFO] Scanning node[1](0x1)...", "[INFO] Scanning node[2](0x2)...",
                         "[INFO] Scanning node[3](0x3)...", "[INFO] Scanning node[4](0x4)..."}));
        QVERIFY(lines.filter("Scanning node[").size() <= 5);
        // The silent addresses were asked and left unanswered; the scan changed nothing else.
        QStringList probes;
        for (const QJsonObject &e : m_sim->events())
            if (e.value("event") == "modbus_request" && e.value("start").toInt() == 112)
                probes << QStringLiteral("%1:%2")
                              .arg(e.value("node").toInt())
                              .arg(e.value("answered").toBool() ? "answered" : "silent");
        QCOMPARE(probes.mid(0, 4),
                 (QStringList{"80:silent", "1:silent", "2:silent", "3:answered"}));
        QCOMPARE(namedChild<QSpinBox>(m_dialog.get(), "sb_modbus_id")->value(), 80);
        QCOMPARE(namedChild<QLabel>(m_dialog.get(), "lbl_info_product")->text(), QString("--"));
        QCOMPARE(status(), statusBefore);
    }

    void factoryResetAsksFirst()
    {
        QVERIFY(setUp());
        QVERIFY(showAndRead());
        QString title;
        onNextModal([&title](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            box->button(QMessageBox::No)->click();
        });
        namedChild<QPushButton>(m_dialog.get(), "btn_freset")->click();
        QCOMPARE(title, QString("Factory Reset"));
        QTest::qWait(200);
        QCOMPARE(deviceWrites(*m_sim), QStringList());
    }
};

QUORSEL_REGISTER_TEST(TestModbusAnswers)
QUORSEL_REGISTER_TEST(TestModbusConfigDialog)
QUORSEL_TEST_MAIN(QApplication)
#include "tst_modbus_config.moc"
