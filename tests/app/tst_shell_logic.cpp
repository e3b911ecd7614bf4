// The rules the main window follows, without a window: which actions and panels a link and a
// device get and where the device information window goes (DeviceViewPolicy), and the
// reconnection after a device reboot against a simulated serial device on its own
// pseudo-terminal and the test CAN adapters (DeviceReconnector).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "connection_manager.h"
#include "device_reconnector.h"
#include "device_view_policy.h"
#include "devsim_process.h"
#include "env_scope.h"
#include "link_fixtures.h"
#include "loopback_peers.h"
#include "test_main.h"

Q_DECLARE_METATYPE(ConnectionManager::State)

namespace {

const char *actionName(LinkAction action)
{
    switch (action) {
        case LinkAction::Connect: return "connect";
        case LinkAction::OpenReplay: return "replay";
        case LinkAction::Record: return "record";
        case LinkAction::NtripClient: return "ntrip";
        case LinkAction::Config: return "config";
        case LinkAction::SerialUpdate: return "serial_update";
        case LinkAction::CoConfig: return "co_config";
        case LinkAction::J1939Config: return "j1939_config";
        case LinkAction::CanUpdate: return "can_update";
        case LinkAction::SerialShell: return "serial_shell";
        case LinkAction::ModbusPanel: return "modbus_panel";
    }
    return "?";
}

// "+name" for an action turned on, "-name" for one turned off, in the order given; "twice" when
// one action is set more than once.
QString describe(const ActionSettings &settings)
{
    QStringList out;
    QSet<int> seen;
    for (const ActionSetting &s : settings) {
        if (seen.contains(int(s.action))) return QStringLiteral("twice");
        seen << int(s.action);
        out << (s.on ? "+" : "-") + QString(actionName(s.action));
    }
    return out.join(' ');
}

QString describe(const QVector<DataPanel> &panels)
{
    QStringList out;
    for (DataPanel p : panels)
        out << (p == DataPanel::ImuAhrs ? "IMU/AHRS"
                : p == DataPanel::Ins   ? "INS"
                                        : "Inclinometer");
    return out.join(' ');
}

}  // namespace

class TestDeviceViewPolicy : public QObject {
    Q_OBJECT
private slots:
    // The enabled and visible actions per link state and kind, as the menus show them.
    void actionsFollowTheState_data()
    {
        QTest::addColumn<ConnectionManager::State>("state");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("settings");
        const QString all =
            "+connect +record +ntrip +replay +config +j1939_config "
            "+serial_update +co_config +can_update +serial_shell +modbus_panel";
        QTest::newRow("start and disconnected")
            << ConnectionManager::Disconnected << int(TransportNone) << all;
        const QString serialLike =
            "+connect +replay +config +serial_update -j1939_config "
            "-co_config -can_update +serial_shell +ntrip +record";
        QTest::newRow("connected, serial")
            << ConnectionManager::Connected << int(TransportSerial) << serialLike;
        QTest::newRow("connected, TCP")
            << ConnectionManager::Connected << int(TransportTcp) << serialLike;
        QTest::newRow("connected, CAN")
            << ConnectionManager::Connected << int(TransportCan)
            << "+connect +replay -config -serial_update +j1939_config +co_config +can_update "
               "+serial_shell +ntrip +record";
        QTest::newRow("replay") << ConnectionManager::Replay << int(TransportNone)
                                << "-connect -record -ntrip -replay -config -j1939_config "
                                   "-serial_update -co_config -can_update -serial_shell "
                                   "-modbus_panel";
        QTest::newRow("connecting") << ConnectionManager::Connecting << int(TransportSerial) << "";
    }
    void actionsFollowTheState()
    {
        QFETCH(ConnectionManager::State, state);
        QFETCH(int, type);
        QFETCH(QString, settings);
        QCOMPARE(describe(DeviceViewPolicy::actionsFor(state, type)), settings);
    }

    void enabledOrVisible()
    {
        QStringList enabled;
        for (int a = int(LinkAction::Connect); a <= int(LinkAction::ModbusPanel); ++a)
            if (DeviceViewPolicy::isEnabledAction(LinkAction(a)))
                enabled << actionName(LinkAction(a));
        QCOMPARE(enabled, QStringList({"connect", "replay", "record", "ntrip"}));
    }

