// The CAN firmware update window against simulated nodes on Qt's virtual CAN bus: the connection
// manager opens the bus and its CAN bridge, the window talks through the bridge as the program
// runs it, its buttons pressed, and each quorsel-devsim node keeps the image it received for
// comparison.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include "can_fixtures.h"
#include "devsim_process.h"
#include "dialog_can_update.h"
#include "env_scope.h"
#include "firmware_test_files.h"
#include "link_fixtures.h"
#include "message_capture.h"
#include "test_main.h"
#include "window_test_support.h"

using namespace firmwarefiles;

namespace {

constexpr quint32 kBase = 0x08004000;

class Bus {
public:
    Bus() : m_plugin("QUORSEL_CAN_PLUGIN", "virtualcan") { m_settings.publish(); }
    ~Bus() { ModalScript::stopAll(); }

    // A simulated node with its own image dump; false when it did not come up.
    bool addNode(int node, const QStringList &options = {})
    {
        auto devsim = std::make_unique<DevsimProcess>(
            QStringList{"--can", "can0", "--can-node", QString::number(node), "--can-rate", "0",
                        "--can-image-dump", dumpPath(node)} +
            options);
        if (!devsim->start()) {
            qWarning() << devsim->error();
            return false;
        }
        m_nodes[node] = std::move(devsim);
        return true;
    }

    // The link, then the window with the file chosen through "Open hex file".
    bool start(int storedNode)
    {
        manager.connectDevice(canConfig(QStringLiteral("can0")));
        if (!QTest::qWaitFor([this] { return manager.state() == ConnectionManager::Connected; },
                             5000))
            return false;
        // The virtual bus may lose what is sent right after connecting: each node answers
        // through the bridge before the window talks to it.
        for (const auto &node : m_nodes)
            if (!waitForCanopenNode(manager.canProxyPort(), uint8_t(node.first))) {
                qWarning() << "node" << node.first << "does not answer through the bridge";
                return false;
            }
        m_settings.settings->setValue("global/can_node_id", storedNode);
        dialog = std::make_unique<dialog_can_update>(nullptr, manager.canProxyPort());
        dialog->show();
        m_log = dialog->findChild<QTextBrowser *>("text_log");
        m_image = image(kBase, 2000);
        hexPath = objcopyHex(m_dir.path(), "fw", m_image, kBase);
        if (!m_log || hexPath.isEmpty()) return false;
        ModalScript::run({ModalScript::chooseFile(hexPath)});
        press("btn_open_file");
        return m_settings.settings->value("dialog_can_update/fw_update_path").toString() == hexPath;
    }

    // Presses a button of the window; what it starts runs to its end inside the click.
    void press(const char *button) { namedChild<QPushButton>(dialog.get(), button)->click(); }
    QStringList lines() const
    {
        const QString text = m_log->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    void clearLines() { press("btn_clear"); }

    QString dumpPath(int node) const
    {
        return m_dir.filePath(QStringLiteral("node%1.bin").arg(node));
    }
    QByteArray received(int node) const
    {
        QFile f(dumpPath(node));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    const QByteArray &imageBytes() const { return m_image; }
    int count(int node, const QString &event) const
    {
        return m_nodes.at(node)->events(event).size();
    }

    ConnectionManager manager;
    std::unique_ptr<dialog_can_update> dialog;
    QString hexPath;

private:
    EnvScope m_plugin;
    TempSettings m_settings;
    QTemporaryDir m_dir;
    std::map<int, std::unique_ptr<DevsimProcess>> m_nodes;
    QByteArray m_image;
    QTextBrowser *m_log = nullptr;
};

// A single node's lines from its handshake (in a batch, from its start) to the end.
QStringList nodeUpdate(int node, bool withStart = false)
{
    const QString p = dialog_can_update::nodePrefix(node);
    QStringList lines;
    if (withStart) lines << p + "Starting update.";
    lines << p + "Connecting..." << p + "Bootloader handshake attempt 1/5"
          << p + "Connected. Device entered bootloader." << p + "Downloading firmware...";
    // 2000 bytes in segments of 7: progress after each one that moves the whole percent.
    int last = 0;
    for (int sent = 0; sent < 2000;) {
        sent = qMin(sent + 7, 2000);
        const int percent = sent * 100 / 2000;
        if (percent != last) lines << p + QStringLiteral("Progress: %1%").arg(percent);
        last = percent;
    }
    return lines << p + "Firmware download completed." << p + "Jumping to the application..."
                 << p + "Update completed. Please power-cycle the device.";
}

}  // namespace

class TestCanFirmwareUpdate : public QObject {
    Q_OBJECT
private slots:
    void singleNodeReceivesTheImage()
    {
        Bus bus;
        QVERIFY(bus.addNode(5));
        QVERIFY(bus.start(5));
        QCOMPARE(bus.lines().first(), QStringLiteral("Firmware loaded: fw.hex"));
        bus.clearLines();
        bus.press("btn_download");
        QCOMPARE(bus.lines(), nodeUpdate(5));
        QCOMPARE(bus.received(5), bus.imageBytes());
        QTRY_COMPARE_WITH_TIMEOUT(bus.count(5, "reboot"), 1, 2000);
        QCOMPARE(bus.count(5, "dl_jump"), 1);
    }

