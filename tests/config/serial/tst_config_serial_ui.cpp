// The serial configuration windows: the KR83 field selector, the profile and mounting pages,
// and the configuration dialog against quorsel-devsim on a pseudo-terminal of its own, reached
// through the program's link and raw bridge (what reached the device is read from its log).
// TestConfigScreens, run on a private Xvfb display, takes pictures of every page.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <Qt3DCore/QEntity>
#include <Qt3DExtras/QExtrudedTextMesh>
#include <QtTest>
#include <memory>

#include "connection_manager.h"
#include "device_command_service.h"
#include "device_model_info.h"
#include "devsim_process.h"
#include "dialog_config.h"
#include "dialog_kr83_bitmap_select.h"
#include "install_preview_widget.h"
#include "link_fixtures.h"
#include "loopback_peers.h"
#include "page_mounting.h"
#include "page_profile.h"
#include "quorsel_resources.h"
#include "tcp_device_channel.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

QStringList comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

void selectText(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
}

QString navigationLabels(const install_preview_widget *preview)
{
    QString labels;
    auto *frame = preview->sceneRoot()->findChild<Qt3DCore::QEntity *>("navigation_frame");
    for (const auto *mesh : frame->findChildren<Qt3DExtras::QExtrudedTextMesh *>())
        labels += mesh->text();
    return labels;
}

// Whether the mounting page's 3D preview is on screen (its own window inside the page).
bool previewShown()
{
    for (QWindow *window : QGuiApplication::allWindows())
        if (window->inherits("PreviewWindow")) return window->isVisible();
    return false;
}

// The 3D engine's render threads of this process now ("comm" holds the first 15 characters).
int renderThreads()
{
    int count = 0;
    for (const QString &task :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Qt3DRender::Ren")
            ++count;
    }
    return count;
}

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// The commands the device received, joined with '|', a "LOG DISABLE" sent again right after
// itself counted once: the program tries it three times, and a loaded machine may take longer
// than one try's time-out to see the answer. A fourth one in a row still shows.
QString sentOnce(const QStringList &commands)
{
    QStringList sent;
    int again = 0;
    for (const QString &command : commands) {
        const bool repeated = command == "LOG DISABLE" && !sent.isEmpty() && sent.last() == command;
        again = repeated ? again + 1 : 0;
        if (again == 0 || again > 2) sent << command;
    }
    return sent.join(QLatin1Char('|'));
}

// The output paused as the dialog pauses it before its exchanges: "LOG DISABLE", then what the
// device sent before it is let drain. The device answers in order: once its answer to a line it
// does not know is in, so is everything it sent before, a late answer to a repeated
// "LOG DISABLE" among it.
bool pauseOutput(const DeviceCommandService &service)
{
    if (!service.disableLogOutput()) return false;
    return service.sendCommand("DRAIN\r\n", "ERROR: unknown command\r\n", 10000, 1).ok;
}

// The dialog on a simulated serial device: quorsel-devsim on its own pseudo-terminal, opened
// by the program's connection manager, whose raw bridge the dialog talks through.
class DialogRig {
public:
    explicit DialogRig(QStringList options)
        : pty(options << "--boot-ms"
                      << "100"),
          path(pty.path),
          sim(pty.devsim)
    {
        settings.settings->setValue("global/baudrate", 115200);
    }
    ~DialogRig() { ModalScript::stopAll(); }

    bool start()
    {
        if (!sim.start()) return false;
        manager.setIdentityQuery({});
        TransportConfig config;
        config.type = TransportSerial;
        config.name = path;
        config.value = 115200;
        manager.connectDevice(config);
        if (manager.state() != ConnectionManager::Connected) return false;
        dialog = std::make_unique<dialog_config>(nullptr, manager.rawProxyPort());
        return true;
    }

    // Shows the dialog and waits for the read that every show runs. On a loaded machine a
    // reply can miss its short window and the read ends in an error box: the box is closed and
    // the dialog shown again, three times at most.
    void showAndRead()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            MessageBoxCloser boxes;
            const int before = sim.commands().size();
            dialog->show();
            QTRY_VERIFY_WITH_TIMEOUT(
                (sim.commands().mid(before).contains("LOG COMCONFIG") || !boxes.seen.isEmpty()) &&
                    button("btn_saveconfig")->isEnabled(),
                8000);
            if (boxes.seen.isEmpty()) {
                mark();
                return;
            }
            qWarning() << "the read failed, showing the dialog again:" << boxes.seen;
            dialog->hide();
        }
        QFAIL("the dialog's read failed three times");
    }

    void mark() { m_mark = sim.commands().size(); }
    QStringList commandsSinceMark() const { return sim.commands().mid(m_mark); }
    QPushButton *button(const char *name) { return namedChild<QPushButton>(dialog.get(), name); }
    template <typename T>
    T *widget(const char *name)
    {
        return namedChild<T>(dialog.get(), name);
    }

    SettingsFixture settings;
    DevsimPty pty;
    QString path;
    DevsimProcess &sim;
    ConnectionManager manager;
    std::unique_ptr<dialog_config> dialog;

private:
    int m_mark = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

class TestKr83Selector : public QObject {
    Q_OBJECT
private slots:
    void boxesTitleAndMask()
    {
        dialog_kr83_bitmap_select dialog;
        QCOMPARE(namedChild<QCheckBox>(&dialog, "cb_bit0")->text(), QString("acc_b (bit 0)"));
        QCOMPARE(namedChild<QCheckBox>(&dialog, "cb_bit14")->text(),
                 QString("ins lon/lat/msl (bit 14)"));
        QCOMPARE(dialog.editableMask(), 0xFFFFFu);

        // Bits no box shows stay in the title until the next edit.
        dialog.setBitmap(0x300001);
        QCOMPARE(dialog.bitmap(), 0x1u);
        QCOMPARE(dialog.windowTitle(), QString("KR83 Bitmap: 0x300001"));
        namedChild<QCheckBox>(&dialog, "cb_bit10")->setChecked(true);
        QCOMPARE(dialog.windowTitle(), QString("KR83 Bitmap: 0x401"));

        namedChild<QPushButton>(&dialog, "btn_clear")->click();
        QCOMPARE(dialog.bitmap(), 0u);
        QCOMPARE(dialog.windowTitle(), QString("KR83 Bitmap: 0x0"));
        namedChild<QCheckBox>(&dialog, "cb_bit19")->setChecked(true);
        QCOMPARE(dialog.bitmap(), 0x80000u);
        QCOMPARE(dialog.windowTitle(), QString("KR83 Bitmap: 0x80000"));
        QCOMPARE(dialog.editableMask(), 0xFFFFFu);
    }
};

// ---------------------------------------------------------------------------------------------

class TestProfilePage : public QObject {
    Q_OBJECT
private slots:
    // An IMU product greys the INS modes and hides the INS-only rows; rates show as the
    // device reported them, and a packet it does not report cannot be set.
    void productAndReportedRates()
    {
        PageProfile page;
        page.setProductDescriptor(DeviceModelInfo::parse("KR62-232"));
        QComboBox *modes = namedChild<QComboBox>(&page, "cb_profile");
        auto *items = qobject_cast<QStandardItemModel *>(modes->model());
        QStringList greyed;
        for (int i = 0; i < modes->count(); ++i)
            if (!items->item(i)->isEnabled()) greyed << modes->itemData(i).toString();
        QCOMPARE(greyed, QStringList({"8", "10", "11", "14"}));
        for (const char *hidden :
             {"cb_odr_kr81", "cb_odr_rtcm3", "groupBox_nmea", "groupBox_custom_nmea"})
            QVERIFY2(!namedChild<QWidget>(&page, hidden)->isVisibleTo(&page), hidden);
        QVERIFY(namedChild<QWidget>(&page, "cb_odr_kr83")->isVisibleTo(&page));

        ComConfig com;
        com.messages = {{"KR91", "10"}, {"KR83", "ONMARK"}, {"SXT", "33"}};
        page.loadComConfig(com);
        QCOMPARE(namedChild<QComboBox>(&page, "cb_odr_kr91")->currentText(), QString("100 Hz"));
        QCOMPARE(namedChild<QComboBox>(&page, "cb_odr_kr83")->currentText(),
                 QString("SYNC_IN Rising Edge Trigger"));
        QCOMPARE(namedChild<QComboBox>(&page, "cb_odr_sxt")->currentText(), QString("Disabled"));
        QVERIFY(!namedChild<QComboBox>(&page, "cb_odr_gga")->isEnabled());
        QVERIFY(!namedChild<QPushButton>(&page, "btn_kr83_map")->isEnabled());

        // A reported mode the product refuses is still shown.
        QVERIFY(page.loadUserConfig("PROFILE=8\r\nURFR=24\r\nOK"));
        QCOMPARE(modes->currentData().toInt(), 8);
        QVERIFY(!page.loadUserConfig("URFR=24\r\nOK"));
        QCOMPARE(modes->currentData().toInt(), 8);
    }

