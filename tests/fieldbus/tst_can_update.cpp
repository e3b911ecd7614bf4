// The CAN firmware update window against simulated nodes on Qt's virtual CAN bus: the connection
// manager opens the bus and its CAN bridge, the window talks through the bridge as the program
// runs it, its buttons pressed, and each quorsel-devsim node keeps the image it received for
// comparison.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include "devsim_process.h"
#include "dialog_can_update.h"
#include "env_scope.h"
#include "firmware_test_files.h"
#include "link_fixtures.h"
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
        // The virtual bus may lose what is sent right after connecting.
        QTest::qWait(200);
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

// A single node's lines from its handshake to the end.
QStringList nodeUpdate(int node)
{
    const QString p = dialog_can_update::nodePrefix(node);
    QStringList lines;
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
        bus.press("btn_download");
        const QString p = dialog_can_update::nodePrefix(4);
        QStringList expected{p + "Connecting..."};
        for (int i = 1; i <= 5; ++i)
            expected << p + QStringLiteral("Bootloader handshake attempt %1/5").arg(i);
        expected << p + "Connection failed.";
        QCOMPARE(bus.lines(), expected);
        QCOMPARE(bus.count(4, "dl_prepare"), 5);
        QCOMPARE(bus.count(4, "dl_refused"), 5);
        QVERIFY(bus.received(4).isEmpty());
    }
};

QUORSEL_REGISTER_TEST(TestCanFirmwareUpdate)
#include "tst_can_update.moc"

QUORSEL_TEST_MAIN(QApplication)
