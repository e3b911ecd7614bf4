// The Modbus tool in the real main window, connected over a pseudo-terminal to quorsel-devsim
// as an RS-485 device ("KR69-485"): the tool opens by itself and reads the slave; polling puts
// the slave's values on the window's data bus; a new baud rate goes to the main window before
// the countdown, and the window reconnects the port at that rate, where the device answers
// again. Run on a private Xvfb display; with QUORSEL_SCREENSHOT_DIR set it keeps pictures of
// the tool (QUORSEL_SCREENSHOT_THEME and QUORSEL_SCREENSHOT_SCALE pick the look).
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "connection_manager.h"
#include "data_bus.h"
#include "devsim_process.h"
#include "dialog_modbus_config.h"
#include "link_fixtures.h"
#include "mainwindow.h"
#include "message_capture.h"
#include "modbus_master.h"
#include "quorsel_resources.h"
#include "service_registry.h"
#include "window_test_support.h"

class TestModbusConfigWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a window system: run by the tst_modbus_config_window entry under Xvfb");
        initQuorselResources();
    }

    void toolInTheWindow()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        applyScreenshotLook(fixture.settings.get());

        DevsimPty dev({"--modbus", "--product", "KR69-485", "--serial", "0035003C3139510F",
                       "--sine", "roll=0.5,10,2"});
        QVERIFY2(dev.devsim.start(), qPrintable(dev.devsim.error()));
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        DataBus *bus = window.findChild<ServiceRegistry *>()->dataBus();

        // The identity probe names an RS-485 model: the tool opens by itself and reads slave 80.
        manager->connectDevice(serialConfig(dev.path, 115200));
        auto *tool = window.findChild<dialog_modbus_config *>();
        QTRY_VERIFY_WITH_TIMEOUT(tool->isVisible(), 10000);
        QCOMPARE(manager->identity().productName, QString("KR69-485"));
        // The window reads the device by itself when it shows: the device sees that read of its
        // information before anything here clicks.
        QTRY_VERIFY_WITH_TIMEOUT(dev.devsim.modbusInfoReads().contains(80), 10000);
        // The device has 200 ms for each answer; on a loaded machine the read at the show may
        // miss it, as a user would then read again.
        auto *status = namedChild<QLabel>(tool, "lbl_status");
        const QString readOk("Config read OK");
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                status->clear();
                namedChild<QPushButton>(tool, "btn_read_info")->click();
            }
            QTRY_VERIFY_WITH_TIMEOUT(!status->text().isEmpty(), 5000);
            if (status->text() == readOk) break;
        }
        QCOMPARE(status->text(), readOk);
        QCOMPARE(namedChild<QLabel>(tool, "lbl_info_product")->text(), QString("KR69-485"));
        QCOMPARE(namedChild<QLabel>(tool, "lbl_info_sn")->text(), QString("353C3139510F"));
        saveScreenshot(tool, "modbus-basic");

        // Polling at 20 Hz: the slave's values reach the window's data bus as "modbus_80".
        QMap<QString, double> values;
        connect(bus, &DataBus::nodeValuesUpdated, this,
                [&values](const QString &session, const QString &, QMap<QString, double> map) {
                    if (session == "modbus_80") values = map;
                });
        namedChild<QComboBox>(tool, "cb_polling_hz")->setCurrentText("20");
        namedChild<QPushButton>(tool, "btn_start_polling")->click();
        QTRY_VERIFY_WITH_TIMEOUT(values.contains("roll"), 5000);
        QVERIFY(qAbs(values.value("roll")) <= 12.0 + 1e-9);
        QVERIFY(values.contains("heave_frq"));
        saveScreenshot(tool, "modbus-polling");
        namedChild<QPushButton>(tool, "btn_start_polling")->click();

        auto *tabs = namedChild<QTabWidget>(tool, "tabWidget");
        tabs->setCurrentIndex(1);
        saveScreenshot(tool, "modbus-imu");
        tabs->setCurrentIndex(2);
        saveScreenshot(tool, "modbus-advanced");
        tabs->setCurrentIndex(0);

        // Baud code 7: 460800 goes to the window before the countdown starts; the window drops
        // the link and opens the port again at 460800, where the rebooted device answers.
        QString statusAtHandOff;
        bool enabledAtHandOff = false;
        connect(tool, &dialog_modbus_config::serialBaudChanged, this, [&](int baud) {
            QCOMPARE(baud, 460800);
            statusAtHandOff = status->text();
            enabledAtHandOff = tool->isEnabled();
        });
        auto *baud = namedChild<QComboBox>(tool, "cb_baud");
        baud->setCurrentIndex(baud->findData(7));
        QTimer::singleShot(1200, this, [tool] { saveScreenshot(tool, "modbus-countdown"); });
        // The device has 100 ms for each write; on a loaded machine one may miss it, and a user
        // sends the rate again: a failed one sends no reboot, the device answers at 115200 still.
        const QString reconnected("Baud = 460800, reconnected"), failed("Set baud failed");
        for (int attempt = 0; attempt < 3 && status->text() != reconnected; ++attempt) {
            status->clear();
            namedChild<QPushButton>(tool, "btn_send_baud")->click();
            QTRY_VERIFY_WITH_TIMEOUT(status->text() == reconnected || status->text() == failed,
                                     10000);
        }
        QCOMPARE(status->text(), reconnected);
        QVERIFY(!statusAtHandOff.startsWith("Rebooting"));
        QVERIFY(enabledAtHandOff);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QCOMPARE(manager->config().value, 460800);
        QCOMPARE(fixture.settings->value("global/baudrate").toInt(), 460800);
        QCOMPARE(dev.devsim.baudRates().last(), 460800);

        // Read Config shows the baud rate the device now holds. The device has 200 ms for each
        // answer; on a loaded machine a read may miss it, as a user would then read again.
        auto *baudShown = namedChild<QLabel>(tool, "lbl_info_baud");
        const auto refreshed = [&] { return baudShown->text() == "460800 (code=7)"; };
        for (int attempt = 0; attempt < 3 && !refreshed(); ++attempt) {
            status->clear();
            namedChild<QPushButton>(tool, "btn_read_info")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!status->text().isEmpty(), 5000);
        }
        if (!refreshed())
            for (const QJsonObject &e : dev.devsim.events().mid(dev.devsim.events().size() - 30))
                qWarning().noquote() << QJsonDocument(e).toJson(QJsonDocument::Compact);
        QCOMPARE(baudShown->text(), QString("460800 (code=7)"));
        tool->hide();
        manager->disconnectDevice();
    }

    // The device goes while the tool polls at 50 Hz: polling ends as Stop Polling ends it, and
    // the lost link leaves a few lines in the log, not a set per poll.
    void pollingEndsWithTheLink_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("serial device on its own terminal") << false;
        QTest::newRow("network device") << true;
    }
    void pollingEndsWithTheLink()
    {
        QFETCH(bool, network);
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        const QStringList options = {"--modbus", "--product", "KR69-485"};
        std::unique_ptr<DevsimPty> pty;
        std::unique_ptr<DevsimProcess> tcp;
        if (network)
            tcp = std::make_unique<DevsimProcess>(options);
        else
            pty = std::make_unique<DevsimPty>(options);
        DevsimProcess &devsim = network ? *tcp : pty->devsim;
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));
        mainwindow window;
        window.show();
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        ModbusMaster *master = registry->modbusMaster();

        manager->connectDevice(network ? tcpConfig(devsim.port()) : serialConfig(pty->path));
        auto *tool = window.findChild<dialog_modbus_config *>();
        QTRY_VERIFY_WITH_TIMEOUT(tool->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!statusBadge(tool).isEmpty(), 5000);
        QList<DataFrame> frames;
        connect(master, &ModbusMaster::frameDecoded, this,
                [&frames](const DataFrame &frame) { frames << frame; });
        namedChild<QComboBox>(tool, "cb_polling_hz")->setCurrentText("50");
        auto *polling = namedChild<QPushButton>(tool, "btn_start_polling");
        polling->click();
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3, 5000);

        // The window tells of the lost link in a box, which the user closes.
        MessageBoxCloser boxes;
        MessageCapture log;
        devsim.stop();
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Disconnected, 10000);
        // Waited for by the clock: while polls go on, each turn of a QTRY wait lasts a poll.
        const QDeadlineTimer deadline(5000);
        while ((polling->isChecked() || master->isPolling()) && !deadline.hasExpired())
            QTest::qWait(10);
        QCOMPARE(polling->text(), QString("Start Polling"));
        QVERIFY(!polling->isChecked());
        QVERIFY(!master->isPolling());
        for (const char *name : {"sb_modbus_id", "cb_polling_hz", "gb_modify", "tab_advanced"})
            QVERIFY2(namedChild<QWidget>(tool, name)->isEnabled(), name);
        QVERIFY(boxes.titles.contains("Connection Error"));

        // Nothing polls the link that is gone: no request is sent for two seconds, and the
        // Modbus client's log holds at most the lines of one failed exchange, the read under
        // way when the link went (at 50 Hz with the device's 200 ms each poll wrote three
        // lines, some thirteen a second).
        QSignalSpy sent(master, &ModbusMaster::rawSent);
        QTest::qWait(2000);
        QCOMPARE(sent.size(), 0);
        const QStringList client =
            log.messages.filter(QRegularExpression("^\\[(modbus|TcpDeviceChannel)\\]"));
        QVERIFY2(client.size() <= 3, qPrintable(client.join('\n')));
    }
};

QTEST_MAIN(TestModbusConfigWindow)
#include "tst_modbus_config_window.moc"