    void insProductStartsOnVehicle()
    {
        PageProfile page;
        QComboBox *modes = namedChild<QComboBox>(&page, "cb_profile");
        QCOMPARE(modes->currentData().toInt(), 0);
        page.setProductDescriptor(DeviceModelInfo::parse("KR62N-232"));
        QCOMPARE(modes->currentText(), QString(" 8: INS Vehicle"));
        QVERIFY(namedChild<QLabel>(&page, "lb_profile_desc")->text().contains("Road INS Mode (8)"));
        QVERIFY(namedChild<QWidget>(&page, "groupBox_nmea")->isVisibleTo(&page));
    }

    // The selector edits bits 0 to 19; the device's higher bits survive, and Cancel changes
    // nothing.
    void bitmapEditKeepsTheDeviceBits()
    {
        PageProfile page;
        ComConfig com;
        com.messages = {{"KR83", "0"}};
        com.kr83Bitmap = 0xFFF00001;
        com.hasKr83Bitmap = true;
        page.loadComConfig(com);
        QVERIFY(namedChild<QPushButton>(&page, "btn_kr83_map")->isEnabled());

        QString title;
        onNextModal([&title](QWidget *modal) {
            title = modal->windowTitle();
            namedChild<QCheckBox>(modal, "cb_bit0")->setChecked(false);
            namedChild<QCheckBox>(modal, "cb_bit3")->setChecked(true);
            static_cast<QDialog *>(modal)->accept();
        });
        namedChild<QPushButton>(&page, "btn_kr83_map")->click();
        QCOMPARE(title, QString("KR83 Bitmap: 0xFFF00001"));
        QCOMPARE(page.kr83Bitmap(), 0xFFF00008u);

        onNextModal([](QWidget *modal) {
            namedChild<QPushButton>(modal, "btn_clear")->click();
            static_cast<QDialog *>(modal)->reject();
        });
        namedChild<QPushButton>(&page, "btn_kr83_map")->click();
        QCOMPARE(page.kr83Bitmap(), 0xFFF00008u);
    }

