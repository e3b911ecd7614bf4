// Connecting from the window: the connection dialog (fields, settings, validator, scans and the
// old-firmware rule), the device information window with its pictures, and the main window's
// connection state and reconnection after a device reboot, against quorsel-devsim on
// pseudo-terminals and loopback ports and the test CAN adapters. Runs in tst_app_window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include "can_fixtures.h"
#include "connection_manager.h"
#include "data_bus.h"
#include "devsim_process.h"
#include "dialog_co_config.h"
#include "dialog_config.h"
#include "dialog_connection_center.h"
#include "dialog_dev_information.h"
#include "dialog_j9_config.h"
#include "dialog_magcal.h"
#include "dialog_modbus_config.h"
#include "dialog_shell.h"
#include "env_scope.h"
#include "form_inclination.h"
#include "link_fixtures.h"
#include "loopback_peers.h"
#include "mainwindow.h"
#include "message_capture.h"
#include "program_look.h"
#include "quorsel_resources.h"
#include "service_registry.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *w = parent->findChild<T *>(QString::fromLatin1(name));
    if (!w) qWarning("no child %s", name);
    return w;
}

// Waits (bounded) until `done` holds, running the event loop.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QString plainLog(dialog_connection_center *dialog)
{
    return child<QTextEdit>(dialog, "scanLog")->toPlainText();
}

bool scanRunning(dialog_connection_center *dialog)
{
    return child<QPushButton>(dialog, "btnScan")->text() == QLatin1String("Stop Scan");
}

// Starts the scan of the current tab and waits for its end.
bool scanAndWait(dialog_connection_center *dialog, int timeoutMs = 15000)
{
    auto *scan = child<QPushButton>(dialog, "btnScan");
    scan->click();
    if (!scanRunning(dialog)) return false;
    return waitFor([&] { return !scanRunning(dialog) && scan->isEnabled(); }, timeoutMs);
}

