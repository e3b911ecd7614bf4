// Register access over CANopen and J1939 (CoTavrelDevice, J9TavrelDevice) against the fake
// device behind a loopback CAN bridge: retries and their log lines, refusals, the device name,
// node id fallback, NMT and SYNC frames, and the configuration reads.
#include <QElapsedTimer>
#include <QtTest>
#include <memory>

#include "can_parser.h"
#include "co_tavrel_device.h"
#include "fake_can_device.h"
#include "j9_tavrel_device.h"

namespace {

// Both the fake device and the device object use this node id, so CANopen SDO requests go out on
// 0x600 + 8 = 0x608, as the reboot frame "608:…" shows, and NMT payloads end in 08.
constexpr uint8_t kNode = 8;

// A device object of either bus on a parser connected to a fresh fake device.
struct Rig {
    // Only the exact string "j1939" gives the J1939 object, built with priority 3, which
    // j1939Config checks through priority(); any other string gives the CANopen object.
    explicit Rig(const QString &bus)
    {
        if (bus == QLatin1String("j1939"))
            device = std::make_unique<J9TavrelDevice>(&parser, 3);
        else
            device = std::make_unique<CoTavrelDevice>(&parser);
        device->setNodeId(kNode);
        // Each log line is stored as "level:text", so the expected lines built with kWarn and kErr
        // compare against these strings directly.
        QObject::connect(device.get(), &TavrelDevice::log,
                         [this](TavrelDevice::LogLevel level, const QString &msg) {
                             log << QStringLiteral("%1:%2").arg(int(level)).arg(msg);
                         });
        // The fake device's link comes up asynchronously; if it is not connected within 2 s, the
        // test records a failure.
        QTRY_VERIFY_WITH_TIMEOUT(fake.connected(), 2000);
    }
    // This cast is unchecked: call co() only on a Rig built for CANopen and j9() only on one built
    // for J1939.
    CoTavrelDevice *co() const { return static_cast<CoTavrelDevice *>(device.get()); }
    J9TavrelDevice *j9() const { return static_cast<J9TavrelDevice *>(device.get()); }
    // The SDO objects the device was asked for, in order, as "index.sub" in hexadecimal.
    QStringList objectsAsked() const
    {
        // Only 8-byte frames on 0x608 count. The index is bytes 1–2, little-endian, printed in
        // hex; the sub-index is byte 3, printed in decimal. Example: a read of register 120
        // carries 78 20 00 and gives "2078.0".
        QStringList out;
        for (const Frame &f : fake.received)
            if (f.id == 0x600u + kNode && f.payload.size() == 8)
                out << QStringLiteral("%1.%2")
                           .arg(uint8_t(f.payload[1]) | uint8_t(f.payload[2]) << 8, 0, 16)
                           .arg(uint8_t(f.payload[3]));
        return out;
    }
    // The registers the device was asked for, in order (SDO objects 0x2000 + r, J1939).
    QList<int> registersAsked() const
    {
        QList<int> out;
        for (const Frame &f : fake.received) {
            if (f.payload.size() != 8) continue;
            // Ids above 0x7FF are J1939's extended ids, with the register in bytes 0–1. Standard
            // ids carry an SDO command byte first, so the index is in bytes 1–2. Example: J1939
            // payload 9c 00… gives 156, and an SDO request with 9a 20 gives 0x209a, so 154.
            const int low16 = uint8_t(f.payload[0 + (f.id > 0x7FF ? 0 : 1)]) |
                              uint8_t(f.payload[1 + (f.id > 0x7FF ? 0 : 1)]) << 8;
            // Every J1939 frame counts. On CANopen, only objects 0x2000–0x21FF on the node's SDO
            // id count, so TPDO and heartbeat objects do not appear here.
            if (f.id > 0x7FF)
                out << low16;
            else if (f.id == 0x600u + kNode && low16 >= 0x2000 && low16 < 0x2200)
                out << low16 - 0x2000;
        }
        return out;
    }