    // What the link and the product name give: the Modbus rule, the panels, the heading range,
    // the remembered baud rate, the Modbus panel and the information window.
    void deviceView_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("informationWanted");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("panels");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("effects");
        QTest::addColumn<QString>("linkKind");
        QTest::newRow("serial, no name yet")
            << int(TransportSerial) << "" << true << "+modbus_panel"
            << "IMU/AHRS INS Inclinometer"
            << ""
            << "baud"
            << "Serial";
        QTest::newRow("serial, RS-485 IMU")
            << int(TransportSerial) << "KR69-485" << true << "+modbus_panel -config"
            << "IMU/AHRS"
            << ""
            << "baud modbus info"
            << "Serial";
        QTest::newRow("TCP, RS-232 IMU")
            << int(TransportTcp) << "KR69-232" << true << "-modbus_panel"
            << "IMU/AHRS"
            << ""
            << "info"
            << "Network";
        QTest::newRow("TCP, no interface option")
            << int(TransportTcp) << "KR69" << true << "-modbus_panel"
            << "IMU/AHRS"
            << ""
            << "info"
            << "Network";
        QTest::newRow("CAN, INS") << int(TransportCan) << "KR62N-CAN" << true << "-modbus_panel"
                                  << "INS"
                                  << ""
                                  << "info"
                                  << "CAN";
        QTest::newRow("CAN, no name yet") << int(TransportCan) << "" << true << "-modbus_panel"
                                          << "IMU/AHRS INS Inclinometer"
                                          << ""
                                          << ""
                                          << "CAN";
        QTest::newRow("inclinometer D1")
            << int(TransportTcp) << "KR96-232-D1" << true << "-modbus_panel"
            << "Inclinometer"
            << "0..360"
            << "info"
            << "Network";
        QTest::newRow("RS-485 inclinometer D2, no information window")
            << int(TransportSerial) << "KR96-485-D2" << false << "+modbus_panel -config"
            << "Inclinometer"
            << "-180..180"
            << "baud modbus"
            << "Serial";
        QTest::newRow("no link type") << int(TransportNone) << "KR69-232" << true << "-modbus_panel"
                                      << "IMU/AHRS"
                                      << ""
                                      << "info"
                                      << "Unknown";
    }
    void deviceView()
    {
        QFETCH(int, type);
        QFETCH(QString, product);
        QFETCH(bool, informationWanted);
        const DeviceView view = DeviceViewPolicy::deviceView(
            linkConfig(type, "dev", 115200), namedIdentity(product), informationWanted);
        QTEST(describe(view.actions), "actions");
        QTEST(describe(view.panels), "panels");
        QTEST(QString(!view.signedHeadingRange   ? ""
                      : *view.signedHeadingRange ? "-180..180"
                                                 : "0..360"),
              "heading");
        QStringList effects;
        if (view.rememberBaudRate) effects << "baud";
        if (view.openModbusPanel) effects << "modbus";
        if (view.showInformation) effects << "info";
        QTEST(effects.join(' '), "effects");
        QTEST(view.linkKind, "linkKind");
    }

    void canNodeId()
    {
        TransportConfig can = canConfig("can0");
        QCOMPARE(DeviceViewPolicy::canNodeId(can), 0);  // none named: the tools keep theirs
        can.nodeId = 8;
        QCOMPARE(DeviceViewPolicy::canNodeId(can), 8);
        TransportConfig tcp = tcpConfig(5944);
        tcp.nodeId = 8;
        QCOMPARE(DeviceViewPolicy::canNodeId(tcp), 0);
    }

    // 300 px left of the main window when that is on screen and clear of the menu bar and the
    // tabs (at the window's left, as they stand); else wholly left of it, else right of it,
    // else over its pages at the top right. Every place is inside the screen's available area.
    void informationWindowPosition_data()
    {
        QTest::addColumn<QRect>("mainWindow");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(0, 0, 1600, 1000);
        const QSize info(278, 425);
        QTest::newRow("room on the left")
            << QRect(600, 100, 900, 700) << info << screen << QPoint(300, 100);
        QTest::newRow("at the screen's left edge: right of it")
            << QRect(0, 60, 1174, 775) << info << screen << QPoint(1174, 60);
        QTest::newRow("partly off on the left: right of it")
            << QRect(250, 40, 1000, 700) << info << screen << QPoint(1250, 40);
        QTest::newRow("at the right edge: left of it")
            << QRect(800, 60, 800, 700) << info << screen << QPoint(500, 60);
        QTest::newRow("wide at scale 1.5: wholly left, off the tabs")
            << QRect(500, 50, 1000, 800) << QSize(417, 637) << screen << QPoint(83, 50);
        QTest::newRow("near the bottom: moved up")
            << QRect(600, 700, 600, 300) << info << screen << QPoint(300, 575);
        QTest::newRow("maximised: over the pages, below the menu bar")
            << QRect(0, 28, 1600, 972) << info << QRect(0, 28, 1600, 972) << QPoint(1322, 53);
        QTest::newRow("second screen, at its left edge")
            << QRect(1600, 50, 1000, 700) << info << QRect(1600, 0, 1920, 1080) << QPoint(2600, 50);
        QTest::newRow("larger than the screen")
            << QRect(100, 100, 900, 700) << QSize(1700, 1100) << screen << QPoint(0, 0);
        QTest::newRow("no screen known")
            << QRect(100, 100, 900, 700) << info << QRect() << QPoint(-200, 100);
    }
    void informationWindowPosition()
    {
        QFETCH(QRect, mainWindow);
        QFETCH(QSize, size);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        // The menu bar across the top, the tabs down the left side below it.
        const QRect menuBar(mainWindow.topLeft(), QSize(mainWindow.width(), 25));
        const QRect tabBar(mainWindow.topLeft() + QPoint(0, 32), QSize(45, 500));
        const QPoint at = DeviceViewPolicy::informationWindowPosition(mainWindow, size, menuBar,
                                                                      tabBar, available);
        QCOMPARE(at, expected);
        const QRect place(at, size);
        if (available.isEmpty() || size.width() > available.width()) return;
        QVERIFY(available.contains(place));
        QVERIFY(!place.intersects(menuBar));
        QVERIFY(!place.intersects(tabBar));
    }
};

