// The serial configuration dialog in the real main window, linked over a pseudo-terminal to
// quorsel-devsim: opened from its menu it reads every page; a rate applied on the Profile tab
// changes what the device really sends (seen in the status bar's frame rates once the device is
// back from its reboot), and a baud rate applied on the Communication tab ends with the window's
// link up again at the new rate, with frames arriving. Run on a private Xvfb display; with
// QUORSEL_SCREENSHOT_DIR set it keeps pictures of every tab (QUORSEL_SCREENSHOT_THEME and
// QUORSEL_SCREENSHOT_SCALE pick the look).
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QtTest>

#include "connection_manager.h"
#include "devsim_process.h"
#include "dialog_config.h"
#include "link_fixtures.h"
#include "mainwindow.h"
#include "quorsel_resources.h"
#include "service_registry.h"
#include "window_test_support.h"

namespace {

// The KR91 rate the status bar shows ("KR91 <fps>" in its frame field); -1 when it shows none.
int statusBarKr91Rate(QWidget *window)
{
    // A narrow status bar elides the field; its tooltip holds it whole.
    const QLabel *field = namedChild<QLabel>(window, "framesLabel");
    const QString text = field->toolTip().isEmpty() ? field->text() : field->toolTip();
    const QRegularExpressionMatch m = QRegularExpression("KR91 (\\d+)").match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int bootsAt(const DevsimProcess &sim, int baud)
{
    int n = 0;
    for (const QJsonObject &o : sim.events())
        n += o.value("event").toString() == "boot" && o.value("baud").toInt() == baud;
    return n;
}

}  // namespace

class TestConfigSerialWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a window system: run by the tst_config_serial_window entry under Xvfb");
        initQuorselResources();
    }
    void cleanup() { ModalScript::stopAll(); }

    void dialogInTheWindow()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        applyScreenshotLook(fixture.settings.get());

        DevsimPty dev({"--product", "KR62N-232", "--profile", "8", "--stream", "KR91", "--rate",
                       "50", "--anta", "0.25,-0.4,0.6", "--antb", "-0.9,1.1,0.6", "--boot-ms",
                       "300"});
        QVERIFY2(dev.devsim.start(), qPrintable(dev.devsim.error()));

        mainwindow window;
        window.resize(1200, 760);
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(serialConfig(dev.path));
        QCOMPARE(manager->state(), ConnectionManager::Connected);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(statusBarKr91Rate(&window) - 50) <= 3, 8000);

        // Opened from its menu, it pauses the output and reads every page.
        auto *dialog = window.findChild<dialog_config *>();
        auto *action = window.findChild<QAction *>("action_config");
        QVERIFY(action && action->isVisible());
        {
            // An error box (a reply late on a loaded machine) would hold the test: it is closed
            // and fails it instead.
            MessageBoxCloser boxes;
            auto *apply = namedChild<QPushButton>(dialog, "btn_saveconfig");
            action->trigger();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QTRY_VERIFY_WITH_TIMEOUT(
                (dev.devsim.commands().contains("LOG INSCONFIG") || !boxes.seen.isEmpty()) &&
                    apply->isEnabled(),
                8000);
            QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join('\n')));
        }
        QCOMPARE(namedChild<QComboBox>(dialog, "cb_profile")->currentData().toInt(), 8);
        QCOMPARE(namedChild<QComboBox>(dialog, "cb_odr_kr91")->currentText(), QString("50 Hz"));
        QCOMPARE(namedChild<QDoubleSpinBox>(dialog, "ds_antb_x")->value(), -0.9);
        QCOMPARE(namedChild<QLabel>(dialog, "lb_urfr_code")->text(), QString("24"));
        auto *tabs = namedChild<QTabWidget>(dialog, "tb_main");
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            // The 3D preview renders a moment after its tab shows.
            if (tab == 2)
                QTRY_VERIFY_WITH_TIMEOUT(deviceBodyPoints(windowPicture(dialog)) > 60, 15000);
            saveScreenshot(dialog, "dialog-config-" + tabs->tabText(tab));
        }

        // KR91 at 10 Hz: once the device is back from its reboot the status bar counts 10 Hz.
        tabs->setCurrentIndex(0);
        namedChild<QComboBox>(dialog, "cb_odr_kr91")->setCurrentText("10 Hz");
        // On a loaded machine a reply can miss its 300 ms window ("Partial Success"); Apply
        // then runs again, three times at most.
        auto applyTab = [dialog, &dev](std::vector<ModalScript::Step> answers) {
            std::shared_ptr<ModalLog> seen;
            for (int attempt = 0; attempt < 3; ++attempt) {
                const int boots = dev.devsim.events("boot").size();
                seen = ModalScript::run(answers);
                namedChild<QPushButton>(dialog, "btn_saveconfig")->click();
                if (!seen->titles.contains("Partial Success")) break;
                qWarning() << "Apply again after:" << seen->texts;
                // SAVECONFIG and REBOOT went out: again once the device is back from its restart.
                if (!QTest::qWaitFor([&] { return dev.devsim.events("boot").size() > boots; },
                                     10000)) {
                    qWarning() << "the device did not come back from its restart";
                    break;
                }
            }
            return seen->titles;
        };
        QCOMPARE(applyTab({ModalScript::answer(QMessageBox::Ok)}), QStringList{"Success"});
        QVERIFY(dev.devsim.commands().contains("LOG KR91 ONTIME 0.100"));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(statusBarKr91Rate(&window) - 10) <= 1, 6000);

        // 460800 on an RS-232 product: confirmed, saved, rebooted; the link follows.
        tabs->setCurrentIndex(1);
        namedChild<QComboBox>(dialog, "cb_baud")->setCurrentText("460800");
        QCOMPARE(
            applyTab({ModalScript::answer(QMessageBox::Yes), ModalScript::answer(QMessageBox::Ok)}),
            QStringList({"Baud Rate Confirmation", "Success"}));
        QTRY_COMPARE_WITH_TIMEOUT(manager->config().value, 460800, 6000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 6000);
        QCOMPARE(bootsAt(dev.devsim, 460800), 1);
        QCOMPARE(fixture.settings->value("global/baudrate").toInt(), 460800);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(statusBarKr91Rate(&window) - 10) <= 1, 6000);
        QCOMPARE(dev.devsim.baudRates().value(dev.devsim.baudRates().size() - 1), 460800);

        dialog->hide();
        saveScreenshot(&window, "mainwindow-after-baud");
        manager->disconnectDevice();
    }
};

QTEST_MAIN(TestConfigSerialWindow)
#include "tst_config_serial_window.moc"