    // Declaration order matters: fake is built first so parser can take its port, and device is
    // destroyed before the parser it holds a pointer to.
    FakeDevice fake{kNode};
    CanParser parser{fake.port()};
    std::unique_ptr<TavrelDevice> device;
    QStringList log;  // "level:text"
};

// These are the numbers the warning and error levels carry in Rig::log, as every expected line
// shows.
const QString kWarn = QStringLiteral("1:");
const QString kErr = QStringLiteral("3:");

}  // namespace

class TestDeviceRegisterAccess : public QObject {
    Q_OBJECT
private slots:
    // This registers LogLevel with Qt's meta-type system so it can be passed in signals beyond
    // direct connections.
    void initTestCase() { qRegisterMetaType<TavrelDevice::LogLevel>(); }

    // Three tries per access, a pause between them; only a retry that helped and a final
    // failure are logged, with the bus's own detail text.
    void retries_data()
    {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("value");
        // The fake leaves this many requests unanswered before it replies; 3 or more means every
        // try fails.
        QTest::addColumn<int>("silent");  // requests the device leaves unanswered first
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("CANopen write, first try")
            << "canopen" << true << 154 << 3 << 0 << true << 1 << QStringList();
        // Register 154 maps to SDO object 0x2000 + 154 = 0x209a. Two silent requests make tries 1
        // and 2 time out and try 3 succeed, so three requests are sent and one warning is logged.
        QTest::newRow("CANopen write recovered on attempt 3")
            << "canopen" << true << 154 << 2 << 2 << true << 3
            << QStringList{kWarn +
                           "WRITE recovered on attempt 3: SDO WRITE: [0x209a.0] = 2 "
                           "(0x00000002)"};
        QTest::newRow("CANopen read failed after 3 attempts")
            << "canopen" << false << 120 << 0 << 3 << false << 3
            << QStringList{kErr + "READ failed after 3 attempts: SDO READ: [0x2078.0]"};
        // A negative value is shown as its 32-bit pattern, so -1 appears as 0xffffffff.
        QTest::newRow("CANopen negative value")
            << "canopen" << true << 166 << -1 << 3 << false << 3
            << QStringList{kErr +
                           "WRITE failed after 3 attempts: SDO WRITE: [0x20a6.0] = -1 "
                           "(0xffffffff)"};
        // J1939 names the register directly as KRREG[0x009a] rather than through an SDO index.
        QTest::newRow("J1939 write recovered on attempt 2")
            << "j1939" << true << 154 << 2 << 1 << true << 2
            << QStringList{kWarn +
                           "WRITE recovered on attempt 2: WRITE: KRREG[0x009a] = 2 "
                           "(0x00000002)"};
        QTest::newRow("J1939 read failed after 3 attempts")
            << "j1939" << false << 120 << 0 << 3 << false << 3
            << QStringList{kErr + "READ failed after 3 attempts: READ: KRREG[0x0078]"};
    }

    void retries()
    {
        QFETCH(QString, bus);
        QFETCH(bool, write);
        QFETCH(int, reg);
        QFETCH(int, value);
        QFETCH(int, silent);
        QFETCH(bool, ok);
        QFETCH(int, requests);
        QFETCH(QStringList, log);
        Rig rig(bus);
        rig.fake.silent = silent;
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        const bool done = write ? rig.device->writeReg(ushort(reg), value)
                                : rig.device->readReg(ushort(reg), out);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(done, ok);
        QCOMPARE(rig.log, log);
        // This builds `requests` copies of reg. Example: 3 requests of 154 give {154, 154, 154}.
        QCOMPARE(rig.registersAsked(), QList<int>() << QVector<int>(requests, reg).toList());
        // Each failed try waited for its reply and then paused before the next one.
        const bool j1939 = bus == QLatin1String("j1939");
        // Each failed try waits out the reply timeout: 300 ms on J1939, 180 ms on CANopen. A pause
        // of 50 or 40 ms follows only the first two tries, since none follows the last. Example:
        // CANopen with 2 silent gives 2×180 + 2×40 = 440 ms; J1939 with 1 silent gives 300 + 50 =
        // 350 ms.
        const int failed = qMin(silent, 3);
        const int minimum = failed * (j1939 ? 300 : 180) + qMin(failed, 2) * (j1939 ? 50 : 40);
        // The 5 ms slack allows for timer granularity; on failure, the elapsed time is printed.
        QVERIFY2(elapsed >= minimum - 5, qPrintable(QString::number(elapsed)));
        // A read must return the fake's register value, decoded the same way as in toUInt32.
        if (ok && !write) QCOMPARE(TavrelDevice::toUInt32(out), uint32_t(rig.fake.regs[reg]));
        if (ok && write) QCOMPARE(rig.fake.regs[reg], value);
    }

