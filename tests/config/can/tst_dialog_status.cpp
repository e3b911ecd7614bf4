// What the field-bus configuration dialogs share: the wheel blocker, the status badge, the
// bounded coloured log, the reboot countdown, the read that follows a show, their texts and
// tables, and the lines of their device logs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>
#include <memory>

#include "can_config_tables.h"
#include "dialog_co_config.h"
#include "dialog_j9_config.h"
#include "dialog_modbus_config.h"
#include "dialog_status.h"
#include "loopback_peers.h"
#include "modbus_master.h"
#include "tavrel_device.h"
#include "window_test_support.h"

namespace {

QStringList logLines(const QTextEdit &log)
{
    return log.toPlainText().split('\n');
}

void turnWheel(QWidget *w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent wheel(at, QPointF(w->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
}

// A field-bus dialog with nothing answering at the other end: the CAN dialogs on a silent stand-in
// for the CAN bridge, the Modbus tool on a Modbus master whose raw bridge stays silent. While its
// read waits (at each failure line of the CAN device, and when the master answers, before the
// tool sees the answer) it notes whether the window is on screen, enabled, and what its log says.
class SilentDeviceDialog {
public:
    struct Moment {
        bool exposed;
        bool enabled;
        QStringList log;
    };

    explicit SilentDeviceDialog(const QString &name)
        : m_logName(name == "dialog_modbus_config" ? "text_log" : "tb_log"),
          m_stamped(name != "dialog_j9_config")
    {
        if (name == "dialog_modbus_config") {
            m_master = std::make_unique<ModbusMaster>(m_bridge.port());
            // Connected before the tool's own connection, so it runs first.
            QObject::connect(m_master.get(), &ModbusMaster::configResult, [this] { note(); });
            auto *tool = new dialog_modbus_config(m_master.get());
            QObject::connect(tool, &dialog_modbus_config::deviceInfoRequested,
                             [this] { ++requests; });
            dialog.reset(tool);
            return;
        }
        if (name == "dialog_co_config")
            dialog = std::make_unique<dialog_co_config>(nullptr, m_bridge.port());
        else
            dialog = std::make_unique<dialog_j9_config>(nullptr, m_bridge.port());
        auto *device = dialog->findChild<TavrelDevice *>();
        QObject::connect(device, &TavrelDevice::frameTx, [this] { ++requests; });
        QObject::connect(device, &TavrelDevice::log, [this] { note(); });
    }

    QStringList log() const { return dialogLogLines(dialog.get(), m_logName, m_stamped); }

    int requests = 0;  // frames or requests that left the dialog for the device
    QList<Moment> waits;

private:
    void note()
    {
        QWindow *window = dialog->windowHandle();
        waits << Moment{window && window->isExposed(), dialog->isEnabled(), log()};
    }

    LoopbackDevice m_bridge;
    std::unique_ptr<ModbusMaster> m_master;
    const char *m_logName;
    bool m_stamped;

public:
    // Last, so that it goes before its master and bridge.
    std::unique_ptr<QDialog> dialog;
};

}  // namespace

class TestDialogStatus : public QObject {
    Q_OBJECT
private slots:
    void wheelChangesNothingKeysStillWork_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("combo box") << "combo";
        QTest::newRow("spin box") << "spin";
    }

    void wheelChangesNothingKeysStillWork()
    {
        QFETCH(QString, kind);
        QWidget window;
        QComboBox combo(&window);
        combo.addItems({"a", "b", "c"});
        combo.setCurrentIndex(1);
        QSpinBox spin(&window);
        spin.setValue(1);
        QLineEdit other(&window);
        QWidget *control = kind == "combo" ? static_cast<QWidget *>(&combo) : &spin;
        auto value = [&] { return kind == "combo" ? combo.currentIndex() : spin.value(); };
        // Unprotected, the wheel changes the value (the test's wheel event reaches it).
        turnWheel(control);
        QVERIFY(value() != 1);
        (kind == "combo") ? combo.setCurrentIndex(1) : spin.setValue(1);

        DialogStatus::WheelBlocker *blocker = DialogStatus::protectFromWheel(&window, {control});
        QCOMPARE(blocker->parent(), &window);
        QCOMPARE(control->focusPolicy(), Qt::StrongFocus);
        window.show();
        other.setFocus();
        turnWheel(control);
        QCOMPARE(value(), 1);
        QVERIFY(!control->hasFocus());
        QTest::keyClick(control, Qt::Key_Down);
        QCOMPARE(value(), kind == "combo" ? 2 : 0);
    }

    // The success badge clears itself after 8 s unless another text came meanwhile; a failure
    // stays. All cases run side by side, so the test waits once.
    void badgeClearsItsSuccessOnly()
    {
        QLabel fresh, replacedByFailure, replacedBySuccess, sameTextTwice, empty, failure;
        auto deleted = std::make_unique<QLabel>();
        QPointer<QLabel> deletedGuard(deleted.get());
        DialogStatus::setStatus(nullptr, "nothing happens", true);
        for (QLabel *l : {&fresh, &replacedByFailure, &replacedBySuccess, &sameTextTwice})
            DialogStatus::setStatus(l, "Saved to flash", true);
        DialogStatus::setStatus(deleted.get(), "Saved to flash", true);
        DialogStatus::setStatus(&empty, QString(), true);
        DialogStatus::setStatus(&failure, "Save failed", false);
        QCOMPARE(fresh.styleSheet(), QString(DialogStatus::kSuccessStyle));
        QCOMPARE(empty.styleSheet(), QString(DialogStatus::kSuccessStyle));
        QCOMPARE(failure.styleSheet(), QString(DialogStatus::kFailureStyle));

        // When each label cleared, measured from now (the timers started just before).
        QElapsedTimer clock;
        clock.start();
        QHash<QLabel *, qint64> clearedAt;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            for (QLabel *l : {&fresh, &replacedBySuccess, &sameTextTwice})
                if (l->text().isEmpty() && !clearedAt.contains(l)) clearedAt[l] = clock.elapsed();
        });
        watch.start(10);

