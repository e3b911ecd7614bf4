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
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "connection_manager.h"
#include "devsim_process.h"
#include "dialog_bit_status.h"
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
        QTRY_VERIFY_WITH_TIMEOUT(page->isVisible() && field(&window, "form_imu_gauge",
                                                             "le_main_status") != "Unknown",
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
