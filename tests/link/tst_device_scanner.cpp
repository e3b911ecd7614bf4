// The device scanner against quorsel-devsim: serial ports named through QUORSEL_SERIAL_PORTS
// (pseudo-terminals the simulator created, so it sees the baud rate the scanner sets), the
// network sweep through QUORSEL_SCAN_LOCAL_IPV4 on 127.0.0.x only, and the CAN search through
// test adapters wired to Qt's virtual CAN bus at a fixed bit rate.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "device_scanner.h"
#include "devsim_process.h"
#include "env_scope.h"
#include "message_capture.h"
#include "temp_settings.h"

namespace {

// Everything one search reported, in order.
struct ScanRecord {
    QStringList lines;
    QStringList errorLines;
    QList<ScannedDevice> found;
    int finishedWith = -1;
    int finishedCount = 0;

    bool finished() const { return finishedCount > 0; }
    const ScannedDevice *bySerial(const QString &serial) const
    {
        for (const ScannedDevice &d : found)
            if (d.identity.serialNumber == serial) return &d;
        return nullptr;
    }
};

// Starts a search of `mode` and waits (at most `timeoutMs`) for its end. `onLine` sees each log
// line as it comes, from inside the search.
ScanRecord runScan(DeviceScanner &scanner, DeviceScanner::Mode mode, int timeoutMs,
                   const std::function<void(const QString &)> &onLine = {})
{
    ScanRecord r;
    QObject context;
    QObject::connect(&scanner, &DeviceScanner::logMessage, &context,
                     [&r, &onLine](const QString &line, bool isError) {
                         r.lines << line;
                         if (isError) r.errorLines << line;
                         if (onLine) onLine(line);
                     });
    QObject::connect(&scanner, &DeviceScanner::deviceFound, &context,
                     [&r](const ScannedDevice &d) { r.found << d; });
    QObject::connect(&scanner, &DeviceScanner::scanFinished, &context, [&r, &scanner](int n) {
        r.finishedWith = n;
        ++r.finishedCount;
        QVERIFY(!scanner.isScanning());
    });
    scanner.startScan(mode);
    QElapsedTimer clock;
    clock.start();
    while (!r.finished() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return r;
}

// The commands a simulator received, with "LOG DISABLE" always followed by "LOG ENABLE"
// before the next "LOG DISABLE" and at the end: the scan never leaves a device silent.
bool outputAlwaysRestored(const QStringList &commands)
{
    bool disabled = false;
    for (const QString &c : commands) {
        if (c == QLatin1String("LOG DISABLE")) {
            if (disabled) return false;
            disabled = true;
        } else if (c == QLatin1String("LOG ENABLE")) {
            disabled = false;
        }
    }
    return !disabled;
}

}  // namespace

class TestDeviceScanner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCoreApplication::addLibraryPath(QStringLiteral(QUORSEL_TEST_PLUGIN_DIR));
    }

    void scannedDeviceKeyAndValidity_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        const auto row = [](const char *name, const QString &product, const QString &serial,
                            const QString &key, bool valid) {
            QTest::newRow(name) << product << serial << key << valid;
        };
        row("serial number is the key", "KR62N-CAN", "AB12", "AB12", true);
        row("no serial: link and node", "KR62N-CAN", "", "PCAN_USBBUS1#5", true);
        row("serial number alone is enough", "", "AB12", "AB12", true);
        row("nothing", "", "", "PCAN_USBBUS1#5", false);
    }
    void scannedDeviceKeyAndValidity()
    {
        QFETCH(QString, product);
        QFETCH(QString, serial);
        ScannedDevice d;
        QCOMPARE(d.config.type, 0);
        QVERIFY(d.config.canFd && d.config.brs);
        d.config.name = "PCAN_USBBUS1";
        d.config.nodeId = 5;
        d.identity.productName = product;
        d.identity.serialNumber = serial;
        QTEST(d.key(), "key");
        QTEST(d.isValid(), "valid");
    }

    void networkPrefix_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("prefix");
        const auto row = [](const char *name, const QString &address, const QString &prefix) {
            QTest::newRow(name) << address << prefix;
        };
        row("address", "192.168.1.37", "192.168.1");
        row("unknown", "Unknown", "");
        row("two parts", "10.1", "");
        row("three parts", "10.1.2", "10.1.2");
    }
    void networkPrefix()
    {
        QFETCH(QString, address);
        QTEST(DeviceScanner::localNetworkPrefix(address), "prefix");
    }

    // A device that understands only 115200 baud is found after one try at 921600; a port
    // described as Bluetooth is counted but never opened; a device whose version reply has
    // neither "PNAME=" nor "APP_VER=" is not a serial find, and gets its output back at every
    // rate all the same.
    void serialScanFindsDeviceAtItsRate()
    {
        QTemporaryDir dir;
        const QString btPath = dir.filePath("rfcomm0");
        const QString devPath = dir.filePath("ttyUSB0");
        const QString uuidPath = dir.filePath("ttyUSB1");
        QFile uuidReply(dir.filePath("uuid-only.txt"));
        QVERIFY(uuidReply.open(QIODevice::WriteOnly));
        uuidReply.write("UUID=0011223344\r\nOK\r\n");
        uuidReply.close();
        DevsimProcess bluetooth({"--pty", btPath});
        DevsimProcess device({"--pty", devPath, "--baud", "115200", "--product", "KR69-232",
                              "--serial", "SCAN0001", "--app-ver", "170"});
        DevsimProcess uuidOnly(
            {"--pty", uuidPath, "--reply-file", "LOG VERSION=" + uuidReply.fileName()});
        for (DevsimProcess *p : {&bluetooth, &device, &uuidOnly})
            QVERIFY2(p->start(), qPrintable(p->error()));
        EnvScope ports("QUORSEL_SERIAL_PORTS",
                       QString("%1|Standard Serial over Bluetooth link (COM5);%2|USB Serial "
                               "Port;%3|USB Serial Port")
                           .arg(btPath, devPath, uuidPath)
                           .toUtf8());

        DeviceScanner scanner(nullptr);
        const ScanRecord r = runScan(scanner, DeviceScanner::Serial, 90000);
        QVERIFY(r.finished());
        const QStringList expected = {"Starting serial port scan",
                                      "Found 3 port(s), testing each...",
                                      "Skipping Bluetooth: " + btPath,
                                      "Testing: " + devPath,
                                      "  " + devPath + " @ 921600",
                                      "  " + devPath + " @ 115200",
                                      "Found: KR69-232",
                                      "Testing: " + uuidPath};
        QCOMPARE(r.lines.mid(0, expected.size()), expected);
        QStringList rates;
        for (int baud : DeviceScanner::scanBaudRates)
            rates << QString("  %1 @ %2").arg(uuidPath).arg(baud);
        QCOMPARE(r.lines.mid(expected.size()), rates + QStringList{"No response: " + uuidPath});
        QVERIFY(r.errorLines.isEmpty());
        QCOMPARE(r.finishedWith, 1);
        QCOMPARE(r.finishedCount, 1);
        QCOMPARE(r.found.size(), 1);
        const ScannedDevice &d = r.found.first();
        QCOMPARE(d.config.type, int(TransportSerial));
        QCOMPARE(d.config.name, devPath);
        QCOMPARE(d.config.value, 115200);
        QCOMPARE(d.identity.productName, QString("KR69-232"));
        QCOMPARE(d.identity.serialNumber, QString("SCAN0001"));
        QCOMPARE(d.identity.firmwareVersion, QString("V1.7.0"));

        // What the device understood (at 115200 only): its output is off for the version
        // read and on again afterwards.
        QCOMPARE(device.commands(), QStringList({"LOG DISABLE", "LOG VERSION", "LOG ENABLE"}));
        const QStringList uuidCommands = uuidOnly.commands();
        QCOMPARE(uuidCommands.count("LOG DISABLE"), DeviceScanner::scanBaudRates.size());
        QVERIFY2(outputAlwaysRestored(uuidCommands), qPrintable(uuidCommands.join(", ")));
        // Never opened: no byte reached it, and no baud rate was ever set on it (the
        // simulator reports only its own 115200 from the start).
        QVERIFY(bluetooth.commands().isEmpty());
        for (const QJsonObject &e : bluetooth.events()) {
            QVERIFY(e.value("event") != "noise");
            if (e.value("event") == "baud") QCOMPARE(e.value("baud").toInt(), 115200);
        }
    }

    void serialScanWithoutPorts()
    {
        EnvScope ports("QUORSEL_SERIAL_PORTS", "");
        DeviceScanner scanner(nullptr);
        const ScanRecord r = runScan(scanner, DeviceScanner::Serial, 20000);
        QCOMPARE(r.lines,
                 QStringList({"Starting serial port scan", "No available serial ports found"}));
        QCOMPARE(r.errorLines, QStringList({"No available serial ports found"}));
        QCOMPARE(r.finishedWith, 0);
    }

    // The sweep of 127.0.0.1-254 finds a simulator on 127.0.0.23:5944, and one on .24 whose
    // reply holds only "UUID=" (any identity counts on the network); a cancel while .23 is
    // probed ends the sweep after that host.
    void networkScanFindsSimulatorsAndStops()
    {
        QTemporaryDir dir;
        QFile uuidReply(dir.filePath("uuid-only.txt"));
        QVERIFY(uuidReply.open(QIODevice::WriteOnly));
        uuidReply.write("UUID=NET0024\r\nOK\r\n");
        uuidReply.close();
        DevsimProcess first({"--tcp", "127.0.0.23:5944", "--product", "KR69-232", "--serial",
                             "NET0023", "--stream", "KR91", "--rate", "100"});
        DevsimProcess second(
            {"--tcp", "127.0.0.24:5944", "--reply-file", "LOG VERSION=" + uuidReply.fileName()});
        QVERIFY2(first.start(), qPrintable(first.error()));
        QVERIFY2(second.start(), qPrintable(second.error()));
        EnvScope local("QUORSEL_SCAN_LOCAL_IPV4", "127.0.0.1");

        DeviceScanner scanner(nullptr);
        ScanRecord r = runScan(scanner, DeviceScanner::Network, 120000);
        QVERIFY(r.finished());
        QCOMPARE(r.lines.mid(0, 3), QStringList({"Starting network scan", "Local IP: 127.0.0.1",
                                                 "Scanning 127.0.0.1-254"}));
        QCOMPARE(r.lines.last(), QString("Testing: 127.0.0.254"));
        QVERIFY(r.errorLines.isEmpty());
        // Other simulators on this machine may answer too: only ours are checked.
        const ScannedDevice *a = r.bySerial("NET0023");
        QVERIFY2(a, qPrintable(r.lines.join('\n')));
        QCOMPARE(a->config.type, int(TransportTcp));
        QCOMPARE(a->config.name, QString("127.0.0.23"));
        QCOMPARE(a->config.value, 5944);
        QCOMPARE(a->identity.productName, QString("KR69-232"));
        const ScannedDevice *b = r.bySerial("NET0024");
        QVERIFY2(b, qPrintable(r.lines.join('\n') + "\n" + second.commands().join(", ")));
        QVERIFY(b->identity.productName.isEmpty());
        QCOMPARE(r.finishedWith, r.found.size());
        const int at = r.lines.indexOf("Testing: 127.0.0.23");
        QCOMPARE(r.lines.mid(at, 3),
                 QStringList(
                     {"Testing: 127.0.0.23", "TCP connected: 127.0.0.23:5944", "Found: KR69-232"}));
        QVERIFY(outputAlwaysRestored(first.commands()));
        QCOMPARE(second.commands(), QStringList({"LOG DISABLE", "LOG VERSION", "LOG ENABLE"}));

        // Stop while .23 is probed: that probe ends as usual, .24 is never tried.
        r = runScan(scanner, DeviceScanner::Network, 20000, [&scanner](const QString &line) {
            if (line == "TCP connected: 127.0.0.23:5944") scanner.cancelScan();
        });
        QVERIFY(r.finished());
        QCOMPARE(r.lines.last(), QString("Found: KR69-232"));
        QVERIFY(!r.lines.contains("Testing: 127.0.0.24"));
        QVERIFY(r.bySerial("NET0023"));
        QCOMPARE(r.finishedWith, r.found.size());
    }

    // A host that hangs up at the first command is no device, and the sweep goes on past it.
    void networkScanHostThatHangsUp()
    {
        QTcpServer hangsUp;
        QVERIFY(hangsUp.listen(QHostAddress("127.0.0.3"), DeviceScanner::kDevicePort));
        connect(&hangsUp, &QTcpServer::newConnection, this, [&hangsUp] {
            while (QTcpSocket *s = hangsUp.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [s] { s->abort(); });
        });
        EnvScope local("QUORSEL_SCAN_LOCAL_IPV4", "127.0.0.1");
        DeviceScanner scanner(nullptr);
        const ScanRecord r =
            runScan(scanner, DeviceScanner::Network, 20000, [&scanner](const QString &line) {
                if (line == "Testing: 127.0.0.4") scanner.cancelScan();
            });
        QVERIFY(r.finished());
        QVERIFY(r.lines.contains("TCP connected: 127.0.0.3:5944"));
        QVERIFY(r.lines.contains("Testing: 127.0.0.4"));
        QVERIFY(r.found.isEmpty());
    }

    // A device still sending its output when "LOG DISABLE" comes in: the start of a frame is
    // the first thing read, the rest of it (zero bytes among them) and the "OK" come during the
    // pause. They are no part of the version reply, whose identity is found.
    void networkScanOutputStillComingDuringThePause()
    {
        QTcpServer device;
        QVERIFY(device.listen(QHostAddress("127.0.0.5"), DeviceScanner::kDevicePort));
        QStringList received;
        connect(&device, &QTcpServer::newConnection, this, [&device, &received] {
            while (QTcpSocket *s = device.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s, &received] {
                    while (s->canReadLine()) {
                        const QByteArray line = s->readLine().trimmed();
                        received << QString::fromLatin1(line);
                        if (line == "LOG DISABLE") {
                            s->write(QByteArray("\x5a\xa5\x4c", 3));
                            QTimer::singleShot(100, s, [s] {
                                s->write(QByteArray("\x00\x80\x10\x91\x01\x00\x19", 7) + "OK\r\n");
                            });
                        } else {
                            s->write(line == "LOG VERSION" ? "UUID=NET0005\r\nOK\r\n" : "OK\r\n");
                        }
                    }
                });
            }
        });
        EnvScope local("QUORSEL_SCAN_LOCAL_IPV4", "127.0.0.1");
        DeviceScanner scanner(nullptr);
        const ScanRecord r =
            runScan(scanner, DeviceScanner::Network, 20000, [&scanner](const QString &line) {
                if (line == "Testing: 127.0.0.6") scanner.cancelScan();
            });
        QVERIFY(r.finished());
        QVERIFY(r.lines.contains("TCP connected: 127.0.0.5:5944"));
        const ScannedDevice *found = r.bySerial("NET0005");
        QVERIFY2(found, qPrintable(r.lines.join('\n')));
        QCOMPARE(found->config.name, QString("127.0.0.5"));
        QTRY_COMPARE_WITH_TIMEOUT(received,
                                  QStringList({"LOG DISABLE", "LOG VERSION", "LOG ENABLE"}), 5000);
    }

    // No local address: nothing is probed. A start while a search is scheduled or runs is
    // ignored (a second search nested in the first one would interleave with it).
    void networkScanWithoutPrefixAndSecondStart()
    {
        EnvScope local("QUORSEL_SCAN_LOCAL_IPV4", "Unknown");
        EnvScope ports("QUORSEL_SERIAL_PORTS", "");
        QCOMPARE(DeviceScanner::localIPv4Address(), QString("Unknown"));
        DeviceScanner scanner(nullptr);
        int finished = 0;
        connect(&scanner, &DeviceScanner::scanFinished, this, [&finished] { ++finished; });
        scanner.startScan(DeviceScanner::Network);
        QVERIFY(scanner.isScanning() && scanner.isBusy());
        const ScanRecord r = runScan(scanner, DeviceScanner::Serial, 20000);
        QCOMPARE(r.lines, QStringList({"Starting network scan",
                                       "Unable to determine local network prefix"}));
        QCOMPARE(r.errorLines, QStringList({"Unable to determine local network prefix"}));
        QCOMPARE(r.finishedWith, 0);
        QTest::qWait(50);
        QCOMPARE(finished, 1);
        QVERIFY(!scanner.isScanning() && !scanner.isBusy());
    }

    // The CAN search: adapters wired to one virtual bus whose device runs at 250000 bit/s.
    // The first adapter finds the node after the rates 500000 and 1000000 found nobody; the
    // second finds only a key already seen. A cancel changes nothing.
    void canScanFindsNodeAtItsBitRate()
    {
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        EnvScope adapters("QUORSEL_TEST_CAN_ADAPTERS", "pcan_a=can0@250000;pcan_b=can0@250000");
        DevsimProcess node({"--can", "can0", "--can-node", "5", "--can-rate", "0"});
        QVERIFY2(node.start(), qPrintable(node.error()));

        TempSettings scratch;
        DeviceScanner scanner(scratch.settings.get());
        QVERIFY(scanner.canBridgePort() >= DeviceScanner::kCanBridgePort);
        const auto interfaces = DeviceScanner::availableCanInterfaces();
        QCOMPARE(interfaces.size(), 2);
        QCOMPARE(interfaces[0].first, QString("pcan_a"));
        QCOMPARE(interfaces[1].first, QString("pcan_b"));

        bool cancelled = false;
        const ScanRecord r = runScan(scanner, DeviceScanner::Can, 120000, [&](const QString &) {
            if (!cancelled) {
                cancelled = true;
                scanner.cancelScan();
                QVERIFY(!scanner.isScanning());
                QVERIFY(scanner.isBusy());
            }
        });
        QVERIFY(r.finished());
        const QStringList expected = {
            "Scanning CAN devices...",   "Interface: pcan_a",         "Trying bitrate: 500000",
            "Trying bitrate: 1000000",   "Trying bitrate: 250000",    "  Node found: 5",
            "1 node(s) found at 250000", "Added: KR62N-CAN (node 5)", "Interface: pcan_b",
            "Trying bitrate: 500000",    "Trying bitrate: 1000000",   "Trying bitrate: 250000",
            "  Node found: 5",           "1 node(s) found at 250000", "Trying bitrate: 125000",
            "No devices found on pcan_b"};
        QCOMPARE(r.lines, expected);
        QCOMPARE(r.errorLines, QStringList({"No devices found on pcan_b"}));
        QCOMPARE(r.finishedWith, 1);
        QCOMPARE(r.found.size(), 1);
        const ScannedDevice &d = r.found.first();
        QCOMPARE(d.config.type, int(TransportCan));
        QCOMPARE(d.config.name, QString("pcan_a"));
        QCOMPARE(d.config.value, 250000);
        QCOMPARE(d.config.nodeId, 5);
        QCOMPARE(d.config.dataBitrate, 0);
        QVERIFY(d.config.canFd && d.config.brs);
        QCOMPARE(d.identity.productName, QString("KR62N-CAN"));
        QCOMPARE(d.identity.serialNumber, QString("5144202400051234"));
        QCOMPARE(d.identity.firmwareVersion, QString("V1.2.3"));
        QCOMPARE(d.identity.bootloaderVersion, QString("V1.0.5"));
        QVERIFY(d.identity.buildTime.isEmpty());
        // The node's periodic output is switched on again after it was read.
        bool outputOn = false;
        for (const QJsonObject &e : node.events())
            if (e.value("event") == "j1939_write" && e.value("reg").toInt() == 157)
                outputOn = e.value("value").toInt() == 1;
        QVERIFY(outputOn);
    }

    void canScanWithoutAdapters()
    {
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        EnvScope adapters("QUORSEL_TEST_CAN_ADAPTERS", QByteArray());
        DeviceScanner scanner(nullptr);
        QVERIFY(DeviceScanner::availableCanInterfaces().isEmpty());
        const ScanRecord r = runScan(scanner, DeviceScanner::Can, 20000);
        QCOMPARE(r.lines, QStringList({"Scanning CAN devices...", "No PCAN adapter found"}));
        QCOMPARE(r.errorLines, QStringList({"No PCAN adapter found"}));
        QCOMPARE(r.finishedWith, 0);
    }
};

QTEST_GUILESS_MAIN(TestDeviceScanner)
#include "tst_device_scanner.moc"
