// The device panels in the real window, fed by quorsel-devsim over TCP: the page that fits the
// identified device fills with what the simulator sends, the hidden pages stay untouched, and a
// click on the status label explains the device's status word. Runs in tst_app_window and again
// on a private Xvfb display (tst_app_panels_desktop); there, with QUORSEL_SCREENSHOT_DIR set, it
// keeps a picture of each page and of the status dialog (QUORSEL_SCREENSHOT_THEME and
// QUORSEL_SCREENSHOT_SCALE pick the theme and the UI scale).
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "connection_manager.h"
#include "decode_pipeline.h"
#include "devsim_process.h"
#include "dialog_bit_status.h"
#include "env_scope.h"
#include "gauge_compass.h"
#include "link_fixtures.h"
#include "mainwindow.h"
#include "service_registry.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

QString field(QWidget *window, const char *panel, const char *name)
{
    QWidget *page = window->findChild<QWidget *>(QString::fromLatin1(panel));
    auto *edit = page ? page->findChild<QLineEdit *>(QString::fromLatin1(name)) : nullptr;
    return edit ? edit->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

void screenshot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUORSEL_SCREENSHOT_DIR");
    if (dir.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QTest::qWait(300);  // a few bus flushes, and the window system's paint
    window->screen()->grabWindow(window->winId()).save(dir + "/panel-" + name + ".png");
}

}  // namespace