    // A node that answers sub-index 5 but never 6 is given five attempts.
    void handshakeNeedsBothSteps()
    {
        Bus bus;
        QVERIFY(bus.addNode(4, {"--can-dl-silent", "6"}));
        QVERIFY(bus.start(4));
        bus.clearLines();
        MessageCapture updateLog(MessageCapture::category("quorsel.update"));
        bus.press("btn_download");
        const QString p = dialog_can_update::nodePrefix(4);
        QStringList expected{p + "Connecting..."};
        for (int i = 1; i <= 5; ++i)
            expected << p + QStringLiteral("Bootloader handshake attempt %1/5").arg(i);
        expected << p + "Connection failed.";
        QCOMPARE(bus.lines(), expected);
        // Why, for the message log: the last attempt's silence.
        QCOMPARE(updateLog.messages,
                 QStringList{"CAN update, node 4 connection failed: SDO write 0x1f51.6 of node 4: "
                             "no reply (CAN id 0x584) within 100 ms"});
        QCOMPARE(bus.count(4, "dl_prepare"), 5);
        QCOMPARE(bus.count(4, "dl_refused"), 5);
        QVERIFY(bus.received(4).isEmpty());
    }

    // A range entered backwards runs in ascending order; a node that refuses the image is
    // skipped when the user says so, and a No ends the batch there. While the question waits,
    // the window does not close.
    void rangeInAscendingOrder()
    {
        Bus bus;
        for (int node = 3; node <= 9; ++node)
            QVERIFY(
                bus.addNode(node, node == 6 ? QStringList{"--can-dl-refuse", "1"} : QStringList()));
        QVERIFY(bus.start(1));
        dialog_can_update &dialog = *bus.dialog;
        bus.press("btn_adv");
        namedChild<QSpinBox>(&dialog, "sb_batch_start")->setValue(9);
        namedChild<QSpinBox>(&dialog, "sb_end")->setValue(3);
        // The question comes in the middle of the batch: watched for, not waited for.
        QStringList asked;
        bool goOn = true;
        bool closedWhileAsked = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) return;
            asked << box->text();
            dialog.reject();
            closedWhileAsked = !dialog.isVisible();
            box->button(goOn ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        answer.start(20);
        bus.clearLines();
        MessageCapture updateLog(MessageCapture::category("quorsel.update"));
        bus.press("btn_download");

        const QString six = dialog_can_update::nodePrefix(6);
        QStringList expected{"BATCH UPDATE RANGE: 0X03 TO 0X09"};
        for (int node : {3, 4, 5}) expected << nodeUpdate(node, true);
        expected << six + "Starting update." << six + "Connecting..."
                 << six + "Bootloader handshake attempt 1/5"
                 << six + "Connected. Device entered bootloader." << six + "Downloading firmware..."
                 << six + "Firmware download failed." << six + "Error: download failed"
                 << six + "Skipping this node and continuing.";
        for (int node : {7, 8, 9}) expected << nodeUpdate(node, true);
        expected << "Batch update finished.";
        QCOMPARE(bus.lines(), expected);
        QCOMPARE(asked,
                 QStringList{"Node 6 (0x06) download failed.\nContinue with the next node?"});
        QVERIFY(!closedWhileAsked);
        // Why, for the message log: the node's refusal.
        QCOMPARE(updateLog.messages,
                 QStringList{"CAN update, node 6 download failed: SDO segmented write 0x1f51.1 of "
                             "node 6: initiate: SDO abort received, code: 0x08000020 (data "
                             "cannot be transferred or stored)"});
        for (int node : {3, 4, 5, 7, 8, 9}) QCOMPARE(bus.received(node), bus.imageBytes());
        QVERIFY(bus.received(6).isEmpty());

        // No: the batch ends at the failed node.
        goOn = false;
        bus.clearLines();
        namedChild<QSpinBox>(&dialog, "sb_batch_start")->setValue(5);
        namedChild<QSpinBox>(&dialog, "sb_end")->setValue(8);
        bus.press("btn_download");
        answer.stop();
        const QStringList lines = bus.lines();
        QCOMPARE(
            lines.mid(lines.size() - 3),
            (QStringList{six + "Error: download failed", six + "Batch update aborted by the user.",
                         "Batch update stopped early."}));
        QCOMPARE(bus.count(7, "dl_image"), 1);
        QVERIFY(namedChild<QPushButton>(&dialog, "btn_download")->isEnabled());
    }
};

QUORSEL_REGISTER_TEST(TestCanFirmwareUpdate)
#include "tst_can_update.moc"

QUORSEL_TEST_MAIN(QApplication)
