// The rules the main window follows, without a window: which actions and panels a link and a
// device get and where the device information window goes (DeviceViewPolicy). The window's
// own steps with them, and its reconnection after a device reboot, are tst_app_window's.
#include <QCoreApplication>
#include <QtTest>

#include "connection_manager.h"
#include "device_view_policy.h"
#include "link_fixtures.h"
#include "test_main.h"

// Registering State lets it be used as a data column and fetched with QFETCH.
Q_DECLARE_METATYPE(ConnectionManager::State)

namespace {

// Maps each action to the short name used in the expected strings below; any value outside the
// switch comes out as "?".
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
        // A duplicate action makes the whole result "twice", so it can never match an expected row
        // and the test fails.
        if (seen.contains(int(s.action))) return QStringLiteral("twice");
        seen << int(s.action);
        out << (s.on ? "+" : "-") + QString(actionName(s.action));
    }
    return out.join(' ');
}

QString describe(const QVector<DataPanel> &panels)
{
    QStringList out;
    // Any panel that is neither ImuAhrs nor Ins is printed as "Inclinometer".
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
        // When disconnected with no link type, every action is turned on, modbus_panel included.
        const QString all =
            "+connect +record +ntrip +replay +config +j1939_config "
            "+serial_update +co_config +can_update +serial_shell +modbus_panel";
        QTest::newRow("start and disconnected")
            << ConnectionManager::Disconnected << int(TransportNone) << all;
        // Serial and TCP follow the same rule: config and serial_update on, the three CAN tools
        // off, and modbus_panel left unset.
        const QString serialLike =
            "+connect +replay +config +serial_update -j1939_config "
            "-co_config -can_update +serial_shell +ntrip +record";
        QTest::newRow("connected, serial")
            << ConnectionManager::Connected << int(TransportSerial) << serialLike;
        QTest::newRow("connected, TCP")
            << ConnectionManager::Connected << int(TransportTcp) << serialLike;
        // On CAN, config and serial_update swap with the CAN tools: those two are off and
        // j1939_config, co_config and can_update are on.
        QTest::newRow("connected, CAN")
            << ConnectionManager::Connected << int(TransportCan)
            << "+connect +replay -config -serial_update +j1939_config +co_config +can_update "
               "+serial_shell +ntrip +record";
        // During replay every action is turned off, so nothing can start a link, a recording or a
        // device tool.
        QTest::newRow("replay") << ConnectionManager::Replay << int(TransportNone)
                                << "-connect -record -ntrip -replay -config -j1939_config "
                                   "-serial_update -co_config -can_update -serial_shell "
                                   "-modbus_panel";
        // While connecting, the policy returns no settings at all, so every action keeps the state
        // it already had.
        QTest::newRow("connecting") << ConnectionManager::Connecting << int(TransportSerial) << "";
    }
    void actionsFollowTheState()
    {
        QFETCH(ConnectionManager::State, state);
        QFETCH(int, type);
        QFETCH(QString, settings);
        // The comparison is by string, so the policy must return the settings in exactly the
        // listed order.
        QCOMPARE(describe(DeviceViewPolicy::actionsFor(state, type)), settings);
    }

    void enabledOrVisible()
    {
        QStringList enabled;
        // Every integer from Connect to ModbusPanel is tried, and the result follows that enum
        // order.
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
        QTest::addColumn<QString>("modbusRule");
        QTest::addColumn<QString>("panels");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("effects");
        // Without a product name, all three panels are offered and no information window is
        // opened, even though one is wanted.
        QTest::newRow("serial, no name yet")
            << int(TransportSerial) << "" << true << "+modbus_panel"
            << "IMU/AHRS INS Inclinometer"
            << ""
            << "baud";
        // An RS-485 product on a serial link hides the serial configuration and opens the Modbus
        // panel as well.
        QTest::newRow("serial, RS-485 IMU")
            << int(TransportSerial) << "KR69-485" << true << "+modbus_panel -config"
            << "IMU/AHRS"
            << ""
            << "baud modbus info";
        // Over TCP the Modbus panel is off even for a product name that contains an interface
        // option.
        QTest::newRow("TCP, RS-232 IMU")
            << int(TransportTcp) << "KR69-232" << true << "-modbus_panel"
            << "IMU/AHRS"
            << ""
            << "info";
        QTest::newRow("TCP, no interface option")
            << int(TransportTcp) << "KR69" << true << "-modbus_panel"
            << "IMU/AHRS"
            << ""
            << "info";
        QTest::newRow("CAN, INS") << int(TransportCan) << "KR62N-CAN" << true << "-modbus_panel"
                                  << "INS"
                                  << ""
                                  << "info";
        QTest::newRow("CAN, no name yet") << int(TransportCan) << "" << true << "-modbus_panel"
                                          << "IMU/AHRS INS Inclinometer"
                                          << ""
                                          << "";
        // D1 gives the 0..360 heading range, and D2 below gives -180..180; every other product
        // sets no range, shown as "".
        QTest::newRow("inclinometer D1")
            << int(TransportTcp) << "KR96-232-D1" << true << "-modbus_panel"
            << "Inclinometer"
            << "0..360"
            << "info";
        // With informationWanted false, "info" disappears from the effects and nothing else
        // changes.
        QTest::newRow("RS-485 inclinometer D2, no information window")
            << int(TransportSerial) << "KR96-485-D2" << false << "+modbus_panel -config"
            << "Inclinometer"
            << "-180..180"
            << "baud modbus";
        // Without a link type, the product name alone still selects the panel and the information
        // window.
        QTest::newRow("no link type") << int(TransportNone) << "KR69-232" << true << "-modbus_panel"
                                      << "IMU/AHRS"
                                      << ""
                                      << "info";
    }
    void deviceView()
    {
        QFETCH(int, type);
        QFETCH(QString, product);
        QFETCH(bool, informationWanted);
        const DeviceView view = DeviceViewPolicy::deviceView(
            linkConfig(type, "dev", 115200), namedIdentity(product), informationWanted);
        QTEST(QString(view.modbusPanel ? "+modbus_panel" : "-modbus_panel") +
                  (view.hideSerialConfig ? " -config" : ""),
              "modbusRule");
        QTEST(describe(view.panels), "panels");
        // An unset optional heading range prints "", true prints the signed range and false prints
        // the unsigned one.
        QTEST(QString(!view.signedHeadingRange   ? ""
                      : *view.signedHeadingRange ? "-180..180"
                                                 : "0..360"),
              "heading");
        QStringList effects;
        if (view.rememberBaudRate) effects << "baud";
        if (view.openModbusPanel) effects << "modbus";
        if (view.showInformation) effects << "info";
        QTEST(effects.join(' '), "effects");
    }

    void linkKindText()
    {
        QStringList texts;
        // The value 7 matches no transport and falls back to "Unknown", just as TransportNone
        // does.
        for (int type :
             {int(TransportSerial), int(TransportTcp), int(TransportCan), int(TransportNone), 7})
            texts << DeviceViewPolicy::linkKindText(type);
        QCOMPARE(texts, QStringList({"Serial", "Network", "CAN", "Unknown", "Unknown"}));
    }

    void canNodeId()
    {
        TransportConfig can = canConfig("can0");
        QCOMPARE(DeviceViewPolicy::canNodeId(can), 0);  // none named: the tools keep theirs
        can.nodeId = 8;
        QCOMPARE(DeviceViewPolicy::canNodeId(can), 8);
        TransportConfig tcp = tcpConfig(5944);
        // A node id set on a TCP link is ignored; only CAN links report one.
        tcp.nodeId = 8;
        QCOMPARE(DeviceViewPolicy::canNodeId(tcp), 0);
    }

    // 300 px left of the main window when that is on screen and over none of its menus; else
    // wholly left of it, else right of it, else over its pages at the top right below the menu
    // bar, cut to the height left there. Every place is inside the screen's available area.
    void informationWindowFrame_data()
    {
        QTest::addColumn<QRect>("mainWindow");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("minimumHeight");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1600, 1000);
        const QSize info(278, 425);
        // The first choice is 300 px left of the window's x: 600 − 300 = 300 at the same top, 100.
        QTest::newRow("room on the left")
            << QRect(600, 100, 900, 700) << info << 400 << screen << QRect({300, 100}, info);
        QTest::newRow("at the screen's left edge: right of it")
            << QRect(0, 60, 1174, 775) << info << 400 << screen << QRect({1174, 60}, info);
        // Here 250 − 300 and 250 − 278 are both below 0, so the window goes right of the main
        // window at 250 + 1000 = 1250.
        QTest::newRow("partly off on the left: right of it")
            << QRect(250, 40, 1000, 700) << info << 400 << screen << QRect({1250, 40}, info);
        QTest::newRow("at the right edge: left of it")
            << QRect(800, 60, 800, 700) << info << 400 << screen << QRect({500, 60}, info);
        // At 500 − 300 = 200, the 417 px window would reach 617 and cover the menu bar that starts
        // at x 500, so it goes wholly left instead: 500 − 417 = 83.
        QTest::newRow("wide at scale 1.5: wholly left, off the menus")
            << QRect(500, 50, 1000, 800) << QSize(417, 637) << 600 << screen
            << QRect(83, 50, 417, 637);
        // With y 700 the window would end at 1125, so it is moved up to 1000 − 425 = 575.
        QTest::newRow("near the bottom: moved up")
            << QRect(600, 700, 600, 300) << info << 400 << screen << QRect({300, 575}, info);
        // No room on either side, so it sits at the top right over the pages: x 1600 − 278 = 1322,
        // y 28 + 25 = 53.
        QTest::newRow("maximised: over the pages, below the menu bar")
            << QRect(0, 28, 1600, 972) << info << 400 << QRect(0, 28, 1600, 972)
            << QRect({1322, 53}, info);
        QTest::newRow("whole screen at 1.9: over the pages, below the menu bar")
            << QRect(0, 0, 1600, 1000) << QSize(440, 733) << 733 << screen
            << QRect(1160, 25, 440, 733);
        // Below the menu bar only 800 − 25 = 775 px are left, so the height is cut to 775, which
        // is still above the 745 minimum.
        QTest::newRow("as high as the screen: cut to the room below the menu bar")
            << QRect(0, 0, 1280, 800) << QSize(556, 800) << 745 << QRect(0, 0, 1280, 800)
            << QRect(724, 25, 556, 775);
        // A 790 minimum does not fit in those 775 px, so the height stays 790 and y becomes 800 −
        // 790 = 10, overlapping the menu bar so the window stays on screen.
        QTest::newRow("its minimum taller than that room: its minimum, inside the screen")
            << QRect(0, 0, 1280, 800) << QSize(556, 800) << 790 << QRect(0, 0, 1280, 800)
            << QRect(724, 10, 556, 790);
        // 1600 − 300 = 1300 and 1600 − 278 = 1322 both lie outside this screen, which starts at x
        // 1600, so the window goes right of it at 2600.
        QTest::newRow("second screen, at its left edge")
            << QRect(1600, 50, 1000, 700) << info << 400 << QRect(1600, 0, 1920, 1080)
            << QRect({2600, 50}, info);
        // With no side that fits, it goes over the pages at x 0, y 100 + 25 = 125, and is cut to
        // 1000 − 125 = 875 px high.
        QTest::newRow("larger than the screen") << QRect(100, 100, 900, 700) << QSize(1700, 1100)
                                                << 425 << screen << QRect(0, 125, 1700, 875);
        // With no screen known, the first choice is taken without any bounds: 100 − 300 = −200.
        QTest::newRow("no screen known")
            << QRect(100, 100, 900, 700) << info << 400 << QRect() << QRect({-200, 100}, info);
    }
    void informationWindowFrame()
    {
        QFETCH(QRect, mainWindow);
        QFETCH(QSize, size);
        QFETCH(int, minimumHeight);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        // The menu bar across the top.
        const QRect menuBar(mainWindow.topLeft(), QSize(mainWindow.width(), 25));
        const QRect place = DeviceViewPolicy::informationWindowFrame(
            mainWindow, size, QSize(size.width(), minimumHeight), menuBar, available);
        QCOMPARE(place, expected);
        // The containment and menu checks are skipped where the screen is unknown or the window
        // cannot fit, since the expected places there break one of them.
        if (available.isEmpty() || size.width() > available.width() ||
            minimumHeight > available.height() - 25)
            return;
        QVERIFY(available.contains(place));
        QVERIFY(!place.intersects(menuBar));
    }
};

QUORSEL_REGISTER_TEST(TestDeviceViewPolicy)

int main(int argc, char **argv)
{
    // A core application is enough here, because the policy is tested without any widgets.
    QCoreApplication app(argc, argv);
    return QuorselTest::runAll(argc, argv);
}

#include "tst_shell_logic.moc"
