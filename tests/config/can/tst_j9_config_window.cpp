// The J1939 dialog in the real main window, connected over CAN (Qt's virtual bus) to
// quorsel-devsim: opened from its menu it reads the node; a period picked changes what the node
// sends; groups are triggered once and on a timer; a node id change makes the window's link
// reconnect to the new node. Run on a private Xvfb display; with QUORSEL_SCREENSHOT_DIR set it
// keeps pictures of the dialog's tabs (QUORSEL_SCREENSHOT_THEME and QUORSEL_SCREENSHOT_SCALE
// pick the look).
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>

#include "can_fixtures.h"
#include "can_parser.h"
#include "connection_manager.h"
#include "devsim_process.h"
#include "dialog_j9_config.h"
#include "env_scope.h"
#include "link_fixtures.h"
#include "mainwindow.h"
#include "quorsel_resources.h"
#include "service_registry.h"
#include "window_test_support.h"

namespace {

// Sync triggers (writes of register 150) that reached the node.
int triggersAtDevice(const DevsimProcess &sim)
{
    int n = 0;
    for (const QJsonObject &o : sim.events("j1939_write")) n += o.value("reg").toInt() == 150;
    return n;
}

QString badge(QWidget *dialog)
{
    return namedChild<QLabel>(dialog, "lbl_status")->text();
}

}  // namespace

class TestJ9ConfigWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a window system: run by the tst_j9_config_window entry under Xvfb");
        initQuorselResources();
    }

    void dialogInTheWindow()
    {
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "virtualcan");
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        applyScreenshotLook(fixture.settings.get());

        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        TransportConfig can = canConfig("can0");
        can.nodeId = 8;
        manager->connectDevice(can);  // the window's link hosts the virtual bus
        QCOMPARE(manager->state(), ConnectionManager::Connected);

        DevsimProcess sim({"--can", "can0", "--can-node", "8", "--can-rate", "10"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QVERIFY(waitForJ1939Node(manager->canProxyPort(), 8));
        CanParser bus(manager->canProxyPort());
        int accelFrames = 0;
        connect(&bus, &CanParser::onCANFrameReceivedEx, this,
                [&accelFrames](uint32_t id, QByteArray &, bool, bool) {
                    accelFrames += id == 0x18FF3408u;
                });

        // Opened from its menu, it reads the node.
        auto *dialog = window.findChild<dialog_j9_config *>();
        auto *action = window.findChild<QAction *>("action_j1939_config");
        QVERIFY(action && action->isVisible() && action->isEnabled());
        action->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_COMPARE_WITH_TIMEOUT(badge(dialog), QString("Config read OK"), 8000);
        QCOMPARE(namedChild<QLabel>(dialog, "lbl_status_product")->text(), QString("KR62N-CAN"));
        QCOMPARE(namedChild<QLabel>(dialog, "lbl_status_build_date")->text(),
                 QString("2024-05-15"));
        saveScreenshot(dialog, "j9-config-basic");

        // A period picked changes what the node sends: 100 ms to 10 ms.
        auto *tabs = namedChild<QTabWidget>(dialog, "tabWidget");
        tabs->setCurrentIndex(1);
        auto *accel = namedChild<QComboBox>(dialog, "cb_0x0CFF34XX");
        QCOMPARE(accel->currentText(), QString("100ms"));
        accel->setCurrentText("10ms");
        QCOMPARE(badge(dialog), QString("Acceleration = 10ms"));
        // Fifteen frames at the old 100 ms period take at least 1.4 s (a timer is never early);
        // at 10 ms they come in about 150 ms.
        accelFrames = 0;
        QElapsedTimer fifteen;
        fifteen.start();
        QTRY_VERIFY_WITH_TIMEOUT(accelFrames >= 15, 10000);
        QVERIFY2(fifteen.elapsed() < 1300, qPrintable(QString::number(fifteen.elapsed())));

        // Triggered once, then on a timer until stopped.
        namedChild<QCheckBox>(dialog, "chk_sync_0x0CFF46XX")->setChecked(true);
        namedChild<QCheckBox>(dialog, "chk_sync_0x0CFF34XX")->setChecked(true);
        namedChild<QPushButton>(dialog, "btn_sync_all")->click();
        QTRY_COMPARE_WITH_TIMEOUT(triggersAtDevice(sim), 2, 2000);
        namedChild<QComboBox>(dialog, "cb_sync_interval_preset")->setCurrentText("200 ms");
        namedChild<QPushButton>(dialog, "btn_sync_timed")->click();
        QCOMPARE(namedChild<QLabel>(dialog, "lbl_sync_state")->text(), QString("Running (200 ms)"));
        QTRY_VERIFY_WITH_TIMEOUT(triggersAtDevice(sim) >= 6, 3000);
        saveScreenshot(dialog, "j9-config-output");
        namedChild<QPushButton>(dialog, "btn_sync_timed")->click();
        QCOMPARE(namedChild<QLabel>(dialog, "lbl_sync_state")->text(), QString("Idle"));

        tabs->setCurrentIndex(2);
        namedChild<QPushButton>(dialog, "btn_read_reg")->click();
        auto *log = namedChild<QTextBrowser>(dialog, "tb_log");
        QCOMPARE(log->toPlainText().split('\n').last(),
                 QString("Result: OK - REG[0X0078] -> 0X0000007B"));
        // The log has scrolled to its new result line.
        QScrollBar *scroll = log->verticalScrollBar();
        QVERIFY2(scroll->maximum() > 0, "a log longer than its window");
        QTRY_COMPARE(scroll->value(), scroll->maximum());
        saveScreenshot(dialog, "j9-config-advanced");

        // Node id 8 -> 9: the window's link goes down and comes back for node 9, at the link's
        // bit rate, 2000 ms after the dialog's countdown.
        tabs->setCurrentIndex(0);
        namedChild<QComboBox>(dialog, "cb_j9_baud")->setCurrentText("1000000");  // never applied
        namedChild<QSpinBox>(dialog, "sb_j9_new_id")->setValue(9);
        QTimer::singleShot(1000, this, [dialog] { saveScreenshot(dialog, "j9-config-countdown"); });
        namedChild<QPushButton>(dialog, "btn_send_id")->click();
        QCOMPARE(manager->state(), ConnectionManager::Disconnected);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QCOMPARE(manager->config().nodeId, 9);
        QCOMPARE(manager->config().value, 500000);
        QCOMPARE(fixture.settings->value("global/can_node_id").toInt(), 9);
        QCOMPARE(dialog->nodeId(), uint8_t(9));
        QCOMPARE(dialog->windowTitle(), QString("J1939 Protocol Configuration - Node ID: 9"));

        // The dialog now talks to node 9.
        namedChild<QPushButton>(dialog, "btn_read_info")->click();
        QTRY_COMPARE_WITH_TIMEOUT(badge(dialog), QString("Config read OK"), 8000);
        QCOMPARE(namedChild<QLabel>(dialog, "lbl_status_node")->text(), QString("9"));
        dialog->hide();
        manager->disconnectDevice();
    }
};

QTEST_MAIN(TestJ9ConfigWindow)
#include "tst_j9_config_window.moc"