    // From the page's own combos to what reaches the device.
    void applyFromTheCombos_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("sent");
        QTest::newRow("1 Hz") << "KR62-232"
                              << "cb_odr_kr91"
                              << "1 Hz" << 1
                              << "CONFIG ATT MODE 1|LOG KR91 ONTIME 1.000|LOG KR83 MAP 0x1f";
        QTest::newRow("SYNC_IN") << "KR62-232"
                                 << "cb_odr_kr91"
                                 << "SYNC_IN Rising Edge Trigger" << 7
                                 << "CONFIG ATT MODE 7|LOG KR91 ONMARK 1|LOG KR83 MAP 0x1f";
        QTest::newRow("disabled") << "KR62-232"
                                  << "cb_odr_kr91"
                                  << "Disabled" << 0
                                  << "CONFIG ATT MODE 0|LOG KR91 ONTIME 0|LOG KR83 MAP 0x1f";
        QTest::newRow("KR58 in mode 10") << "KR58N-232"
                                         << "cb_odr_gga"
                                         << "10 Hz" << 10
                                         << "CONFIG MODEL PLANE|LOG GGA ONTIME 0.100|"
                                            "LOG KR83 MAP 0x1f";
    }
    void applyFromTheCombos()
    {
        DevsimProcess sim({"--stream", "none", "--output", "KR91=10"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        PageProfile page;
        QFETCH(QString, product);
        page.setProductDescriptor(DeviceModelInfo::parse(product));
        ComConfig com;
        // KR91 runs at 100 Hz: the exchanges wait for the paused output, as the dialog's do.
        QVERIFY(pauseOutput(service));
        QVERIFY(service.readComConfig(&com, nullptr));
        page.loadComConfig(com);
        QFETCH(QString, combo);
        QFETCH(QString, choice);
        QFETCH(int, mode);
        selectText(namedChild<QComboBox>(&page, qPrintable(combo)), choice);
        page.setProfileMode(mode);
        const int before = sim.commands().size();
        QVERIFY(page.apply(&service, nullptr));
        QFETCH(QString, sent);
        QCOMPARE(sim.commands().mid(before).join(QLatin1Char('|')), sent);
    }
    void rateCommands_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("command");
        QTest::newRow("SYNC_IN") << "ONMARK"
                                 << "LOG KR91 ONMARK 1\r\n";
        QTest::newRow("disabled") << "0"
                                  << "LOG KR91 ONTIME 0\r\n";
        QTest::newRow("1 Hz") << "1000"
                              << "LOG KR91 ONTIME 1.000\r\n";
        QTest::newRow("10 Hz") << "100"
                               << "LOG KR91 ONTIME 0.100\r\n";
        QTest::newRow("1000 Hz") << "1"
                                 << "LOG KR91 ONTIME 0.001\r\n";
    }
    void rateCommands()
    {
        QFETCH(QString, value);
        QTEST(PageProfile::outputRateCommand("KR91", value), "command");
    }

    // What an apply of the page sends, what it reports, and what the device then reports
    // itself; a failed item does not stop the later ones.
    void applyReportsEachFailure_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("chosen");  // packet=value
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("failures");
        QTest::addColumn<QStringList>("reportedAfter");
        QTest::newRow("mode, changed rates, bitmap")
            << QStringList{"--output", "KR91=10", "--kr83-map", "8000001f"} << "KR62N-232" << 8
            << QStringList{"KR91=1000", "KR83=ONMARK", "GGA=0"}
            << "CONFIG ATT MODE 8|LOG KR83 ONMARK 1|LOG KR91 ONTIME 1.000|LOG KR83 MAP 0x8000001f"
            << "" << QStringList{"KR91=1000", "KR83=ONMARK", "GGA=0"};
        QTest::newRow("mode the product refuses, rates still sent")
            << QStringList{} << "KR62-232" << 8 << QStringList{"KR91=100"}
            << "LOG KR91 ONTIME 0.100|LOG KR83 MAP 0x1f"
            << "Current profile 8 is not allowed for this product." << QStringList{"KR91=100"};
        QTest::newRow("refused items, later ones still sent")
            << QStringList{"--refuse", "LOG KR91", "--refuse", "CONFIG ATT"} << "KR62-232" << 1
            << QStringList{"KR91=5", "SXT=20"}
            << "CONFIG ATT MODE 1|LOG KR91 ONTIME 0.005|LOG SXT ONTIME 0.020|LOG KR83 MAP 0x1f"
            << "Failed to set profile mode 1|Failed to set output rate for KR91"
            << QStringList{"KR91=0", "SXT=20"};
        QTest::newRow("refused bitmap")
            << QStringList{"--refuse", "LOG KR83 MAP"} << "KR62-232" << 0 << QStringList{}
            << "CONFIG ATT MODE 0|LOG KR83 MAP 0x1f"
            << "Failed to set KR83 bitmap" << QStringList{};
    }
    void applyReportsEachFailure()
    {
        QFETCH(QStringList, options);
        DevsimProcess sim(options << "--stream"
                                  << "none");
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        // A device that reports KR91 at 10 ms sends it: the exchanges run with the output
        // paused, as the dialog's do.
        QVERIFY(pauseOutput(service));
        ComConfig com;
        QVERIFY(service.readComConfig(&com, nullptr));
        PageProfile page;
        QFETCH(QString, product);
        page.setProductDescriptor(DeviceModelInfo::parse(product));
        page.loadComConfig(com);
        QFETCH(int, mode);
        page.setProfileMode(mode);
        QFETCH(QStringList, chosen);
        for (const QString &choice : chosen) {
            const QString packet = choice.section('=', 0, 0);
            auto *combo = namedChild<QComboBox>(&page, qPrintable("cb_odr_" + packet.toLower()));
            const int index = combo->findData(choice.section('=', 1));
            QVERIFY2(index >= 0, qPrintable(choice));
            combo->setCurrentIndex(index);
        }

        const int before = sim.commands().size();
        QStringList reported;
        const bool ok = page.apply(&service, &reported);
        QFETCH(QString, sent);
        QCOMPARE(sim.commands().mid(before), lines(sent));
        QFETCH(QString, failures);
        QCOMPARE(reported, lines(failures));
        QCOMPARE(ok, reported.isEmpty());

        QFETCH(QStringList, reportedAfter);
        QVERIFY(service.readComConfig(&com, nullptr));
        for (const QString &value : reportedAfter)
            QCOMPARE(com.messages.value(value.section('=', 0, 0)), value.section('=', 1));
    }

    // A rate the device acknowledged is not sent again; the mode and the bitmap are.
    void secondApplySendsNoRate()
    {
        DevsimProcess sim({"--stream", "none", "--kr83-map", "80000003"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        QVERIFY(pauseOutput(service));
        ComConfig com;
        QVERIFY(service.readComConfig(&com, nullptr));
        PageProfile page;
        page.loadComConfig(com);
        selectText(namedChild<QComboBox>(&page, "cb_odr_kr91"), "50 Hz");
        const int before = sim.commands().size();
        QVERIFY(page.apply(&service, nullptr));
        QVERIFY(page.apply(&service, nullptr));
        QCOMPARE(sim.commands().mid(before),
                 lines("CONFIG ATT MODE 0|LOG KR91 ONTIME 0.020|LOG KR83 MAP 0x80000003|"
                       "CONFIG ATT MODE 0|LOG KR83 MAP 0x80000003"));
    }
};

// ---------------------------------------------------------------------------------------------

class TestMountingPage : public QObject {
    Q_OBJECT
private slots:
    void startsOnRightFrontUp()
    {
        PageMounting page;
        QCOMPARE(comboTexts(namedChild<QComboBox>(&page, "cb_imu_x")),
                 QStringList({"Right", "Left", "Front", "Back", "Up", "Down"}));
        QCOMPARE(comboTexts(namedChild<QComboBox>(&page, "cb_imu_y")),
                 QStringList({"Front", "Back", "Up", "Down"}));
        QCOMPARE(namedChild<QComboBox>(&page, "cb_imu_y")->currentText(), QString("Front"));
        QCOMPARE(namedChild<QLabel>(&page, "lb_imu_z")->text(), QString("Up [auto]"));
        QCOMPARE(namedChild<QLabel>(&page, "lb_urfr_code")->text(), QString("24"));
        QCOMPARE(comboTexts(namedChild<QComboBox>(&page, "cb_coord")),
                 QStringList({"0: ENU (East-North-Up)", "4: NWU (North-West-Up)"}));
        QVERIFY(namedChild<QComboBox>(&page, "cb_coord")->isEnabled());
        QVERIFY(!namedChild<QWidget>(&page, "gb_antenna")->isVisibleTo(&page));
        QVERIFY(namedChild<QLabel>(&page, "lb_preview_legend")
                    ->text()
                    .startsWith("IMU mounting "
                                "preview only."));
        QCOMPARE(navigationLabels(page.preview()), QString("ENU"));

        // Body Y stays while it is still perpendicular, else takes the first that is.
        selectText(namedChild<QComboBox>(&page, "cb_imu_x"), "Up");
        QCOMPARE(namedChild<QComboBox>(&page, "cb_imu_y")->currentText(), QString("Front"));
        QCOMPARE(namedChild<QLabel>(&page, "lb_imu_z")->text(), QString("Left [auto]"));
        QCOMPARE(namedChild<QLabel>(&page, "lb_urfr_code")->text(), QString("520"));
        selectText(namedChild<QComboBox>(&page, "cb_imu_x"), "Front");
        QCOMPARE(namedChild<QComboBox>(&page, "cb_imu_y")->currentText(), QString("Right"));
        QCOMPARE(namedChild<QLabel>(&page, "lb_urfr_code")->text(), QString("205"));
    }

    void urfrReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("axes");  // body X, Y, Z label and code after the load
        QTest::addColumn<bool>("notice");
        QTest::newRow("304") << "PROFILE=1\r\nURFR=304\r\nCOORD=0\r\nOK\r\n"
                             << "Front|Left|Up [auto]|304" << false;
        QTest::newRow("024") << "URFR=024"
                             << "Right|Front|Up [auto]|24" << false;
        QTest::newRow("four digits") << "URFR=1234"
                                     << "Down|Back|Left [auto]|531" << true;
        QTest::newRow("not a frame") << "URFR=42"
                                     << "Down|Back|Left [auto]|531" << true;
        QTest::newRow("no field") << "PROFILE=1\r\nOK"
                                  << "Down|Back|Left [auto]|531" << true;
    }
    void urfrReplies()
    {
        PageMounting page;
        selectText(namedChild<QComboBox>(&page, "cb_imu_x"), "Down");
        selectText(namedChild<QComboBox>(&page, "cb_imu_y"), "Back");
        QFETCH(QString, reply);
        QString error;
        const bool loaded = page.loadUserConfig(reply, &error);
        if (!loaded) page.showNotice(error);
        QFETCH(bool, notice);
        QCOMPARE(loaded, !notice);
        QCOMPARE(namedChild<QLabel>(&page, "lb_mounting_notice")->isVisibleTo(&page), notice);
        if (notice)
            QCOMPARE(namedChild<QLabel>(&page, "lb_mounting_notice")->text(),
                     QString("Device returned an unrecognized URFR code. Current mounting "
                             "selection is kept."));
        QTEST(QStringList({namedChild<QComboBox>(&page, "cb_imu_x")->currentText(),
                           namedChild<QComboBox>(&page, "cb_imu_y")->currentText(),
                           namedChild<QLabel>(&page, "lb_imu_z")->text(),
                           namedChild<QLabel>(&page, "lb_urfr_code")->text()})
                  .join('|'),
              "axes");
        // Any change of the axes hides the notice.
        selectText(namedChild<QComboBox>(&page, "cb_imu_x"), "Left");
        QVERIFY(!namedChild<QLabel>(&page, "lb_mounting_notice")->isVisibleTo(&page));
    }

    // What the page reads out of a "LOG USRCONFIG" reply: the first URFR field of two or three
    // digits and the first COORD field whose digits one of its frames carries.
    void replyFields_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("urfr");   // the code shown; empty: none found, 531 kept
        QTest::addColumn<QString>("coord");  // the frame selected; null: none found, NWU kept
        QTest::newRow("device reply") << "PROFILE=0\r\nURFR=304\r\nCOORD=0\r\nOK\r\n"
                                      << "304"
                                      << "0";
        QTest::newRow("three digits") << "URFR=024 COORD=04"
                                      << "24" << QString();
        QTest::newRow("four digits") << "URFR=1234"
                                     << "" << QString();
        QTest::newRow("two digits, not a frame") << "URFR=42\nCOORD=0"
                                                 << ""
                                                 << "0";
        QTest::newRow("the first field counts") << "URFR=43 URFR=24 COORD=0 COORD=4"
                                                << "43"
                                                << "0";
        QTest::newRow("no fields") << "PROFILE=1\r\nOK"
                                   << "" << QString();
    }
    void replyFields()
    {
        PageMounting page;
        selectText(namedChild<QComboBox>(&page, "cb_imu_x"), "Down");
        selectText(namedChild<QComboBox>(&page, "cb_imu_y"), "Back");
        selectText(namedChild<QComboBox>(&page, "cb_coord"), "4: NWU (North-West-Up)");
        QFETCH(QString, reply);
        QFETCH(QString, urfr);
        QFETCH(QString, coord);
        QCOMPARE(page.loadUserConfig(reply, nullptr), !urfr.isEmpty());
        QCOMPARE(namedChild<QLabel>(&page, "lb_urfr_code")->text(),
                 urfr.isEmpty() ? QString("531") : urfr);
        QCOMPARE(page.loadCoordConfig(reply), !coord.isNull());
        QCOMPARE(page.coordValue(), coord.isNull() ? QString("4") : coord);
    }

    // The legend of an INS product: the baseline's length and heading, the preview's scale, and
    // a warning when the horizontal baseline is too short for a heading.
    void baseline_data()
    {
        QTest::addColumn<QVector3D>("a");
        QTest::addColumn<QVector3D>("b");
        QTest::addColumn<QString>("lengthLine");
        QTest::addColumn<bool>("warned");
        QTest::newRow("defaults") << QVector3D() << QVector3D(0, 1, 0)
                                  << "|A->B| = 1.000 m, heading = 0.0 deg" << false;
        QTest::newRow("same place") << QVector3D(1, 2, 3) << QVector3D(1, 2, 3)
                                    << "|A->B| = 0.000 m, heading = 0.0 deg" << true;
        QTest::newRow("long but nearly vertical") << QVector3D() << QVector3D(0.03f, 0.03f, 1)
                                                  << "|A->B| = 1.001 m, heading = 45.0 deg" << true;
        QTest::newRow("B left of A") << QVector3D(0.5f, 0, 0) << QVector3D(-0.5f, 0, 0)
                                     << "|A->B| = 1.000 m, heading = -90.0 deg" << false;
        QTest::newRow("B right behind A") << QVector3D() << QVector3D(1, -1, 0)
                                          << "|A->B| = 1.414 m, heading = 135.0 deg" << false;
    }
    void baseline()
    {
        QFETCH(QVector3D, a);
        QFETCH(QVector3D, b);
        QFETCH(bool, warned);
        PageMounting page;
        QVERIFY(!namedChild<QLabel>(&page, "lb_preview_legend")->text().contains("|A->B|"));
        page.setProductDescriptor(DeviceModelInfo::parse("KR62N-232"));
        InsConfig arms;
        for (int i = 0; i < 3; ++i) {
            arms.antennaA[i] = a[i];
            arms.antennaB[i] = b[i];
        }
        page.loadLeverArms(arms);
        QCOMPARE(page.baselineInfo().horizontalOk, !warned);
        const QStringList legend =
            namedChild<QLabel>(&page, "lb_preview_legend")->text().split('\n');
        QCOMPARE(legend.value(0),
                 QString("Vectors: IMU -> A (primary), IMU -> B (secondary), A -> B baseline."));
        QFETCH(QString, lengthLine);
        QVERIFY2(legend.value(1).startsWith(lengthLine), qPrintable(legend.value(1)));
        QCOMPARE(legend.value(2), QString("Display scale: x%1 (scene units per meter).")
                                      .arg(double(page.preview()->previewScale()), 0, 'f', 1));
        if (a.isNull() && b == QVector3D(0, 1, 0))
            QCOMPARE(legend.value(2), QString("Display scale: x22.0 (scene units per meter)."));
        QCOMPARE(legend.size(), warned ? 5 : 4);
        if (warned) QVERIFY(legend.last().startsWith("Warning: horizontal baseline too short"));
    }

    // A page built and thrown away unseen starts no render thread: the 3D engine's shutdown
    // could wait for ever for one that had not yet set itself up.
    void unseenPageStartsNoRenderThread()
    {
        const int before = renderThreads();
        {
            PageMounting page;
            QTest::qWait(300);  // a render thread would be running by now
            QCOMPARE(renderThreads(), before);
        }
        QCOMPARE(renderThreads(), before);
    }

    // COORD 4 selects NWU on an IMU; an INS product keeps ENU, cannot change it and sends 0.
    void navigationFrameAndInsProducts()
    {
        DevsimProcess sim({"--stream", "none"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);

        PageMounting page;
        QVERIFY(page.loadCoordConfig("URFR=24\r\nCOORD=4\r\nOK"));
        QCOMPARE(page.coordValue(), QString("4"));
        QCOMPARE(navigationLabels(page.preview()), QString("NWU"));
        QVERIFY(namedChild<QLabel>(&page, "lb_coord_desc")->text().startsWith("NWU output"));
        QVERIFY(!page.loadCoordConfig("COORD=04"));
        QVERIFY(!page.loadCoordConfig("COORD=1"));
        QCOMPARE(page.coordValue(), QString("4"));

        page.setProductDescriptor(DeviceModelInfo::parse("KR62N-232"));
        QComboBox *coord = namedChild<QComboBox>(&page, "cb_coord");
        QCOMPARE(comboTexts(coord), QStringList{"0: ENU (East-North-Up)"});
        QVERIFY(!coord->isEnabled());
        QCOMPARE(navigationLabels(page.preview()), QString("ENU"));
        QVERIFY(page.loadCoordConfig("COORD=4"));
        QCOMPARE(page.coordValue(), QString("0"));
        QVERIFY(namedChild<QWidget>(&page, "gb_antenna")->isVisibleTo(&page));

        // Lever arms beyond the spin boxes' reach are held at +-100 m and sent so.
        InsConfig arms;
        arms.antennaA[0] = 250.0f;
        arms.antennaB[1] = -0.75f;
        page.loadLeverArms(arms);
        QCOMPARE(page.antennaA(), QVector3D(100, 0, 0));
        QCOMPARE(page.baselineInfo().previewScale, double(page.preview()->previewScale()));
        QVERIFY(namedChild<QLabel>(&page, "lb_preview_legend")
                    ->text()
                    .contains("|A->B| = 100.003 m, heading = -90.4 deg"));
        const int before = sim.commands().size();
        QStringList failures;
        QVERIFY(page.apply(&service, &failures));
        QCOMPARE(sim.commands().mid(before),
                 lines("CONFIG IMU URFR 24|CONFIG IMU COORD 0|SETBASELINE ANTA 100.000,0.000,"
                       "0.000|SETBASELINE ANTB 0.000,-0.750,0.000"));
    }
    // Every apply sends the mounting and the frame and, on INS products, both lever arms; a
    // refused command does not stop the later ones. What the device keeps is read back.
    void applySendsEachItem_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("axes");  // body X|body Y
        QTest::addColumn<QString>("coord");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("failures");
        QTest::addColumn<QString>("userConfigAfter");
        QTest::newRow("IMU: mounting and frame") << QStringList{} << "KR62-232"
                                                 << "Front|Left"
                                                 << "4: NWU (North-West-Up)"
                                                 << "CONFIG IMU URFR 304|CONFIG IMU COORD 4"
                                                 << ""
                                                 << "PROFILE=0|URFR=304|COORD=4|OK";
        QTest::newRow("INS: with both lever arms")
            << QStringList{} << "KR62N-232"
            << "Right|Front"
            << "0: ENU (East-North-Up)"
            << "CONFIG IMU URFR 24|CONFIG IMU COORD 0|SETBASELINE ANTA 0.125,-0.500,1.000|"
               "SETBASELINE ANTB -100.000,2.000,0.000"
            << ""
            << "PROFILE=0|URFR=24|COORD=0|OK";
        QTest::newRow("refused mounting, the rest still sent")
            << QStringList{"--refuse", "CONFIG IMU URFR", "--refuse", "SETBASELINE ANTA"}
            << "KR62N-232"
            << "Front|Right"
            << "0: ENU (East-North-Up)"
            << "CONFIG IMU URFR 205|CONFIG IMU COORD 0|SETBASELINE ANTA 0.125,-0.500,1.000|"
               "SETBASELINE ANTB -100.000,2.000,0.000"
            << "Failed to set URFR code.|Baseline ANTA config failed"
            << "PROFILE=0|URFR=24|COORD=0|OK";
    }
    void applySendsEachItem()
    {
        QFETCH(QStringList, options);
        DevsimProcess sim(options << "--stream"
                                  << "none");
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        PageMounting page;
        QFETCH(QString, product);
        page.setProductDescriptor(DeviceModelInfo::parse(product));
        QFETCH(QString, axes);
        selectText(namedChild<QComboBox>(&page, "cb_imu_x"), axes.section('|', 0, 0));
        selectText(namedChild<QComboBox>(&page, "cb_imu_y"), axes.section('|', 1, 1));
        QFETCH(QString, coord);
        selectText(namedChild<QComboBox>(&page, "cb_coord"), coord);
        InsConfig arms;
        arms.antennaA[0] = 0.125f;
        arms.antennaA[1] = -0.5f;
        arms.antennaA[2] = 1.0f;
        arms.antennaB[0] = -100.0f;
        arms.antennaB[1] = 2.0f;
        page.loadLeverArms(arms);

        const int before = sim.commands().size();
        QStringList reported;
        const bool ok = page.apply(&service, &reported);
        QFETCH(QString, sent);
        QCOMPARE(sim.commands().mid(before), lines(sent));
        QFETCH(QString, failures);
        QCOMPARE(reported, lines(failures));
        QCOMPARE(ok, reported.isEmpty());

        QString reply;
        QVERIFY(service.readUserConfig(&reply, nullptr));
        QTEST(reply.split("\r\n", Qt::SkipEmptyParts).join('|'), "userConfigAfter");
        if (product.contains('N') && reported.isEmpty()) {
            InsConfig config;
            QVERIFY(service.readInsConfig(&config, nullptr));
            QCOMPARE(config.antennaA[0], 0.125f);
            QCOMPARE(config.antennaB[0], -100.0f);
        }
    }
};