    // An abort answer is a failure, and the failure line names the abort code.
    void refusalIsAFailure()
    {
        Rig rig("canopen");
        // The parser warns once per refused try, so three expected warnings cover the three
        // attempts.
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("code: 0x06090030"));
        // The baud code goes to register 154 (0x209a in the log line). The fake answers value 1
        // with abort code 0x06090030 on every try.
        QVERIFY(!rig.co()->writeBaudCode(1));  // there is no code 1
        QCOMPARE(rig.log, QStringList{kErr + "WRITE failed after 3 attempts: SDO WRITE: "
                                             "[0x209a.0] = 1 (0x00000001) — SDO abort received, "
                                             "code: 0x06090030 (invalid value for parameter)"});
        // A refused write leaves the fake's register at its existing value, 2.
        QCOMPARE(rig.fake.regs[154], 2);
    }

    void toUInt32_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<uint>("value");
        // Bytes are read little-endian. Fewer than four bytes are taken as they are, an empty
        // array gives 0, and a fifth byte is ignored.
        QTest::newRow("four bytes") << hex("78000000") << 120u;
        QTest::newRow("one byte") << hex("05") << 5u;
        QTest::newRow("empty") << QByteArray() << 0u;
        QTest::newRow("little-endian") << hex("01020304") << 0x04030201u;
        QTest::newRow("only four of five") << hex("0102030405") << 0x04030201u;
        QTest::newRow("all ones") << hex("ffffffff") << 0xFFFFFFFFu;
    }

    void toUInt32()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(uint, value);
        QCOMPARE(TavrelDevice::toUInt32(bytes), uint32_t(value));
    }

    void deviceName_data()
    {
        QTest::addColumn<QString>("bus");
        // Each register holds two characters, high byte first. Example: 0x5445 and 0x5354 give
        // "TE" and "ST", so "TEST".
        QTest::addColumn<QList<int>>("words");  // registers 112-119
        QTest::addColumn<int>("unreadable");    // a register that never answers, or 0
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("asked");
        const QList<int> all{112, 113, 114, 115, 116, 117, 118, 119};
        QTest::newRow("TEST") << "canopen" << QList<int>{0x5445, 0x5354, 0, 0, 0, 0, 0, 0} << 0
                              << true << "TEST" << all;
        QTest::newRow("sixteen characters over J1939")
            << "j1939" << QList<int>{0x4B52, 0x3632, 0x4E2D, 0x4341, 0x4E2D, 0x5445, 0x5354, 0x2D31}
            << 0 << true << "KR62N-CAN-TEST-1" << all;
        // In 0x3500 the low byte is NUL, so the name ends after "KR5".
        QTest::newRow("odd length") << "canopen" << QList<int>{0x4B52, 0x3500, 0, 0, 0, 0, 0, 0}
                                    << 0 << true << "KR5" << all;
        // The high byte of 0x0043 is NUL, so reading stops at "AB" even though "C" and "D" follow.
        QTest::newRow("stops at the first NUL")
            << "canopen" << QList<int>{0x4142, 0x0043, 0x4400, 0, 0, 0, 0, 0} << 0 << true << "AB"
            << all;
        // An all-zero name must come back as a null QString, not just an empty one, which is
        // checked through isNull below.
        QTest::newRow("all zeros gives a null name")
            << "canopen" << QList<int>{0, 0, 0, 0, 0, 0, 0, 0} << 0 << true << QString() << all;
        // Register 115 never answers: its three tries are sent, reading stops there, and the
        // output string is left untouched.
        QTest::newRow("register 115 unreadable")
            << "canopen" << QList<int>{0x5445, 0x5354, 0, 0, 0, 0, 0, 0} << 115 << false
            << "unchanged" << QList<int>{112, 113, 114, 115, 115, 115};
    }

    void deviceName()
    {
        QFETCH(QString, bus);
        QFETCH(QList<int>, words);
        QFETCH(int, unreadable);
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QFETCH(QList<int>, asked);
        Rig rig(bus);
        for (int i = 0; i < words.size(); ++i) rig.fake.regs[uint16_t(112 + i)] = words[i];
        if (unreadable) rig.fake.mutedRegisters.insert(uint16_t(unreadable));
        // This sentinel shows whether a failed read leaves the caller's string as it was.
        QString out = QStringLiteral("unchanged");
        QCOMPARE(rig.device->readDeviceName(out), ok);
        QCOMPARE(out, name);
        QCOMPARE(out.isNull(), name.isNull());
        QCOMPARE(rig.registersAsked(), asked);
    }

    // The node id goes to register 156; where the device refuses or ignores it, to 160.
    void nodeIdFallsBackTo160_data()
    {
        QTest::addColumn<QString>("bus");
        // When false, register 156 is muted rather than refused, so its tries time out.
        QTest::addColumn<bool>("refuse156");  // else 156 goes unanswered
        QTest::addColumn<bool>("has160");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<int>>("asked");
        QTest::newRow("CANopen, 156 written")
            << "canopen" << false << true << true << QList<int>{156};
        QTest::newRow("CANopen, 156 refused")
            << "canopen" << true << true << true << QList<int>{156, 156, 156, 160};
        QTest::newRow("CANopen, both refused")
            << "canopen" << true << false << false << QList<int>{156, 156, 156, 160, 160, 160};
        QTest::newRow("J1939, 156 unanswered")
            << "j1939" << false << true << true << QList<int>{156, 156, 156, 160};
    }

    void nodeIdFallsBackTo160()
    {
        QFETCH(QString, bus);
        QFETCH(bool, refuse156);
        QFETCH(bool, has160);
        QFETCH(bool, ok);
        QFETCH(QList<int>, asked);
        Rig rig(bus);
        // The plain row leaves the fake as it is. Other rows remove 156 so the fake refuses it, or
        // mute it so it stays silent.
        const bool plain = asked == QList<int>{156};
        if (!plain && refuse156) rig.fake.regs.remove(156);
        if (!plain && !refuse156) rig.fake.mutedRegisters.insert(156);
        // Without this, register 160 is missing too, and the fallback is refused as well.
        if (has160) rig.fake.regs[160] = kNode;
        const bool done =
            bus == QLatin1String("j1939") ? rig.j9()->writeNodeId(5) : rig.co()->writeNodeId(5);
        QCOMPARE(done, ok);
        QCOMPARE(rig.registersAsked(), asked);
        // The new id must land in 156 when that write succeeded, and in 160 after a fallback.
        if (ok) QCOMPARE(rig.fake.regs[plain ? 156 : 160], 5);
        QCOMPARE(rig.device->nodeId(), kNode);  // the node addressed stays until setNodeId
    }

    // Frames without a reply: NMT start and stop of the node, SYNC, and the no-wait writes.
    void framesWithoutReply_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("frame");  // id:hex
        // NMT goes on id 0 with the command byte (01 start, 02 stop) and then node 08. SYNC is id
        // 0x80 with no data. The reboot is an SDO expedited write of 255 to object 0x2000.0.
        QTest::newRow("NMT start") << "start"
                                   << "0:0108";
        QTest::newRow("NMT stop") << "stop"
                                  << "0:0208";
        QTest::newRow("SYNC") << "sync"
                              << "80:";
        QTest::newRow("reboot, not awaited") << "reboot"
                                             << "608:23002000ff000000";
    }

    void framesWithoutReply()
    {
        QFETCH(QString, action);
        QFETCH(QString, frame);
        Rig rig("canopen");
        QList<uint32_t> tx;
        connect(rig.device.get(), &TavrelDevice::frameTx, this,
                [&tx](uint32_t id, const QByteArray &) { tx << id; });
        if (action == "start") QVERIFY(rig.co()->setNodeOutput(true));
        if (action == "stop") QVERIFY(rig.co()->setNodeOutput(false));
        if (action == "sync") QVERIFY(rig.co()->sendSync());
        if (action == "reboot") QVERIFY(rig.co()->writeRegNoWait(0, 255));
        // Exactly one frame is expected, since nothing waits for a reply and so nothing is
        // retried.
        QTRY_COMPARE_WITH_TIMEOUT(rig.fake.received.size(), 1, 2000);
        const Frame &f = rig.fake.received.first();
        QCOMPARE(
            QStringLiteral("%1:%2").arg(f.id, 0, 16).arg(QString::fromLatin1(f.payload.toHex())),
            frame);
        // frameTx must report that one frame, and only it.
        QCOMPARE(tx, QList<uint32_t>{f.id});
    }

    void tpdoParameters()
    {
        Rig rig("canopen");
        // TPDO index 3 maps to communication object 0x1803, with the transmission type at sub 2
        // and the event timer at sub 5. The heartbeat is object 0x1017.0.
        QVERIFY(rig.co()->setTpdoTransmissionType(3, 4));
        QVERIFY(rig.co()->setTpdoEventTimer(3, 0));
        QVERIFY(rig.co()->setHeartbeat(250));
        QCOMPARE(rig.fake.objects[qMakePair(uint16_t(0x1803), uint8_t(2))], 4);
        QCOMPARE(rig.fake.objects[qMakePair(uint16_t(0x1803), uint8_t(5))], 0);
        QCOMPARE(rig.fake.objects[qMakePair(uint16_t(0x1017), uint8_t(0))], 250);
        // There are six TPDOs: a seventh is refused before anything is sent.
        const int sent = rig.fake.received.size();
        // TPDO indexes run 0–5, so index 6 is refused with no frame sent and no log line.
        QVERIFY(!rig.co()->setTpdoTransmissionType(6, 1));
        QVERIFY(!rig.co()->setTpdoEventTimer(6, 10));
        // This short wait gives any stray frame time to arrive before the count is compared.
        QTest::qWait(30);
        QCOMPARE(rig.fake.received.size(), sent);
        QVERIFY(rig.log.isEmpty());
    }

    // frameRx shows what arrives while no access waits; a reply that completes an access is not
    // shown again.
    void framesPassedOn()
    {
        Rig rig("canopen");
        QList<uint32_t> rx;
        connect(rig.device.get(), &TavrelDevice::frameRx, this,
                [&rx](uint32_t id, const QByteArray &) { rx << id; });
        QByteArray out;
        // The read's reply completes the access and must not reach frameRx. The unsolicited 0x188
        // frame afterwards is the only id expected.
        QVERIFY(rig.device->readReg(120, out));
        rig.fake.send(0x188, hex("0102"));
        QTRY_COMPARE_WITH_TIMEOUT(rx, QList<uint32_t>{0x188}, 2000);
    }

    void canopenConfig_data()
    {
        // Entries are comma-separated. One with a dot is an SDO object, given as a hex index and a
        // decimal sub-index; one without is a register number in decimal.
        QTest::addColumn<QString>("missing");  // what the device does not answer
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("directions");
        QTest::newRow("everything") << QString() << true << true;
        QTest::newRow("no direction registers") << "158,159" << true << false;
        QTest::newRow("node id only through 160") << "156" << true << true;
        QTest::newRow("no transmission type of TPDO4") << "0x1803.2" << false << true;
        QTest::newRow("no heartbeat") << "0x1017.0" << false << true;
    }

    void canopenConfig()
    {
        QFETCH(QString, missing);
        QFETCH(bool, ok);
        QFETCH(bool, directions);
        Rig rig("canopen");
        rig.fake.regs[160] = kNode;
        rig.fake.regs[158] = 1;
        rig.fake.objects[{0x1017, 0}] = 500;
        rig.fake.objects[{0x1803, 2}] = 4;
        rig.fake.objects[{0x1803, 5}] = 0;
        for (const QString &m : missing.split(',', Qt::SkipEmptyParts)) {
            if (m.contains('.'))
                rig.fake.objects.remove({uint16_t(m.section('.', 0, 0).toUInt(nullptr, 16)),
                                         uint8_t(m.section('.', 1).toUInt())});
            else
                rig.fake.regs.remove(uint16_t(m.toUInt()));
        }
        CoDeviceConfig config;
        // This preset must be overwritten by the name the device reports.
        config.name = QStringLiteral("kept");
        // A missing direction register or node id register still yields success, but a missing
        // TPDO or heartbeat object makes readConfig return false.
        QCOMPARE(rig.co()->readConfig(config), ok);
        QCOMPARE(config.name, QString("TEST"));
        QCOMPARE(config.firmwareVersion, 123u);
        QCOMPARE(config.nodeId, kNode);
        QCOMPARE(config.baudCode, uint8_t(2));
        QCOMPARE(config.incliXValid, directions);
        QCOMPARE(config.incliYValid, directions);
        QCOMPARE(config.incliXDirection, directions);  // 158 = 1
        QCOMPARE(config.incliYDirection, directions);  // 159 = 1
        // Fields whose read failed are left at zero rather than kept from the fake's earlier
        // values.
        QCOMPARE(config.heartbeatMs, missing == "0x1017.0" ? 0 : 500);
        QCOMPARE(int(config.tpdoTransmissionType[0]), 254);
        QCOMPARE(int(config.tpdoTransmissionType[3]), missing == "0x1803.2" ? 0 : 4);
        QCOMPARE(config.tpdoEventTimerMs[3], 0);
        QCOMPARE(config.tpdoEventTimerMs[5], 100);
        // Every step is tried even after a failure: 26 accesses, 27 with the node id fallback,
        // two more for each one that fails (its retries).
        const int failures = missing.isEmpty() ? 0 : missing.count(',') + 1;
        QCOMPARE(rig.objectsAsked().size(), 26 + (missing == "156" ? 1 : 0) + 2 * failures);
    }

    void j1939Config_data()
    {
        QTest::addColumn<int>("muted");
        QTest::addColumn<bool>("ok");
        QTest::newRow("everything") << 0 << true;
        QTest::newRow("no build date") << 122 << true;
        QTest::newRow("no bit-rate code") << 154 << false;
    }

    void j1939Config()
    {
        QFETCH(int, muted);
        QFETCH(bool, ok);
        Rig rig("j1939");
        QCOMPARE(rig.j9()->priority(), 3);
        if (muted) rig.fake.mutedRegisters.insert(uint16_t(muted));
        J9DeviceConfig config;
        QCOMPARE(rig.j9()->readConfig(config), ok);
        QCOMPARE(config.name, QString("TEST"));
        QCOMPARE(config.nodeId, kNode);
        // A silent build-date register zeroes that field but still counts as success, while a
        // silent bit-rate register makes the whole read fail.
        QCOMPARE(config.buildYearMonth, uint16_t(muted == 122 ? 0 : 2405));
        QCOMPARE(config.buildDayCode, uint16_t(1500));
        QCOMPARE(config.baudCode, uint8_t(muted == 154 ? 0 : 2));
        // The requests went out with priority 3 from the tool's address to the node.
        for (const Frame &f : rig.fake.received)
            QCOMPARE(f.id, CanParser::makeJ1939Id(3, 0xEF, kNode, CanParser::kToolAddress));
    }

    void j1939NoWaitWrites()
    {
        Rig rig("j1939");
        // The node id write produces two frames, one to register 156 (0x9c) and one to 160 (0xa0).
        // The sync trigger goes to register 150 (0x96), with 0xFF34 sent little-endian as 34 ff.
        QVERIFY(rig.j9()->writeNodeIdNoWait(9));
        QVERIFY(rig.j9()->sendSyncTrigger(0xFF34));
        QTRY_COMPARE_WITH_TIMEOUT(rig.fake.received.size(), 3, 2000);
        QCOMPARE(rig.fake.received[0].payload, hex("9c00060009000000"));
        QCOMPARE(rig.fake.received[1].payload, hex("a000060009000000"));
        QCOMPARE(rig.fake.received[2].payload, hex("9600060034ff0000"));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestDeviceRegisterAccess)
#include "tst_device_register_access.moc"
