// The serial firmware update end to end through its window: the connection manager opens
// quorsel-devsim's pseudo-terminal, and the update window talks to the device through the raw
// bridge as the program runs it, its buttons pressed and its questions answered. The window's
// log, the simulator's flash dump and its log tell what really reached the device.
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "connection_manager.h"
#include "descriptor_limit.h"
#include "devsim_process.h"
#include "dialog_update.h"
#include "firmware_test_files.h"
#include "kboot_programmer.h"
#include "link_fixtures.h"
#include "message_capture.h"
#include "test_main.h"
#include "window_test_support.h"

using namespace firmwarefiles;

namespace {

constexpr quint32 kFlashBase = 0x08000000;
constexpr quint32 kImageBase = 0x08004000;
constexpr int kImageSize = 1000;
constexpr int kMaxPacket = 32;

// One device on a pseudo-terminal, linked by a connection manager, and the update window on its
// bridge.
class Bench {
public:
    explicit Bench(const QStringList &faults = {})
    {
        m_devsim = std::make_unique<DevsimProcess>(
            QStringList{"--pty", m_dir.filePath("device"), "--flash-base", "0x8000000",
                        "--flash-size", "0x40000", "--bl-sector-size", "1024", "--bl-max-packet",
                        QString::number(kMaxPacket), "--flash-dump", dumpPath()} +
            faults);
        m_settings.publish();
    }
    ~Bench() { ModalScript::stopAll(); }

    bool start()
    {
        if (!m_devsim->start()) return false;
        // No identity probe: the tests decide who writes to the device.
        manager.setIdentityQuery({});
        manager.connectDevice(serialConfig(m_dir.filePath("device"), 921600));
        if (!QTest::qWaitFor([this] { return manager.state() == ConnectionManager::Connected; },
                             5000))
            return false;
        dialog = std::make_unique<dialog_update>(nullptr, manager.rawProxyPort());
        dialog->setConnectionManager(&manager);
        dialog->show();
        m_log = dialog->findChild<QTextBrowser *>("text_log");
        const QByteArray bytes = image(kImageBase, kImageSize);
        m_image = bytes;
        hexPath = objcopyHex(m_dir.path(), "fw", bytes, kImageBase);
        return m_log && !hexPath.isEmpty();
    }

    // Presses a button of the window; what it starts runs to its end inside the click.
    void press(const char *button) { namedChild<QPushButton>(dialog.get(), button)->click(); }
    // "Open hex file" with `path` chosen in the file dialog.
    void openFile(const QString &path)
    {
        ModalScript::run({ModalScript::chooseFile(path)});
        press("btn_open_file");
    }
    // The window's log, line by line.
    QStringList lines() const
    {
        const QString text = m_log->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    void clearLines() { press("btn_clear"); }

    QString dumpPath() const { return m_dir.filePath("flash.bin"); }
    QByteArray flash() const
    {
        QFile f(dumpPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    const QByteArray &imageBytes() const { return m_image; }
    DevsimProcess &devsim() { return *m_devsim; }

    QList<QJsonObject> events(const QString &name) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : m_devsim->events())
            if (e.value("event").toString() == name) out << e;
        return out;
    }

    ConnectionManager manager;
    std::unique_ptr<dialog_update> dialog;
    QString hexPath;

private:
    QTemporaryDir m_dir;
    TempSettings m_settings;
    std::unique_ptr<DevsimProcess> m_devsim;
    QByteArray m_image;
    QTextBrowser *m_log = nullptr;
};

// Leaves the process a few descriptors more than it has open, fewer than the bridges keep for the
// program's own work, so that they hold new clients back until the limit is given back.
class DescriptorShortage {
public:
    DescriptorShortage()
    {
        const qint64 left = DescriptorLimit::left();
        if (getrlimit(RLIMIT_NOFILE, &m_old) != 0 || left < kSpare) return;
        rlimit low = m_old;
        low.rlim_cur = rlim_t(DescriptorLimit::softLimit() - left + kSpare);
        m_ok = setrlimit(RLIMIT_NOFILE, &low) == 0 &&
               DescriptorLimit::left() <= DescriptorLimit::reserve();
    }
    ~DescriptorShortage()
    {
        if (m_ok) setrlimit(RLIMIT_NOFILE, &m_old);
    }
    DescriptorShortage(const DescriptorShortage &) = delete;
    DescriptorShortage &operator=(const DescriptorShortage &) = delete;