QStringList itemTexts(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

QStringList tabTexts(QWidget *window)
{
    auto *tabs = window->findChild<QTabWidget *>("tabWidget");
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
    return out;
}

// The connection-dependent actions that are usable: enabled ones by name, then "|", then the
// visible ones of those that are hidden rather than disabled.
QString usableActions(mainwindow *window)
{
    QStringList enabled;
    if (window->findChild<QAction *>("openReplayAction")->isEnabled()) enabled << "replay";
    for (const char *name :
         {"action_connect", "action_record", "action_ntrip_client", "action_disconnect"})
        if (window->findChild<QAction *>(name)->isEnabled()) enabled << QString(name).mid(7);
    QStringList visible;
    for (const char *name :
         {"action_config", "action_serial_update", "action_co_config", "action_j1939_config",
          "action_can_update", "action_serial_shell", "action_modbus_panel"})
        if (window->findChild<QAction *>(name)->isVisible()) visible << QString(name).mid(7);
    return enabled.join(' ') + " | " + visible.join(' ');
}

const char kAllUsable[] =
    "replay connect record ntrip_client disconnect | config serial_update "
    "co_config j1939_config can_update serial_shell modbus_panel";

// The test CAN plugin (its folder is added by main()) for the class's tests: its adapters, and
// no search for adapter drivers this machine lacks.
std::unique_ptr<EnvScope> useTestCanPlugin()
{
    return std::make_unique<EnvScope>("QUORSEL_CAN_PLUGIN", "quorseltestcan");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class TestConnectionDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<EnvScope> m_plugin;
private slots:
    void initTestCase() { m_plugin = useTestCanPlugin(); }
    void cleanupTestCase() { m_plugin.reset(); }

    void formWithoutSettings()
    {
        EnvScope ports("QUORSEL_SERIAL_PORTS",
                       "/dev/quorsel-a|USB Serial Port;/dev/quorsel-bt|Bluetooth link;"
                       "/dev/quorsel-b|\xe8\x93\x9d\xe7\x89\x99 COM9;/dev/quorsel-c|FTDI");
        dialog_connection_center dialog(nullptr);
        QCOMPARE(dialog.objectName(), QString("dialog_connection_center"));
        QCOMPARE(dialog.windowTitle(), QString("Connect to Device"));
        // 400 x 389, or what the contents need with this platform's font.
        QVERIFY(dialog.minimumWidth() >= 400);
        QCOMPARE(dialog.size(), QSize(dialog.minimumWidth(), qMax(389, dialog.minimumHeight())));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        auto *tabs = child<QTabWidget>(&dialog, "typeTab");
        QCOMPARE(tabs->currentIndex(), 0);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
        QCOMPARE(titles, QStringList({"Serial Port", "CAN Bus", "TCP/IP"}));
        QCOMPARE(tabs->widget(1)->objectName(), QString("pageCan"));
        // Bluetooth ports (either language) are left out; the rest keep their order.
        auto *port = child<QComboBox>(&dialog, "cbPort");
        QCOMPARE(itemTexts(port),
                 QStringList({"/dev/quorsel-a: USB Serial Port", "/dev/quorsel-c: FTDI"}));
        QCOMPARE(port->itemData(1).toString(), QString("/dev/quorsel-c"));
        QCOMPARE(itemTexts(child<QComboBox>(&dialog, "cbBaud")),
                 QStringList({"921600", "460800", "256000", "230400", "115200", "9600"}));
        QCOMPARE(child<QComboBox>(&dialog, "cbBaud")->currentText(), QString("921600"));
        QCOMPARE(itemTexts(child<QComboBox>(&dialog, "cbCanBaud")),
                 QStringList({"500000", "1000000", "250000", "125000"}));
        QCOMPARE(child<QComboBox>(&dialog, "cbDataBaud")->currentText(), QString("4000000"));
        QVERIFY(child<QCheckBox>(&dialog, "chkBrs")->isChecked());
        QCOMPARE(child<QSpinBox>(&dialog, "sbCanNode")->maximum(), 127);
        QCOMPARE(child<QSpinBox>(&dialog, "sbTcpPort")->minimum(), 1);
        QCOMPARE(child<QLineEdit>(&dialog, "leIp")->placeholderText(), QString("192.168.1.100"));
        auto *connectButton = child<QPushButton>(&dialog, "btnConnect");
        QVERIFY(connectButton->isEnabled());  // a port is listed
        QVERIFY(connectButton->isDefault());
        QVERIFY(connectButton->minimumWidth() >= 100 && connectButton->minimumHeight() >= 32);
        QVERIFY(!child<QPushButton>(&dialog, "btnTaskManager")->autoDefault());
        QCOMPARE(child<QPushButton>(&dialog, "btnScan")->toolTip(),
                 QString("Automatically detect connected devices and fill parameters"));
        QCOMPARE(child<QLabel>(&dialog, "lblStatus")->styleSheet(), QString("color: gray;"));
        QVERIFY(child<QTextEdit>(&dialog, "scanLog")->isReadOnly());

        // Serial result from the fields: nothing is saved without settings.
        port->setCurrentIndex(1);
        child<QComboBox>(&dialog, "cbBaud")->setCurrentText("115200");
        connectButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.transportConfig().toString(), QString("Serial: /dev/quorsel-c,115200"));
        QVERIFY(dialog.deviceIdentity().isEmpty());
    }

    void settingsRestoredAndSaved()
    {
        EnvScope ports("QUORSEL_SERIAL_PORTS", "");
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        EnvScope adapters("QUORSEL_TEST_CAN_ADAPTERS", "pcan_x=can1@500000;pcan_y=can0@500000");
        SettingsFixture fixture;
        QSettings &s = *fixture.settings;
        s.setValue("global/baudrate", 38400);  // not listed: the first entry stays
        s.setValue("dialog_connect/can_baud", 250000);
        s.setValue("dialog_connect/can_node_id", 12);
        s.setValue("dialog_connect/can_brs", true);
        s.setValue("dialog_connect/can_data_bitrate", 0);  // saved with the switch off
        s.setValue("dialog_connect/host_name", "device.lan");
        s.setValue("dialog_connect/host_port", 6000);
        {
            dialog_connection_center dialog(&s);
            QCOMPARE(child<QComboBox>(&dialog, "cbBaud")->currentText(), QString("921600"));
            QCOMPARE(child<QComboBox>(&dialog, "cbCanBaud")->currentText(), QString("250000"));
            QCOMPARE(child<QSpinBox>(&dialog, "sbCanNode")->value(), 12);
            QCOMPARE(child<QComboBox>(&dialog, "cbDataBaud")->currentText(), QString("4000000"));
            QCOMPARE(child<QLineEdit>(&dialog, "leIp")->text(), QString("device.lan"));
            QCOMPARE(child<QSpinBox>(&dialog, "sbTcpPort")->value(), 6000);
            QVERIFY(!child<QPushButton>(&dialog, "btnConnect")->isEnabled());  // no serial port
            // Listed at opening; the first adapter is picked, whichever was picked before a
            // refresh.
            auto *iface = child<QComboBox>(&dialog, "cbCanIface");
            child<QTabWidget>(&dialog, "typeTab")->setCurrentIndex(1);
            QCOMPARE(itemTexts(iface),
                     QStringList({"pcan_x: test adapter on can1 at 500000 bit/s",
                                  "pcan_y: test adapter on can0 at 500000 bit/s"}));
            QCOMPARE(iface->currentData().toString(), QString("pcan_x"));
            iface->setCurrentIndex(1);
            child<QPushButton>(&dialog, "btnRefreshCan")->click();
            QCOMPARE(itemTexts(iface).size(), 2);
            QCOMPARE(iface->currentData().toString(), QString("pcan_x"));

            // A manual CAN link without the bit-rate switch: data rate 0, CAN FD still asked.
            QVERIFY(child<QPushButton>(&dialog, "btnConnect")->isEnabled());
            child<QCheckBox>(&dialog, "chkBrs")->setChecked(false);
            QVERIFY(!child<QComboBox>(&dialog, "cbDataBaud")->isEnabled());
            child<QPushButton>(&dialog, "btnConnect")->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            const TransportConfig c = dialog.transportConfig();
            QCOMPARE(c.type, int(TransportCan));
            QCOMPARE(c.name, QString("pcan_x"));
            QCOMPARE(c.value, 250000);
            QCOMPARE(c.nodeId, 12);
            QVERIFY(!c.brs && c.canFd);
            QCOMPARE(c.dataBitrate, 0);
        }
        QVERIFY(!s.contains("dialog_connect/can_interface"));
        QCOMPARE(s.value("dialog_connect/can_baud").toInt(), 250000);
        QCOMPARE(s.value("dialog_connect/can_node_id").toInt(), 12);
        QCOMPARE(s.value("dialog_connect/can_data_bitrate").toInt(), 0);
        QCOMPARE(s.value("dialog_connect/can_brs").toBool(), false);
        QCOMPARE(s.value("global/baudrate").toInt(), 38400);  // never written here

        s.setValue("mainwindow/show_info", false);
        dialog_connection_center hidden(&s);
        QVERIFY(!child<QPushButton>(&hidden, "btnScan")->isVisibleTo(&hidden));
    }

    // The adapters are listed once as the dialog opens (the main window does not touch the
    // driver). Where the driver is missing the log says why; the status line stays as a tab
    // change leaves it, empty and gray, also after a search's red result.
    void canListingFailureGoesToTheLog()
    {
        EnvScope ports("QUORSEL_SERIAL_PORTS", "/dev/quorsel-a|USB Serial Port");
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        EnvScope missing("QUORSEL_TEST_CAN_DRIVER_MISSING", "1");
        SettingsFixture fixture;
        // Kept while the dialog runs: a window destroyed before its first events were handled
        // leaves Qt 3D's offscreen surface request behind.
        std::unique_ptr<mainwindow> window;
        {
            MessageCapture criticals(
                [](QtMsgType type, const QMessageLogContext &) { return type == QtCriticalMsg; });
            window = std::make_unique<mainwindow>();
            window->show();
            QCOMPARE(criticals.messages, QStringList());
        }
        MessageCapture problems([](QtMsgType type, const QMessageLogContext &) {
            return type == QtCriticalMsg || type == QtWarningMsg;
        });
        dialog_connection_center dialog(fixture.settings.get());
        dialog.show();
        QCOMPARE(problems.messages,
                 QStringList({"quorseltestcan: Cannot load library quorseltestcandriver",
                              "[dialog_connection_center] CAN adapters cannot be listed: Cannot "
                              "load library quorseltestcandriver"}));
        auto *status = child<QLabel>(&dialog, "lblStatus");
        auto *tabs = child<QTabWidget>(&dialog, "typeTab");
        tabs->setCurrentIndex(1);
        QCOMPARE(status->text(), QString());
        QCOMPARE(status->styleSheet(), QString("color: gray;"));
        QVERIFY(!child<QPushButton>(&dialog, "btnConnect")->isEnabled());
        QVERIFY(scanAndWait(&dialog));
        QCOMPARE(status->text(), QString("No devices found. Check connection and power."));
        QCOMPARE(status->styleSheet(), QString("color: red;"));
        tabs->setCurrentIndex(0);
        QCOMPARE(status->text(), QString());
        QCOMPARE(status->styleSheet(), QString("color: gray;"));
        tabs->setCurrentIndex(1);
        QCOMPARE(status->text(), QString());
        QCOMPARE(status->styleSheet(), QString("color: gray;"));
    }

    void hostValidator_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("IPv4 address") << "192.168.1.100" << true;
        QTest::newRow("dotted name") << "device.lan" << true;
        QTest::newRow("name with a path") << "device.lan/api/x?a=1" << true;
        QTest::newRow("name without a dot") << "localhost" << false;
        QTest::newRow("256.1.1.1: a name, not an address") << "256.1.1.1" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("trailing dot") << "192.168.1." << false;
    }
    void hostValidator()
    {
        QFETCH(QString, host);
        QFETCH(bool, acceptable);
        SettingsFixture fixture;
        dialog_connection_center dialog(fixture.settings.get());
        child<QTabWidget>(&dialog, "typeTab")->setCurrentIndex(2);
        child<QLineEdit>(&dialog, "leIp")->setText(host);
        QCOMPARE(child<QLineEdit>(&dialog, "leIp")->hasAcceptableInput(), acceptable);
        QCOMPARE(child<QPushButton>(&dialog, "btnConnect")->isEnabled(), acceptable);
        if (!acceptable) return;
        child<QSpinBox>(&dialog, "sbTcpPort")->setValue(5950);
        child<QPushButton>(&dialog, "btnConnect")->click();
        QCOMPARE(dialog.transportConfig().toString(), QString("TCP: %1,5950").arg(host));
        QCOMPARE(fixture.settings->value("dialog_connect/host_name").toString(), host);
        QCOMPARE(fixture.settings->value("dialog_connect/host_port").toInt(), 5950);
    }

    // A serial scan: while it runs the fields are locked and Connect is off; its result fills
    // the fields (a port the list lacked is put on top), and Connect takes it with its identity.
    void serialScanFillsTheResult()
    {
        DevsimPty dev({"--product", "KR62N-232", "--serial", "DLG001"}, "ttyACM0");
        QVERIFY2(dev.devsim.start(), qPrintable(dev.devsim.error()));
        SettingsFixture fixture;
        EnvScope before("QUORSEL_SERIAL_PORTS", "/dev/quorsel-none|USB Serial Port");
        dialog_connection_center dialog(fixture.settings.get());
        dialog.show();
        EnvScope during("QUORSEL_SERIAL_PORTS", dev.listing());

        auto *scan = child<QPushButton>(&dialog, "btnScan");
        auto *status = child<QLabel>(&dialog, "lblStatus");
        auto *connectButton = child<QPushButton>(&dialog, "btnConnect");
        bool lockedWhileScanning = false;
        connect(child<QTextEdit>(&dialog, "scanLog"), &QTextEdit::textChanged, this, [&] {
            if (plainLog(&dialog).contains("Testing:"))
                lockedWhileScanning = !child<QTabWidget>(&dialog, "typeTab")->isEnabled() &&
                                      !connectButton->isEnabled() &&
                                      status->text() == "Scanning..." &&
                                      scan->text() == "Stop Scan";
        });
        QVERIFY(scanAndWait(&dialog));
        QVERIFY(lockedWhileScanning);
        QCOMPARE(status->text(), QString("Found 1 device."));
        QCOMPARE(status->styleSheet(), QString("color: green;"));
        QCOMPARE(scan->text(), QString("Auto Scan"));
        const QString resultText = QString("KR62N-232  Serial: %1,921600  V2.1.3").arg(dev.path);
        QCOMPARE(itemTexts(child<QComboBox>(&dialog, "devicesCombo")), QStringList{resultText});
        QVERIFY(plainLog(&dialog).startsWith("Starting serial port scan\nFound 1 port(s)"));
        // The log is rich text: runs of spaces show as one.
        QVERIFY2(plainLog(&dialog).endsWith(QString::fromUtf8("\u2713 ") + resultText.simplified()),
                 qPrintable(plainLog(&dialog)));
        QVERIFY(child<QTextEdit>(&dialog, "scanLog")->toHtml().contains("color:#008000"));
        auto *port = child<QComboBox>(&dialog, "cbPort");
        QCOMPARE(port->count(), 2);
        QCOMPARE(port->currentIndex(), 0);
        QCOMPARE(port->currentText(), dev.path);
        QCOMPARE(port->currentData().toString(), dev.path);
        QCOMPARE(child<QComboBox>(&dialog, "cbBaud")->currentText(), QString("921600"));
        QVERIFY(connectButton->isEnabled() && connectButton->isDefault());

        connectButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.transportConfig().toString(), QString("Serial: %1,921600").arg(dev.path));
        QCOMPARE(dialog.deviceIdentity().productName, QString("KR62N-232"));
        QCOMPARE(dialog.deviceIdentity().serialNumber, QString("DLG001"));
    }

    // Stop Scan: the button reads "Auto Scan" again but stays off, Connect stays off and
    // "Scanning..." stays until the scanner ends; the port after the one under test is never
    // tried. Then a field edit drops the results but keeps the log; a tab change drops both.
    void stopScanAndManualChanges()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("ttyUSB0");
        const QString second = dir.filePath("ttyUSB1");
        DevsimProcess a({"--pty", first, "--product", "KR69-232"});
        DevsimProcess b({"--pty", second});
        QVERIFY2(a.start(), qPrintable(a.error()));
        QVERIFY2(b.start(), qPrintable(b.error()));
        EnvScope ports("QUORSEL_SERIAL_PORTS",
                       QString("%1|USB;%2|USB").arg(first, second).toUtf8());
        SettingsFixture fixture;
        dialog_connection_center dialog(fixture.settings.get());
        dialog.show();
        auto *scan = child<QPushButton>(&dialog, "btnScan");
        auto *status = child<QLabel>(&dialog, "lblStatus");
        auto *connectButton = child<QPushButton>(&dialog, "btnConnect");
        bool stopped = false;
        bool heldAfterStop = false;
        connect(child<QTextEdit>(&dialog, "scanLog"), &QTextEdit::textChanged, this, [&] {
            if (stopped || !plainLog(&dialog).contains("Testing: " + first)) return;
            stopped = true;
            scan->click();
            heldAfterStop = scan->text() == "Auto Scan" && !scan->isEnabled() &&
                            !connectButton->isEnabled() && status->text() == "Scanning...";
        });
        scan->click();
        QVERIFY(waitFor([&] { return stopped && scan->isEnabled(); }, 15000));
        QVERIFY2(heldAfterStop, qPrintable(scan->text() + status->text()));
        QVERIFY(!plainLog(&dialog).contains("Testing: " + second));
        QVERIFY(b.commands().isEmpty());
        QCOMPARE(status->text(), QString("Found 1 device."));
        auto *devices = child<QComboBox>(&dialog, "devicesCombo");
        QCOMPARE(devices->count(), 1);

        child<QComboBox>(&dialog, "cbBaud")->setCurrentText("9600");
        QCOMPARE(devices->count(), 0);
        QVERIFY(status->text().isEmpty());
        QCOMPARE(status->styleSheet(), QString("color: gray;"));
        QVERIFY(!plainLog(&dialog).isEmpty());
        child<QTabWidget>(&dialog, "typeTab")->setCurrentIndex(2);
        QVERIFY(plainLog(&dialog).isEmpty());
        // Without results Connect builds from the fields.
        child<QTabWidget>(&dialog, "typeTab")->setCurrentIndex(0);
        connectButton->click();
        QCOMPARE(dialog.transportConfig().toString(), QString("Serial: %1,9600").arg(first));
    }

    // The tab picks the search; failures of a whole search show in red.
    void scanModeFollowsTheTab()
    {
        EnvScope local("QUORSEL_SCAN_LOCAL_IPV4", "Unknown");
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        EnvScope adapters("QUORSEL_TEST_CAN_ADAPTERS", QByteArray());
        SettingsFixture fixture;
        dialog_connection_center dialog(fixture.settings.get());
        dialog.show();
        auto *tabs = child<QTabWidget>(&dialog, "typeTab");
        auto *status = child<QLabel>(&dialog, "lblStatus");
        const std::pair<int, const char *> modes[] = {
            {2, "Starting network scan\nUnable to determine local network prefix"},
            {1, "Scanning CAN devices...\nNo PCAN adapter found"}};
        for (const auto &[tab, log] : modes) {
            tabs->setCurrentIndex(tab);
            QVERIFY(scanAndWait(&dialog));
            QCOMPARE(plainLog(&dialog), QString(log));
            QVERIFY(child<QTextEdit>(&dialog, "scanLog")->toHtml().contains("color:#ff0000"));
            QCOMPARE(status->text(), QString("No devices found. Check connection and power."));
            QCOMPARE(status->styleSheet(), QString("color: red;"));
            QVERIFY(tabs->isEnabled());
        }
    }

    // Firmware below 1.6.8 is refused: with no legacy program beside the executable the user is
    // told so and the device is not listed; with one, the hand-over message comes, the program
    // is started and this one is asked to quit.
    void oldFirmwareIsRefused()
    {
        DevsimPty dev({"--product", "KR69-232", "--app-ver", "167"});
        QVERIFY2(dev.devsim.start(), qPrintable(dev.devsim.error()));
        EnvScope ports("QUORSEL_SERIAL_PORTS", dev.listing());
        SettingsFixture fixture;
        const QString legacy = dialog_connection_center::legacyApplicationPath();
        QVERIFY2(!QFile::exists(legacy), qPrintable(legacy));
        {
            dialog_connection_center dialog(fixture.settings.get());
            dialog.show();
            MessageBoxCloser boxes;
            QVERIFY(scanAndWait(&dialog));
            QCOMPARE(boxes.seen, QStringList{"Error|Legacy app not found:\n" + legacy});
            QCOMPARE(child<QComboBox>(&dialog, "devicesCombo")->count(), 0);
            QVERIFY(!plainLog(&dialog).contains(QString::fromUtf8("\u2713")));
            QCOMPARE(child<QLabel>(&dialog, "lblStatus")->text(),
                     QString("No devices found. Check connection and power."));
        }

        // A stand-in legacy program that leaves a mark in its working folder.
        const QString mark = QCoreApplication::applicationDirPath() + "/.old_160.ran";
        QFile::remove(mark);
        QFile script(legacy);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch .old_160.ran\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
        struct Cleanup {
            QString a, b;
            ~Cleanup()
            {
                QFile::remove(a);
                QFile::remove(b);
            }
        } cleanup{legacy, mark};

        // The program asks the application to quit. Until an application loop has run since,
        // every event loop ends as soon as it starts, those of the later tests too (their
        // device exchanges would see nothing): the request is undone however this test ends.
        struct QuitUndone {
            ~QuitUndone()
            {
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
                QCoreApplication::exec();
            }
        } quitUndone;
        dialog_connection_center dialog(fixture.settings.get());
        MessageBoxCloser boxes;
        bool loopEnded = false;
        QTimer::singleShot(0, &dialog, [&] {
            child<QPushButton>(&dialog, "btnScan")->click();
            loopEnded = true;  // the scan ran inside the dialog's loop and is over
        });
        const int rc = dialog.exec();
        // The application's quit ended the dialog's loop without a result of the dialog.
        QVERIFY(loopEnded);
        QCOMPARE(rc, int(QDialog::Rejected));
        QVERIFY(dialog.isVisible());
        QCOMPARE(boxes.seen, QStringList{"Switching to legacy application|Device firmware version "
                                         "V1.6.7 is too old.\nClick OK to switch to the legacy "
                                         "application."});
        // A detached start of a shell on a busy machine may take seconds.
        QVERIFY(waitFor([&] { return QFile::exists(mark); }, 30000));
    }

    // The offscreen platform opens nothing: the Device Manager button says so.
    void deviceManagerFailure()
    {
        SettingsFixture fixture;
        dialog_connection_center dialog(fixture.settings.get());
        MessageBoxCloser boxes;
        child<QPushButton>(&dialog, "btnTaskManager")->click();
        QCOMPARE(boxes.seen, QStringList{"Error|Failed to open Device Manager."});
    }
};