// ---------------------------------------------------------------------------------------------

class TestConfigDialog : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ModalScript::stopAll(); }

    // Nothing answers behind the bridge: three LOG DISABLE attempts, then the error, on a show
    // and on Apply alike; nothing else is sent and Apply does not claim a save or a reboot.
    void noDevice()
    {
        SettingsFixture settings;
        QTcpServer bridge;
        QVERIFY(bridge.listen(QHostAddress::LocalHost));
        QByteArray received;
        connect(&bridge, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *client = bridge.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, this,
                    [&received, client] { received += client->readAll(); });
        });
        dialog_config dialog(nullptr, bridge.serverPort());

        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        QElapsedTimer clock;
        clock.start();
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(seen->titles.size(), 1, 5000);
        QVERIFY2(clock.elapsed() >= 1450, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(seen->titles, QStringList{"Error"});
        QCOMPARE(seen->texts, QStringList{"Failed to disable log output"});
        QCOMPARE(received, QByteArray("LOG DISABLE\r\n").repeated(3));

        received.clear();
        seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        namedChild<QPushButton>(&dialog, "btn_saveconfig")->click();
        QCOMPARE(received, QByteArray("LOG DISABLE\r\n").repeated(3));
        QCOMPARE(seen->titles, QStringList{"Error"});
        QVERIFY(seen->texts.value(0).contains("Nothing was sent to the device"));
        QVERIFY(!seen->texts.value(0).contains("SAVECONFIG"));
        QVERIFY(namedChild<QPushButton>(&dialog, "btn_saveconfig")->isEnabled());
        const QString console = namedChild<QTextEdit>(&dialog, "le_raw")->toPlainText();
        QVERIFY(console.contains("[TX] LOG DISABLE"));
    }

    // Every command and reply as one time-stamped console line, line ends dropped.
    void consoleLines_data()
    {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");  // after the time stamp; empty: no line at all
        QTest::newRow("command") << true << "LOG ENABLE\r\n"
                                 << "[TX] LOG ENABLE";
        QTest::newRow("reply") << false << "OK\r\n"
                               << "[RX] OK";
        QTest::newRow("line end only") << false << "\r\n"
                                       << "[RX] ";
        QTest::newRow("nothing") << false << ""
                                 << "";
        QTest::newRow("several lines") << false << "A=1\r\nOK\n\r"
                                       << "[RX] A=1\nOK";
    }
    void consoleLines()
    {
        SettingsFixture settings;
        dialog_config dialog(nullptr, 1);
        auto *channel = dialog.findChild<TcpDeviceChannel *>();
        QFETCH(bool, sent);
        QFETCH(QString, text);
        if (sent)
            emit channel->dataSent(text);
        else
            emit channel->dataReceived(text);
        const QString console = namedChild<QTextEdit>(&dialog, "le_raw")->toPlainText();
        QFETCH(QString, line);
        if (line.isEmpty()) {
            QVERIFY(console.isEmpty());
            return;
        }
        const QRegularExpression stamp("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ");
        QVERIFY2(stamp.match(console).hasMatch(), qPrintable(console));
        QCOMPARE(console.mid(15), line + '\n');
    }

    // Beyond 1000 blocks the oldest 200 lines go.
    void consoleIsBounded()
    {
        SettingsFixture settings;
        dialog_config dialog(nullptr, 1);
        auto *channel = dialog.findChild<TcpDeviceChannel *>();
        QTextEdit *console = namedChild<QTextEdit>(&dialog, "le_raw");
        for (int i = 0; i < 999; ++i) emit channel->dataSent(QString("LINE %1").arg(i));
        QCOMPARE(console->document()->blockCount(), 1000);
        emit channel->dataSent("LINE 999");
        QCOMPARE(console->document()->blockCount(), 801);
        QVERIFY(console->document()->firstBlock().text().endsWith("LINE 200"));
        QVERIFY(console->document()->lastBlock().previous().text().endsWith("LINE 999"));
    }

    // Apply on each tab sends the tab's commands between the pause and the save and reboot;
    // the device keeps what was saved across its reboot.
    void applyEachTab_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("baudChanged");
        QTest::newRow("Profile")
            << 0
            << "LOG DISABLE|CONFIG ATT MODE 8|LOG KR91 ONTIME 1.000|LOG KR83 MAP 0x1f|"
               "SAVECONFIG|REBOOT"
            << 0;
        QTest::newRow("Communication, RS-232 at 256000")
            << 1 << "LOG DISABLE|SERIALCONFIG 256000|SAVECONFIG|REBOOT" << 256000;
        QTest::newRow("Installation")
            << 2
            << "LOG DISABLE|CONFIG IMU URFR 304|CONFIG IMU COORD 0|SETBASELINE ANTA "
               "0.100,0.200,0.300|SETBASELINE ANTB -0.400,1.200,0.050|SAVECONFIG|REBOOT"
            << 0;
        QTest::newRow("Advanced") << 3 << "LOG DISABLE|SAVECONFIG|REBOOT" << 0;
    }
    void applyEachTab()
    {
        DialogRig rig({"--product", "KR62N-232", "--profile", "8", "--output", "KR91=10", "--anta",
                       "0.1,0.2,0.3", "--antb", "-0.4,1.2,0.05"});
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        rig.showAndRead();
        QCOMPARE(rig.widget<QComboBox>("cb_odr_kr91")->currentText(), QString("100 Hz"));
        QCOMPARE(rig.widget<QDoubleSpinBox>("ds_antb_y")->value(), 1.2);

        QFETCH(int, tab);
        rig.widget<QTabWidget>("tb_main")->setCurrentIndex(tab);
        if (tab == 0) selectText(rig.widget<QComboBox>("cb_odr_kr91"), "1 Hz");
        if (tab == 1) selectText(rig.widget<QComboBox>("cb_baud"), "256000");
        if (tab == 2) {
            selectText(rig.widget<QComboBox>("cb_imu_x"), "Front");
            selectText(rig.widget<QComboBox>("cb_imu_y"), "Left");
        }
        QList<int> announced;
        connect(rig.dialog.get(), &dialog_config::baudRateChanged, this,
                [&announced](int rate) { announced << rate; });
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        rig.button("btn_saveconfig")->click();
        QFETCH(QString, sent);
        QCOMPARE(rig.commandsSinceMark(), lines(sent));
        QCOMPARE(seen->titles, QStringList{"Success"});
        QCOMPARE(seen->texts, QStringList{"Configuration saved, device rebooted"});
        QFETCH(int, baudChanged);
        QCOMPARE(announced, baudChanged ? QList<int>{baudChanged} : QList<int>());
        QVERIFY(rig.widget<QTextEdit>("le_raw")->toPlainText().contains("[TX] SAVECONFIG"));

        // The device rebooted with what was saved: the next show reads it back.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.sim.events("boot").isEmpty(), 3000);
        rig.dialog->hide();
        if (tab == 1) return;  // the device now listens at 256000 only
        rig.showAndRead();
        if (tab == 0)
            QCOMPARE(rig.widget<QComboBox>("cb_odr_kr91")->currentText(), QString("1 Hz"));
        if (tab == 2) QCOMPARE(rig.widget<QLabel>("lb_urfr_code")->text(), QString("304"));
    }

    // What Apply on the Communication tab ends with: saved, a rate the device refused, a
    // device that does not pause its output (nothing else is sent), a save it does not answer.
    void saveOutcomes_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("box");  // title|text
        QTest::addColumn<int>("rate");
        const QString all = "LOG DISABLE|SERIALCONFIG 230400|SAVECONFIG|REBOOT";
        QTest::newRow("saved") << QStringList{} << all
                               << "Success|Configuration saved, device rebooted" << 230400;
        QTest::newRow("rate refused")
            << QStringList{"--refuse", "SERIALCONFIG"} << all
            << "Partial Success|SAVECONFIG and REBOOT were executed, but some items "
               "failed:\n\nSerial config failed"
            << 0;
        QTest::newRow("output not paused")
            << QStringList{"--ignore", "LOG DISABLE"} << "LOG DISABLE|LOG DISABLE|LOG DISABLE"
            << "Error|Failed to disable log output.\n\nNothing was sent to the device: the "
               "configuration was not applied, saved or rebooted."
            << 0;
        QTest::newRow("save unanswered")
            << QStringList{"--ignore", "SAVECONFIG"} << all
            << "Configuration Not Saved|The device did not answer SAVECONFIG: the configuration "
               "was not saved.\n\nREBOOT was sent: the device starts again with the "
               "configuration it had saved before."
            << 0;
    }
    void saveOutcomes()
    {
        QFETCH(QStringList, options);
        DialogRig rig(QStringList{"--product", "KR62N-485", "--stream", "none"} + options);
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        if (options.contains("LOG DISABLE")) {
            // The read on show cannot pause the output either: its box is closed.
            MessageBoxCloser boxes;
            rig.dialog->show();
            QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 8000);
            QTRY_VERIFY_WITH_TIMEOUT(rig.button("btn_saveconfig")->isEnabled(), 5000);
            rig.mark();
        } else {
            rig.showAndRead();
        }
        rig.widget<QTabWidget>("tb_main")->setCurrentIndex(1);
        selectText(rig.widget<QComboBox>("cb_baud"), "230400");
        QList<int> announced;
        connect(rig.dialog.get(), &dialog_config::baudRateChanged, this,
                [&announced](int rate) { announced << rate; });
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        rig.button("btn_saveconfig")->click();
        QFETCH(QString, sent);
        QCOMPARE(rig.commandsSinceMark(), lines(sent));
        QFETCH(QString, box);
        QCOMPARE(seen->titles.value(0) + '|' + seen->texts.value(0), box);
        QFETCH(int, rate);
        QCOMPARE(announced, rate ? QList<int>{rate} : QList<int>());
    }

    // Above 256000 an RS-232 product asks first; No still saves and reboots, and announces
    // no new rate.
    void rs232HighRateAsks()
    {
        DialogRig rig({"--product", "KR62N-232", "--stream", "none"});
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        rig.showAndRead();
        rig.widget<QTabWidget>("tb_main")->setCurrentIndex(1);
        selectText(rig.widget<QComboBox>("cb_baud"), "460800");
        int announced = 0;
        connect(rig.dialog.get(), &dialog_config::baudRateChanged, this, [&] { ++announced; });
        auto seen = ModalScript::run(
            {ModalScript::answer(QMessageBox::No), ModalScript::answer(QMessageBox::Ok)});
        rig.button("btn_saveconfig")->click();
        QCOMPARE(seen->titles, QStringList({"Baud Rate Confirmation", "Partial Success"}));
        QVERIFY(seen->texts.value(0).contains("baud rate: 460800 bps"));
        QCOMPARE(seen->texts.value(1),
                 QString("SAVECONFIG and REBOOT were executed, but some items failed:\n\n"
                         "User cancelled baud rate configuration"));
        QCOMPARE(rig.commandsSinceMark(), lines("LOG DISABLE|SAVECONFIG|REBOOT"));
        QCOMPARE(announced, 0);
    }

    // A device that refuses SAVECONFIG: the box says the configuration was not saved, in the
    // device's words, and nothing says saved; no new rate is announced, so the link stays at
    // the rate the device comes back with, and the next read shows what it had saved.
    void refusedSaveSaysSo_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("sent");
        QTest::newRow("Profile")
            << 0
            << "LOG DISABLE|CONFIG ATT MODE 8|LOG KR91 ONTIME 1.000|LOG KR83 MAP 0x1f|"
               "SAVECONFIG|REBOOT";
        QTest::newRow("Communication") << 1 << "LOG DISABLE|SERIALCONFIG 460800|SAVECONFIG|REBOOT";
    }
    void refusedSaveSaysSo()
    {
        DialogRig rig({"--product", "KR62N-485", "--profile", "8", "--output", "KR91=10",
                       "--stream", "none", "--baud", "115200", "--refuse", "SAVECONFIG"});
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        rig.showAndRead();
        QFETCH(int, tab);
        rig.widget<QTabWidget>("tb_main")->setCurrentIndex(tab);
        selectText(rig.widget<QComboBox>(tab == 0 ? "cb_odr_kr91" : "cb_baud"),
                   tab == 0 ? "1 Hz" : "460800");
        QList<int> announced;
        connect(rig.dialog.get(), &dialog_config::baudRateChanged, this,
                [&announced](int rate) { announced << rate; });
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        rig.button("btn_saveconfig")->click();
        QTEST(rig.commandsSinceMark().join('|'), "sent");
        QCOMPARE(seen->titles, QStringList{"Configuration Not Saved"});
        QCOMPARE(seen->texts.value(0),
                 QString("The device refused to save the configuration. Its answer to "
                         "SAVECONFIG:\nERROR: command refused\n\nREBOOT was sent: the device "
                         "starts again with the configuration it had saved before."));
        QVERIFY(announced.isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(!rig.sim.events("boot").isEmpty(), 3000);
        QCOMPARE(rig.sim.events("boot").last().value("baud").toInt(), 115200);
        rig.dialog->hide();
        rig.showAndRead();
        QCOMPARE(rig.widget<QComboBox>("cb_odr_kr91")->currentText(), QString("100 Hz"));
        QCOMPARE(rig.widget<QComboBox>("cb_baud")->currentText(), QString("115200"));
    }

    // The Communication tab shows the serial link's rate; a rate the list does not hold leaves
    // the selection as it was. Over a TCP link the device's rate is not known and no rate is
    // shown (not the last serial link's), and Apply there writes nothing until a rate is chosen.
    void baudShownIsTheDevices_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("serial link") << false << 115200 << "115200";
        QTest::newRow("serial link, rate not listed: as it was") << false << 57600 << "115200";
        QTest::newRow("TCP link after a serial one") << true << 460800 << "";
    }
    void baudShownIsTheDevices()
    {
        QFETCH(bool, tcp);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        const QStringList options{"--product", "KR62N-485", "--stream", "none"};
        DialogRig rig(options);
        DevsimProcess tcpDevice(options);
        if (tcp) {
            QVERIFY2(tcpDevice.start(), qPrintable(tcpDevice.error()));
            rig.manager.setIdentityQuery({});
            rig.manager.connectDevice(tcpConfig(tcpDevice.port()));
            QTRY_COMPARE_WITH_TIMEOUT(rig.manager.state(), ConnectionManager::Connected, 5000);
            rig.dialog = std::make_unique<dialog_config>(nullptr, rig.manager.rawProxyPort());
        } else {
            QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        }
        DevsimProcess &device = tcp ? tcpDevice : rig.sim;
        rig.settings.settings->setValue("global/baudrate", stored);
        rig.dialog->setDeviceLink(&rig.manager);
        MessageBoxCloser boxes;
        rig.dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(device.commands().contains("LOG INSCONFIG"), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.button("btn_saveconfig")->isEnabled(), 5000);
        QCOMPARE(boxes.seen, QStringList());
        auto *baud = rig.widget<QComboBox>("cb_baud");
        QCOMPARE(baud->currentText(), shown);
        QCOMPARE(baud->currentIndex() < 0, shown.isEmpty());
        if (!shown.isEmpty()) return;

        rig.widget<QTabWidget>("tb_main")->setCurrentIndex(1);
        const int before = device.commands().size();
        rig.button("btn_saveconfig")->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{"Baud Rate"}, 3000);
        QVERIFY(boxes.texts.value(0).contains("Nothing was sent to the device."));
        QTest::qWait(100);
        QCOMPARE(device.commands().mid(before), QStringList());

        // A rate the user picks is written.
        selectText(baud, "230400");
        rig.button("btn_saveconfig")->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList({"Baud Rate", "Success"}), 5000);
        QCOMPARE(device.commands().mid(before),
                 lines("LOG DISABLE|SERIALCONFIG 230400|SAVECONFIG|REBOOT"));
    }

    // Each product is asked what it needs, in this order, and the pages get what came back: an
    // IMU no "LOG INSCONFIG", a KR58 no "LOG USRCONFIG" (its profile comes from the motion
    // model, without which the read fails); the first read that fails ends the sequence.
    void readsWhatTheProductNeeds_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("sent");
        // The mode, the mounting code, the rate rows that can be set (all before a first read),
        // antenna A's x and the product kind the pages show afterwards.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("error");
        QTest::newRow("IMU") << QStringList{"--product", "KR62-232", "--profile", "4"}
                             << "LOG DISABLE|LOG VERSION|LOG COMCONFIG|LOG USRCONFIG"
                             << "mode 4|mounting 304|rates 7|arm 0|IMU"
                             << "";
        QTest::newRow("INS") << QStringList{"--product", "KR62N-485", "--profile", "10"}
                             << "LOG DISABLE|LOG VERSION|LOG COMCONFIG|LOG USRCONFIG|LOG INSCONFIG"
                             << "mode 10|mounting 304|rates 7|arm 1.5|INS"
                             << "";
        QTest::newRow("KR58, profile from the motion model")
            << QStringList{"--product", "KR58N-232", "--motion-model", "ship"}
            << "LOG DISABLE|LOG VERSION|LOG COMCONFIG|LOG INSCONFIG"
            << "mode 11|mounting 24|rates 7|arm 1.5|INS"
            << "";
        QTest::newRow("KR58 without a motion model")
            << QStringList{"--product", "KR58N-232", "--motion-model", ""}
            << "LOG DISABLE|LOG VERSION|LOG COMCONFIG|LOG INSCONFIG"
            << "mode 8|mounting 24|rates 7|arm 0|INS"
            << "Missing MOTION_MODEL in INSCONFIG";
        QTest::newRow("unanswered read ends the sequence")
            << QStringList{"--product", "KR62N-232", "--ignore", "LOG USRCONFIG"}
            << "LOG DISABLE|LOG VERSION|LOG COMCONFIG|LOG USRCONFIG"
            << "mode 8|mounting 24|rates 7|arm 0|INS"
            << "Command timeout";
        QTest::newRow("no identity")
            << QStringList{"--product", "",         "--serial", "",        "--app-ver",
                           "",          "--bl-ver", "",         "--build", ""}
            << "LOG DISABLE|LOG VERSION"
            << "mode 0|mounting 24|rates 7|arm 0|IMU"
            << "Device identity not found";
    }
    void readsWhatTheProductNeeds()
    {
        QFETCH(QStringList, options);
        DialogRig rig(options << "--stream"
                              << "none"
                              << "--anta"
                              << "1.5,0,0");
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        {
            // A mounting of the device's own, so that a read of it shows.
            TcpDeviceChannel channel("127.0.0.1", rig.manager.rawProxyPort());
            DeviceCommandService service(&channel);
            QVERIFY(service.sendCommand("CONFIG IMU URFR 304\r\n", "OK", 1000, 1).ok);
        }
        rig.mark();
        MessageBoxCloser boxes;
        rig.dialog->show();
        QFETCH(QString, sent);
        QTRY_COMPARE_WITH_TIMEOUT(rig.commandsSinceMark().join('|'), sent, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.button("btn_saveconfig")->isEnabled(), 5000);
        QFETCH(QString, error);
        QCOMPARE(boxes.seen, error.isEmpty() ? QStringList() : QStringList{"Error|" + error});
        int reported = 0;
        for (const char *combo : {"cb_odr_gga", "cb_odr_kr81", "cb_odr_kr83", "cb_odr_kr91",
                                  "cb_odr_rmc", "cb_odr_rtcm3", "cb_odr_sxt"})
            reported += rig.widget<QComboBox>(combo)->isEnabledTo(rig.dialog.get());
        const bool ins = !rig.widget<QWidget>("gb_antenna")->isHidden();
        QTEST(QStringLiteral("mode %1|mounting %2|rates %3|arm %4|%5")
                  .arg(rig.widget<QComboBox>("cb_profile")->currentData().toInt())
                  .arg(rig.widget<QLabel>("lb_urfr_code")->text())
                  .arg(reported)
                  .arg(rig.widget<QDoubleSpinBox>("ds_anta_x")->value())
                  .arg(ins ? "INS" : "IMU"),
              "shown");
        rig.dialog->hide();
    }

    // The device's frames can hold the bytes "OK". Every sequence pauses the output first and
    // lets what the device sent before the pause drain, so that a read gets its own reply and a
    // refusal is seen as one.
    void exchangesRunWhileTheOutputIsPaused()
    {
        DialogRig rig({"--product", "KR62-232", "--stream", "KR91,KR83", "--rate", "200",
                       "--ok-in-output", "--reply-delay", "100", "--refuse", "CONFIG ATT MODE"});
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        rig.showAndRead();
        QCOMPARE(rig.widget<QComboBox>("cb_odr_kr91")->currentText(), QString("200 Hz"));
        int reported = 0;
        for (const char *combo : {"cb_odr_gga", "cb_odr_kr81", "cb_odr_kr83", "cb_odr_kr91",
                                  "cb_odr_rmc", "cb_odr_rtcm3", "cb_odr_sxt"})
            reported += rig.widget<QComboBox>(combo)->isEnabledTo(rig.dialog.get());
        QCOMPARE(reported, 7);

        rig.widget<QTabWidget>("tb_main")->setCurrentIndex(0);
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        rig.button("btn_saveconfig")->click();
        QCOMPARE(seen->titles, QStringList{"Partial Success"});
        QVERIFY2(seen->texts.value(0).endsWith("\n\nFailed to set profile mode 0"),
                 qPrintable(seen->texts.value(0)));
        QVERIFY(rig.sim.timeOf("reply", "LOG DISABLE") <
                rig.sim.timeOf("command", "CONFIG ATT MODE 0"));
    }

    // The output stays paused while the dialog is up, also after a read that failed, and runs
    // again once it hides, also when it hides while a read still waits for the device.
    void hidingResumesTheOutput_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("hideDuringRead");
        QTest::addColumn<QString>("sent");
        QTest::newRow("after a failed read") << QStringList{"--refuse", "LOG COMCONFIG"} << false
                                             << "LOG DISABLE|LOG VERSION|LOG COMCONFIG|LOG ENABLE";
        QTest::newRow("hidden while reading")
            << QStringList{} << true
            << "LOG DISABLE|LOG VERSION|LOG COMCONFIG|LOG USRCONFIG|LOG INSCONFIG|LOG ENABLE";
    }
    void hidingResumesTheOutput()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, hideDuringRead);
        DialogRig rig(options << "--product"
                              << "KR62N-232"
                              << "--stream"
                              << "none");
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        rig.mark();
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        // Hidden while "LOG VERSION" waits for the device, from inside the read's wait.
        bool hidden = false;
        if (hideDuringRead) {
            auto *channel = rig.dialog->findChild<TcpDeviceChannel *>();
            QVERIFY(channel);
            connect(channel, &TcpDeviceChannel::dataSent, this, [&](const QString &command) {
                if (hidden || !command.startsWith("LOG VERSION")) return;
                hidden = true;
                rig.dialog->hide();
            });
        }
        rig.dialog->show();
        if (hideDuringRead) {
            QTRY_VERIFY_WITH_TIMEOUT(hidden, 5000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(seen->titles, QStringList{"Error"}, 5000);
            QCOMPARE(seen->texts, QStringList{"Command timeout"});
            QVERIFY(!rig.commandsSinceMark().contains("LOG ENABLE"));
            rig.dialog->hide();
        }
        QFETCH(QString, sent);
        QTRY_COMPARE_WITH_TIMEOUT(sentOnce(rig.commandsSinceMark()), sent, 8000);
        QTest::qWait(200);  // nothing further: no read starts after the hide
        QCOMPARE(sentOnce(rig.commandsSinceMark()), sent);
    }

    // Minimising the window hides it and restoring it shows it again: the device's output runs
    // while the window is minimised, and the configuration is read again when it comes back.
    // One sequence at a time: minimised while a read waits for the device, the output runs
    // again after that read; restored while the output is being turned on, the read follows,
    // and the restored page is whole (on the mounting page, with its 3D preview).
    void minimisingAndRestoring_data()
    {
        QTest::addColumn<QString>("actAt");  // the command during which the window changes
        QTest::addColumn<int>("actState");
        QTest::addColumn<QString>("sent");
        const QString read = "LOG DISABLE|LOG VERSION|LOG COMCONFIG|LOG USRCONFIG|LOG INSCONFIG";
        QTest::newRow("minimised, then restored")
            << QString() << int(Qt::WindowNoState) << "LOG ENABLE|" + read;
        QTest::newRow("minimised again while the read waits")
            << "LOG VERSION" << int(Qt::WindowMinimized) << "LOG ENABLE|" + read + "|LOG ENABLE";
        QTest::newRow("restored while the output is turned on")
            << "LOG ENABLE" << int(Qt::WindowNoState) << "LOG ENABLE|" + read;
    }
    void minimisingAndRestoring()
    {
        QFETCH(QString, actAt);
        QFETCH(int, actState);
        DialogRig rig({"--product", "KR62N-232", "--stream", "none", "--reply-delay", "100"});
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        rig.showAndRead();
        auto *channel = rig.dialog->findChild<TcpDeviceChannel *>();
        QVERIFY(channel);
        bool acted = actAt.isEmpty();
        connect(channel, &TcpDeviceChannel::dataSent, this, [&](const QString &command) {
            if (acted || !command.startsWith(actAt)) return;
            acted = true;
            rig.dialog->setWindowState(Qt::WindowStates(actState));
        });

        rig.widget<QTabWidget>("tb_main")->setCurrentIndex(2);  // the mounting page
        QTRY_VERIFY_WITH_TIMEOUT(previewShown(), 5000);
        rig.mark();
        rig.dialog->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY_WITH_TIMEOUT(rig.commandsSinceMark().contains("LOG ENABLE"), 5000);
        if (rig.dialog->isMinimized()) rig.dialog->setWindowState(Qt::WindowNoState);
        QFETCH(QString, sent);
        QTRY_COMPARE_WITH_TIMEOUT(sentOnce(rig.commandsSinceMark()), sent, 8000);
        QVERIFY(acted);
        QTRY_VERIFY_WITH_TIMEOUT(rig.button("btn_saveconfig")->isEnabled(), 5000);
        QTest::qWait(300);  // nothing further
        QCOMPARE(sentOnce(rig.commandsSinceMark()), sent);
        // The restored window shows the whole page, the mounting page's 3D preview too.
        QCOMPARE(previewShown(), !rig.dialog->isMinimized());
    }

    // Return in a field presses no button: Factory Reset and Apply among them change the device.
    void returnPressesNoButton()
    {
        SettingsFixture settings;
        dialog_config dialog(nullptr, closedPort());
        auto boxes = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        dialog.show();  // the read finds no device; its box is answered
        QTRY_COMPARE_WITH_TIMEOUT(boxes->titles, QStringList{"Error"}, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(namedChild<QPushButton>(&dialog, "btn_saveconfig")->isEnabled(),
                                 5000);
        QCOMPARE(buttonsPressedByReturn(&dialog), QStringList());
    }

    void factoryResetAsksFirst()
    {
        DialogRig rig({"--stream", "none", "--profile", "4"});
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        rig.showAndRead();
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::No)});
        rig.button("btn_freset")->click();
        QCOMPARE(seen->titles, QStringList{"Warning"});
        QVERIFY(rig.commandsSinceMark().isEmpty());
        QVERIFY(rig.dialog->isVisible());

        seen = ModalScript::run(
            {ModalScript::answer(QMessageBox::Yes), ModalScript::answer(QMessageBox::Ok)});
        rig.button("btn_freset")->click();
        QCOMPARE(seen->titles, QStringList({"Warning", "Success"}));
        QCOMPARE(seen->texts.value(1), QString("Factory reset complete. Device is rebooting."));
        QVERIFY(!rig.dialog->isVisible());
        QCOMPARE(rig.commandsSinceMark().value(0), QString("FRESET"));
        QVERIFY(!rig.sim.events("factory_reset").isEmpty());
    }
};

