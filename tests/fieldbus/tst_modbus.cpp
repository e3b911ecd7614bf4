// The Modbus RTU client and master: the client against a scripted device behind a loopback
// "bridge"; the master through the program's own connection manager and raw bridge against
// quorsel-devsim's Modbus face and against a pymodbus slave on a socat pseudo-terminal; and
// mbpoll, an outside master, against the simulator.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "devsim_process.h"
#include "link_fixtures.h"
#include "loopback_peers.h"
#include "message_capture.h"
#include "modbus_frame.h"
#include "modbus_master.h"
#include "tcp_device_channel.h"
#include "test_main.h"
#include "test_process.h"

namespace {

// Strips every space and decodes the rest as hex, so "01 03" gives the two bytes 0x01 and 0x03; a
// byte split by a space would still join up, so rows keep to whole byte pairs.
QByteArray hexBytes(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A device behind a loopback port, as the raw bridge shows it: every request it receives is
// kept, and each is answered with the next scripted reply, chunk by chunk 20 ms apart (so a
// reply can arrive in pieces, as from a serial line).
class ScriptedDevice : public QObject {
public:
    ScriptedDevice()
    {
        // Port 0 lets the system pick a free port; m_port keeps it so that comeBack can listen on
        // the same number again.
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
        // Only the latest accepted connection is kept in m_peer, so after a reconnect, requests
        // and replies go through the new socket.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_peer = m_server.nextPendingConnection();
            connect(m_peer, &QTcpSocket::readyRead, this, [this] {
                // Bytes pile up across every request on this device, so a test comparing requests
                // sees the whole conversation and not just the last frame.
                requests += m_peer->readAll();
                // With no reply scripted, the request is kept and left unanswered, which is how
                // the silence and time-out cases are made.
                if (replies.isEmpty()) return;
                // One scripted reply is used per readyRead and not per whole frame; a request that
                // arrived in two reads would use up two replies.
                const QList<QByteArray> chunks = replies.takeFirst();
                // Chunk i is written 20*i ms after the request, so a two-chunk reply gives the
                // client its second part about 20 ms after the first.
                for (int i = 0; i < chunks.size(); ++i)
                    QTimer::singleShot(20 * i, m_peer,
                                       [peer = m_peer, chunk = chunks[i]] { peer->write(chunk); });
            });
        });
    }
    quint16 port() const { return m_port; }
    // The bridge goes: the connection it accepted closes, and nobody listens on its port.
    void goAway()
    {
        // m_peer is null until a connection has been accepted, so calling goAway before that only
        // stops the listening.
        if (m_peer) m_peer->close();
        m_server.close();
    }
    // It listens on its port again.
    bool comeBack() { return m_server.listen(QHostAddress::LocalHost, m_port); }

    // Read and written directly by the tests: requests to check what was sent, replies to queue
    // one list of chunks per expected request.
    QByteArray requests;
    QList<QList<QByteArray>> replies;

private:
    QTcpServer m_server;
    QTcpSocket *m_peer = nullptr;
    quint16 m_port = 0;
};

// The requests and replies of the simulator's log, by kind ("R" a read of the measurement
// block, "I" any other read, "W" a write), and the node of each.
QStringList modbusRequests(const DevsimProcess &devsim)
{
    // Reads the simulator's whole event log each time it is called, so the result grows as more
    // events arrive.
    QStringList out;
    for (const QJsonObject &e : devsim.events()) {
        if (e.value("event").toString() != "modbus_request") continue;
        const int function = e.value("function").toInt();
        // A function 6 write reads, for example, "W1:6=0" for node 1, register 6 and value 0; any
        // other function is "R" when it starts at register 52 and "I" otherwise.
        QString kind = function == 6 ? QStringLiteral("W%1:%2=%3")
                                           .arg(e.value("node").toInt())
                                           .arg(e.value("register").toInt())
                                           .arg(e.value("value").toInt())
                       : e.value("start").toInt() == 52 ? QStringLiteral("R")
                                                        : QStringLiteral("I");
        out << kind;
    }
    return out;
}

using RegisterValues = QMap<int, int>;

// v starts as NaN, so unless valueByName writes it, every qAbs(value - expected) < tolerance check
// the tests make comes out false.
double field(const DataFrame &frame, const QString &name)
{
    double v = qQNaN();
    DataFrameUtils::valueByName(frame, name, &v);
    return v;
}

}  // namespace

class TestModbusClient : public QObject {
    Q_OBJECT
private slots:
    // 0x4B37 is the standard check value of CRC-16/MODBUS over the nine ASCII bytes "123456789".
    void crcCheckValue() { QCOMPARE(ModbusFrame::crc16((const uint8_t *)"123456789", 9), 0x4B37); }