        QTest::qWait(1000);
        DialogStatus::setStatus(&replacedByFailure, "Save failed", false);
        const qint64 replacedAt = clock.elapsed();
        DialogStatus::setStatus(&replacedBySuccess, "Zero point set", true);
        deleted.reset();
        QTest::qWait(4000);
        const qint64 setAgainAt = clock.elapsed();
        DialogStatus::setStatus(&sameTextTwice, "Saved to flash", true);
        QTRY_VERIFY_WITH_TIMEOUT(clearedAt.size() == 3, 15000);

        QVERIFY2(clearedAt[&fresh] >= 7990, qPrintable(QString::number(clearedAt[&fresh])));
        QCOMPARE(fresh.styleSheet(), QString(DialogStatus::kNeutralStyle));
        // The same text set again is cleared by the first call's timer, not 8 s after the second.
        QVERIFY(clearedAt[&sameTextTwice] >= 7990);
        QVERIFY(clearedAt[&sameTextTwice] < setAgainAt + 7990);
        // Another success in between runs its own 8 s; the first timer left it alone.
        QVERIFY(clearedAt[&replacedBySuccess] >= replacedAt + 7990);
        QCOMPARE(replacedByFailure.text(), QString("Save failed"));
        QCOMPARE(replacedByFailure.styleSheet(), QString(DialogStatus::kFailureStyle));
        QCOMPARE(failure.text(), QString("Save failed"));
        QCOMPARE(empty.styleSheet(), QString(DialogStatus::kSuccessStyle));
        QVERIFY(!deletedGuard);
    }

    // With a larger program font (UI scale 1.5: 21 px) the badge's text grows alike.
    void badgeFollowsTheFontSize()
    {
        const QFont before = QApplication::font();
        QFont font = before;
        font.setPixelSize(21);
        QApplication::setFont(font);
        QLabel label;
        DialogStatus::setStatus(&label, "Save failed", false);
        QApplication::setFont(before);
        QCOMPARE(
            label.styleSheet(),
            QString(DialogStatus::kFailureStyle).replace("font-size: 11px", "font-size: 17px"));
    }

    void logKeepsItsBound_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("appended");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("firstKept");
        QTest::newRow("at the limit") << 1000 << 1000 << 1000 << 0;
        QTest::newRow("one past the limit") << 1000 << 1001 << 801 << 200;
        QTest::newRow("trimmed twice") << 1000 << 1202 << 802 << 400;
        QTest::newRow("no limit") << 0 << 1500 << 1500 << 0;
        QTest::newRow("negative limit") << -1 << 1100 << 1100 << 0;
    }

    void logKeepsItsBound()
    {
        QFETCH(int, limit);
        QFETCH(int, appended);
        QFETCH(int, kept);
        QFETCH(int, firstKept);
        QTextEdit log;
        for (int i = 0; i < appended; ++i)
            DialogStatus::appendLog(&log, QStringLiteral("12:00:00.000 [INFO] line %1").arg(i),
                                    DialogStatus::kColourInfo, limit, 200);
        const QStringList lines = logLines(log);
        QCOMPARE(lines.size(), kept);
        // The first line that stays keeps every character.
        QCOMPARE(lines.first(), QStringLiteral("12:00:00.000 [INFO] line %1").arg(firstKept));
        QCOMPARE(lines.last(), QStringLiteral("12:00:00.000 [INFO] line %1").arg(appended - 1));
        DialogStatus::appendLog(nullptr, "nothing happens", "#222222", 1000, 200);
    }

    void logShowsTextAsTyped()
    {
        QTextEdit log;
        const QString text = "  <b>bold</b> & \"quoted\"   100% %1 %2";
        DialogStatus::appendLog(&log, text, DialogStatus::kColourErr, 1000, 200);
        QCOMPARE(log.toPlainText(), text);
        QCOMPARE(DialogStatus::logLineHtml("a<b", "#c62828"),
                 QString("<span style=\"color:#c62828;\">a&lt;b</span>"));
        const QTextCharFormat format = log.document()->firstBlock().begin().fragment().charFormat();
        QCOMPARE(format.foreground().color(), QColor("#c62828"));
    }

    // The dialogs' device logs: the CANopen form with time and level tag, the J1939 form with
    // its lead texts; each level of the device's lines in its colour, sent frames in the frame
    // colour (the CANopen dialog's while "Show Raw Frames" is checked). An unknown level writes
    // nothing; Clear empties the log.
    void deviceLogLines_data()
    {
        QTest::addColumn<bool>("canopen");
        QTest::addColumn<int>("level");  // TavrelDevice::LogLevel; -1 a sent frame
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("colour");
        QTest::newRow("CANopen info") << true << 0 << "[INFO] Reading"
                                      << "#222222";
        QTest::newRow("CANopen warning") << true << 1 << "[WARN] Reading"
                                         << "#ed6c02";
        QTest::newRow("CANopen success") << true << 2 << "[OK] Reading"
                                         << "#2e7d32";
        QTest::newRow("CANopen error") << true << 3 << "[ERR] Reading"
                                       << "#c62828";
        QTest::newRow("CANopen SDO read request")
            << true << -1 << "[TX] 0X601, 40 17 10 00 00 00 00 00"
            << "#1e5aa6";
        QTest::newRow("J1939 info") << false << 0 << "Reading"
                                    << "#222222";
        QTest::newRow("J1939 warning") << false << 1 << "Result: WARN - Reading"
                                       << "#ed6c02";
        QTest::newRow("J1939 success") << false << 2 << "Result: OK - Reading"
                                       << "#2e7d32";
        QTest::newRow("J1939 error") << false << 3 << "Result: FAILED - Reading"
                                     << "#c62828";
        QTest::newRow("J1939 frame") << false << -1 << "  -> 0X601, 40 17 10 00 00 00 00 00"
                                     << "#1e5aa6";
    }

    void deviceLogLines()
    {
        QFETCH(bool, canopen);
        QFETCH(int, level);
        QFETCH(QString, line);
        LoopbackDevice bridge;
        std::unique_ptr<QDialog> dialog;
        if (canopen) {
            dialog = std::make_unique<dialog_co_config>(nullptr, bridge.port());
            dialog->findChild<QCheckBox *>("cb_show_raw_frames")->setChecked(true);
        } else {
            dialog = std::make_unique<dialog_j9_config>(nullptr, bridge.port());
        }
        auto *device = dialog->findChild<TavrelDevice *>();
        QVERIFY(device);
        auto *view = dialog->findChild<QTextEdit *>("tb_log");
        QVERIFY(view);
        if (level < 0) {
            QByteArray data = QByteArray::fromHex("4017100000000000");
            emit device->frameTx(0x601, data);
        } else {
            emit device->log(TavrelDevice::LogLevel(level), "Reading");
        }
        const QString text = view->toPlainText();
        if (canopen) {
            QVERIFY(QTime::fromString(text.left(12), "HH:mm:ss.zzz").isValid());
            QCOMPARE(text.mid(13), line);
        } else {
            QCOMPARE(text, line);
        }
        const QTextCharFormat format =
            view->document()->firstBlock().begin().fragment().charFormat();
        QTEST(format.foreground().color().name(), "colour");
        emit device->log(TavrelDevice::LogLevel(7), "an unknown level writes nothing");
        QCOMPARE(view->toPlainText(), text);
        dialog->findChild<QPushButton *>("btn_clear")->click();
        QVERIFY(view->toPlainText().isEmpty());
    }

    // A control that writes the moment it changes shows what the device holds: the new value
    // once taken, else the one confirmed before, also when it moved on while the write waited;
    // none of this writes again.
    void confirmedValues()
    {
        QComboBox combo;
        combo.addItems({"a", "b", "c"});
        QSpinBox spin;
        spin.setRange(0, 1000);
        QSignalSpy comboWrites(&combo, QOverload<int>::of(&QComboBox::currentIndexChanged));
        QSignalSpy spinWrites(&spin, QOverload<int>::of(&QSpinBox::valueChanged));
        DialogStatus::showConfirmed(&combo, 1);
        DialogStatus::showConfirmed(&spin, 100);
        QCOMPARE(combo.property("confirmedIdx").toInt(), 1);
        QCOMPARE(DialogStatus::confirmedValue(&spin), 100);

        combo.setCurrentIndex(2);  // picked; written, then the user moves on to "a"
        combo.setCurrentIndex(0);
        DialogStatus::settle(&combo, true, 2);
        QCOMPARE(combo.currentIndex(), 2);
        QCOMPARE(combo.property("confirmedIdx").toInt(), 2);
        DialogStatus::settle(&combo, false, 0);
        QCOMPARE(combo.currentIndex(), 2);
        // A write answered later is recorded, but the combo keeps showing the newer pick.
        combo.setCurrentIndex(0);
        DialogStatus::confirm(&combo, 1);
        QCOMPARE(combo.currentIndex(), 0);
        DialogStatus::settle(&combo, false, 0);
        QCOMPARE(combo.currentIndex(), 1);

        spin.setValue(250);
        DialogStatus::settle(&spin, false, 250);
        QCOMPARE(spin.value(), 100);
        DialogStatus::settle(&spin, true, 300);
        QCOMPARE(spin.value(), 300);
        QCOMPARE(DialogStatus::confirmedValue(&spin), 300);
        QCOMPARE(comboWrites.count(), 3);  // the user's own three changes only
        QCOMPARE(spinWrites.count(), 1);
    }

    // The log keeps its newest line in view: also when it was filled while hidden (a tab not
    // shown) and then shown smaller; not while the user has scrolled up to read; again once
    // they are back at the bottom.
    void logFollowsItsNewestLine()
    {
        QWidget page;
        auto *log = new QTextEdit(&page);
        log->setReadOnly(true);
        log->resize(300, 200);
        const auto add = [log](int n) {
            for (int i = 0; i < n; ++i)
                DialogStatus::appendLog(log, QStringLiteral("line %1").arg(i), "#222222", 1000,
                                        200);
        };
        add(40);  // hidden
        page.show();
        log->resize(300, 80);  // the page's layout gives it less room
        QScrollBar *bar = log->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        add(3);
        QVERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());

        bar->setValue(bar->maximum() / 2);  // the user reads an older line
        const int reading = bar->value();
        add(5);
        QCOMPARE(bar->value(), reading);

        bar->setValue(bar->maximum());  // back at the bottom
        add(5);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // On a dark page the log's colours turn to light tones of the same hue.
    void logReadableOnDarkTheme()
    {
        QTextEdit log;
        log.setStyleSheet("QTextEdit { background-color: #262b32; color: #dce2e8; }");
        QVERIFY(DialogStatus::isDark(&log));
        DialogStatus::appendLog(&log, "line", DialogStatus::kColourInfo, 1000, 200);
        const QColor shown =
            log.document()->firstBlock().begin().fragment().charFormat().foreground().color();
        QVERIFY2(shown.lightness() > 160, qPrintable(shown.name()));
        QTextEdit light;
        QVERIFY(!DialogStatus::isDark(&light));
        QCOMPARE(DialogStatus::readableColour("#abcdef", true), QString("#abcdef"));
        QCOMPARE(DialogStatus::readableColour(DialogStatus::kColourErr, false),
                 QString(DialogStatus::kColourErr));
    }

    // Return in a field presses no button of the field-bus dialogs: among them are node id,
    // bit rate and baud changes that reboot the device, and Factory Reset.
    void returnPressesNoButton_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("CANopen") << "dialog_co_config";
        QTest::newRow("J1939") << "dialog_j9_config";
        QTest::newRow("Modbus") << "dialog_modbus_config";
    }
    void returnPressesNoButton()
    {
        QFETCH(QString, dialog);
        LoopbackDevice bridge;
        std::unique_ptr<QDialog> d;
        if (dialog == "dialog_co_config")
            d = std::make_unique<dialog_co_config>(nullptr, bridge.port());
        else if (dialog == "dialog_j9_config")
            d = std::make_unique<dialog_j9_config>(nullptr, bridge.port());
        else
            d = std::make_unique<dialog_modbus_config>(nullptr);
        QCOMPARE(buttonsPressedByReturn(d.get()), QStringList());
    }

    // A shown dialog reads its device once it is on screen: with no device answering, the
    // window is there, disabled with its reading line in the log (the CAN dialogs), the whole
    // time the read waits, and the read's outcome (the J1939 dialog's error box among it) comes
    // to a window the user already sees.
    void readsOnScreen_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("readingLine");  // the Modbus tool writes none
        QTest::addColumn<QString>("outcomeLine");
        QTest::newRow("CANopen") << "dialog_co_config"
                                 << "[INFO] Reading configuration..."
                                 << "[ERR] Configuration read completed with warnings/errors";
        QTest::newRow("J1939") << "dialog_j9_config"
                               << "CONFIG: Reading..."
                               << "Result: FAILED - CONFIG: Read failed, check connection";
        QTest::newRow("Modbus") << "dialog_modbus_config" << QString()
                                << "[ERR] Read device info failed: node[80]";
    }
    void readsOnScreen()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, readingLine);
        QFETCH(QString, outcomeLine);
        MessageBoxCloser boxes;
        SilentDeviceDialog d(dialog);
        d.dialog->show();
        // The whole read without a device: the CANopen one takes 20 accesses of 620 ms.
        QTRY_VERIFY_WITH_TIMEOUT(d.log().contains(outcomeLine), 60000);

        QVERIFY(!d.waits.isEmpty());
        for (const SilentDeviceDialog::Moment &wait : qAsConst(d.waits)) {
            QVERIFY2(wait.exposed, "the window was not on screen while its read waited");
            if (readingLine.isEmpty()) continue;
            QVERIFY(!wait.enabled);
            QCOMPARE(wait.log.first(), readingLine);
        }
        QVERIFY(d.dialog->isEnabled());
        QVERIFY(d.requests > 0);
        if (!readingLine.isEmpty()) QCOMPARE(d.log().filter(readingLine).size(), 1);
        if (dialog == "dialog_j9_config")
            QCOMPARE(boxes.seen, QStringList{"Error|Failed to read configuration"});
    }

    // A CAN dialog hidden again before its read started (closed at once, minimised) reads
    // nothing: nothing goes to the device. (The Modbus tool's read is a request the master
    // carries out later in any case.)
    void hiddenBeforeItsReadReadsNothing_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("CANopen") << "dialog_co_config";
        QTest::newRow("J1939") << "dialog_j9_config";
    }
    void hiddenBeforeItsReadReadsNothing()
    {
        QFETCH(QString, dialog);
        MessageBoxCloser boxes;
        SilentDeviceDialog d(dialog);
        d.dialog->show();
        d.dialog->hide();
        // A turn of the event loop that comes after the one in which the read would start.
        bool turned = false;
        QTimer::singleShot(0, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QCOMPARE(d.requests, 0);
        QCOMPARE(boxes.seen, QStringList());
    }

    void rebootCountdown_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("enabledBefore");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("duration");
        QTest::newRow("3.5 s") << 3500 << true
                               << QStringList{"Rebooting... 4s", "Rebooting... 3s",
                                              "Rebooting... 2s", "Rebooting... 1s"}
                               << 3500;
        QTest::newRow("0 ms waits one tick") << 0 << true << QStringList{"Rebooting... 0s"} << 500;
        QTest::newRow("disabled before stays disabled")
            << 400 << false << QStringList{"Rebooting... 1s"} << 500;
    }

    void rebootCountdown()
    {
        QFETCH(int, ms);
        QFETCH(bool, enabledBefore);
        QFETCH(QStringList, shown);
        QFETCH(int, duration);
        QWidget dialog;
        QLabel badge(&dialog);
        dialog.setEnabled(enabledBefore);
        QStringList seen;
        bool disabledDuring = true;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (seen.isEmpty() || seen.last() != badge.text()) seen << badge.text();
            disabledDuring = disabledDuring && !dialog.isEnabled();
            QCOMPARE(badge.styleSheet(), QString(DialogStatus::kCountdownStyle));
        });
        watch.start(50);
        QElapsedTimer clock;
        clock.start();
        DialogStatus::rebootCountdown(&dialog, &badge, ms);
        const qint64 elapsed = clock.elapsed();
        watch.stop();
        QVERIFY2(elapsed >= duration - 5 && elapsed < duration + 3000,
                 qPrintable(QString::number(elapsed)));
        QCOMPARE(seen, shown);
        QVERIFY(disabledDuring);
        QCOMPARE(dialog.isEnabled(), enabledBefore);
        QCOMPARE(badge.text(), shown.last());  // the caller sets the next status

        clock.restart();
        DialogStatus::rebootCountdown(nullptr, &badge, 3500);
        QVERIFY(clock.elapsed() < 100);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stamped line")
            << DialogStatus::stampedLine("OK", "Saved", QTime(9, 5, 7, 42))
            << "09:05:07.042 [OK] Saved";
        QTest::newRow("countdown rounds up")
            << DialogStatus::countdownText(3001) << "Rebooting... 4s";
        QTest::newRow("countdown whole second")
            << DialogStatus::countdownText(3000) << "Rebooting... 3s";
    }

    void texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void tpdoModeIndex_data()
    {
        QTest::addColumn<int>("eventTimerMs");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("mode");
        QTest::newRow("disabled") << 0 << 255 << "Disabled";
        QTest::newRow("async, type 255") << 100 << 255 << "Async @ 10 Hz";
        QTest::newRow("async, type 254") << 100 << 254 << "Async @ 10 Hz";
        QTest::newRow("200 Hz") << 5 << 255 << "Async @ 200 Hz";
        QTest::newRow("SYNC ignores the timer") << 50 << 1 << "SYNC x1";
        QTest::newRow("SYNC x4") << 0 << 4 << "SYNC x4";
        QTest::newRow("SYNC x10") << 0 << 10 << "SYNC x10";
        QTest::newRow("SYNC type without a row") << 0 << 3 << "Disabled";
        QTest::newRow("timer without a row") << 30 << 255 << "Disabled";
        QTest::newRow("type 0") << 0 << 0 << "Disabled";
        QTest::newRow("type 241 is not SYNC") << 100 << 241 << "Async @ 10 Hz";
    }

    void tpdoModeIndex()
    {
        QFETCH(int, eventTimerMs);
        QFETCH(int, type);
        QFETCH(QString, mode);
        QCOMPARE(
            tpdoModeTable.value(dialog_co_config::tpdoModeIndex(eventTimerMs, uint8_t(type))).label,
            mode);
    }

    void baudTable()
    {
        QStringList rows;
        for (const CanBaudOption &o : canBaudTable)
            rows << QStringLiteral("%1:%2:%3").arg(o.code).arg(o.bitrate).arg(o.label);
        QCOMPARE(rows, (QStringList{"4:125000:125000", "3:250000:250000", "2:500000:500000",
                                    "0:1000000:1000000"}));
        QCOMPARE(canBaudRowOfCode(2), 2);
        QCOMPARE(canBaudRowOfCode(1), -1);  // there is no code 1
        QCOMPARE(canBaudRowOfCode(5), -1);
    }

    // What a J1939 period register selects: its low 16 bits, or no choice.
    void j9PeriodChoice_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("period");  // -1: no choice
        QTest::newRow("disabled") << 0u << 0;
        QTest::newRow("shortest") << 5u << 5;
        QTest::newRow("longest") << 1000u << 1000;
        QTest::newRow("upper bits ignored") << 0x0001000Au << 10;
        QTest::newRow("not offered") << 7u << -1;
        QTest::newRow("above the choices") << 2000u << -1;
        QTest::newRow("upper bits only") << 0x00640000u << 0;
    }

    void j9PeriodChoice()
    {
        QFETCH(quint32, value);
        QFETCH(int, period);
        const int index = j9PeriodChoiceIndex(value);
        QCOMPARE(index < 0 ? -1 : j9PeriodChoices[index], period);
    }

    void j9BuildDate_data()
    {
        QTest::addColumn<int>("yearMonth");
        QTest::addColumn<int>("dayCode");
        QTest::addColumn<QString>("text");
        QTest::newRow("2025-12-15") << 2512 << 1500 << "2025-12-15";
        QTest::newRow("two-digit padding") << 601 << 100 << "2006-01-01";
        QTest::newRow("lower day digits dropped") << 2403 << 3199 << "2024-03-31";
        QTest::newRow("month 0") << 2500 << 1500 << "Unknown";
        QTest::newRow("month 13") << 2513 << 1500 << "Unknown";
        QTest::newRow("day 0") << 2512 << 99 << "Unknown";
        QTest::newRow("day 32") << 2512 << 3200 << "Unknown";
    }

    void j9BuildDate()
    {
        QFETCH(int, yearMonth);
        QFETCH(int, dayCode);
        QFETCH(QString, text);
        QCOMPARE(j9BuildDateText(uint16_t(yearMonth), uint16_t(dayCode)), text);
    }
};

QTEST_MAIN(TestDialogStatus)
#include "tst_dialog_status.moc"
