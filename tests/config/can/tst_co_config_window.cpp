// The CANopen dialog in the real main window, connected over CAN (Qt's virtual bus) to
// quorsel-devsim: opened from its menu it reads the node; it writes a TPDO mode and the
// heartbeat, sends SYNC, and changes the node id, after which the window's link reconnects to
// the new node. Run on a private Xvfb display; with QUORSEL_SCREENSHOT_DIR set it keeps
// pictures of the dialog's tabs (QUORSEL_SCREENSHOT_THEME and QUORSEL_SCREENSHOT_SCALE pick the
// look).
#include <QAction>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>
#include <memory>

#include "can_parser.h"
#include "connection_manager.h"
#include "devsim_process.h"
#include "dialog_co_config.h"
#include "env_scope.h"
#include "link_fixtures.h"
#include "mainwindow.h"
#include "quorsel_resources.h"
#include "service_registry.h"
#include "window_test_support.h"

namespace {

template <typename T>
T *child(QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w) qFatal("no child %s", name);
    return w;
}

QStringList deviceWrites(const DevsimProcess &sim)
{
    QStringList out;
    for (const QJsonObject &o : sim.events("sdo_write"))
        out << QStringLiteral("%1.%2=%3")
                   .arg(o.value("index").toInt(), 0, 16)
                   .arg(o.value("sub").toInt())
                   .arg(qint64(o.value("value").toDouble()));
    return out;
}

int syncFramesAtDevice(const DevsimProcess &sim)
{
    int n = 0;
    for (const QJsonObject &o : sim.events("rx")) n += o.value("id").toInt() == 0x80;
    return n;
}

}  // namespace

class TestCoConfigWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a window system: run by the tst_co_config_window entry under Xvfb");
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
        {
            CanParser probe(manager->canProxyPort());
            QByteArray out;
            QElapsedTimer clock;
            clock.start();
            while (!probe.sdoUpload(8, 0x2078, 0, out, 100) && clock.elapsed() < 5000) {
            }
            QVERIFY(!out.isEmpty());
        }

        // Opened from its menu, it reads the node.
        auto *dialog = window.findChild<dialog_co_config *>();
        auto *action = window.findChild<QAction *>("action_co_config");
        QVERIFY(action && action->isVisible());
        action->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(dialog, "lbl_status")->text(),
                                  QString("Config read OK"), 5000);
        QCOMPARE(child<QLabel>(dialog, "lbl_status_product")->text(), QString("KR62N-CAN"));
        QCOMPARE(child<QLabel>(dialog, "lbl_status_baud")->text(), QString("500000 bps"));
        saveScreenshot(dialog, "co-config-basic");

        // A TPDO mode, the heartbeat and SYNC.
        auto *tabs = child<QTabWidget>(dialog, "tabWidget");
        tabs->setCurrentIndex(1);
        child<QComboBox>(dialog, "cb_tpdo_0x388")->setCurrentText("SYNC x2");
        QCOMPARE(child<QLabel>(dialog, "lbl_status")->text(), QString("TPDO3 = SYNC x2"));
        auto *hb = child<QSpinBox>(dialog, "sb_hb_period");
        hb->setValue(500);
        emit hb->editingFinished();
        QCOMPARE(child<QLabel>(dialog, "lbl_status")->text(), QString("Heartbeat = 500 ms"));
        child<QPushButton>(dialog, "btn_sync_trigger")->click();
        QTRY_COMPARE_WITH_TIMEOUT(syncFramesAtDevice(sim), 1, 2000);
        QCOMPARE(deviceWrites(sim), (QStringList{"1802.2=2", "1802.5=0", "1017.0=500"}));
        saveScreenshot(dialog, "co-config-tpdo");
        tabs->setCurrentIndex(2);
        saveScreenshot(dialog, "co-config-advanced");

        // Node id 8 -> 9: the window's link goes down and comes back for node 9, at the link's
        // bit rate, 2000 ms after the dialog's countdown.
        tabs->setCurrentIndex(0);
        child<QComboBox>(dialog, "cb_baud")->setCurrentText("1000000");  // never applied
        child<QSpinBox>(dialog, "sb_new_id")->setValue(9);
        QTimer::singleShot(1000, this, [dialog] { saveScreenshot(dialog, "co-config-countdown"); });
        child<QPushButton>(dialog, "btn_send_id")->click();
        QCOMPARE(manager->state(), ConnectionManager::Disconnected);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QCOMPARE(manager->config().nodeId, 9);
        QCOMPARE(manager->config().value, 500000);
        QCOMPARE(fixture.settings->value("global/can_node_id").toInt(), 9);
        QCOMPARE(fixture.settings->value("dialog_co_config/co_id").toInt(), 9);
        QCOMPARE(dialog->nodeId(), uint8_t(9));

        // The dialog now talks to node 9.
        child<QPushButton>(dialog, "btn_read_info")->click();
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(dialog, "lbl_status")->text(),
                                  QString("Config read OK"), 5000);
        QCOMPARE(child<QLabel>(dialog, "lbl_status_node")->text(), QString("9"));
        dialog->hide();
        manager->disconnectDevice();
    }
};

QTEST_MAIN(TestCoConfigWindow)
#include "tst_co_config_window.moc"