    // What reaches the device, byte for byte.
    void requestBytes_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<QByteArray>("expected");
        // The read row asks node 1 for 30 registers from 52; 52 is 0x0034 and 30 is 0x001E,
        // followed by the two CRC bytes.
        QTest::newRow("read 30 from 52") << 3 << 52 << 30 << hexBytes("01 03 00 34 00 1E 84 0C");
        // For function 6, a is the register and b the value; the save and reboot rows both write
        // register 0, with 0 and 255.
        QTest::newRow("save") << 6 << 0 << 0 << hexBytes("01 06 00 00 00 00 89 CA");
        QTest::newRow("reboot") << 6 << 0 << 255 << hexBytes("01 06 00 00 00 FF C9 8A");
        // For the vendor row, the expected CRC comes from ModbusRtu::withCrc rather than being
        // written out, so only the bytes before it are fixed by the row.
        QTest::newRow("vendor 7, sent without waiting")
            << 0x50 << 7 << 0 << ModbusRtu::withCrc(hexBytes("01 50 00 07 00 02 AB CD"));
    }
    void requestBytes()
    {
        QFETCH(int, function);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(QByteArray, expected);
        // Each row gets its own device and client, so no bytes or queued replies carry over
        // between rows.
        ScriptedDevice device;
        ModbusFrame client(device.port());
        QSignalSpy sent(&client, &ModbusFrame::onDataSend);
        QVector<quint16> words;
        QElapsedTimer clock;
        clock.start();
        // No reply is scripted, so both the read and the write fail with -1 once their 100 ms
        // time-out runs out; only the bytes that went out are checked.
        if (function == 3) QCOMPARE(client.readHoldingRegisters(1, a, b, words, 100), -1);
        if (function == 6) QCOMPARE(client.writeSingleRegister(1, a, b, 100), -1);
        if (function == 0x50) {
            // The vendor command returns 0 while nothing answers, and well before its 5000 ms
            // limit, which shows that it does not wait for a reply.
            QCOMPARE(client.vendorCommand(1, a, "\xAB\xCD", 2, 5000), 0);
            QVERIFY(clock.elapsed() < 2500);
        }
        // The bytes reach the device through the event loop, so the comparison is retried for up
        // to 2 s instead of being made once.
        QTRY_COMPARE_WITH_TIMEOUT(device.requests, expected, 2000);
        // Each call emits onDataSend exactly once, carrying the same bytes that reached the
        // device.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().first().toByteArray(), expected);
    }

    // How the client takes what the device answers.
    void replies_data()
    {
        QTest::addColumn<bool>("write");  // else a read of registers 4 and 5
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("exceptionCode");
        QTest::addColumn<QVector<quint16>>("words");

        // The echo of a write of 1 to register 6 on node 1 is what a correct reply to
        // writeSingleRegister(1, 6, 1, ...) looks like.
        const QByteArray echo = ModbusRtu::withCrc(hexBytes("01 06 00 06 00 01"));
        // A read reply for two registers carries 4 data bytes, 0x0005 and 0x0050, which the client
        // should return as words {5, 80}.
        const QByteArray readReply = ModbusRtu::withCrc(hexBytes("01 03 04 00 05 00 50"));
        QByteArray badCrc = readReply;
        // Flipping the lowest bit of the last CRC byte leaves the length right and breaks only the
        // checksum.
        badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x01);
        // out starts as {7}; rows that write or fail expect it unchanged, so the client changes
        // the caller's vector only on a read that succeeds.
        const QVector<quint16> untouched{7};
        QTest::newRow("echo") << true << QList<QByteArray>{echo} << 1000 << int(ModbusFrame::Ok)
                              << -1 << untouched;
        // Garbage before the reply, with the frame split after its third byte, checks that the
        // client skips leading bytes and joins the chunks sent 20 ms apart.
        QTest::newRow("two stray bytes, reply still arriving")
            << true << QList<QByteArray>{hexBytes("A5 5A") + echo.left(3), echo.mid(3)} << 1000
            << int(ModbusFrame::Ok) << -1 << untouched;
        QTest::newRow("read after stray bytes")
            << false
            << QList<QByteArray>{hexBytes("FF 00 13") + readReply.left(5), readReply.mid(5)} << 1000
            << int(ModbusFrame::Ok) << -1 << QVector<quint16>{5, 80};
        QTest::newRow("bad CRC") << false << QList<QByteArray>{badCrc} << 300
                                 << int(ModbusFrame::BadReply) << -1 << untouched;
        // The reply says 2 data bytes when 4 were asked for; two padding bytes bring it to the 9
        // bytes a right reply has, so only the byte-count field gives it away.
        QTest::newRow("byte count other than asked")
            << false
            << QList<QByteArray>{ModbusRtu::withCrc(hexBytes("01 03 02 00 05")) + hexBytes("00 00")}
            << 300 << int(ModbusFrame::BadReply) << -1 << untouched;
        // 0x86 is function 6 with the exception bit set, and 4 is the exception code the row
        // expects to be reported.
        QTest::newRow("exception")
            << true << QList<QByteArray>{ModbusRtu::withCrc(hexBytes("01 86 04"))} << 5000
            << int(ModbusFrame::Refused) << 4 << untouched;
        // No chunks are queued here, so the device keeps quiet and the client must run out its 200
        // ms.
        QTest::newRow("silence") << true << QList<QByteArray>{} << 200 << int(ModbusFrame::NoReply)
                                 << -1 << untouched;
    }
    void replies()
    {
        QFETCH(bool, write);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, timeoutMs);
        QFETCH(int, outcome);
        QFETCH(int, exceptionCode);
        QFETCH(QVector<quint16>, words);
        ScriptedDevice device;
        // An empty list is not queued at all; queuing it would still use up a request without
        // writing anything.
        if (!chunks.isEmpty()) device.replies << chunks;
        ModbusFrame client(device.port());
        QSignalSpy received(&client, &ModbusFrame::onDataReceived);
        QVector<quint16> out{7};
        QElapsedTimer clock;
        clock.start();
        const int rc = write ? client.writeSingleRegister(1, 6, 1, timeoutMs)
                             : client.readHoldingRegisters(1, 4, 2, out, timeoutMs);
        // The return value is only 0 or -1; the reason for a failure is read through lastOutcome
        // and lastExceptionCode.
        QCOMPARE(rc, outcome == ModbusFrame::Ok ? 0 : -1);
        QCOMPARE(int(client.lastOutcome()), outcome);
        QCOMPARE(client.lastExceptionCode(), exceptionCode);
        QCOMPARE(out, words);
        if (outcome == ModbusFrame::Refused) {
            // Told at once, not after the time-out.
            QVERIFY2(clock.elapsed() < timeoutMs / 2, qPrintable(QString::number(clock.elapsed())));
            // The exception frame is still passed on through onDataReceived, once and byte for
            // byte.
            QCOMPARE(received.size(), 1);
            QCOMPARE(received.first().first().toByteArray(),
                     ModbusRtu::withCrc(hexBytes("01 86 04")));
        }
    }
};