// ---------------------------------------------------------------------------------------------

class TestDeviceInformation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initQuorselResources(); }

    void modelKeyAndPicture_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("picture");
        const auto row = [](const char *name, const QString &product, const QString &key,
                            const QString &picture) {
            QTest::newRow(name) << product << key << picture;
        };
        row("lower case", "kr68-485", "KR68", ":/images/kr68.png");
        row("both patterns: KR first", "VZ6-KR62N", "KR62", ":/images/kr62.png");
        row("KR55 shows the KR58", "KR55-232", "KR55", ":/images/kr58.png");
        row("VZ6", "VZ6x6", "VZ6", ":/images/vz6x6.png");
        row("VZ without picture", "VZ7", "VZ7", "");
        row("KR and one digit", "KR6-232", "", "");
        row("inside the name", "Tavrel kr96", "KR96", ":/images/kr96.png");
        row("unknown family", "KR99", "KR99", "");
        row("empty", "", "", "");
    }
    void modelKeyAndPicture()
    {
        QFETCH(QString, product);
        QFETCH(QString, key);
        QCOMPARE(dialog_dev_information::modelKey(product), key);
        QTEST(dialog_dev_information::modelPicturePath(key), "picture");
    }

    void dimGrey_data()
    {
        QTest::addColumn<uint>("pixel");
        QTest::addColumn<bool>("dimGrey");
        QTest::newRow("grey 128") << uint(qRgba(128, 128, 128, 30)) << true;
        QTest::newRow("spread 16") << uint(qRgba(100, 116, 108, 30)) << true;
        QTest::newRow("spread 17") << uint(qRgba(100, 117, 108, 30)) << false;
        QTest::newRow("light grey 161") << uint(qRgba(161, 161, 161, 30)) << false;
        QTest::newRow("black") << uint(qRgba(0, 0, 0, 255)) << true;
    }
    void dimGrey()
    {
        QFETCH(uint, pixel);
        QTEST(dialog_dev_information::isDimGreyPixel(pixel), "dimGrey");
    }

    // A device drawn on white paper with a faint grey shadow and a transparent margin is cut to
    // the device, cleared of faint pixels and centred in the square.
    void pictureCutToTheDevice()
    {
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(qRgba(0, 0, 0, 0));
        for (int y = 20; y < 180; ++y)  // white paper, opaque
            for (int x = 20; x < 280; ++x) image.setPixel(x, y, qRgba(250, 250, 250, 255));
        for (int y = 100; y < 140; ++y)  // shadow below and right of the device
            for (int x = 60; x < 250; ++x) image.setPixel(x, y, qRgba(90, 90, 90, 40));
        for (int y = 80; y < 120; ++y)  // the device: 160 x 40, blue
            for (int x = 50; x < 210; ++x) image.setPixel(x, y, qRgba(20, 60, 200, 255));
        const QImage shown = dialog_dev_information::framedPicture(image).toImage().convertToFormat(
            QImage::Format_ARGB32);
        QCOMPARE(shown.size(), QSize(120, 120));
        // 160 x 40 scaled to 120 x 30, centred: rows 45 to 74.
        QCOMPARE(qBlue(shown.pixel(60, 60)), 200);
        QCOMPARE(qAlpha(shown.pixel(2, 60)), 255);
        QCOMPARE(qAlpha(shown.pixel(60, 40)), 0);
        QCOMPARE(qAlpha(shown.pixel(60, 80)), 0);

        // Nothing but paper: no content, the whole picture is scaled (near-white stays).
        QImage paper(60, 30, QImage::Format_ARGB32);
        paper.fill(qRgba(255, 255, 255, 255));
        const QImage whole = dialog_dev_information::framedPicture(paper).toImage();
        QCOMPARE(qAlpha(whole.pixel(60, 60)), 255);
        QCOMPARE(qAlpha(whole.pixel(60, 20)), 0);
        QVERIFY(dialog_dev_information::framedPicture(QImage()).isNull());
    }

    void labelsAndPicture_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("picture");
        const auto row = [](const char *name, const QString &product, const QString &kind,
                            const QString &link, const QString &speed, const QString &picture) {
            QTest::newRow(name) << product << kind << link << speed << picture;
        };
        row("serial", "KR69-485", "Serial", "COM3", "921600", ":/images/kr69.png");
        row("network", "KR62N-232", "Network", "192.168.1.100", "5944", ":/images/kr62.png");
        row("CAN, no picture", "R74-CAN", "CAN", "pcan_a", "500000", "");
    }
    void labelsAndPicture()
    {
        QFETCH(QString, product);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, speed);
        QFETCH(QString, picture);
        dialog_dev_information info;
        QCOMPARE(info.windowTitle(), QString("Device Information"));
        QCOMPARE(info.size(), QSize(278, 425));
        for (const char *label : {"lb_product", "lb_serial", "lb_location", "lb_speed",
                                  "lb_app_ver", "lb_bl_ver", "lb_build"})
            QCOMPARE(child<QLabel>(&info, label)->text(), QString("Unknown"));
        info.showDeviceInfo(product, "SN1", "V1.7.0", "V1.0.5", "", kind, name, speed);
        QCOMPARE(child<QLabel>(&info, "lb_location")->text(), QString("%1(%2)").arg(kind, name));
        QCOMPARE(child<QLabel>(&info, "lb_speed")->text(), speed);
        QCOMPARE(child<QLabel>(&info, "lb_build")->text(), QString());
        // A dialog window whose title bar has only a close button.
        QCOMPARE(info.windowType(), Qt::Dialog);
        QVERIFY(info.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(info.windowFlags() &
                  (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)));
        auto *image = child<QLabel>(&info, "lb_image");
        QCOMPARE(image->isVisibleTo(&info), !picture.isEmpty());
        if (picture.isEmpty()) {
            QVERIFY(image->pixmap(Qt::ReturnByValue).isNull());
            return;
        }
        QVERIFY2(QFile::exists(picture), qPrintable(picture));
        const QPixmap shown = image->pixmap(Qt::ReturnByValue);
        QCOMPARE(shown.size(), QSize(120, 120));
        QCOMPARE(shown.toImage(), dialog_dev_information::framedPicture(QImage(picture)).toImage());
    }
};