    bool ok() const { return m_ok; }

private:
    // Enough for the new reset connection and a host lookup.
    static constexpr qint64 kSpare = 8;
    rlimit m_old{};
    bool m_ok = false;
};

// The lines of a download that went through, from "Connecting to bootloader...".
QStringList successfulDownload()
{
    QStringList lines{"Connecting to bootloader...", "Bootloader connected.", "Erasing flash...",
                      "Programming flash..."};
    quint32 last = 0;
    for (quint32 done = 0; done < quint32(kImageSize);) {
        done = qMin(done + quint32(kMaxPacket), quint32(kImageSize));
        const quint32 percent = done * 100 / quint32(kImageSize);
        if (percent != last) lines << QStringLiteral("Progress: %1%").arg(percent);
        last = percent;
    }
    return lines << "Programming completed successfully."
                 << "Device reset command sent.";
}

QStringList fromLine(const QStringList &lines, const QString &first)
{
    const int at = lines.lastIndexOf(first);
    return at < 0 ? QStringList() : lines.mid(at);
}

}  // namespace

class TestSerialFirmwareUpdate : public QObject {
    Q_OBJECT
private slots:
    // Sectors that are not a power of two round up by division too (1000 bytes at 768-byte
    // sectors erase two of them); the flash then starts 12 sectors before the image. After
    // Connect the device sits in its bootloader: Download first resets it into its firmware
    // to back up the calibration.
    void downloadProgramsTheImage_data()
    {
        QTest::addColumn<int>("sector");
        QTest::addColumn<quint32>("flashBase");
        QTest::addColumn<int>("erased");
        QTest::addColumn<bool>("connectFirst");
        QTest::newRow("1024-byte sectors") << 1024 << kFlashBase << 1024 << false;
        QTest::newRow("768-byte sectors") << 768 << kImageBase - 12 * 768 << 1536 << false;
        QTest::newRow("after Connect") << 1024 << kFlashBase << 1024 << true;
    }

    // The whole update: the window's lines in order, the image in flash byte for byte, the
    // erase rounded up to whole sectors, and the device back in its firmware with its output on.
    void downloadProgramsTheImage()
    {
        QFETCH(int, sector);
        QFETCH(quint32, flashBase);
        QFETCH(int, erased);
        QFETCH(bool, connectFirst);
        Bench bench({"--bl-sector-size", QString::number(sector), "--flash-base",
                     QStringLiteral("0x%1").arg(flashBase, 0, 16)});
        QVERIFY2(bench.start(), qPrintable(bench.devsim().error()));
        bench.openFile(bench.hexPath);
        QCOMPARE(bench.lines(),
                 (QStringList{"Firmware loaded: fw.hex", "File: fw.hex", "Version: v1.7.8 (178)",
                              "Build date: 20240517", "Size: 1000 bytes"}));
        if (connectFirst) {
            bench.press("btn_connect");
            QCOMPARE(bench.lines().last(), QStringLiteral("Bootloader ready."));
        }
        bench.clearLines();

        MessageCapture log(MessageCapture::category("quorsel.update"));
        bench.press("btn_download");
        QCOMPARE(bench.lines(), successfulDownload());
        QVERIFY(!bench.manager.isDeviceReserved());

        const QList<QJsonObject> erasedRegions = bench.events("bl_erase");
        QCOMPARE(erasedRegions.size(), 1);
        QCOMPARE(erasedRegions[0].value("address").toString(), QStringLiteral("0x08004000"));
        QCOMPARE(erasedRegions[0].value("length").toInt(), erased);
        const QByteArray flash = bench.flash();
        const int at = int(kImageBase - flashBase);
        QCOMPARE(flash.mid(at, kImageSize), bench.imageBytes());
        QCOMPARE(flash.mid(at + kImageSize, erased - kImageSize),
                 QByteArray(erased - kImageSize, char(0xFF)));
        // The sector after the erased ones was not touched.
        QVERIFY(flash.mid(at + erased, 16) != QByteArray(16, char(0xFF)));

        // Calibration read before entering the bootloader and checked after; output back on.
        const QStringList commands = bench.devsim().commands();
        QCOMPARE(commands.count("LOG IMUCONFIG"), 2);
        QCOMPARE(commands.last(), QStringLiteral("LOG ENABLE"));
        QVERIFY(commands.indexOf("LOG IMUCONFIG") < commands.lastIndexOf("REBOOT BL"));
        QVERIFY(commands.filter(QRegularExpression("^FCAL")).isEmpty());
        QCOMPARE(log.messages
                     .filter(QRegularExpression("^IMU calibration backup before firmware "
                                                "update:\n"))
                     .size(),
                 1);
        QVERIFY(log.messages.contains("IMU calibration check passed"));
        QCOMPARE(log.messages.contains("returning to application before IMU calibration backup"),
                 connectFirst);
        // The device left its bootloader once per reset: after programming, and after Connect
        // for the backup.
        QCOMPARE(bench.events("firmware_started").size(), connectFirst ? 2 : 1);
        QCOMPARE(commands.count("REBOOT BL"), connectFirst ? 2 : 1);
    }