// The bridge connection gone for good: every request fails without being sent, and the log
// tells it as one episode, ended by a connection made again, instead of a set of lines per
// request.
class TestModbusClientLink : public QObject {
    Q_OBJECT
    static QStringList clientLines(const MessageCapture &log)
    {
        // Keeps only the lines from the client and its channel, so other output captured during
        // the test does not change the counts.
        return log.messages.filter(QRegularExpression("^\\[(modbus|TcpDeviceChannel)\\]"));
    }

private slots:
    void lostBridgeIsOneEpisode()
    {
        ScriptedDevice bridge;
        ModbusFrame client(bridge.port());
        QVector<quint16> words;
        bridge.replies << QList<QByteArray>{ModbusRtu::withCrc(hexBytes("01 03 02 00 05"))};
        // A first successful read makes sure the channel has connected before the bridge goes
        // away.
        QCOMPARE(client.readHoldingRegisters(1, 4, 1, words, 1000), 0);

        MessageCapture log;
        bridge.goAway();
        // The channel is found as a child of the client, so the test can wait until it has seen
        // the loss before sending anything.
        auto *channel = client.findChild<TcpDeviceChannel *>();
        QTRY_VERIFY_WITH_TIMEOUT(!channel->isConnected(), 2000);
        QSignalSpy sent(&client, &ModbusFrame::onDataSend);
        // Each turn makes one read and one write, so 20 turns make the 40 requests counted below
        // and in the closing log line.
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(client.readHoldingRegisters(1, 4, 1, words, 200), -1);
            QCOMPARE(int(client.lastOutcome()), int(ModbusFrame::NoLink));
            QVERIFY(client.writeSingleRegister(1, 6, 1, 200) == -1);
            QCOMPARE(int(client.lastOutcome()), int(ModbusFrame::NoLink));
        }
        QCOMPARE(sent.size(), 40);  // the tool still shows what was asked
        QStringList lines = clientLines(log);
        // All 40 failures make a single log line, the one that opens the episode.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(
                     QStringLiteral("[modbus] request failed: the connection to the raw bridge "
                                    "on port %1 is gone (")
                         .arg(bridge.port())),
                 qPrintable(lines.first()));

        // The next request that gets through ends the episode with its count.
        QVERIFY(bridge.comeBack());
        // The bridge is listening again, and this reply answers the first request that reconnects.
        bridge.replies << QList<QByteArray>{ModbusRtu::withCrc(hexBytes("01 03 02 00 07"))};
        QCOMPARE(client.readHoldingRegisters(1, 4, 1, words, 1000), 0);
        QCOMPARE(words, QVector<quint16>{7});
        lines = clientLines(log);
        // The closing line gives the number of failed requests, here 40, followed by how long the
        // link was gone.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().startsWith("[modbus] connected to the raw bridge again: 40 requests "
                                         "failed without it in "),
                 qPrintable(lines.last()));
    }
};

