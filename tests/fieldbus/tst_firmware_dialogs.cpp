// The two firmware update windows: what the buttons start, that the controls are off and the
// window stays open while an operation runs, the batch question, and the range boxes that count
// only while shown. Devices are quorsel-devsim, reached through a connection manager's bridges.
// With QUORSEL_SCREENSHOT_DIR set, pictures mid-update are kept.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "can_fixtures.h"
#include "connection_manager.h"
#include "devsim_process.h"
#include "dialog_can_update.h"
#include "dialog_update.h"
#include "env_scope.h"
#include "firmware_test_files.h"
#include "kboot_programmer.h"
#include "link_fixtures.h"
#include "message_capture.h"
#include "test_main.h"
#include "window_test_support.h"

using namespace firmwarefiles;

namespace {

constexpr quint32 kBase = 0x08004000;

QStringList logLines(QTextBrowser *log)
{
    return log->toPlainText().split(QLatin1Char('\n'));
}

void keepPicture(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUORSEL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) window->grab().save(dir + QLatin1Char('/') + name);
}

// A device on a pseudo-terminal of its own, linked through a connection manager, and the serial
// update window on the manager's raw bridge with a 4 KiB image stored as its firmware file.
struct SerialUpdateRig {
    explicit SerialUpdateRig(const QStringList &deviceOptions = {})
        : devsim(QStringList{"--pty", published.dir.filePath("device"), "--flash-base", "0x8000000",
                             "--flash-size", "0x40000"} +
                 deviceOptions)
    {
        published.publish();
    }

    // Starts the device and the link, then builds the window; false, with `error`, when the
    // device or the link does not come up.
    bool start()
    {
        if (!devsim.start()) {
            error = devsim.error();
            return false;
        }
        manager.setIdentityQuery({});
        manager.connectDevice(serialConfig(published.dir.filePath("device"), 921600));
        if (!QTest::qWaitFor([this] { return manager.state() == ConnectionManager::Connected; },
                             5000)) {
            error = QStringLiteral("the link did not come up");
            return false;
        }
        hex = objcopyHex(QFileInfo(published.dir.filePath("x")).path(), "fw", image(kBase, 4096),
                         kBase);
        published.settings->setValue("dialog_update/fw_update_path", hex);
        dialog = std::make_unique<dialog_update>(nullptr, manager.rawProxyPort());
        dialog->setConnectionManager(&manager);
        log = dialog->findChild<QTextBrowser *>("text_log");
        return true;
    }

    TempSettings published;
    DevsimProcess devsim;
    ConnectionManager manager;
    QString hex;
    QString error;
    std::unique_ptr<dialog_update> dialog;
    QTextBrowser *log = nullptr;
};

// A CAN node of its own on the virtual bus, linked through a connection manager, and the CAN
// update window on the manager's CAN bridge with a 700-byte image stored as its firmware file.
struct CanUpdateRig {
    explicit CanUpdateRig(const QStringList &nodeOptions = {})
        : plugin("QUORSEL_CAN_PLUGIN", "virtualcan"),
          devsim(QStringList{"--can", "can0", "--can-node", "3", "--can-rate", "0"} + nodeOptions)
    {
        published.publish();
    }

    bool start(int imageSize = 700)
    {
        if (!devsim.start()) {
            error = devsim.error();
            return false;
        }
        manager.connectDevice(canConfig(QStringLiteral("can0")));
        if (!QTest::qWaitFor([this] { return manager.state() == ConnectionManager::Connected; },
                             5000)) {
            error = QStringLiteral("the link did not come up");
            return false;
        }
        // The virtual bus may lose what is sent right after connecting: the node answers
        // through the bridge before the window talks to it.
        if (!waitForCanopenNode(manager.canProxyPort(), 3)) {
            error = QStringLiteral("node 3 does not answer through the bridge");
            return false;
        }
        hex = objcopyHex(QFileInfo(published.dir.filePath("x")).path(), "fw",
                         image(kBase, imageSize), kBase);
        published.settings->setValue("dialog_can_update/fw_update_path", hex);
        published.settings->setValue("global/can_node_id", 3);
        dialog = std::make_unique<dialog_can_update>(nullptr, manager.canProxyPort());
        log = dialog->findChild<QTextBrowser *>("text_log");
        return true;
    }

    EnvScope plugin;
    TempSettings published;
    DevsimProcess devsim;
    ConnectionManager manager;
    QString hex;
    QString error;
    std::unique_ptr<dialog_can_update> dialog;
    QTextBrowser *log = nullptr;
};

}  // namespace