// ---------------------------------------------------------------------------------------------

// Pictures of every page of the dialog, read from an INS device, with the rendered 3D preview;
// kept in QUORSEL_SCREENSHOT_DIR when it is set. Needs a real X display (Xvfb).
class TestConfigScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the 3D preview renders on X only: run by the tst_config_serial_screens entry");
        initQuorselResources();
    }

    void everyPage()
    {
        DialogRig rig({"--product", "KR62N-232", "--profile", "8", "--stream", "KR91", "--rate",
                       "100", "--anta", "0.25,-0.4,0.6", "--antb", "-0.9,1.1,0.6"});
        QVERIFY2(rig.start(), qPrintable(rig.sim.error()));
        rig.dialog->move(40, 0);
        rig.showAndRead();
        const QString dir = qEnvironmentVariable("QUORSEL_SCREENSHOT_DIR");
        auto *tabs = rig.widget<QTabWidget>("tb_main");
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QImage image;
            if (tab == 2) {
                // The 3D preview renders a moment after its tab shows.
                QTRY_VERIFY2_WITH_TIMEOUT(
                    deviceBodyPoints(image = windowPicture(rig.dialog.get())) > 60,
                    qPrintable(QString::number(deviceBodyPoints(image))), 15000);
            } else {
                QTest::qWait(200);  // painted, for the picture
                image = windowPicture(rig.dialog.get());
            }
            QVERIFY(!image.isNull());
            if (!dir.isEmpty())
                QVERIFY(image.save(QDir(dir).filePath(
                    QStringLiteral("dialog_config_%1.png").arg(tabs->widget(tab)->objectName()))));
        }
    }
};

QUORSEL_REGISTER_TEST(TestKr83Selector)
QUORSEL_REGISTER_TEST(TestProfilePage)
QUORSEL_REGISTER_TEST(TestMountingPage)
QUORSEL_REGISTER_TEST(TestConfigDialog)
QUORSEL_REGISTER_TEST(TestConfigScreens)
QUORSEL_TEST_MAIN(QApplication)

#include "tst_config_serial_ui.moc"