class TestModbusMaster : public QObject {
    Q_OBJECT
private slots:
    void measurementFrame_data()
    {
        QTest::addColumn<RegisterValues>("registers");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("expected");
        // Register 52 lands at words[0]; the row expects 2048 to read as 0.99999744 for acc_x.
        QTest::newRow("acc_x 2048") << RegisterValues{{52, 2048}} << "acc_x" << 0.99999744;
        QTest::newRow("acc_y -2048") << RegisterValues{{53, 0xF800}} << "acc_y" << -0.99999744;
        // Two registers form a signed 32-bit value with the high word first: 0xFFFFFC18 is -1000,
        // and the row expects -1.0 for roll.
        QTest::newRow("roll FFFF FC18")
            << RegisterValues{{61, 0xFFFF}, {62, 0xFC18}} << "roll" << -1.0;
        QTest::newRow("yaw with a low word above 0x7FFF")
            << RegisterValues{{65, 0x0005}, {66, 0x7E40}} << "imu_yaw" << 360.0;
        // 0x000186A0 is 100000, and the row expects 1000.0 for pressure.
        QTest::newRow("pressure") << RegisterValues{{68, 0x0001}, {69, 0x86A0}} << "pressure"
                                  << 1000.0;
        // 1 in the high word and 0 in the low word make 65536, and sys_time keeps that value as it
        // is.
        QTest::newRow("sys_time unscaled")
            << RegisterValues{{76, 1}, {77, 0}} << "sys_time" << 65536.0;
        QTest::newRow("quat_w") << RegisterValues{{70, 10000}} << "quat_w" << 1.0;
        // 0xF63C read as signed 16-bit is -2500, and the row expects -25.0.
        QTest::newRow("temperature") << RegisterValues{{67, 0xF63C}} << "temperature" << -25.0;
        // Registers 79 and 80 are set as well, so heave_frq is read from register 81, the last
        // word of the 30-word block.
        QTest::newRow("heave_frq, last register")
            << RegisterValues{{81, 1500}, {79, 7}, {80, 7}} << "heave_frq" << 1.5;
    }
    void measurementFrame()
    {
        QFETCH(RegisterValues, registers);
        QFETCH(QString, name);
        QFETCH(double, expected);
        // The block runs from register 52 through 81, 30 words in all, so each register sits at
        // index register - 52 and unset words stay 0.
        QVector<quint16> words(30, 0);
        for (auto it = registers.cbegin(); it != registers.cend(); ++it)
            words[it.key() - 52] = quint16(it.value());
        ModbusMaster master(1);
        master.setNodeId(3);
        // 42 is passed in as the timestamp and comes back in timestampUs unchanged.
        const DataFrame frame = master.measurementFrame(words, 42);
        QCOMPARE(frame.sessionId, QString("modbus_3"));
        QCOMPARE(frame.type, QString("Modbus"));
        QCOMPARE(frame.timestampUs, quint64(42));
        QCOMPARE(frame.data.size(), 23);
        QVERIFY2(qAbs(field(frame, name) - expected) < 1e-9,
                 qPrintable(QString::number(field(frame, name), 'g', 12)));
        // Every other field reads 0.
        for (int i = 0; i < frame.header.size(); ++i)
            if (frame.header[i] != name && registers.size() == 1)
                QCOMPARE(frame.data[i].toDouble(), 0.0);
    }

    void identity_data()
    {
        QTest::addColumn<QVector<quint16>>("words");
        QTest::addColumn<QVariantMap>("expected");
        QVector<quint16> full(20, 0);
        const QByteArray name = "KR69-485-ABCDEFG";  // 16 bytes: no NUL in 112-119
        // Two name characters go into each register, the first in the high byte, so registers 0 to
        // 7 hold all 16 characters.
        for (int i = 0; i < 8; ++i)
            full[i] = quint16((uint8_t(name[2 * i]) << 8) | uint8_t(name[2 * i + 1]));
        full[8] = 213;
        // 0xFFFF read as signed is -1, which becomes bl_ver "-1", while sw_ver 213 is shown as it
        // is.
        full[9] = 0xFFFF;
        // Registers 15 to 18 are written as uppercase hex without leading zeros and joined: 12,
        // AB00, 1 and C3D make "12AB001C3D"; four zero words give "0000".
        full[15] = 0x0012;
        full[16] = 0xAB00;
        full[17] = 0x0001;
        full[18] = 0x0C3D;
        QTest::newRow("a name of all 16 bytes stops before the versions")
            << full
            << QVariantMap{{"device_name", QString(name)},
                           {"sw_ver", "213"},
                           {"bl_ver", "-1"},
                           {"sn", "12AB001C3D"}};
        QVector<quint16> shortName(20, 0);
        shortName[0] = 0x4142;
        // The NUL in the low byte of register 1 ends the name at "ABC", so register 2's "DE" is
        // not read.
        shortName[1] = 0x4300;
        shortName[2] = 0x4445;  // after the NUL
        QTest::newRow("short name")
            << shortName
            << QVariantMap{
                   {"device_name", "ABC"}, {"sw_ver", "0"}, {"bl_ver", "0"}, {"sn", "0000"}};
    }
    void identity()
    {
        QFETCH(QVector<quint16>, words);
        QFETCH(QVariantMap, expected);
        QCOMPARE(ModbusMaster::identityFromRegisters(words), expected);
    }
};