// ---------------------------------------------------------------------------------------------

class TestConnectionState : public QObject {
    Q_OBJECT
    std::unique_ptr<EnvScope> m_plugin;
private slots:
    void initTestCase()
    {
        m_plugin = useTestCanPlugin();
        QCoreApplication::setApplicationVersion("1.7.8.8");
    }
    void cleanupTestCase() { m_plugin.reset(); }

    // Through the dialog by hand to an RS-485 IMU on TCP: the link's probe names it, only the
    // IMU/AHRS tab stays, the Modbus panel opens 100 ms later, the information window shows.
    void connectByHandToRs485Imu()
    {
        DevsimProcess devsim({"--product", "KR69-485", "--serial", "MW485"});
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        window.move(500, 100);
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<dialog_connection_center *>(modal);
            QVERIFY(dialog);
            child<QTabWidget>(dialog, "typeTab")->setCurrentIndex(2);
            child<QLineEdit>(dialog, "leIp")->setText("127.0.0.1");
            child<QSpinBox>(dialog, "sbTcpPort")->setValue(devsim.port());
            child<QPushButton>(dialog, "btnConnect")->click();
        });
        // The window rebuilds its tabs for the identity just before it arms the panel's delay
        // (the test's own identity handler runs only after all of the window's work).
        QElapsedTimer sinceIdentity;
        connect(window.findChild<QTabWidget *>("tabWidget"), &QTabWidget::currentChanged, this,
                [&] { sinceIdentity.start(); });
        bool modbusShownAtIdentity = true;
        connect(manager, &ConnectionManager::identityUpdated, this, [&] {
            modbusShownAtIdentity =
                window.findChild<QWidget *>("dialog_modbus_config")->isVisible();
        });
        window.findChild<QAction *>("action_connect")->trigger();
        QCOMPARE(manager->config().type, int(TransportTcp));
        QTRY_COMPARE_WITH_TIMEOUT(manager->identity().productName, QString("KR69-485"), 10000);
        QCOMPARE(tabTexts(&window), QStringList{"IMU/AHRS"});
        QVERIFY(window.findChild<QAction *>("action_modbus_panel")->isVisible());
        QVERIFY(!window.findChild<QAction *>("action_config")->isVisible());
        QVERIFY(!modbusShownAtIdentity);
        auto *modbus = window.findChild<dialog_modbus_config *>();
        QTRY_VERIFY(modbus->isVisible());
        QVERIFY2(sinceIdentity.elapsed() >= 100,
                 qPrintable(QString::number(sinceIdentity.elapsed())));
        QVERIFY(!modbus->isPollingChecked());
        auto *info = window.findChild<dialog_dev_information *>();
        QVERIFY(info->isVisible());
        QCOMPARE(child<QLabel>(info, "lb_location")->text(), QString("Network(127.0.0.1)"));
        QCOMPARE(info->pos(), window.pos() - QPoint(300, 0));
        QCOMPARE(fixture.settings->value("dialog_connect/host_port").toInt(), int(devsim.port()));
    }

    // Through a serial scan to an INS: the scan's identity is used as it is (no probe), only
    // the INS tab stays and the baud rate is remembered.
    void connectByScanToIns()
    {
        DevsimPty dev({"--product", "KR62N-232", "--serial", "INS01"});
        QVERIFY2(dev.devsim.start(), qPrintable(dev.devsim.error()));
        EnvScope ports("QUORSEL_SERIAL_PORTS", dev.listing());
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<dialog_connection_center *>(modal);
            QVERIFY(dialog && scanAndWait(dialog));
            child<QPushButton>(dialog, "btnConnect")->click();
        });
        window.findChild<QAction *>("action_connect")->trigger();
        QCOMPARE(manager->state(), ConnectionManager::Connected);
        QCOMPARE(manager->identity().serialNumber, QString("INS01"));
        QCOMPARE(tabTexts(&window), QStringList{"INS"});
        QVERIFY(!window.findChild<QAction *>("action_modbus_panel")->isVisible());
        QCOMPARE(fixture.settings->value("global/baudrate").toInt(), 921600);
        QTest::qWait(700);  // a probe would have run by now
        QCOMPARE(dev.devsim.commands(), QStringList({"LOG DISABLE", "LOG VERSION", "LOG ENABLE"}));
    }

    // A device without a product name does not open the information window; one left open by
    // an earlier device shows what was read of it (the status bar names the firmware too),
    // not "Unknown".
    void unnamedDeviceInOpenInformationWindow()
    {
        DevsimProcess named({"--product", "KR62N-232", "--serial", "FIRST"});
        DevsimProcess unnamed({"--product", "", "--serial", "SECOND", "--app-ver", "9.9.9",
                               "--bl-ver", "1.0.7", "--build", "Jan  5 2024"});
        QVERIFY2(named.start(), qPrintable(named.error()));
        QVERIFY2(unnamed.start(), qPrintable(unnamed.error()));
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        auto *info = window.findChild<dialog_dev_information *>();
        manager->connectDevice(tcpConfig(named.port()));
        QTRY_COMPARE_WITH_TIMEOUT(manager->identity().productName, QString("KR62N-232"), 10000);
        QVERIFY(info->isVisible());
        manager->disconnectDevice();
        manager->connectDevice(tcpConfig(unnamed.port()));
        QTRY_COMPARE_WITH_TIMEOUT(manager->identity().serialNumber, QString("SECOND"), 10000);
        const DeviceIdentity read = manager->identity();
        QVERIFY(read.productName.isEmpty());
        QVERIFY(!read.firmwareVersion.isEmpty() && !read.bootloaderVersion.isEmpty());
        QVERIFY(info->isVisible());
        QCOMPARE(child<QLabel>(info, "lb_product")->text(), QString("Unknown"));
        QCOMPARE(child<QLabel>(info, "lb_serial")->text(), QString("SECOND"));
        QCOMPARE(child<QLabel>(info, "lb_app_ver")->text(), read.firmwareVersion);
        QCOMPARE(child<QLabel>(info, "lb_bl_ver")->text(), read.bootloaderVersion);
        QCOMPARE(child<QLabel>(info, "lb_build")->text(), read.buildTime);
        QCOMPARE(child<QLabel>(info, "lb_location")->text(), QString("Network(127.0.0.1)"));
        QVERIFY(!child<QLabel>(info, "lb_image")->isVisible());
    }

    // The actions, tabs, tools and information window follow the link kind and the model;
    // Disconnected gives every action back and leaves the tabs; in Replay only Disconnect is
    // usable.
    void actionsFollowTheLink_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("location");
        const QString serialLike =
            "replay connect record ntrip_client disconnect | config "
            "serial_update serial_shell";
        QTest::newRow("TCP, RS-232 model") << int(TransportTcp) << "KR69-232" << serialLike
                                           << QStringList{"IMU/AHRS"} << "Network(127.0.0.1)";
        QTest::newRow("TCP, RS-485 model")
            << int(TransportTcp) << "KR69-485"
            << "replay connect record ntrip_client disconnect | serial_update serial_shell "
               "modbus_panel"
            << QStringList{"IMU/AHRS"} << "Network(127.0.0.1)";
        QTest::newRow("TCP, unnamed") << int(TransportTcp) << "" << serialLike + " modbus_panel"
                                      << QStringList{"IMU/AHRS", "INS", "Inclinometer"} << "";
        QTest::newRow("CAN, named INS")
            << int(TransportCan) << "KR62N-CAN"
            << "replay connect record ntrip_client disconnect | co_config j1939_config "
               "can_update serial_shell"
            << QStringList{"INS"} << "CAN(loop)";
        QTest::newRow("inclinometer D1") << int(TransportTcp) << "KR96-232-D1" << serialLike
                                         << QStringList{"Inclinometer"} << "Network(127.0.0.1)";
    }
    void actionsFollowTheLink()
    {
        QFETCH(int, type);
        QFETCH(QString, product);
        QFETCH(QString, actions);
        QFETCH(QStringList, tabs);
        QFETCH(QString, location);
        LoopbackDevice device;
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        QCOMPARE(usableActions(&window), QString(kAllUsable));
        TransportConfig config = tcpConfig(device.port());
        if (type == TransportCan) {
            config.type = TransportCan;
            config.name = "loop";
            config.value = 500000;
        }
        manager->connectDevice(config,
                               product.isEmpty() ? DeviceIdentity() : namedIdentity(product));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QCOMPARE(usableActions(&window), actions);
        QCOMPARE(tabTexts(&window), tabs);
        auto *magcal = window.findChild<dialog_magcal *>();
        QCOMPARE(magcal->usesCan(), type == TransportCan);
        QCOMPARE(magcal->transportPort(),
                 int(type == TransportCan ? registry->canProxyPort() : registry->rawProxyPort()));
        auto *info = window.findChild<dialog_dev_information *>();
        QCOMPARE(info->isVisible(), !location.isEmpty());
        if (!location.isEmpty()) QCOMPARE(child<QLabel>(info, "lb_location")->text(), location);
        if (product.startsWith("KR96"))
            QVERIFY(!window.findChild<form_inclination *>()->isDualAxis());

        manager->disconnectDevice();
        QCOMPARE(usableActions(&window), QString(kAllUsable));
        QCOMPARE(tabTexts(&window), tabs);

        auto *modbus = window.findChild<dialog_modbus_config *>();
        modbus->show();
        modbus->setPollingChecked(true);
        manager->enterReplay("/data/run.mcap");
        QCOMPARE(usableActions(&window), QString("disconnect | "));
        QVERIFY(!modbus->isVisible() && !modbus->isPollingChecked());
        manager->disconnectDevice();
        QCOMPARE(usableActions(&window), QString(kAllUsable));
    }

    // An inclinometer without option D1 gets the dual-axis layout; "mainwindow/show_info"
    // false keeps the information window closed.
    void dualAxisAndNoInformationWindow()
    {
        LoopbackDevice device;
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        mainwindow window;
        window.show();
        auto *inclination = window.findChild<form_inclination *>();
        inclination->setHeadingRange(false);
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(tcpConfig(device.port()), namedIdentity("KR96-485-D2"));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QCOMPARE(tabTexts(&window), QStringList{"Inclinometer"});
        QVERIFY(inclination->isDualAxis());
        QVERIFY(!window.findChild<dialog_dev_information *>()->isVisible());
    }

    // Connect Device while connected asks first: No keeps the link; Yes drops it before the
    // dialog opens, and cancelling the dialog leaves the program disconnected.
    void connectWhileConnectedAsksFirst()
    {
        LoopbackDevice device;
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(tcpConfig(device.port()), namedIdentity("KR69-232"));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QAction *connectAction = window.findChild<QAction *>("action_connect");

        QString question;
        onNextModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            question = box->windowTitle() + "|" + box->text();
            box->button(QMessageBox::No)->click();
        });
        connectAction->trigger();
        QCOMPARE(question, QString("Connection Active|An active connection already exists. "
                                   "Disconnect and reconnect?"));
        QCOMPARE(manager->state(), ConnectionManager::Connected);

        ConnectionManager::State stateWhenDialogOpened = ConnectionManager::Connected;
        onNextModal([&](QWidget *modal) {
            qobject_cast<QMessageBox *>(modal)->button(QMessageBox::Yes)->click();
            onNextModal([&](QWidget *dialog) {
                stateWhenDialogOpened = manager->state();
                QVERIFY(qobject_cast<dialog_connection_center *>(dialog));
                qobject_cast<QDialog *>(dialog)->reject();
            });
        });
        connectAction->trigger();
        QCOMPARE(stateWhenDialogOpened, ConnectionManager::Disconnected);
        QCOMPARE(manager->state(), ConnectionManager::Disconnected);
    }

    // A warning shows in the status bar; a fatal error in a box without a parent window.
    void warningsAndErrors()
    {
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        emit manager->warningOccurred("CAN: bus warning");
        QCOMPARE(window.findChild<QStatusBar *>("statusBar")->currentMessage(),
                 QString("CAN: bus warning"));
        QStringList parents;
        onNextModal([&](QWidget *modal) {
            parents << (modal->parentWidget() ? "parent" : "none");
            static_cast<QMessageBox *>(modal)->accept();
        });
        emit manager->fatalErrorOccurred("TCP connection lost");
        QCOMPARE(parents, QStringList{"none"});
    }

    // The serial configuration dialog changed the baud rate: the link drops, a wait box shows,
    // 2000 ms later the port is opened again at the new rate, which is then remembered.
    void serialReconnectAtNewBaudRate()
    {
        DevsimPty dev({"--product", "KR69-232"});
        QVERIFY2(dev.devsim.start(), qPrintable(dev.devsim.error()));
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(serialConfig(dev.path, 115200));
        QCOMPARE(manager->state(), ConnectionManager::Connected);
        QTRY_COMPARE_WITH_TIMEOUT(manager->identity().productName, QString("KR69-232"), 5000);
        QCOMPARE(fixture.settings->value("global/baudrate").toInt(), 115200);

        QElapsedTimer clock;
        clock.start();
        emit window.findChild<dialog_config *>()->baudRateChanged(460800);
        QCOMPARE(manager->state(), ConnectionManager::Disconnected);
        QPointer<QProgressDialog> wait = window.findChild<QProgressDialog *>();
        QVERIFY(wait && wait->isVisible());
        QCOMPARE(wait->windowTitle(), QString("Please wait"));
        QCOMPARE(wait->labelText(), QString("Device rebooting, reconnecting at 460800..."));
        QCOMPARE(wait->windowModality(), Qt::ApplicationModal);
        QVERIFY(!wait->findChild<QPushButton *>());
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QVERIFY2(clock.elapsed() >= 1990, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(manager->config().value, 460800);
        QTRY_VERIFY(wait.isNull());
        QCOMPARE(fixture.settings->value("global/baudrate").toInt(), 460800);
        // The device saw the new rate on its line.
        QTRY_VERIFY_WITH_TIMEOUT(dev.devsim.baudRates().contains(460800), 5000);
    }

    // The serial configuration dialog saves a new baud rate: REBOOT has reached the device
    // before the window hears of the rate; the device comes back at the new rate, the window's
    // link follows it, the rate is remembered and frames arrive again.
    void baudChangeFromTheConfigurationDialog()
    {
        DevsimPty dev(
            {"--product", "KR62N-232", "--stream", "KR91", "--rate", "50", "--boot-ms", "100"});
        QVERIFY2(dev.devsim.start(), qPrintable(dev.devsim.error()));
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        manager->connectDevice(serialConfig(dev.path, 115200));
        QCOMPARE(manager->state(), ConnectionManager::Connected);
        QTRY_COMPARE_WITH_TIMEOUT(manager->identity().productName, QString("KR62N-232"), 5000);

        auto *config = window.findChild<dialog_config *>();
        const int beforeRead = dev.devsim.commands().size();
        window.findChild<QAction *>("action_config")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(dev.devsim.commands().mid(beforeRead).contains("LOG COMCONFIG") &&
                                     child<QPushButton>(config, "btn_saveconfig")->isEnabled(),
                                 8000);
        QStringList receivedWhenAnnounced;
        const int beforeSave = dev.devsim.commands().size();
        connect(config, &dialog_config::baudRateChanged, this, [&] {
            receivedWhenAnnounced = dev.devsim.commands().mid(beforeSave);
            // The window's own slot ran first: the link is down and the wait box up.
            if (manager->state() != ConnectionManager::Disconnected ||
                !window.findChild<QProgressDialog *>())
                receivedWhenAnnounced << "the window did not take the link down";
        });
        int frames = 0;
        connect(registry->dataBus(), &DataBus::frameReceived, this, [&frames] { ++frames; });
        child<QTabWidget>(config, "tb_main")->setCurrentIndex(1);
        auto *baud = child<QComboBox>(config, "cb_baud");
        baud->setCurrentIndex(baud->findText("460800"));
        auto seen = ModalScript::run(
            {ModalScript::answer(QMessageBox::Yes), ModalScript::answer(QMessageBox::Ok)});
        child<QPushButton>(config, "btn_saveconfig")->click();
        QCOMPARE(seen->titles, QStringList({"Baud Rate Confirmation", "Success"}));
        QCOMPARE(receivedWhenAnnounced,
                 QStringList({"LOG DISABLE", "SERIALCONFIG 460800", "SAVECONFIG", "REBOOT"}));

        QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QProgressDialog *>(), 6000);
        QCOMPARE(manager->state(), ConnectionManager::Connected);
        QCOMPARE(manager->config().value, 460800);
        QCOMPARE(fixture.settings->value("global/baudrate").toInt(), 460800);
        const QList<QJsonObject> boots = dev.devsim.events("boot");
        QCOMPARE(boots.size(), 1);
        QCOMPARE(boots.first().value("baud").toInt(), 460800);
        frames = 0;
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 5, 3000);
        QVERIFY(dev.devsim.events("baud").last().value("match").toBool());
        ModalScript::stopAll();
    }

    // The port is gone when the reconnection comes: the connection errors, then "Reconnect
    // failed"; the program stays disconnected and the stored baud rate is the old one.
    void failedSerialReconnect()
    {
        auto dev = std::make_unique<DevsimPty>(QStringList());
        QVERIFY2(dev->devsim.start(), qPrintable(dev->devsim.error()));
        const QString path = dev->path;
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(serialConfig(path, 115200));
        QCOMPARE(manager->state(), ConnectionManager::Connected);

        emit window.findChild<dialog_config *>()->baudRateChanged(230400);
        dev.reset();  // the device is gone with its terminal
        MessageBoxCloser boxes;
        QVERIFY(waitFor([&] { return boxes.seen.size() >= 3; }, 6000));
        QCOMPARE(boxes.seen.size(), 3);
        QVERIFY2(boxes.seen[0].startsWith("Connection Error|" + path + " Error: "),
                 qPrintable(boxes.seen[0]));
        QCOMPARE(boxes.seen[1], QString("Connection Error|Connection failed"));
        QCOMPARE(boxes.seen[2], QString("Reconnect failed|Failed to reconnect at 230400. Check "
                                        "the device baud rate and reconnect manually."));
        QTRY_VERIFY(!window.findChild<QProgressDialog *>());
        QCOMPARE(manager->state(), ConnectionManager::Disconnected);
        QCOMPARE(fixture.settings->value("global/baudrate").toInt(), 115200);
    }

    // A request for a link of the other kind, or one while no link is open, changes nothing:
    // no state change, no wait box, no setting.
    void reconnectRequestsForOtherLinksIgnored_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("canRequest");
        QTest::newRow("baud change on TCP") << int(TransportTcp) << false;
        QTest::newRow("CAN change on TCP") << int(TransportTcp) << true;
        QTest::newRow("baud change on CAN") << int(TransportCan) << false;
        QTest::newRow("baud change without a link") << int(TransportNone) << false;
        QTest::newRow("CAN change without a link") << int(TransportNone) << true;
    }
    void reconnectRequestsForOtherLinksIgnored()
    {
        QFETCH(int, type);
        QFETCH(bool, canRequest);
        LoopbackDevice device;
        SettingsFixture fixture;
        mainwindow window;
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        if (type == TransportTcp)
            manager->connectDevice(tcpConfig(device.port()), namedIdentity("KR69-232"));
        else if (type == TransportCan)
            manager->connectDevice(canConfig("loop"));
        if (type != TransportNone)
            QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        const ConnectionManager::State before = manager->state();
        const QStringList keys = fixture.settings->allKeys();
        QSignalSpy states(manager, &ConnectionManager::stateChanged);
        if (canRequest)
            emit window.findChild<dialog_co_config *>()->commParamsChanged(250000, 5);
        else
            emit window.findChild<dialog_config *>()->baudRateChanged(460800);
        QTest::qWait(50);
        QCOMPARE(manager->state(), before);
        QCOMPARE(states.count(), 0);
        QVERIFY(!window.findChild<QProgressDialog *>());
        QCOMPARE(fixture.settings->allKeys(), keys);
    }

    // On every link the window hands its tools what they need: the magnetometer calibration its
    // bridge and, on a CAN link with a node id, that node to the CANopen and J1939 dialogs, the
    // terminal and the setting the calibration's tunnel reads. A calibration started from the
    // menu reaches the device over either link.
    void toolsFollowTheLink_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("TCP, after a CAN link") << false;
        QTest::newRow("CAN, node 8") << true;
    }
    void toolsFollowTheLink()
    {
        QFETCH(bool, can);
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "virtualcan");
        QStringList options{"--mcal-steps", "1/40/65", "--mcal-step-ms", "300"};
        if (can)
            options << "--can"
                    << "can0"
                    << "--can-node"
                    << "8"
                    << "--can-rate"
                    << "0";
        DevsimProcess devsim(options);
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));
        SettingsFixture fixture;
        mainwindow window;
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        if (can) {
            TransportConfig link = canConfig("can0");
            link.nodeId = 8;
            manager->connectDevice(link);
            QCOMPARE(manager->state(), ConnectionManager::Connected);
            QVERIFY(waitForCanopenNode(manager->canProxyPort(), 8));
        } else {
            manager->connectDevice(canConfig("can1"));  // the calibration then took the CAN bridge
            QCOMPARE(manager->state(), ConnectionManager::Connected);
            manager->disconnectDevice();
            manager->connectDevice(tcpConfig(devsim.port()), namedIdentity("KR69-232"));
            QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        }
        auto *magcal = window.findChild<dialog_magcal *>();
        QCOMPARE(magcal->usesCan(), can);
        QCOMPARE(magcal->transportPort(),
                 int(can ? registry->canProxyPort() : registry->rawProxyPort()));
        if (can) {
            QCOMPARE(window.findChild<dialog_co_config *>()->nodeId(), uint8_t(8));
            QCOMPARE(window.findChild<dialog_j9_config *>()->nodeId(), uint8_t(8));
            QCOMPARE(window.findChild<dialog_shell *>()->canNodeId(), 8);
            QCOMPARE(fixture.settings->value("global/can_node_id").toInt(), 8);
        } else {
            QVERIFY(!fixture.settings->contains("global/can_node_id"));
        }

        const int before = devsim.commands().size();
        window.findChild<QAction *>("action_magcal")->trigger();
        QVERIFY(magcal->isVisible());
        child<QPushButton>(magcal, "btn_magcal_start")->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            devsim.commands().mid(before, 3),
            QStringList({"LOG DISABLE", "LOG MCAL STAT", "CONFIG MCAL START"}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(magcal, "lb_status")->text(),
                                  QString("Status: Magnetometer calibration in progress - Rotate "
                                          "device slowly in place"),
                                  5000);
        magcal->close();
    }

    // A CANopen node id and bit rate change: the keys hold the new values before the link
    // drops, and 2000 ms later the link opens with them; the CAN tools address the new node.
    void canReconnectWithNewNodeId()
    {
        SettingsFixture fixture;
        mainwindow window;
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        auto *co = window.findChild<dialog_co_config *>();
        auto *j9 = window.findChild<dialog_j9_config *>();
        auto *shell = window.findChild<dialog_shell *>();
        TransportConfig can;
        can.type = TransportCan;
        can.name = "loop";
        can.value = 500000;
        can.dataBitrate = 2000000;
        manager->connectDevice(can);  // node id 0: the tools keep theirs
        QCOMPARE(manager->state(), ConnectionManager::Connected);
        QCOMPARE(co->nodeId(), uint8_t(8));
        QVERIFY(!fixture.settings->contains("global/can_node_id"));
        can.nodeId = 8;
        manager->disconnectDevice();  // as the window always does before a new link
        manager->connectDevice(can);
        QCOMPARE(j9->nodeId(), uint8_t(8));
        QCOMPARE(shell->canNodeId(), 8);
        QCOMPARE(fixture.settings->value("global/can_node_id").toInt(), 8);

        QElapsedTimer clock;
        clock.start();
        bool keysBeforeDrop = false;
        connect(manager, &ConnectionManager::stateChanged, this, [&](ConnectionManager::State s) {
            if (s != ConnectionManager::Disconnected) return;
            QSettings &st = *fixture.settings;
            keysBeforeDrop = st.value("global/can_node_id").toInt() == 5 &&
                             st.value("dialog_connect/can_node_id").toInt() == 5 &&
                             st.value("dialog_connect/can_baud").toInt() == 250000;
        });
        emit co->commParamsChanged(250000, 5);
        QVERIFY(keysBeforeDrop);
        QVERIFY(!window.findChild<QProgressDialog *>());  // no wait box for CAN
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QVERIFY(clock.elapsed() >= 1990);
        const TransportConfig now = manager->config();
        QCOMPARE(now.name, QString("loop"));
        QCOMPARE(now.value, 250000);
        QCOMPARE(now.nodeId, 5);
        QCOMPARE(now.dataBitrate, 2000000);
        QCOMPARE(co->nodeId(), uint8_t(5));
        QCOMPARE(j9->nodeId(), uint8_t(5));
        QCOMPARE(shell->canNodeId(), 5);
    }

    // Each of the five dialog signals of a reboot reaches the window: the link drops at once for
    // a new baud rate or CAN parameters (a wait box for a serial link only), while a reboot
    // notice only shows its wait box.
    void rebootSignalsReachTheWindow_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("drops");
        QTest::addColumn<QString>("waitText");
        QTest::newRow("serial configuration, baud rate")
            << "config baud" << true << true << "Device rebooting, reconnecting at 460800...";
        QTest::newRow("Modbus panel, baud rate")
            << "modbus baud" << true << true << "Device rebooting, reconnecting at 460800...";
        QTest::newRow("CANopen, parameters") << "co params" << false << true << "";
        QTest::newRow("J1939, parameters") << "j9 params" << false << true << "";
        QTest::newRow("Modbus panel, reboot notice")
            << "modbus reboot" << true << false << "Device rebooting...";
    }
    void rebootSignalsReachTheWindow()
    {
        QFETCH(QString, signal);
        QFETCH(bool, serial);
        QFETCH(bool, drops);
        QFETCH(QString, waitText);
        TransportConfig link;
        link.type = TransportCan;
        link.name = "loop";
        link.value = 500000;
        std::unique_ptr<DevsimPty> dev;
        if (serial) {
            dev = std::make_unique<DevsimPty>(QStringList({"--product", "KR69-232"}));
            QVERIFY2(dev->devsim.start(), qPrintable(dev->devsim.error()));
            link = serialConfig(dev->path, 115200);
        }
        SettingsFixture fixture;
        mainwindow window;
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(link);
        QCOMPARE(manager->state(), ConnectionManager::Connected);

        auto *modbus = window.findChild<dialog_modbus_config *>();
        if (signal == "config baud")
            emit window.findChild<dialog_config *>()->baudRateChanged(460800);
        if (signal == "modbus baud") emit modbus->serialBaudChanged(460800);
        if (signal == "co params")
            emit window.findChild<dialog_co_config *>()->commParamsChanged(250000, 5);
        if (signal == "j9 params")
            emit window.findChild<dialog_j9_config *>()->commParamsChanged(250000, 5);
        if (signal == "modbus reboot") emit modbus->deviceRebooting("Device rebooting...");

        QCOMPARE(manager->state(),
                 drops ? ConnectionManager::Disconnected : ConnectionManager::Connected);
        auto *wait = window.findChild<QProgressDialog *>();
        QCOMPARE(wait ? wait->labelText() : QString(), waitText);
        QCOMPARE(fixture.settings->value("dialog_connect/can_node_id").toInt(), serial ? 0 : 5);
    }

    // A Modbus panel reboot notice: a wait box with its reason for 2000 ms; the link stays.
    void rebootNoticeShowsForTwoSeconds()
    {
        LoopbackDevice device;
        SettingsFixture fixture;
        mainwindow window;
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(tcpConfig(device.port()), namedIdentity("KR69-485"));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QElapsedTimer clock;
        clock.start();
        emit window.findChild<dialog_modbus_config *>()->deviceRebooting("Device rebooting...");
        QPointer<QProgressDialog> wait = window.findChild<QProgressDialog *>();
        QVERIFY(wait && wait->isVisible());
        QCOMPARE(wait->labelText(), QString("Device rebooting..."));
        QTRY_VERIFY_WITH_TIMEOUT(wait.isNull(), 4000);
        QVERIFY(clock.elapsed() >= 1990);
        QCOMPARE(manager->state(), ConnectionManager::Connected);
    }
};