    // A calibration that reads back zeroed after the update is written back from the backup.
    void zeroedCalibrationRestored()
    {
        Bench bench({"--bl-zero-calibration"});
        QVERIFY2(bench.start(), qPrintable(bench.devsim().error()));
        bench.openFile(bench.hexPath);
        MessageCapture log;
        bench.press("btn_download");
        QCOMPARE(bench.lines().last(), QStringLiteral("Device reset command sent."));
        QCOMPARE(bench.events("calibration_zeroed").size(), 1);
        const QStringList fcal = bench.devsim().commands().filter(QRegularExpression("^FCAL"));
        QCOMPARE(fcal, (QStringList{
                           "FCAL GMIS 1.0012,0.0021,-0.0013,-0.0008,0.9987,0.0005,0.0011,-0.0004,"
                           "1.0004",
                           "FCAL GB 0.0012,-0.0034,0.0021",
                           "FCAL WMIS 0.9995,-0.0017,0.0009,0.0014,1.0021,-0.0003,-0.0006,0.0002,"
                           "0.9978",
                           "FCAL WB 0.00031,-0.00012,0.00047"}));
        QVERIFY(log.messages.contains("IMU calibration zero block detected."));
        QVERIFY(log.messages.contains("IMU calibration restored"));
        QCOMPARE(bench.devsim().commands().count("LOG IMUCONFIG"), 3);
    }