// The master through the program's link and raw bridge to quorsel-devsim's Modbus face.
class TestModbusMasterDevice : public QObject {
    Q_OBJECT
    std::unique_ptr<DevsimProcess> m_devsim;
    std::unique_ptr<ConnectionManager> m_manager;
    std::unique_ptr<ModbusMaster> m_master;
    QList<DataFrame> m_frames;

    bool setUp(const QStringList &extra = {})
    {
        m_frames.clear();
        // Each setUp starts a fresh simulator as node 1 and adds the row's fault options; the test
        // later expects roll to read 12.5 from these settings.
        m_devsim = std::make_unique<DevsimProcess>(
            QStringList{"--modbus", "--slave", "1", "--product", "KR69-485", "--serial", "00120AB0",
                        "--sine", "roll=0.001,0,12.5"} +
            extra);
        if (!m_devsim->start()) {
            qWarning() << m_devsim->error();
            return false;
        }
        m_manager = std::make_unique<ConnectionManager>();
        m_manager->connectDevice(tcpConfig(m_devsim->port()), namedIdentity("KR69-485"));
        // Waits up to 5 s for the link; the master is created and false is returned even if it
        // never connects, so callers must check the result.
        QDeadlineTimer deadline(5000);
        while (m_manager->state() != ConnectionManager::Connected && !deadline.hasExpired())
            QTest::qWait(10);
        // The master talks only through the manager's raw proxy port, never to the simulator
        // directly.
        m_master = std::make_unique<ModbusMaster>(m_manager->rawProxyPort());
        connect(m_master.get(), &ModbusMaster::frameDecoded, this,
                [this](const DataFrame &f) { m_frames << f; });
        return m_manager->state() == ConnectionManager::Connected;
    }

private slots:
    // Objects are destroyed in the reverse order they were made: the master before the manager
    // whose port it uses, and the manager before the simulator it is connected to.
    void cleanup()
    {
        m_master.reset();
        m_manager.reset();
        m_devsim.reset();
    }