// ---------------------------------------------------------------------------------------------

class TestDeviceReconnector : public QObject {
    Q_OBJECT

    struct Fixture {
        Fixture()
            : settings(dir.filePath("settings.ini"), QSettings::IniFormat),
              reconnector(&manager, &settings)
        {
            QObject::connect(&reconnector, &DeviceReconnector::serialReconnectStarted,
                             [this](int baud) { log << QString("started %1").arg(baud); });
            QObject::connect(&reconnector, &DeviceReconnector::serialReconnectFailed,
                             [this](int baud) { log << QString("failed %1").arg(baud); });
            QObject::connect(&reconnector, &DeviceReconnector::serialReconnectFinished,
                             [this](int baud) { log << QString("finished %1").arg(baud); });
        }
        QTemporaryDir dir;
        QSettings settings;
        ConnectionManager manager;
        DeviceReconnector reconnector;
        QStringList log;
    };

    std::unique_ptr<EnvScope> m_plugin;

private slots:
    void initTestCase()
    {
        m_plugin = std::make_unique<EnvScope>("QUORSEL_CAN_PLUGIN", "quorseltestcan");
    }
    void cleanupTestCase() { m_plugin.reset(); }

    // The link drops at once; 2000 ms later the port opens at the new rate, which the device
    // sees on its line and the settings remember.
    void serialReopensAtTheNewRate()
    {
        QTemporaryDir ptyDir;
        const QString path = ptyDir.filePath("ttyUSB0");
        DevsimProcess devsim({"--pty", path});
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));
        Fixture f;
        f.settings.setValue("global/baudrate", 115200);
        f.manager.connectDevice(serialConfig(path), DeviceIdentity());
        QCOMPARE(f.manager.state(), ConnectionManager::Connected);

        QElapsedTimer clock;
        clock.start();
        f.reconnector.scheduleSerialReconnect(460800);
        QCOMPARE(f.manager.state(), ConnectionManager::Disconnected);
        QCOMPARE(f.log, QStringList{"started 460800"});
        QTRY_COMPARE_WITH_TIMEOUT(f.log.size(), 2, 5000);
        QVERIFY2(clock.elapsed() >= DeviceReconnector::kRebootDelayMs,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(f.log, QStringList({"started 460800", "finished 460800"}));
        QCOMPARE(f.manager.state(), ConnectionManager::Connected);
        QCOMPARE(f.manager.config().name, path);
        QCOMPARE(f.manager.config().value, 460800);
        QCOMPARE(f.settings.value("global/baudrate").toInt(), 460800);
        QTRY_VERIFY_WITH_TIMEOUT(devsim.baudRates().contains(460800), 5000);
    }

    // The device is gone with its terminal when the reconnection comes: failed, then finished,
    // once each; the program stays disconnected and keeps the old rate.
    void failedSerialReconnectIsReportedOnce()
    {
        QTemporaryDir ptyDir;
        const QString path = ptyDir.filePath("ttyUSB0");
        auto devsim = std::make_unique<DevsimProcess>(QStringList{"--pty", path});
        QVERIFY2(devsim->start(), qPrintable(devsim->error()));
        Fixture f;
        f.settings.setValue("global/baudrate", 115200);
        f.manager.connectDevice(serialConfig(path), DeviceIdentity());
        QCOMPARE(f.manager.state(), ConnectionManager::Connected);

        f.reconnector.scheduleSerialReconnect(230400);
        devsim.reset();
        QTRY_COMPARE_WITH_TIMEOUT(f.log.size(), 3, 5000);
        QTest::qWait(100);
        QCOMPARE(f.log, QStringList({"started 230400", "failed 230400", "finished 230400"}));
        QCOMPARE(f.manager.state(), ConnectionManager::Disconnected);
        QCOMPARE(f.settings.value("global/baudrate").toInt(), 115200);
    }

    // The three keys hold the new node id and bit rate before the link drops; 2000 ms later the
    // link opens with them and everything else of the old link.
    void canReopensWithTheNewNodeAndRate()
    {
        Fixture f;
        TransportConfig can = canConfig("loop");
        can.dataBitrate = 2000000;
        can.brs = false;
        can.nodeId = 8;
        f.manager.connectDevice(can, DeviceIdentity());
        QCOMPARE(f.manager.state(), ConnectionManager::Connected);
        QStringList keysAtDrop;
        connect(&f.manager, &ConnectionManager::stateChanged, this,
                [&](ConnectionManager::State s) {
                    if (s != ConnectionManager::Disconnected) return;
                    for (const char *key : {"global/can_node_id", "dialog_connect/can_node_id",
                                            "dialog_connect/can_baud"})
                        keysAtDrop << f.settings.value(key).toString();
                });

        QElapsedTimer clock;
        clock.start();
        f.reconnector.scheduleCanReconnect(250000, 5);
        QCOMPARE(keysAtDrop, QStringList({"5", "5", "250000"}));
        QCOMPARE(f.manager.state(), ConnectionManager::Disconnected);
        QTRY_COMPARE_WITH_TIMEOUT(f.manager.state(), ConnectionManager::Connected, 5000);
        QVERIFY(clock.elapsed() >= DeviceReconnector::kRebootDelayMs);
        const TransportConfig now = f.manager.config();
        QCOMPARE(now.name, QString("loop"));
        QCOMPARE(now.value, 250000);
        QCOMPARE(now.nodeId, 5);
        QCOMPARE(now.dataBitrate, 2000000);
        QCOMPARE(now.canFd, true);
        QCOMPARE(now.brs, false);
        QVERIFY(f.log.isEmpty());  // no wait box for CAN
    }

    // A request for the other kind of link, or while no link is open, changes nothing.
    void requestsForOtherLinksIgnored_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("canRequest");
        QTest::newRow("baud change on TCP") << int(TransportTcp) << false;
        QTest::newRow("CAN change on TCP") << int(TransportTcp) << true;
        QTest::newRow("baud change on CAN") << int(TransportCan) << false;
        QTest::newRow("baud change without a link") << int(TransportNone) << false;
        QTest::newRow("CAN change without a link") << int(TransportNone) << true;
    }
    void requestsForOtherLinksIgnored()
    {
        QFETCH(int, type);
        QFETCH(bool, canRequest);
        LoopbackDevice device;
        Fixture f;
        if (type == TransportTcp)
            f.manager.connectDevice(tcpConfig(device.port()),
                                    namedIdentity("KR69-232"));  // named: no identity probe
        else if (type == TransportCan)
            f.manager.connectDevice(canConfig("loop"), DeviceIdentity());
        if (type != TransportNone)
            QTRY_COMPARE_WITH_TIMEOUT(f.manager.state(), ConnectionManager::Connected, 5000);
        const ConnectionManager::State before = f.manager.state();
        QSignalSpy states(&f.manager, &ConnectionManager::stateChanged);
        if (canRequest)
            f.reconnector.scheduleCanReconnect(250000, 5);
        else
            f.reconnector.scheduleSerialReconnect(460800);
        QCOMPARE(f.manager.state(), before);
        QCOMPARE(states.count(), 0);
        QVERIFY(f.log.isEmpty());
        QVERIFY(f.settings.allKeys().isEmpty());
    }
};

QUORSEL_REGISTER_TEST(TestDeviceViewPolicy)
QUORSEL_REGISTER_TEST(TestDeviceReconnector)

int main(int argc, char **argv)
{
    // The test CAN adapters: the bus module reads its plugin folders once, at its first use.
    QCoreApplication::addLibraryPath(QStringLiteral(QUORSEL_TEST_PLUGIN_DIR));
    QCoreApplication app(argc, argv);
    return QuorselTest::runAll(argc, argv);
}

#include "tst_shell_logic.moc"