class TestFirmwareDialogs : public QObject {
    Q_OBJECT
private slots:
    // Every client of the two windows (the serial window's reset socket and command channel,
    // its bootloader client's channel, the CAN window's bridge client) asks for "localhost",
    // as the program's other device clients do, and reaches the bridges listening there.
    void clientsAskForLocalhost()
    {
        TempSettings published;
        published.publish();
        ConnectionManager manager;
        dialog_update serial(nullptr, manager.rawProxyPort());
        KBootProgrammer bootloader(manager.rawProxyPort());
        dialog_can_update can(nullptr, manager.canProxyPort());
        const QList<QTcpSocket *> clients = serial.findChildren<QTcpSocket *>() +
                                            bootloader.findChildren<QTcpSocket *>() +
                                            can.findChildren<QTcpSocket *>();
        QCOMPARE(clients.size(), 4);
        for (QTcpSocket *client : clients) {
            QCOMPARE(client->peerName(), QString("localhost"));
            QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::ConnectedState, 5000);
            QVERIFY(client->peerAddress().isLoopback());
        }
    }

    // The stored file is described on the first show; a cancelled file choice says so; during
    // a download the controls are off and the window refuses to close; afterwards all is back.
    void serialDialog()
    {
        SerialUpdateRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        TempSettings &published = rig.published;
        const QString hex = rig.hex;
        dialog_update &dialog = *rig.dialog;
        QTextBrowser *log = rig.log;
        auto *fileBox = dialog.findChild<QGroupBox *>("gb_file");
        auto *deviceBox = dialog.findChild<QGroupBox *>("gb_connec_download");
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Firmware Update"));
        QCOMPARE(logLines(log),
                 (QStringList{"Path: " + hex, "File: fw.hex", "Version: v1.7.8 (178)",
                              "Build date: 20240517", "Size: 4096 bytes"}));

        // Cancelling the file choice loads nothing and keeps the stored path.
        onNextModal([](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
        dialog.findChild<QPushButton *>("btn_open_file")->click();
        QCOMPARE(logLines(log).last(), QStringLiteral("Error: File path is empty."));
        QCOMPARE(published.settings->value("dialog_update/fw_update_path").toString(), hex);
        dialog.findChild<QPushButton *>("btn_download")->click();
        QCOMPARE(logLines(log).last(), QStringLiteral("Error: No firmware is loaded."));

        // A file that does not parse: the error alone (the line at fault goes to the message log).
        const QString broken = writeText(
            QFileInfo(hex).path(), QStringLiteral("broken.hex"),
            QStringList{record(0, 0x04, QByteArray::fromHex("0800")),
                        record(0x4000, 0x06, QByteArray::fromHex("00")), record(0, 0x01, {})}
                .join(QLatin1Char('\n')));
        onNextModal([broken](QWidget *modal) {
            auto *files = static_cast<QFileDialog *>(modal);
            files->selectFile(broken);
            QVERIFY(QMetaObject::invokeMethod(files, "accept"));
        });
        dialog.findChild<QPushButton *>("btn_open_file")->click();
        QCOMPARE(logLines(log).last(), QString("Error: Failed to parse the HEX firmware file."));
        keepPicture(&dialog, "serial-update-parse-error.png");
        QCOMPARE(published.settings->value("dialog_update/fw_update_path").toString(), hex);

        // Load it for real, then download while watching the window.
        onNextModal([hex](QWidget *modal) {
            auto *files = static_cast<QFileDialog *>(modal);
            files->selectFile(hex);
            QVERIFY(QMetaObject::invokeMethod(files, "accept"));
        });
        dialog.findChild<QPushButton *>("btn_open_file")->click();
        QCOMPARE(logLines(log).last(), QStringLiteral("Size: 4096 bytes"));
        bool sawLocked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!log->toPlainText().contains("Progress: ") || sawLocked) return;
            sawLocked = !fileBox->isEnabled() && !deviceBox->isEnabled();
            keepPicture(&dialog, "serial-update-mid.png");
            dialog.reject();
            dialog.close();
        });
        watch.start(5);
        dialog.findChild<QPushButton *>("btn_download")->click();
        watch.stop();
        QVERIFY(sawLocked);
        QVERIFY(dialog.isVisible());
        QVERIFY(fileBox->isEnabled() && deviceBox->isEnabled());
        QCOMPARE(logLines(log).filter("Progress: ").last(), QStringLiteral("Progress: 100%"));
        QCOMPARE(logLines(log).last(), QStringLiteral("Device reset command sent."));
        dialog.reject();
        QVERIFY(!dialog.isVisible());
    }

    // A write that failed leaves an incomplete image: the log says so, and Reset asks before
    // it starts it; No sends nothing, Yes resets.
    void resetAsksAfterFailedWrite()
    {
        SerialUpdateRig rig({"--bl-max-packet", "256", "--bl-nak", "data:3"});
        QVERIFY2(rig.start(), qPrintable(rig.error));
        DevsimProcess &devsim = rig.devsim;
        dialog_update &dialog = *rig.dialog;
        QTextBrowser *log = rig.log;
        auto *reset = dialog.findChild<QPushButton *>("btn_reset");
        dialog.show();
        dialog.findChild<QPushButton *>("btn_download")->click();
        QCOMPARE(logLines(log).mid(logLines(log).size() - 2),
                 (QStringList{"Error: Data packet at offset 0X00000200 failed: bootloader NAK",
                              "The device stays in its bootloader with an incomplete firmware "
                              "image (512 of 4096 bytes written). Press Download to program it "
                              "again; Reset would start the incomplete image."}));
        keepPicture(&dialog, "serial-update-write-failed.png");

        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::No)});
        reset->click();
        QCOMPARE(seen->titles, QStringList{"Incomplete Firmware"});
        QVERIFY2(seen->texts.value(0).startsWith("The firmware image in the device was not "
                                                 "completely written (512 of 4096 bytes)."),
                 qPrintable(seen->texts.value(0)));
        QCOMPARE(logLines(log).last(),
                 QStringLiteral("Reset cancelled: the device stays in its bootloader."));
        QTest::qWait(100);
        QVERIFY(devsim.events("bl_reset").isEmpty());

        seen = ModalScript::run({ModalScript::answer(QMessageBox::Yes)});
        reset->click();
        QCOMPARE(seen->titles, QStringList{"Incomplete Firmware"});
        QCOMPARE(logLines(log).last(), QStringLiteral("Device reset command sent."));
        QTRY_COMPARE_WITH_TIMEOUT(devsim.events("bl_reset").size(), 1, 3000);
        ModalScript::stopAll();
    }

    void keysPressNoButton_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("serial update") << false;
        QTest::newRow("CAN update") << true;
    }
    // Return and Enter, with the focus on the window or on any of its buttons, press nothing:
    // no button is a default one, nothing reaches the device, no window opens.
    void keysPressNoButton()
    {
        QFETCH(bool, can);
        std::unique_ptr<SerialUpdateRig> serial;
        std::unique_ptr<CanUpdateRig> bus;
        QDialog *dialog = nullptr;
        std::function<int()> traffic;
        if (can) {
            bus = std::make_unique<CanUpdateRig>();
            QVERIFY2(bus->start(), qPrintable(bus->error));
            dialog = bus->dialog.get();
            traffic = [&bus] { return bus->devsim.events("rx").size(); };
        } else {
            serial = std::make_unique<SerialUpdateRig>();
            QVERIFY2(serial->start(), qPrintable(serial->error));
            dialog = serial->dialog.get();
            traffic = [&serial] {
                return serial->devsim.commands().size() + serial->devsim.events("reboot").size();
            };
        }
        dialog->show();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        const QString logBefore = dialog->findChild<QTextBrowser *>("text_log")->toPlainText();
        const int before = traffic();

        // A window a key opened (a file dialog) is closed at once, and counted.
        QStringList opened;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                opened << modal->windowTitle();
                if (auto *d = qobject_cast<QDialog *>(modal)) d->reject();
            }
        });
        closer.start(20);

        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        QVERIFY(buttons.size() >= 5);
        QList<QWidget *> targets{dialog};
        for (QPushButton *button : buttons) targets << button;
        for (QWidget *target : qAsConst(targets)) {
            target->setFocus();
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(target, key);
        }
        QTest::qWait(300);
        closer.stop();
        QCOMPARE(traffic(), before);
        QCOMPARE(opened, QStringList());
        QCOMPARE(dialog->findChild<QTextBrowser *>("text_log")->toPlainText(), logBefore);
        QVERIFY(dialog->isVisible());
        for (QPushButton *button : buttons)
            QVERIFY2(!button->isDefault() && !button->autoDefault(),
                     qPrintable(button->objectName()));
    }

    // A node that stops answering in the middle of the image: the window says that it stays in
    // its bootloader with an incomplete image and how much of it was written. Nothing starts that
    // image: no jump goes out, also not when the user connects or downloads again.
    void canNodeStopsMidDownload()
    {
        CanUpdateRig rig({"--can-dl-silent", "1:20"});
        QVERIFY2(rig.start(), qPrintable(rig.error));
        dialog_can_update &dialog = *rig.dialog;
        auto *download = dialog.findChild<QPushButton *>("btn_download");
        dialog.show();
        MessageCapture updateLog(MessageCapture::category("quorsel.update"));
        download->click();
        // Why, for the message log.
        QVERIFY2(updateLog.messages.join('\n').contains(
                     "node 3 download failed: SDO segmented write 0x1f51.1 of node 3: segment at "
                     "byte 133: no reply (CAN id 0x583) within 4000 ms"),
                 qPrintable(updateLog.messages.join('\n')));
        const QString p = QStringLiteral("[NODE 3 (0X03)] ");
        // 19 segments of 7 bytes were acknowledged before the node fell silent.
        const QStringList expected{
            p + "Firmware download failed.",
            p + "The node stays in its bootloader with an incomplete firmware image (133 of 700 "
                "bytes written). Press Download to send it again; until then the node has no "
                "complete firmware to start."};
        QCOMPARE(logLines(rig.log).mid(logLines(rig.log).size() - 2), expected);
        keepPicture(&dialog, "can-update-incomplete.png");
        QCOMPARE(rig.devsim.events("dl_refused").size(), 1);

        dialog.findChild<QPushButton *>("btn_connect")->click();
        QCOMPARE(logLines(rig.log).last(), p + "Connected. Device entered bootloader.");
        download->click();
        QCOMPARE(logLines(rig.log).mid(logLines(rig.log).size() - 2), expected);
        QTest::qWait(200);
        QVERIFY(rig.devsim.events("dl_jump").isEmpty());
        QVERIFY(rig.devsim.events("reboot").isEmpty());
        QVERIFY(rig.devsim.events("dl_image").isEmpty());
    }

    // Hidden range boxes do not count; shown, they make a batch whose failed node asks.
    void canDialog()
    {
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "virtualcan");
        TempSettings published;
        published.publish();
        std::vector<std::unique_ptr<DevsimProcess>> nodes;
        for (int node : {3, 4}) {
            QStringList options{"--can",      "can0", "--can-node", QString::number(node),
                                "--can-rate", "0"};
            if (node == 4)
                options << "--can-dl-silent"
                        << "5";
            nodes.push_back(std::make_unique<DevsimProcess>(options));
            QVERIFY2(nodes.back()->start(), qPrintable(nodes.back()->error()));
        }
        ConnectionManager manager;
        manager.connectDevice(canConfig(QStringLiteral("can0")));
        QTRY_COMPARE_WITH_TIMEOUT(manager.state(), ConnectionManager::Connected, 5000);
        // The virtual bus may lose what is sent right after connecting: both nodes answer
        // through the bridge before the window talks to them.
        for (int node : {3, 4})
            QVERIFY2(waitForCanopenNode(manager.canProxyPort(), node),
                     qPrintable(QString::number(node)));
        const QString hex = objcopyHex(QFileInfo(published.dir.filePath("x")).path(), "fw",
                                       image(kBase, 700), kBase);
        published.settings->setValue("dialog_can_update/fw_update_path", hex);
        published.settings->setValue("global/can_node_id", 3);

        dialog_can_update dialog(nullptr, manager.canProxyPort());
        auto *log = dialog.findChild<QTextBrowser *>("text_log");
        auto *from = dialog.findChild<QSpinBox *>("sb_batch_start");
        auto *to = dialog.findChild<QSpinBox *>("sb_end");
        auto *advanced = dialog.findChild<QPushButton *>("btn_adv");
        auto *download = dialog.findChild<QPushButton *>("btn_download");
        dialog.show();
        QCOMPARE(from->value(), 3);
        QCOMPARE(to->value(), 3);
        from->setValue(4);
        to->setValue(4);
        bool sawLocked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!log->toPlainText().contains("Progress: ") || sawLocked) return;
            sawLocked = !download->isEnabled() && !advanced->isEnabled();
            keepPicture(&dialog, "can-update-mid.png");
            dialog.close();
        });
        watch.start(5);
        download->click();
        watch.stop();
        QVERIFY(sawLocked);
        QVERIFY(dialog.isVisible());
        QCOMPARE(
            logLines(log).last(),
            QStringLiteral("[NODE 3 (0X03)] Update completed. Please power-cycle the device."));

        advanced->click();
        QCOMPARE(advanced->text(), QStringLiteral("Hide Advanced"));
        from->setValue(4);
        to->setValue(3);
        // The question comes in the middle of the batch: watched for, not waited for.
        QString title, text;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) return;
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::No)->click();
        });
        answer.start(20);
        download->click();
        answer.stop();
        QCOMPARE(title, QStringLiteral("Batch Update Error"));
        QCOMPARE(text,
                 QStringLiteral("Node 4 (0x04) connection failed.\nContinue with the next node?"));
        QCOMPARE(logLines(log).last(), QStringLiteral("Batch update stopped early."));
        QVERIFY(log->toPlainText().contains("BATCH UPDATE RANGE: 0X03 TO 0X04"));
        QVERIFY(download->isEnabled());
        advanced->click();
        QCOMPARE(advanced->text(), QStringLiteral("Advanced Options"));
    }
};

QUORSEL_REGISTER_TEST(TestFirmwareDialogs)
#include "tst_firmware_dialogs.moc"

QUORSEL_TEST_MAIN(QApplication)