    // 50 Hz: frames of the simulated values, each poll 20 ms after the last reply.
    void pollsIntoFrames()
    {
        QVERIFY(setUp());
        // Node 1 with a 20 ms interval; the interval is counted from the last reply and not from
        // the last request, as the gap check below expects.
        m_master->startPolling(1, 20);
        QTRY_VERIFY_WITH_TIMEOUT(m_frames.size() >= 6, 5000);
        m_master->stopPolling();
        const DataFrame &f = m_frames.last();
        QCOMPARE(f.type, QString("Modbus"));
        QCOMPARE(f.sessionId, QString("modbus_1"));
        QCOMPARE(f.nodeId, QString());
        QCOMPARE(f.header, m_master->fieldNames());
        // 12.5 is the roll value the simulator was set up to give in setUp.
        QCOMPARE(field(f, "roll"), 12.5);
        QVERIFY(f.timestampUs > 0);
        // The simulator's log of the polls may come after the frames they gave.
        const auto replies = [this] {
            int n = 0;
            for (const QJsonObject &e : m_devsim->events())
                n += e.value("event").toString() == QLatin1String("modbus_reply");
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(replies() >= 6, 5000);
        // The first request comes before any reply has been seen, so it is skipped; each later
        // request must come at least 18 ms after the reply before it, leaving 2 ms of slack on the
        // 20 ms interval.
        double lastReply = -1;
        int gaps = 0;
        for (const QJsonObject &e : m_devsim->events()) {
            const QString event = e.value("event").toString();
            if (event == "modbus_reply") lastReply = e.value("t_ms").toDouble();
            if (event == "modbus_request" && lastReply >= 0) {
                QVERIFY2(e.value("t_ms").toDouble() - lastReply >= 18.0,
                         qPrintable(QString::number(e.value("t_ms").toDouble() - lastReply)));
                ++gaps;
            }
        }
        // At least 6 replies were waited for, so at least 5 requests follow a reply.
        QVERIFY(gaps >= 5);
    }

    // Requests, stops and restarts around a poll: what reaches the device and what is published.
    void pollingAroundOthers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("duringRead");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QStringList>("sequence");
        QTest::newRow("request pauses and resumes at once")
            << "write" << false << 2 << QStringList{"R", "W1:6=0", "R"};
        QTest::newRow("request during a read waits for it")
            << "write" << true << 2 << QStringList{"R", "W1:6=0", "R"};
        // A stop during a read lets that read's frame be published, and the log must show a single
        // "R".
        QTest::newRow("stop during a read: sample kept, no re-arm")
            << "stop" << true << 1 << QStringList{"R"};
        // A restart during a read drops that read's sample, and the new poll's read is the only
        // one that gives a frame.
        QTest::newRow("restart during a read: old sample dropped")
            << "restart" << true << 1 << QStringList{"R", "R"};
    }
    void pollingAroundOthers()
    {
        QFETCH(QString, action);
        QFETCH(bool, duringRead);
        QFETCH(int, frames);
        QFETCH(QStringList, sequence);
        QVERIFY(setUp());
        QSignalSpy results(m_master.get(), &ModbusMaster::configResult);
        // requestWriteReg(5, 1, 6, 0) writes 0 to register 6 of node 1 under request id 5, which
        // shows up in the log as "W1:6=0".
        auto act = [this, action] {
            if (action == "write") m_master->requestWriteReg(5, 1, 6, 0);
            if (action == "stop") m_master->stopPolling();
            if (action == "restart") m_master->startPolling(1, 60000);
        };
        // When armed, the action fires once, on the first read request to go out; byte 1 of the
        // frame is the function code, and 3 is a read.
        bool armed = duringRead;
        connect(m_master.get(), &ModbusMaster::rawSent, this, [&](const QByteArray &request) {
            // The action comes while the read waits for its reply.
            if (armed && request.at(1) == 3) {
                armed = false;
                // Queued with a zero delay, the action runs after the send has returned, while the
                // read is still waiting for its reply.
                QTimer::singleShot(0, this, act);
            }
        });
        // A short interval would re-arm at once after a stop that failed to hold; a long one
        // shows that a resumed poll came at once.
        m_master->startPolling(1, action == "stop" ? 1 : 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_frames.isEmpty(), 3000);
        // Without duringRead, the action comes after the first frame, between polls.
        if (!duringRead) act();
        if (action == "write") {
            // configResult gives the request id first and success second.
            QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 3000);
            QCOMPARE(results.first().at(0).toInt(), 5);
            QVERIFY(results.first().at(1).toBool());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_frames.size(), frames, 3000);
        QTest::qWait(300);  // nothing further may come
        QCOMPARE(m_frames.size(), frames);
        QCOMPARE(modbusRequests(*m_devsim), sequence);
    }

    // A new address: written at the old one, saved and rebooted at the new one, polled there.
    void newSlaveId()
    {
        QVERIFY(setUp());
        QSignalSpy results(m_master.get(), &ModbusMaster::configResult);
        m_master->requestSendSlaveId(3, 1, 7);
        // The result is checked straight after the call with no wait, so requestSendSlaveId
        // finishes the whole exchange before it returns.
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().at(1).toBool(), true);
        QCOMPARE(int(m_master->nodeId()), 7);
        // The new address goes to register 5 at node 1; the save and the reboot then go to node 7,
        // with the same writes of 0 and 255 to register 0 as in requestBytes.
        QCOMPARE(modbusRequests(*m_devsim), (QStringList{"W1:5=7", "W7:0=0", "W7:0=255"}));
        const auto ready = [this] {
            for (const QJsonObject &e : m_devsim->events())
                if (e.value("event") == "modbus_ready") return e.value("slave").toInt();
            return 0;
        };
        // Polling starts only once the simulator reports that it is ready as node 7 after the
        // reboot.
        QTRY_COMPARE_WITH_TIMEOUT(ready(), 7, 3000);
        m_master->startPolling(m_master->nodeId(), 50);
        QTRY_VERIFY_WITH_TIMEOUT(!m_frames.isEmpty(), 3000);
        QCOMPARE(m_frames.first().sessionId, QString("modbus_7"));
    }

    void deviceInfo_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QVariantMap>("expected");
        const QVariantMap identity{
            {"device_name", "KR69-485"}, {"sw_ver", "213"}, {"bl_ver", "105"}, {"sn", "12AB000"}};
        QVariantMap full = identity;
        full.insert("urfr", 24);
        full.insert("baud_code", 5);
        full.insert("imu_mode", 1);
        QTest::newRow("every register") << QStringList{} << full;
        // With registers 166, 4 and 6 left unanswered, the request still succeeds, and the map
        // lacks urfr, baud_code and imu_mode.
        QTest::newRow("configuration registers silent")
            << QStringList{"--modbus-ignore", "166", "--modbus-ignore", "4", "--modbus-ignore", "6"}
            << identity;
    }
    void deviceInfo()
    {
        QFETCH(QStringList, faults);
        QFETCH(QVariantMap, expected);
        QVERIFY(setUp(faults));
        QSignalSpy results(m_master.get(), &ModbusMaster::configResult);
        // Request id 11 for node 1; the result is checked with no wait, so the call completes
        // before returning.
        m_master->requestDeviceInfo(11, 1);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().at(0).toInt(), 11);
        QVERIFY(results.first().at(1).toBool());
        QCOMPARE(results.first().at(2).toMap(), expected);
    }

    // A device that does not answer on a link that is up: each poll tells its failure, and
    // polling goes on.
    void silentDeviceWarnsEachPoll()
    {
        // The simulator ignores reads from register 52, so every measurement poll is left without
        // an answer.
        QVERIFY(setUp({"--modbus-ignore", "52"}));
        QSignalSpy sent(m_master.get(), &ModbusMaster::rawSent);
        MessageCapture log;
        m_master->startPolling(1, 20);
        // By the clock: each turn of a wait lasts a poll's 200 ms. No poll is under way when a
        // turn ends.
        const QDeadlineTimer deadline(10000);
        while (sent.size() < 4 && !deadline.hasExpired()) QTest::qWait(10);
        QVERIFY(m_master->isPolling());
        m_master->stopPolling();
        QVERIFY(sent.size() >= 4);
        QVERIFY(m_frames.isEmpty());
        const QStringList failed =
            log.messages.filter(QRegularExpression("^\\[modbus\\] request failed: Binary command "
                                                   "timeout, got 0/65 bytes$"));
        // 65 is 30 registers of 2 bytes each plus 5 bytes of address, function, byte count and
        // CRC.
        const QStringList lengths =
            log.messages.filter(QRegularExpression("^\\[modbus\\] expected length: 65, actual "
                                                   "size: 0$"));
        // Each request that went out left one "request failed" line and one length line, so the
        // failures are logged per poll rather than as one episode.
        QCOMPARE(failed.size(), sent.size());
        QCOMPARE(lengths.size(), sent.size());
    }

    // A refusal is the device's answer with its code; a silent device fails without one.
    void failures_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QVariant>("result");
        // The simulator answers a write to register 6 with exception code 4, which comes back in
        // the result map as exception_code.
        QTest::newRow("refused") << QStringList{"--modbus-refuse", "6=4"}
                                 << QVariant(QVariantMap{{"exception_code", 4}});
        // With no answer there is no exception code, so the third argument is an empty QVariant.
        QTest::newRow("silent") << QStringList{"--modbus-ignore", "6"} << QVariant();
    }
    void failures()
    {
        QFETCH(QStringList, faults);
        QFETCH(QVariant, result);
        QVERIFY(setUp(faults));
        QSignalSpy results(m_master.get(), &ModbusMaster::configResult);
        m_master->requestWriteReg(2, 1, 6, 0);
        // The result is checked with no wait, so requestWriteReg has succeeded or failed by the
        // time it returns.
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().at(1).toBool(), false);
        QCOMPARE(results.first().at(2), result);
    }
};

