// Both firmware updates from the real main window: a file made by objcopy goes into
// quorsel-devsim over the serial link (the window's link on the simulator's pseudo-terminal)
// and over CAN (Qt's virtual bus), each dialog opened from its menu and run modal as the
// program runs it; afterwards the simulator's memory equals the image. Run on a private Xvfb
// display; with QUORSEL_SCREENSHOT_DIR set it keeps pictures of both dialogs mid-update
// (QUORSEL_SCREENSHOT_THEME and QUORSEL_SCREENSHOT_SCALE pick the look).
#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QtTest>

#include "can_parser.h"
#include "connection_manager.h"
#include "devsim_process.h"
#include "dialog_can_update.h"
#include "dialog_update.h"
#include "env_scope.h"
#include "firmware_test_files.h"
#include "link_fixtures.h"
#include "mainwindow.h"
#include "quorsel_resources.h"
#include "service_registry.h"
#include "window_test_support.h"

using namespace firmwarefiles;

namespace {

constexpr quint32 kBase = 0x08004000;

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void screenshot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUORSEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    w->screen()->grabWindow(w->winId()).save(dir + "/" + name + ".png");
}

// The window's settings, with the look the screenshots ask for.
void applyLook(QSettings *settings)
{
    settings->setValue("mainwindow/show_info", false);
    const QString theme = qEnvironmentVariable("QUORSEL_SCREENSHOT_THEME");
    if (!theme.isEmpty()) settings->setValue("mainwindow/theme", theme);
    const QString scale = qEnvironmentVariable("QUORSEL_SCREENSHOT_SCALE");
    if (!scale.isEmpty()) settings->setValue("mainwindow/scale", scale.toDouble());
}

// Runs the modal update dialog of type D that `action` opens: presses Download, pictures it
// once the first progress line is in, waits until the controls are back, keeps the log and
// closes the dialog.
template <typename D>
QString runUpdate(QAction *action, const QString &picture)
{
    QString log;
    onNextModal([&log, picture](QWidget *modal) {
        auto *dialog = qobject_cast<D *>(modal);
        if (!dialog) return;
        auto *text = dialog->template findChild<QTextBrowser *>("text_log");
        auto *download = dialog->template findChild<QPushButton *>("btn_download");
        QTimer watch;
        bool pictured = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (pictured || !text->toPlainText().contains("Progress: ")) return;
            pictured = true;
            screenshot(dialog, picture);
        });
        watch.start(10);
        download->click();  // runs the whole update inside its nested loops
        watch.stop();
        log = text->toPlainText();
        dialog->reject();
    });
    action->trigger();
    return log;
}

}  // namespace

class TestFirmwareWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a window system: run by the tst_firmware_window entry under Xvfb");
        initQuorselResources();
    }

    void serialUpdateFromTheWindow()
    {
        SettingsFixture fixture;
        applyLook(fixture.settings.get());
        const QString pty = fixture.dir.filePath("device");
        const QString dump = fixture.dir.filePath("flash.bin");
        DevsimProcess sim({"--pty", pty, "--flash-base", "0x8000000", "--flash-size", "0x40000",
                           "--bl-sector-size", "1024", "--flash-dump", dump});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QByteArray bytes = image(kBase, 24 * 1024);
        const QString hex = objcopyHex(fixture.dir.path(), "fw", bytes, kBase);
        QVERIFY(!hex.isEmpty());
        fixture.settings->setValue("dialog_update/fw_update_path", hex);

        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(serialConfig(pty, 921600));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        auto *action = window.findChild<QAction *>("action_serial_update");
        QVERIFY(action && action->isVisible() && action->isEnabled());

        const QString log = runUpdate<dialog_update>(action, "serial-update");
        QVERIFY2(log.contains("Progress: 100%\nProgramming completed successfully.\n"
                              "Device reset command sent."),
                 qPrintable(log));
        QVERIFY(!log.contains("Error:"));
        QCOMPARE(fileBytes(dump).mid(int(kBase - 0x08000000), bytes.size()), bytes);
        QVERIFY(!manager->isDeviceReserved());
        manager->disconnectDevice();
    }

    void canUpdateFromTheWindow()
    {
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "virtualcan");
        SettingsFixture fixture;
        applyLook(fixture.settings.get());
        const QString dump = fixture.dir.filePath("node5.bin");
        const QByteArray bytes = image(kBase, 6000);
        const QString hex = objcopyHex(fixture.dir.path(), "fw", bytes, kBase);
        QVERIFY(!hex.isEmpty());
        fixture.settings->setValue("dialog_can_update/fw_update_path", hex);

        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        TransportConfig can = canConfig("can0");
        can.nodeId = 5;
        manager->connectDevice(can);  // the window's link hosts the virtual bus
        QCOMPARE(manager->state(), ConnectionManager::Connected);
        QCOMPARE(fixture.settings->value("global/can_node_id").toInt(), 5);
        DevsimProcess sim(
            {"--can", "can0", "--can-node", "5", "--can-rate", "0", "--can-image-dump", dump});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        {
            // The node answers on the bus before the update starts.
            CanParser probe(manager->canProxyPort());
            QByteArray out;
            QElapsedTimer clock;
            clock.start();
            while (!probe.sdoUpload(5, 0x2078, 0, out, 100) && clock.elapsed() < 5000) {
            }
        }
        auto *action = window.findChild<QAction *>("action_can_update");
        QVERIFY(action && action->isVisible() && action->isEnabled());

        const QString log = runUpdate<dialog_can_update>(action, "can-update");
        QVERIFY2(log.endsWith("[NODE 5 (0X05)] Update completed. Please power-cycle the device."),
                 qPrintable(log));
        QCOMPARE(fileBytes(dump), bytes);
        manager->disconnectDevice();
    }
};

QTEST_MAIN(TestFirmwareWindow)
#include "tst_firmware_window.moc"