class TestDevicePanelsLive : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion("1.7.8.8"); }

    // Each row: the simulated product and its stream, the page that must be the only tab, and
    // fields of that page with the texts they must come to show (regular expressions).
    void pageFillsFromTheDevice_data()
    {
        QTest::addColumn<QStringList>("devsim");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QStringList>("expected");  // name=pattern
        QTest::newRow("IMU, KR91") << QStringList{"--product", "KR69-232", "--stream",      "KR91",
                                                  "--rate",    "200",      "--main-status", "0410"}
                                   << "IMU/AHRS"
                                   << "form_imu_gauge"
                                   << QStringList{"le_main_status=^0x0410  Mag Disturbance$",
                                                  "le_acc_z=^ +(0\\.9\\d\\d|1\\.0\\d\\d)$",
                                                  "le_prs=^101325\\.00$",
                                                  "le_timestamp=^\\d+ \\[\\d\\d:\\d\\d:\\d\\d\\]$",
                                                  "le_quat_w=^ +-?\\d\\.\\d{4}$",
                                                  "le_sway=^Unknown$"};
        QTest::newRow("INS, KR81 and GGA")
            << QStringList{"--product", "KR62N-232", "--stream", "KR81,GGA", "--rate", "100"}
            << "INS"
            << "form_ins"
            << QStringList{"le_solq_pos=^4:FIX\\(RTK固定\\)$",
                           "le_ins_stat=^3:组合导航$",
                           "le_lat=^ +31\\.\\d{8}±0\\.00$",
                           "le_lon=^ +121\\.\\d{8}±0\\.00$",
                           "le_nv=^ +\\d+$",
                           "le_att_hdop=^ +\\d",
                           "le_utc=^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$",
                           "le_v_horizontal=^\\d+\\.\\d\\d$"};
    }
    void pageFillsFromTheDevice()
    {
        QFETCH(QStringList, devsim);
        QFETCH(QString, tab);
        QFETCH(QString, panel);
        QFETCH(QStringList, expected);
        DevsimProcess device(devsim);
        QVERIFY2(device.start(), qPrintable(device.error()));
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        const QString theme = qEnvironmentVariable("QUORSEL_SCREENSHOT_THEME");
        if (!theme.isEmpty()) fixture.settings->setValue("mainwindow/theme", theme);
        const QString scale = qEnvironmentVariable("QUORSEL_SCREENSHOT_SCALE");
        if (!scale.isEmpty()) fixture.settings->setValue("mainwindow/scale", scale.toDouble());
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(tcpConfig(device.port()));  // the probe names the device
        auto *tabs = window.findChild<QTabWidget *>("tabWidget");
        QTRY_VERIFY_WITH_TIMEOUT(tabs->count() == 1 && tabs->tabText(0) == tab, 10000);

        for (const QString &entry : expected) {
            const QString name = entry.section('=', 0, 0);
            const QRegularExpression pattern(entry.section('=', 1));
            QTRY_VERIFY2_WITH_TIMEOUT(
                pattern.match(field(&window, qPrintable(panel), qPrintable(name))).hasMatch(),
                qPrintable(name + ": " + field(&window, qPrintable(panel), qPrintable(name))),
                5000);
        }
        auto *compass = window.findChild<QWidget *>(panel)->findChild<GaugeCompass *>();
        QTRY_VERIFY(compass->value() > 0);  // the simulated device turns on a circle
        screenshot(&window, tab.toLower().remove('/'));

        // A page that was never the current tab stays hidden and drops every update (the
        // first page may have shown frames that came before the device was identified).
        QCOMPARE(field(&window, "form_inclination", "le_acc_x"), QString("Unknown"));
        manager->disconnectDevice();
    }

    // Nothing of one device stays for the next: on disconnect the pages, their gauges and the
    // information window go back to "Unknown" (and stay so once the decoder has handed over
    // the frames still on their way); a new device fills them afresh, a CAN device that names
    // nothing leaves the information window with its link alone.
    void nothingStaysFromThePreviousDevice()
    {
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        DevsimProcess ins({"--product", "KR62N-232", "--stream", "KR81,GGA", "--rate", "100"});
        DevsimProcess imu({"--product", "KR69-232", "--stream", "KR91", "--rate", "100",
                           "--main-status", "0c70"});
        QVERIFY2(ins.start(), qPrintable(ins.error()));
        QVERIFY2(imu.start(), qPrintable(imu.error()));
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        auto *info = window.findChild<QDialog *>("dialog_dev_information");
        const auto infoText = [info](const char *name) {
            return info->findChild<QLabel *>(QString::fromLatin1(name))->text();
        };
        const QStringList insFields = {"le_utc",   "le_gps_wn", "le_gps_tow",  "le_lat",
                                       "le_lon",   "le_msl",    "le_ins_stat", "le_solq_pos",
                                       "le_acc_x", "le_att_yaw"};

        manager->connectDevice(tcpConfig(ins.port()));
        QTRY_COMPARE_WITH_TIMEOUT(infoText("lb_product"), QString("KR62N-232"), 10000);
        for (const QString &name : insFields)
            QTRY_VERIFY2_WITH_TIMEOUT(field(&window, "form_ins", qPrintable(name)) != "Unknown",
                                      qPrintable(name), 5000);
        auto *insPage = window.findChild<QWidget *>("form_ins");
        QTRY_VERIFY(insPage->findChild<GaugeCompass *>()->value() > 0);

        QSignalSpy drained(registry->decodePipeline(), &DecodePipeline::drained);
        manager->disconnectDevice();
        const auto insCleared = [&] {
            QStringList left;
            for (const QString &name : insFields)
                if (field(&window, "form_ins", qPrintable(name)) != "Unknown") left << name;
            if (insPage->findChild<GaugeCompass *>()->value() != 0) left << "compass";
            if (!insPage->findChild<QLabel *>("label_gague_pitch_roll")->text().isEmpty())
                left << "attitude caption";
            return left.join(' ');
        };
        QCOMPARE(insCleared(), QString());
        // The frames the decoder still held come after the disconnect: once it has handed
        // them over, a few bus flushes (33 ms each) would have put them on the page.
        QVERIFY(drained.wait(5000));
        QTest::qWait(200);
        QCOMPARE(insCleared(), QString());
        for (const char *name : {"lb_product", "lb_serial", "lb_location", "lb_speed", "lb_app_ver",
                                 "lb_bl_ver", "lb_build"})
            QCOMPARE(infoText(name), QString("Unknown"));
        QVERIFY(!info->findChild<QLabel *>("lb_image")->isVisibleTo(info));

        // A CAN device that names nothing: its link, nothing of the INS.
        TransportConfig can;
        can.type = TransportCan;
        can.name = "loop";
        can.value = 500000;
        manager->connectDevice(can);
        QCOMPARE(manager->state(), ConnectionManager::Connected);
        QCOMPARE(infoText("lb_location"), QString("CAN(loop)"));
        QCOMPARE(infoText("lb_speed"), QString("500000"));
        QCOMPARE(infoText("lb_product"), QString("Unknown"));
        manager->disconnectDevice();

        // The IMU fills its page; the INS page stays empty, and every flag of the status word
        // is named in its field's tool tip.
        manager->connectDevice(tcpConfig(imu.port()));
        QTRY_COMPARE_WITH_TIMEOUT(infoText("lb_product"), QString("KR69-232"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            field(&window, "form_imu_gauge", "le_main_status").startsWith("0x0c70"), 5000);
        QCOMPARE(insCleared(), QString());
        auto *status =
            window.findChild<QWidget *>("form_imu_gauge")->findChild<QLineEdit *>("le_main_status");
        const QStringList tip = status->toolTip().split('\n');
        QCOMPARE(tip.value(0), QString("0x0c70"));
        QCOMPARE(tip.size(), 6);
        for (const char *flag : {"MAG_DIST", "ACC_SAT", "GYR_SAT", "MAG_AIDING", "UTC_TIME"})
            QVERIFY2(!tip.filter(QString::fromLatin1(flag)).isEmpty(), qPrintable(flag));
        manager->disconnectDevice();
        QCOMPARE(field(&window, "form_imu_gauge", "le_main_status"), QString("Unknown"));
        QCOMPARE(status->toolTip(), QString());
        QCOMPARE(status->styleSheet(), QString());
    }

    // The status word the device sends, explained bit by bit after a click on its label.
    void statusDialogExplainsTheDevicesWord()
    {
        DevsimProcess device({"--product", "KR69-232", "--stream", "KR91", "--rate", "100",
                              "--main-status", "0410"});
        QVERIFY2(device.start(), qPrintable(device.error()));
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        mainwindow window;
        window.show();
        window.findChild<ServiceRegistry *>()->connectionManager()->connectDevice(
            tcpConfig(device.port()));
        QWidget *page = window.findChild<QWidget *>("form_imu_gauge");
        QTRY_VERIFY_WITH_TIMEOUT(
            page->isVisible() && field(&window, "form_imu_gauge", "le_main_status") != "Unknown",
            10000);
        QTest::mouseClick(page->findChild<QLabel *>("lb_main_status"), Qt::LeftButton);
        auto *dialog = page->findChild<dialog_bit_status *>();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLabel *>("label")->text(), QString("STATUS: 0x0410"));
        auto *tree = dialog->findChild<QTreeWidget *>("treeWidget");
        QCOMPARE(tree->topLevelItemCount(), 16);
        const QTreeWidgetItem *mag = tree->topLevelItem(15 - 4);
        QCOMPARE(mag->text(2), QString("1"));
        QVERIFY(mag->text(3).startsWith("Magnetic disturbance detected"));
        QCOMPARE(tree->topLevelItem(15 - 10)->text(3),
                 QString("Magnetometer fused for heading (9-axis mode)"));
        screenshot(dialog, "status-dialog");
        dialog->accept();
    }
};

QUORSEL_REGISTER_TEST(TestDevicePanelsLive)
#include "tst_app_panels.moc"