// Outside peers: a pymodbus slave polled by the master, and mbpoll reading the simulator.
class TestModbusPeers : public QObject {
    Q_OBJECT
private slots:
    void pymodbusSlaveIsPolled()
    {
        // The slave opens devicePath and the link opens hostPath, the two ends of the same
        // pseudo-terminal pair.
        PtyPair pty;
        QVERIFY(pty.start());
        PeerProcess slave;
        const QString name = "PYMB-485";  // 8 bytes, NUL-padded in 112-119
        QStringList words;
        // Two characters go into each register with the first in the high byte, so the 8-character
        // name fills registers 112 to 115.
        for (int i = 0; i < 8; i += 2)
            words << QString::number((name[i].unicode() << 8) | name[i + 1].unicode());
        // The measurement list starts at 52: 0xFFFF,0xFC18 at 61-62 gives roll -1.0, 1500 at 64
        // pitch 1.5, 2500 at 67 temperature 25.0, and 1,0xE240 at 76-77 sys_time 123456.
        slave.start("/usr/bin/python3",
                    {QUORSEL_SOURCE_DIR "/tests/fieldbus/pymodbus_slave.py", pty.devicePath, "17",
                     "52=2048,0xF800,0,0,0,0,0,0,0,0xFFFF,0xFC18,0,1500,0,0,2500,1,0x86A0,"
                     "10000,0,0,0,0,0,1,0xE240,0,0,0,0",
                     "112=" + words.join(','), "120=214,106", "127=0x12,0xAB00,1,0xC3D", "166=43",
                     "4=5,17,0"});
        // The script prints a line beginning with "ready" once it can answer; polling before that
        // would fail.
        QVERIFY(slave.waitForReadyRead(10000));
        QVERIFY(slave.readLine().startsWith("ready"));

        ConnectionManager manager;
        manager.connectDevice(serialConfig(pty.hostPath), namedIdentity("KR69-485"));
        QTRY_COMPARE_WITH_TIMEOUT(manager.state(), ConnectionManager::Connected, 5000);
        ModbusMaster master(manager.rawProxyPort());
        QList<DataFrame> frames;
        connect(&master, &ModbusMaster::frameDecoded, this,
                [&frames](const DataFrame &f) { frames << f; });
        QSignalSpy results(&master, &ModbusMaster::configResult);
        // Node 17, as given to the slave; "120=214,106" makes sw_ver and bl_ver, "166=43" makes
        // urfr, and "4=5,17,0" makes baud_code 5 and imu_mode 0.
        master.requestDeviceInfo(1, 17);
        QCOMPARE(results.size(), 1);
        QVERIFY(results.first().at(1).toBool());
        QCOMPARE(results.first().at(2).toMap(), (QVariantMap{{"device_name", name},
                                                             {"sw_ver", "214"},
                                                             {"bl_ver", "106"},
                                                             {"sn", "12AB001C3D"},
                                                             {"urfr", 43},
                                                             {"baud_code", 5},
                                                             {"imu_mode", 0}}));

        master.startPolling(17, 20);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3, 5000);
        master.stopPolling();
        const DataFrame &f = frames.last();
        QCOMPARE(f.sessionId, QString("modbus_17"));
        // Fields the slave leaves at 0, such as incli_x, are checked as well, to read 0.0.
        const QMap<QString, double> expected{
            {"acc_x", 0.99999744}, {"acc_y", -0.99999744}, {"roll", -1.0},
            {"pitch", 1.5},        {"temperature", 25.0},  {"pressure", 1000.0},
            {"quat_w", 1.0},       {"sys_time", 123456},   {"incli_x", 0.0}};
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(qAbs(field(f, it.key()) - it.value()) < 1e-9, qPrintable(it.key()));
        stopProcess(slave);
    }

    // mbpoll's registers are the ones the simulator logged as its reply.
    void mbpollReadsSimulator_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::newRow("identity") << 112 << 20;
        QTest::newRow("measurement block") << 52 << 30;
        QTest::newRow("configuration") << 4 << 3;
    }
    void mbpollReadsSimulator()
    {
        QFETCH(int, start);
        QFETCH(int, count);
        QTemporaryDir dir;
        const QString tty = dir.path() + "/ttyRS485";
        // The simulator serves the path inside the temporary directory, so each row uses a device
        // path of its own.
        DevsimProcess devsim({"--pty", tty, "--modbus", "--slave", "9", "--product", "KR69-485"});
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));
        QProcess mbpoll;
        mbpoll.start("mbpoll",
                     {"-m", "rtu", "-a", "9", "-b", "115200", "-P", "none", "-t", "4", "-0", "-1",
                      "-r", QString::number(start), "-c", QString::number(count), "-o", "1", tty});
        QVERIFY(mbpoll.waitForFinished(10000));
        const QString output = QString::fromLatin1(mbpoll.readAllStandardOutput());
        QCOMPARE(mbpoll.exitCode(), 0);
        // Takes every "[register]: value" pair from mbpoll's output; got has to hold one entry per
        // register asked for.
        QRegularExpression line(R"(\[(\d+)\]:\s+(\d+))");
        QMap<int, int> got;
        for (auto it = line.globalMatch(output); it.hasNext();) {
            const auto m = it.next();
            got.insert(m.captured(1).toInt(), m.captured(2).toInt());
        }
        QCOMPARE(got.size(), count);

        // Each reply in the log overwrites the last, so reply ends up as the simulator's last
        // reply, the one to mbpoll's read.
        QByteArray reply;
        for (const QJsonObject &e : devsim.events())
            if (e.value("event") == "modbus_reply")
                reply = QByteArray::fromHex(e.value("bytes").toString().toLatin1());
        // A read reply is 3 header bytes, 2 bytes per register and 2 CRC bytes, so 20 registers
        // make 45 bytes.
        QCOMPARE(reply.size(), 2 * count + 5);
        // Register start + i is at bytes 3 + 2i and 4 + 2i, high byte first, and must match what
        // mbpoll printed for it.
        for (int i = 0; i < count; ++i)
            QCOMPARE(got.value(start + i),
                     (uint8_t(reply[3 + 2 * i]) << 8) | uint8_t(reply[4 + 2 * i]));
    }
};

QUORSEL_REGISTER_TEST(TestModbusClient)
QUORSEL_REGISTER_TEST(TestModbusClientLink)
QUORSEL_REGISTER_TEST(TestModbusMaster)
QUORSEL_REGISTER_TEST(TestModbusMasterDevice)
QUORSEL_REGISTER_TEST(TestModbusPeers)
QUORSEL_TEST_MAIN(QCoreApplication)
#include "tst_modbus.moc"