    // An erase or a packet refused stops with the bootloader's answer and says that the device
    // stays in its bootloader with an incomplete image. Reset then asks before it starts that
    // image (declined: nothing is sent), and the next download programs it from the bootloader
    // without starting it for the calibration backup.
    void failureLeavesIncompleteImageInBootloader_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("failure");  // from "Erasing flash..."
        QTest::addColumn<int>("written");
        QTest::newRow("packet refused")
            << "data:3"
            << QStringList{"Erasing flash...",
                           "Programming flash...",
                           "Progress: 3%",
                           "Progress: 6%",
                           "Error: Data packet at offset 0X00000040 failed: bootloader NAK",
                           "The device stays in its bootloader with an incomplete firmware image "
                           "(64 of 1000 bytes written). Press Download to program it again; "
                           "Reset would start the incomplete image."}
            << 64;
        QTest::newRow("erase refused")
            << "erase"
            << QStringList{"Erasing flash...",
                           "Error: Flash erase failed: Binary command timeout, got 2/20 bytes",
                           "The device stays in its bootloader, and its flash may be partly "
                           "erased: the firmware image in it may be incomplete. Press Download "
                           "to program it again."}
            << 0;
    }
    void failureLeavesIncompleteImageInBootloader()
    {
        QFETCH(QString, fault);
        Bench bench({"--bl-nak", fault});
        QVERIFY2(bench.start(), qPrintable(bench.devsim().error()));
        bench.openFile(bench.hexPath);
        bench.clearLines();
        bench.press("btn_download");
        QTEST(fromLine(bench.lines(), "Erasing flash..."), "failure");
        QVERIFY(!bench.manager.isDeviceReserved());
        KBootProgrammer probe(bench.manager.rawProxyPort());
        QVERIFY2(pingUntilAnswered(probe), qPrintable(probe.lastError()));

        QFETCH(int, written);
        bench.clearLines();
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::No)});
        bench.press("btn_reset");
        QCOMPARE(seen->titles, QStringList{"Incomplete Firmware"});
        const QString asked = QStringLiteral(
                                  "The firmware image in the device was not completely "
                                  "written (%1 of %2 bytes).")
                                  .arg(written)
                                  .arg(kImageSize);
        QVERIFY2(seen->texts.value(0).startsWith(asked), qPrintable(seen->texts.value(0)));
        const QString cancelled = "Reset cancelled: the device stays in its bootloader.";
        QCOMPARE(bench.lines(), QStringList{cancelled});
        QTest::qWait(100);
        QVERIFY(bench.events("bl_reset").isEmpty());

        bench.clearLines();
        MessageCapture log(MessageCapture::category("quorsel.update"));
        bench.press("btn_download");
        QCOMPARE(bench.lines(), successfulDownload());
        QVERIFY(log.messages.contains(
            "IMU calibration backup skipped: the firmware image in the device is incomplete, so "
            "the device stays in its bootloader."));
        QVERIFY(!log.messages.contains("returning to application before IMU calibration backup"));
        QCOMPARE(bench.flash().mid(int(kImageBase - kFlashBase), kImageSize), bench.imageBytes());
        QCOMPARE(bench.events("bl_reset").size(), 1);
        QCOMPARE(bench.events("firmware_started").size(), 1);

        // The image is complete again: Reset asks nothing (the running firmware does not
        // understand it).
        bench.clearLines();
        seen = ModalScript::run({ModalScript::answer(QMessageBox::No)});
        bench.press("btn_reset");
        QVERIFY(seen->titles.isEmpty());
        QCOMPARE(bench.lines().size(), 1);
        QVERIFY2(bench.lines()[0].startsWith("Error: Reset "), qPrintable(bench.lines()[0]));
    }

    // Reset asked and agreed to starts the incomplete image.
    void resetOfIncompleteImageWhenAgreed()
    {
        Bench bench({"--bl-nak", "final"});
        QVERIFY2(bench.start(), qPrintable(bench.devsim().error()));
        bench.openFile(bench.hexPath);
        bench.press("btn_download");
        bench.clearLines();
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Yes)});
        bench.press("btn_reset");
        QCOMPARE(seen->titles, QStringList{"Incomplete Firmware"});
        QVERIFY2(seen->texts.value(0).contains(QStringLiteral("(%1 of %2 bytes)")
                                                   .arg(kImageSize - kImageSize % kMaxPacket)
                                                   .arg(kImageSize)),
                 qPrintable(seen->texts.value(0)));
        QCOMPARE(bench.lines(), QStringList{"Device reset command sent."});
        QTRY_COMPARE_WITH_TIMEOUT(bench.events("bl_reset").size(), 1, 3000);
    }

    // While the update runs, bytes of every other writer are dropped with one warning; they
    // reach the device again once it ended.
    void otherWritersHeldOffDuringUpdate()
    {
        Bench bench;
        QVERIFY2(bench.start(), qPrintable(bench.devsim().error()));
        bench.openFile(bench.hexPath);
        QTcpSocket intruder;
        intruder.connectToHost(QHostAddress::LocalHost, bench.manager.rawProxyPort());
        QVERIFY(intruder.waitForConnected(2000));
        // A bridge client and a JSON API client write all along.
        QTimer pester;
        QList<int> apiResults;
        QObject::connect(&pester, &QTimer::timeout, [&] {
            // Stopped while the update still holds the device (it then waits for the new
            // firmware), so no write still in flight reaches the device after it ended.
            if (bench.lines().contains("Programming completed successfully.")) {
                pester.stop();
                return;
            }
            intruder.write("LOG VERSION\r\n");
            apiResults << bench.manager.writeBytes("LOG VERSION\r\n").status;
        });
        QSignalSpy warnings(&bench.manager, &ConnectionManager::warningOccurred);
        QTimer::singleShot(0, [&pester] { pester.start(20); });

        bench.press("btn_download");
        pester.stop();
        QVERIFY(apiResults.size() > 10);
        QCOMPARE(apiResults.count(int(DeviceWriteResult::Reserved)), apiResults.size());
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0][0].toString(),
                 QStringLiteral("The device is busy with a serial firmware update: bytes from "
                                "other writers are dropped until it ends"));
        QCOMPARE(bench.lines().mid(5), successfulDownload());
        QVERIFY(bench.events("bl_garbage").isEmpty());
        QCOMPARE(bench.flash().mid(int(kImageBase - kFlashBase), kImageSize), bench.imageBytes());
        QVERIFY(!bench.devsim().commands().contains("LOG VERSION"));

        QCOMPARE(bench.manager.writeBytes("LOG VERSION\r\n").status, DeviceWriteResult::Written);
        intruder.write("LOG VERSION\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(bench.devsim().commands().count("LOG VERSION"), 2, 3000);
    }

    // The reset connection was lost (or is still being made when Connect comes right after the
    // window opened): Connect makes it anew, and the reboot command reaches the device ahead of
    // the first ping, also when the bridge takes the new connection only after descriptors were
    // short for a while (it tries again every 250 ms): the device enters its bootloader. A
    // command that reaches no device says so.
    void connectAfterTheResetConnectionWasLost_data()
    {
        QTest::addColumn<QString>("bridge");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("commands");
        const QStringList entered{"Connecting to bootloader...", "Bootloader connected.",
                                  "Bootloader ready."};
        QTest::newRow("taken at once") << "at once" << entered << QStringList{"REBOOT BL"};
        QTest::newRow("taken late") << "late" << entered << QStringList{"REBOOT BL"};
        QTest::newRow("no device link")
            << "no link"
            << QStringList{"Connecting to bootloader...",
                           "Error: The reboot command did not reach the device."}
            << QStringList();
    }
    void connectAfterTheResetConnectionWasLost()
    {
        QFETCH(QString, bridge);
        MessageCapture log;
        Bench bench;
        QVERIFY2(bench.start(), qPrintable(bench.devsim().error()));
        const QList<QTcpSocket *> own =
            bench.dialog->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(own.size(), 1);  // the reset socket; the channels hold their own
        std::unique_ptr<DescriptorShortage> shortage;
        QTimer giveBack;
        if (bridge == "late") {
            // The window's three connections taken first, so that only the new one waits.
            QTRY_COMPARE_WITH_TIMEOUT(
                log.messages.filter("[RawProxyServer] client connected:").size(), 3, 5000);
            shortage = std::make_unique<DescriptorShortage>();
            QVERIFY(shortage->ok());
            // Descriptors come back once the bridge has held the new connection back.
            QObject::connect(&giveBack, &QTimer::timeout, [&] {
                if (!log.messages.filter("cannot accept a new client").isEmpty()) shortage.reset();
            });
            giveBack.start(5);
        }
        if (bridge == "no link") bench.manager.disconnectDevice();
        own[0]->abort();  // at once, while the window's other connections are still being made
        bench.clearLines();
        bench.press("btn_connect");
        giveBack.stop();
        shortage.reset();
        QTEST(bench.lines(), "lines");
        QTEST(bench.devsim().commands(), "commands");
        QCOMPARE(log.messages.filter("[RawProxyServer] cannot accept a new client").size(),
                 bridge == "late" ? 1 : 0);
    }

    // Connect and Reset on their own; a bootloader that reports sectors of 0 bytes is refused
    // before anything is erased; without a file nothing is sent.
    void connectResetAndRefusals()
    {
        Bench bench({"--bl-sector-size", "0"});
        QVERIFY2(bench.start(), qPrintable(bench.devsim().error()));
        bench.press("btn_download");
        QCOMPARE(bench.lines(), QStringList{"Error: No firmware is loaded."});
        QVERIFY(bench.devsim().commands().isEmpty());

        bench.clearLines();
        bench.press("btn_connect");
        bench.press("btn_reset");
        QCOMPARE(bench.lines(), (QStringList{"Connecting to bootloader...", "Bootloader connected.",
                                             "Bootloader ready.", "Device reset command sent."}));
        QTRY_COMPARE_WITH_TIMEOUT(bench.events("firmware_started").size(), 1, 3000);

        bench.openFile(bench.hexPath);
        bench.clearLines();
        bench.press("btn_download");
        QCOMPARE(fromLine(bench.lines(), "Erasing flash..."),
                 (QStringList{"Erasing flash...",
                              "Error: The bootloader reports a flash sector size of 0; nothing "
                              "was erased or programmed."}));
        QVERIFY(bench.events("bl_erase").isEmpty());
        QVERIFY(bench.events("bl_write").isEmpty());
    }
};

QUORSEL_REGISTER_TEST(TestSerialFirmwareUpdate)
#include "tst_serial_update.moc"

QUORSEL_TEST_MAIN(QApplication)
