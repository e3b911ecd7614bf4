// The NTRIP window in the program's main window, with the simulated device on the link and
// str2str as the caster: corrections reach the device unchanged while GGA goes back, the
// window and the status bar show the state and the rate, a wrong password stops with its
// message and no retry. Afterwards the log files (every category, debug included), the
// settings file and what the JSON API sent hold neither the password (beyond its own settings
// key) nor the Authorization header. And the status bar keeps the NTRIP field in view.
#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextDocumentFragment>
#include <QtTest>
#include <utility>

#include "connection_manager.h"
#include "devsim_process.h"
#include "dialog_ntrip_client.h"
#include "file_logger.h"
#include "link_fixtures.h"
#include "loopback_peers.h"
#include "mainwindow.h"
#include "ntrip_casters.h"
#include "ntrip_client_controller.h"
#include "service_registry.h"
#include "status_bar_controller.h"
#include "status_field_label.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

const char kCapture[] = QUORSEL_TESTDATA_DIR "/rtcm/rtklib/GMSD7_20121014.rtcm3";
const QString kPassword = QStringLiteral("Corr3ct-Horse");
const QString kWrongPassword = QStringLiteral("Wr0ng-Battery");

QString plain(const QLabel *label)
{
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

// What a status field says, also while it shows it elided.
QString whole(const QLabel *label)
{
    return qobject_cast<const StatusFieldLabel *>(label)->wholeText();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestNtripWindow : public QObject {
    Q_OBJECT
private slots:
    void correctionsFromTheWindowAndNoSecretsLeft()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        fixture.settings->setValue("logging/dir", fixture.dir.filePath("log"));
        // Every line of the program, debug ones included (not the framework's own).
        fixture.settings->setValue("logging/filter_rules", "*.debug=true\nqt.*.debug=false");
        QVERIFY(FileLogger::install(fixture.settings.get()));

        QFile captureFile(kCapture);
        QVERIFY(captureFile.open(QIODevice::ReadOnly));
        const QByteArray capture = captureFile.readAll();
        Str2strCaster caster(QStringLiteral("MOUNT1"), QStringLiteral("rover"), kPassword);
        QVERIFY2(caster.start(), qPrintable(caster.error()));
        const QString corrections = fixture.dir.filePath("corrections.bin");
        DevsimProcess devsim({"--stream", "KR81,KR91", "--rate", "20", "--position", "-33.5,-70.25",
                              "--still", "--corrections", corrections});
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));

        QByteArray api;
        {
            mainwindow window;
            // Room for every status field whole: the texts below are compared in full.
            window.resize(1600, window.height());
            window.show();
            auto *registry = window.findChild<ServiceRegistry *>();
            ConnectionManager *manager = registry->connectionManager();
            CollectingClient apiClient(quint16(registry->jsonApiPort()));
            manager->connectDevice(tcpConfig(devsim.port()));
            QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);

            window.findChild<QAction *>("action_ntrip_client")->trigger();
            auto *dialog = window.findChild<dialog_ntrip_client *>();
            QVERIFY(dialog->isVisible());
            dialog->findChild<QLineEdit *>("le_caster_ip")->setText("127.0.0.1");
            dialog->findChild<QSpinBox *>("sb_caster_port")->setValue(caster.port());
            dialog->findChild<QComboBox *>("cb_mount_point")->setEditText("MOUNT1");
            dialog->findChild<QLineEdit *>("le_user_name")->setText("rover");
            dialog->findChild<QLineEdit *>("le_passwd")->setText(kPassword);
            auto *toggle = dialog->findChild<QPushButton *>("btn_connect_toggle");
            toggle->click();

            auto *bar = window.findChild<QStatusBar *>("statusBar");
            QLabel *barText = bar->findChild<QLabel *>("ntripLabel");
            QLabel *barLamp = bar->findChild<QLabel *>("ntripLed");
            QTRY_COMPARE_WITH_TIMEOUT(plain(barText),
                                      QString("NTRIP: Authenticated. Waiting for RTCM..."), 5000);
            QCOMPARE(barLamp->styleSheet(), ledStyle("#d48806"));
            QTRY_VERIFY_WITH_TIMEOUT(caster.relayed().startsWith("$GPGGA,") &&
                                         caster.relayed().contains(",S,") &&
                                         caster.relayed().contains(",W,"),
                                     5000);

            QVERIFY(caster.feed(capture));
            QTRY_COMPARE(plain(barText), QString("NTRIP: Receiving RTCM corrections"));
            QCOMPARE(barLamp->styleSheet(), ledStyle("#2e8b57"));
            auto *lamp = dialog->findChild<QFrame *>("frm_status_indicator");
            QVERIFY(lamp->styleSheet().contains("background:#2e8b57;"));
            QLabel *rate = dialog->findChild<QLabel *>("lbl_stats");
            const QRegularExpression rateText("^↓ \\d+\\.\\d KB/s \\| (\\d+\\.\\d) KB$");
            QTRY_VERIFY_WITH_TIMEOUT(
                rate->isVisible() && rateText.match(rate->text()).captured(1) == "256.0", 5000);
            // Byte for byte at the device: the capture's frames (it ends inside one).
            const QByteArray frames = completeRtcmFrames(capture);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(corrections).size() >= frames.size(), 10000);
            QVERIFY(readFile(corrections) == frames);

            // A wrong password: a clear message, red lamps, and no second attempt.
            toggle->click();
            QCOMPARE(plain(barText), QString("NTRIP: --"));
            dialog->findChild<QLineEdit *>("le_passwd")->setText(kWrongPassword);
            toggle->click();
            const QString refused = "Authentication failed — check username and password.";
            QTRY_COMPARE(dialog->findChild<QLabel *>("lbl_status")->text(), refused);
            QCOMPARE(plain(barText), "NTRIP: " + refused);
            QCOMPARE(barLamp->styleSheet(), ledStyle("#c0392b"));
            QVERIFY(lamp->styleSheet().contains("background:#c0392b;"));
            QCOMPARE(toggle->text(), QString("Connect"));
            QSignalSpy states(dialog, &dialog_ntrip_client::ntripStateChanged);
            QTest::qWait(1500);
            QCOMPARE(states.size(), 0);

            QTRY_VERIFY(!apiClient.received.isEmpty());
            api = apiClient.received;
            window.close();
        }
        FileLogger::shutdown();
        fixture.settings->sync();

        // What could leak a secret: the log files, the settings file, the JSON API's output.
        QByteArray logs;
        QDirIterator files(fixture.dir.filePath("log"), QDir::Files);
        while (files.hasNext()) logs += readFile(files.next());
        QVERIFY2(logs.contains("[JsonApiServer]"), "the log files are missing");
        const QByteArray settingsText = readFile(fixture.settings->fileName());
        QVERIFY(!settingsText.isEmpty());
        for (const QString &secret : {kPassword, kWrongPassword}) {
            const QByteArray credentials = ("rover:" + secret).toUtf8().toBase64();
            for (const QByteArray *text :
                 {&std::as_const(logs), &std::as_const(api), &settingsText}) {
                QVERIFY(!text->contains(credentials));
                QVERIFY(!text->contains("Authorization"));
            }
            QVERIFY(!logs.contains(secret.toUtf8()));
            QVERIFY(!api.contains(secret.toUtf8()));
        }
        // The settings keep the last password as typed, under its key only.
        QCOMPARE(settingsText.count(kWrongPassword.toUtf8()), 1);
        QVERIFY(settingsText.contains("passwd=" + kWrongPassword.toUtf8()));
        QVERIFY(!settingsText.contains(kPassword.toUtf8()));
    }

    // At UI scale 1.5 a device on a serial port with a long path does not widen the window:
    // the link field gives way (its path elided in the middle, whole in the tooltip) and the
    // NTRIP lamp and field stay inside the window.
    void statusBarKeepsTheNtripFieldInView()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        fixture.settings->setValue("mainwindow/scale", 1.5);
        const QString port = "usb-Tavrel_Navigation_KR62N-232_0035003C3139510F37383235-if00-port0";
        DevsimPty device({"--stream", "KR81,KR91,GGA", "--rate", "20"}, port);
        QVERIFY2(device.devsim.start(), qPrintable(device.devsim.error()));
        mainwindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int width = window.width();
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        manager->connectDevice(serialConfig(device.path, 921600));
        QTRY_VERIFY_WITH_TIMEOUT(!manager->identity().productName.isEmpty(), 10000);
        auto *bar = window.findChild<QStatusBar *>("statusBar");
        QLabel *frames = bar->findChild<QLabel *>("framesLabel");
        // Every type the device sends listed, and the fields' widths shared out for their texts:
        // a field whose text changed shows it whole until the status bar's layout has run and
        // the fields are fitted (queued), so what they show is judged once it stays the same
        // from one look to the next. The link's path is then elided in the middle: the start
        // and the end of the whole text around "…", as much of each as the window, within its
        // screen, has room for.
        QLabel *link = bar->findChild<QLabel *>("linkLabel");
        QLabel *deviceField = bar->findChild<QLabel *>("deviceLabel");
        const QString wholeLink = "Link: Serial: " + device.path + ",921600";
        const auto elidedInTheMiddle = [&] {
            const QStringList ends = plain(link).split("…");
            return ends.size() == 2 && !ends[0].isEmpty() && !ends[1].isEmpty() &&
                   wholeLink.startsWith(ends[0]) && wholeLink.endsWith(ends[1]);
        };
        QString lastLook;
        const auto settled = [&] {
            const QString look = whole(frames) + " | " + plain(deviceField) + " | " + plain(link);
            const bool same = look == std::exchange(lastLook, look);
            const QString types = whole(frames);
            return same && frames->isVisible() && types.contains("GGA") && types.contains("KR81") &&
                   types.contains("KR91") && elidedInTheMiddle();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(lastLook), 5000);

        QCOMPARE(window.width(), width);
        QVERIFY2(window.minimumWidth() <= width,
                 qPrintable(QString::number(window.minimumWidth())));
        QCOMPARE(link->toolTip(), wholeLink);
        for (const char *name : {"ntripLed", "ntripLabel"}) {
            QLabel *field = bar->findChild<QLabel *>(name);
            const QRect inWindow(field->mapTo(&window, QPoint(0, 0)), field->size());
            QVERIFY2(field->isVisible() && window.rect().contains(inWindow), name);
        }
        // The NTRIP field gives way first, down to its lamp, whose tool tip tells the state.
        const QString ntripIdle = plain(bar->findChild<QLabel *>("ntripLabel"));
        QVERIFY2(ntripIdle == "NTRIP: --" || ntripIdle.isEmpty(), qPrintable(ntripIdle));
        QCOMPARE(bar->findChild<QLabel *>("ntripLed")->toolTip(), QString("NTRIP: --"));

        // A long NTRIP state gives way before the device and the link, which keep what they
        // showed: the lamp tells the state (red), the tool tip the message.
        const QString linkBefore = plain(link);
        const QString deviceBefore = plain(deviceField);
        const QString refused = "Authentication failed — check username and password.";
        emit window.findChild<dialog_ntrip_client *>()->ntripStateChanged(NtripError, refused);
        QLabel *ntrip = bar->findChild<QLabel *>("ntripLabel");
        QTRY_COMPARE(ntrip->toolTip(), "NTRIP: " + refused);
        QVERIFY2(plain(ntrip).endsWith("…") || plain(ntrip).isEmpty(), qPrintable(plain(ntrip)));
        QCOMPARE(bar->findChild<QLabel *>("ntripLed")->toolTip(), "NTRIP: " + refused);
        QVERIFY(window.rect().contains(QRect(ntrip->mapTo(&window, QPoint()), ntrip->size())));
        QCOMPARE(bar->findChild<QLabel *>("ntripLed")->styleSheet(), ledStyle("#c0392b"));
        QCOMPARE(plain(link), linkBefore);
        QCOMPARE(plain(deviceField), deviceBefore);
        QCOMPARE(window.width(), width);
    }
};

QUORSEL_REGISTER_TEST(TestNtripWindow)
QUORSEL_TEST_MAIN(QApplication)

#include "tst_ntrip_window.moc"