// ---------------------------------------------------------------------------------------------

// On a real window system (Xvfb): a click on Stop Scan reaches the dialog while the scan waits,
// the Device Manager button opens the serial device folder, and, with QUORSEL_SCREENSHOT_DIR
// set, pictures of the dialog during a scan and of the information window are kept.
class TestConnectDesktop : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsFixture> m_settings;
    std::unique_ptr<mainwindow> m_lookWindow;

    // Runs the next main window at `scale`; afterwards the program's look as before.
    auto scaleForTest(double scale)
    {
        QSettings *settings = m_settings->settings.get();
        settings->remove("dialog_dev_information");  // where an earlier test left it
        settings->setValue("mainwindow/scale", scale);
        settings->setValue("mainwindow/auto_update", false);
        return qScopeGuard(
            [settings, look = restoreLook()] { settings->remove("mainwindow/scale"); });
    }

    // Connects the window to `device` as a named model; its information window, once shown.
    static dialog_dev_information *connectNamed(mainwindow &window, const LoopbackDevice &device)
    {
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(tcpConfig(device.port()), namedIdentity("KR69-232"));
        if (!waitFor([&] { return manager->state() == ConnectionManager::Connected; }, 5000))
            return nullptr;
        return window.findChild<dialog_dev_information *>();
    }

    static QString rectText(const QRect &r)
    {
        return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    static QRect menuBarOf(mainwindow &window)
    {
        const auto *menu = window.findChild<QMenuBar *>("menubar");
        return QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size());
    }
    // Inside the available area of the main window's screen and not over its menu bar.
    static bool clearOfTheMenus(mainwindow &window, QWidget *info)
    {
        const QRect frame = info->frameGeometry();
        return window.screen()->availableGeometry().contains(frame) &&
               !frame.intersects(menuBarOf(window));
    }
    static QString where(mainwindow &window, QWidget *info)
    {
        return rectText(info->frameGeometry()) + " in " +
               rectText(window.screen()->availableGeometry()) + ", menu bar " +
               rectText(menuBarOf(window));
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a window system: run by the tst_app_connect_desktop entry");
        initQuorselResources();
        // The program's own look, for the pictures: the main window sets it as it starts. It
        // stays, hidden, for the class: its 3D views must not go before the event loop ran.
        m_settings = std::make_unique<SettingsFixture>();
        m_lookWindow = std::make_unique<mainwindow>();
    }
    void cleanupTestCase()
    {
        m_lookWindow.reset();
        qApp->setStyleSheet(QString());
        m_settings.reset();
    }

    void stopScanClickDuringAScan()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("ttyUSB0");
        const QString second = dir.filePath("ttyUSB1");
        // Slow replies keep the first probe going for about 2 s: time for the click to come.
        DevsimProcess a({"--pty", first, "--product", "KR69-485", "--reply-delay", "350"});
        DevsimProcess b({"--pty", second, "--product", "KR62N-232"});
        QVERIFY2(a.start(), qPrintable(a.error()));
        QVERIFY2(b.start(), qPrintable(b.error()));
        EnvScope ports(
            "QUORSEL_SERIAL_PORTS",
            QString("%1|USB Serial Port;%2|USB Serial Port").arg(first, second).toUtf8());
        dialog_connection_center dialog(m_settings->settings.get());
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *scan = child<QPushButton>(&dialog, "btnScan");
        const QPoint at = scan->mapToGlobal(scan->rect().center());

        QProcess click;
        bool clicked = false;
        connect(child<QTextEdit>(&dialog, "scanLog"), &QTextEdit::textChanged, this, [&] {
            if (clicked || !plainLog(&dialog).contains("@ 921600")) return;
            clicked = true;
            // Into the probe's pause: the dialog has repainted by then.
            QTimer::singleShot(300, &dialog, [&] {
                const QString shots = qEnvironmentVariable("QUORSEL_SCREENSHOT_DIR");
                if (!shots.isEmpty())
                    dialog.screen()
                        ->grabWindow(dialog.winId())
                        .save(shots + "/connect-scanning.png");
                // A real click through the window system, handled only if the scan's waits
                // process user input.
                click.start("xdotool", {"mousemove", QString::number(at.x()),
                                        QString::number(at.y()), "click", "1"});
            });
        });
        scan->click();
        QVERIFY(waitFor([&] { return scan->isEnabled() && scan->text() == "Auto Scan"; }, 20000));
        QVERIFY(clicked);
        click.waitForFinished(3000);
        QVERIFY2(!plainLog(&dialog).contains("Testing: " + second), qPrintable(plainLog(&dialog)));
        QCOMPARE(child<QComboBox>(&dialog, "devicesCombo")->count(), 1);
    }

    void deviceManagerOpensTheSerialFolder()
    {
        dialog_connection_center dialog(m_settings->settings.get());
        QFile::remove(opener());
        child<QPushButton>(&dialog, "btnTaskManager")->click();
        const QString expected =
            QDir("/dev/serial/by-id").exists() ? QString("/dev/serial/by-id") : QString("/dev");
        QTRY_COMPARE(QUrl(opened()).toLocalFile(), expected);
    }

    void informationWindowPicture()
    {
        dialog_dev_information info;
        info.showDeviceInfo("KR69-485", "0035003C3139510F", "V1.7.0", "V1.0.5",
                            "2024-01-02 10:11:12", "Serial", "/dev/ttyUSB0", "921600");
        info.show();
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        QVERIFY(child<QLabel>(&info, "lb_image")->isVisible());
        const QString shots = qEnvironmentVariable("QUORSEL_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QTest::qWait(200);
            info.screen()->grabWindow(info.winId()).save(shots + "/device-information.png");
        }
    }

    // The information window opens 300 px left of the main window when there is room; at the
    // screen's left edge, and at a UI scale that makes it wide, elsewhere: always inside the
    // available area of the main window's screen (1280 x 800 here) and over none of the menus.
    void informationWindowBesideTheMenus_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<double>("scale");
        QTest::newRow("main window at x = 0") << 0 << 1.0;
        QTest::newRow("main window at x = 600") << 600 << 1.0;
        QTest::newRow("main window at x = 0, scale 1.5") << 0 << 1.5;
        QTest::newRow("main window at x = 400, scale 1.5") << 400 << 1.5;
    }
    void informationWindowBesideTheMenus()
    {
        QFETCH(int, x);
        QFETCH(double, scale);
        LoopbackDevice device;
        const auto restore = scaleForTest(scale);
        mainwindow window;
        window.show();
        window.move(x, 60);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *info = connectNamed(window, device);
        QVERIFY(info && info->isVisible());
        QVERIFY2(clearOfTheMenus(window, info), qPrintable(where(window, info)));
        // Where it has room, where it has always gone.
        if (x - 300 >= window.screen()->availableGeometry().left() &&
            info->frameGeometry().width() <= 300)
            QCOMPARE(info->pos(), QPoint(x - 300, 60));
    }

    // Open while the scale changes, the information window takes the size its contents ask for
    // at the new scale and goes where a window of that size goes: inside the screen (1280 x 800
    // here) and over none of the main window's menus. (Zoom Out from 2.0 had made it as high as
    // the screen, over the View, Language, Documentation and Help menus; Reset then left it at
    // its 2.0 size over the menu bar; grown, it reached over the menus beside it.)
    void informationWindowAfterAScaleChange_data()
    {
        QStringList zoomInFiveTimes;
        for (int i = 0; i < 5; ++i) zoomInFiveTimes << "action_zoom_in";
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("x");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("Zoom Out from 2.0") << 2.0 << 0 << QStringList{"action_zoom_out"};
        QTest::newRow("Zoom Out from 2.0, then Reset")
            << 2.0 << 0 << QStringList{"action_zoom_out", "action_zoom_reset"};
        QTest::newRow("Reset from 2.0") << 2.0 << 0 << QStringList{"action_zoom_reset"};
        QTest::newRow("Zoom In from 1.0 to 1.5, beside the main window")
            << 1.0 << 600 << zoomInFiveTimes;
    }
    void informationWindowAfterAScaleChange()
    {
        QFETCH(double, scale);
        QFETCH(int, x);
        QFETCH(QStringList, actions);
        LoopbackDevice device;
        const auto restore = scaleForTest(scale);
        mainwindow window;
        window.show();
        window.move(x, 0);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *info = connectNamed(window, device);
        QVERIFY(info && info->isVisible());
        QVERIFY2(clearOfTheMenus(window, info), qPrintable(where(window, info)));
        const QSize before = info->size();
        for (const QString &action : actions) window.findChild<QAction *>(action)->trigger();
        // What its contents ask for at the new scale (not squeezed, nor much larger), once the
        // window system has it there.
        const auto fits = [](int size, int wanted, int leastSize) {
            return size >= leastSize && size <= wanted * 5 / 4;
        };
        const auto misplaced = [&]() -> QString {
            if (!info->isVisible()) return "hidden";
            const QSize hint = info->sizeHint();
            const QSize least = info->minimumSizeHint();
            const QString sizes = QString(
                                      "%1x%2 before, now %3x%4 for contents asking %5x%6, at "
                                      "least %7x%8")
                                      .arg(before.width())
                                      .arg(before.height())
                                      .arg(info->width())
                                      .arg(info->height())
                                      .arg(hint.width())
                                      .arg(hint.height())
                                      .arg(least.width())
                                      .arg(least.height());
            if (!clearOfTheMenus(window, info)) return where(window, info) + "; " + sizes;
            if (!fits(info->width(), hint.width(), least.width()) ||
                !fits(info->height(), hint.height(), least.height()))
                return sizes;
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(misplaced(), QString(), 5000);
    }

private:
    static QString opener() { return qEnvironmentVariable("QUORSEL_TEST_OPENER_LOG"); }
    static QString opened()
    {
        QFile f(opener());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
};

QUORSEL_REGISTER_TEST(TestConnectionDialog)
QUORSEL_REGISTER_TEST(TestDeviceInformation)
QUORSEL_REGISTER_TEST(TestConnectionState)
QUORSEL_REGISTER_TEST(TestConnectDesktop)

#include "tst_app_connect.moc"
