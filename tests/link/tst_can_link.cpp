// The CAN link: the CAN transport, the CAN bridge and its line format, the connection manager's
// CAN branch, and the bridge client against the simulated device. Real peers: Qt's virtual CAN
// bus (a device of the test's own on the same interface) and the simulator's CAN device; the
// test plugin "quorseltestcan" stands in for adapters this machine lacks (one without CAN FD,
// one that never connects, one that raises errors on request).
#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>
#include <functional>
#include <memory>

#include "can_bridge_line.h"
#include "can_device.h"
#include "can_parser.h"
#include "can_proxy_server.h"
#include "can_transport.h"
#include "connection_manager.h"
#include "env_scope.h"
#include "link_fixtures.h"
#include "message_capture.h"
#include "temp_settings.h"

namespace {

// The virtual bus every device of this test joins: the peer, the transports, the bridged links and
// the simulator all use "can0", so each can see the frames of the others.
const QString kBus = QStringLiteral("can0");

// Runs `attempt` every 100 ms until `done` holds, at most `timeoutMs`: the virtual bus may lose
// what is sent right after a device joins it.
bool handshake(const std::function<void()> &attempt, const std::function<bool()> &done,
               int timeoutMs = 3000)
{
    // Each round calls attempt once, then processes events in 10 ms slices for up to 100 ms,
    // checking done after every slice; with the default 3000 ms that is about 30 attempts. The
    // outer condition is tested only before an attempt, so the last round can run up to 100 ms
    // past timeoutMs.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        attempt();
        QElapsedTimer step;
        step.start();
        while (step.elapsed() < 100) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (done()) return true;
        }
    }
    // Reached only when done never held; the callers wrap the result in QVERIFY.
    return false;
}

// One frame as the peer received it: identifier, payload and the three flags read off the
// QCanBusFrame, so rows can compare them without keeping the frames.
struct Seen {
    uint id;
    QByteArray payload;
    bool fd;
    bool brs;
    bool extended;
};

// The test's own device on the virtual bus.
class BusPeer : public QObject {
public:
    // Opens the peer's own virtualcan device on kBus, FD-capable unless fd is false, and waits up
    // to 3 s for ConnectedState; returns false if the plugin gives no device, connectDevice
    // refuses, or the state never arrives.
    bool open(bool fd = true)
    {
        device.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), kBus));
        if (!device) return false;
        // Set before connectDevice so the connection is made with it.
        device->setConfigurationParameter(QCanBusDevice::CanFdKey, fd);
        // Hooked up before connecting so no frame arriving during the wait below is missed; each
        // signal drains every available frame, so one signal that covers several frames loses
        // none.
        connect(device.get(), &QCanBusDevice::framesReceived, this, [this] {
            while (device->framesAvailable()) {
                const QCanBusFrame f = device->readFrame();
                received.append({f.frameId(), f.payload(), f.hasFlexibleDataRateFormat(),
                                 f.hasBitrateSwitch(), f.hasExtendedFrameFormat()});
            }
        });
        // connectDevice may return before the device is connected, hence the polling loop that
        // keeps the event loop turning.
        if (!device->connectDevice()) return false;
        QElapsedTimer clock;
        clock.start();
        while (device->state() != QCanBusDevice::ConnectedState && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return device->state() == QCanBusDevice::ConnectedState;
    }
    // Sends a classic frame unless fd is set; returns writeFrame's result, which is false while
    // the device is not connected.
    bool send(uint id, const QByteArray &payload, bool fd = false, bool brs = false)
    {
        // QCanBusFrame marks a frame as extended by itself when its id exceeds 0x7FF, so
        // 0x18FF5A05 goes out extended without a flag set here.
        QCanBusFrame f(id, payload);
        f.setFlexibleDataRateFormat(fd);
        f.setBitrateSwitch(brs);
        return device->writeFrame(f);
    }
    // A linear search over everything received since the last clear; callers clear received before
    // the step whose frames they look for.
    bool sawId(uint id) const
    {
        for (const Seen &s : received)
            if (s.id == id) return true;
        return false;
    }
    // Owned here and destroyed with the peer; received collects frames in arrival order.
    std::unique_ptr<QCanBusDevice> device;
    QList<Seen> received;
};

// A client of a bridge on 127.0.0.1 that keeps what it receives as lines.
class LineClient : public QTcpSocket {
public:
    // readyRead is connected before connectToHost so no data is missed; every arrival is appended
    // raw to buffer, which tests either compare whole or split with lines().
    explicit LineClient(quint16 port)
    {
        connect(this, &QIODevice::readyRead, this, [this] { buffer += readAll(); });
        connectToHost(QHostAddress::LocalHost, port);
    }
    // Splits on line feeds and drops the last piece, which is whatever followed the final line
    // feed: empty when the buffer ends in one, or a partial line still arriving.
    QList<QByteArray> lines() const
    {
        QList<QByteArray> out = buffer.split('\n');
        out.removeLast();  // after the last line feed
        return out;
    }
    // Adds the line feed that ends a line for the bridge and flushes so the bytes go out without
    // waiting for the event loop.
    void sendLine(const QByteArray &line)
    {
        write(line + '\n');
        flush();
    }
    QByteArray buffer;
};

// A CAN transport on the virtual bus with its bridge and one bridge client.
struct BridgedLink {
    // A transport at 500000 bit/s on kBus with a data bit rate of 0; the bridge is built with port
    // 0 and the client connects to whatever serverPort() reports. Members are initialised in
    // declaration order, so the bridge exists before the client reads its port.
    BridgedLink(bool fd, bool brs)
        : transport(kBus, 500000, fd, 0, brs), bridge(0), client(bridge.serverPort())
    {
    }
    // Opens the link and waits until a line of the client reaches `peer`.
    bool start(BusPeer &peer)
    {
        // The bridge is attached only after the transport has opened; a failed open returns before
        // the bridge is given anything.
        if (!transport.open()) return false;
        bridge.attachTransport(&transport);
        if (!client.waitForConnected(3000)) return false;
        // The line carries id 1962, which is 0x7AA; it is resent every 100 ms until the peer sees
        // 0x7AA, proving the path from client through bridge and transport to the bus.
        const bool through = handshake([this] { client.sendLine(R"({"data":[1962,"00"]})"); },
                                       [&peer] { return peer.sawId(0x7AA); });
        // Cleared whether or not the handshake succeeded, so later rows see only their own frames.
        peer.received.clear();
        return through;
    }
    CanTransport transport;
    CanProxyServer bridge;
    LineClient client;
};

// Builds a bridge line without its line feed: line(0x181, "01") gives {"data":[385,"01"]}, the id
// in decimal and the payload passed through as given, so callers can send malformed hex unchanged.
QByteArray line(uint id, const char *hexPayload)
{
    return QByteArray(R"({"data":[)") + QByteArray::number(id) + ",\"" + hexPayload + "\"]}";
}

}  // namespace

// Holds one peer on the bus shared by all tests, the bridged links built lazily for the bridge
// rows, and the environment scope that selects virtualcan for the whole run.
class TestCanLink : public QObject {
    Q_OBJECT
private:
    BusPeer m_peer;
    std::unique_ptr<BridgedLink> m_links[3];  // FD with bit-rate switch, FD without, classic
    // Held from initTestCase to cleanupTestCase, so every test without a scope of its own uses the
    // virtualcan plugin.
    std::unique_ptr<EnvScope> m_plugin;

    BridgedLink *link(const QString &kind)
    {
        // Any kind other than "fd+brs" or "fd" selects the classic link at index 2.
        return m_links[kind == "fd+brs" ? 0 : kind == "fd" ? 1 : 2].get();
    }

private slots:
    void initTestCase()
    {
        // Registered so QSignalSpy on stateChanged can store the manager's state argument.
        qRegisterMetaType<ConnectionManager::State>();
        // Adds the build's plugin directory so QCanBus can load the quorseltestcan plugin next to
        // Qt's own.
        QCoreApplication::addLibraryPath(QStringLiteral(QUORSEL_TEST_PLUGIN_DIR));
        m_plugin = std::make_unique<EnvScope>("QUORSEL_CAN_PLUGIN", "virtualcan");
        // The peer opens FD-capable so it can send and receive the FD frames of later tests.
        QVERIFY(m_peer.open());
    }

    void cleanupTestCase()
    {
        // The links, each holding a transport, a bridge and a client, are destroyed before the
        // environment scope is released.
        for (auto &l : m_links) l.reset();
        m_plugin.reset();
    }

    // --- the adapter driver ------------------------------------------------------------------

    void pluginName_data()
    {
        // The rows fix the precedence: a non-empty QUORSEL_CAN_PLUGIN wins, then a non-empty
        // global/can_plugin setting, and otherwise the name is "peakcan"; a null or empty value at
        // either level counts as unset.
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("plugin");
        QTest::newRow("nothing set") << QByteArray() << QVariant() << "peakcan";
        QTest::newRow("setting") << QByteArray() << QVariant("socketcan") << "socketcan";
        QTest::newRow("empty setting") << QByteArray() << QVariant("") << "peakcan";
        QTest::newRow("environment wins")
            << QByteArray("virtualcan") << QVariant("socketcan") << "virtualcan";
        QTest::newRow("empty environment")
            << QByteArray("") << QVariant("socketcan") << "socketcan";
    }

    void pluginName()
    {
        QFETCH(QByteArray, env);
        QFETCH(QVariant, setting);
        QFETCH(QString, plugin);
        // The null QByteArray of the first rows and the empty one of "empty environment" both
        // leave the setting in charge.
        EnvScope scope("QUORSEL_CAN_PLUGIN", env);
        TempSettings scratch;
        // An invalid QVariant leaves the key absent, unlike the empty string of "empty setting".
        if (setting.isValid()) scratch.settings->setValue("global/can_plugin", setting);
        scratch.publish();
        QCOMPARE(CanTransport::pluginName(), plugin);
    }

    void peakcanIsMissingHere()
    {
        // No peakcan plugin is installed on this machine, so createDevice fails before any
        // connection is tried.
        EnvScope scope("QUORSEL_CAN_PLUGIN", "peakcan");
        MessageCapture log;
        {
            CanTransport t(kBus, 500000, true, 2000000, true);
            QVERIFY(!t.open());
            // A failed open leaves every query at its closed value, bit rate 0 included.
            QVERIFY(!t.isOpen() && !t.isFd() && !t.isBrs());
            QCOMPARE(t.bitRate(), 0);
        }
        QVERIFY2(!log.messages.filter("[CanTransport] createDevice failed: can0").isEmpty(),
                 qPrintable(log.messages.join('\n')));

        // Through the manager: "Connection failed" alone, and the manager goes on working.
        ConnectionManager m;
        QSignalSpy fatal(&m, &ConnectionManager::fatalErrorOccurred);
        QSignalSpy states(&m, &ConnectionManager::stateChanged);
        TransportConfig c = canConfig(kBus);
        m.connectDevice(c);
        // The manager reports the failure once as "Connection failed", with no state change and no
        // configuration kept.
        QCOMPARE(fatal.count(), 1);
        QCOMPARE(fatal[0][0].toString(), QString("Connection failed"));
        QCOMPARE(states.count(), 0);
        QCOMPARE(m.state(), ConnectionManager::Disconnected);
        QCOMPARE(m.config().type, int(TransportNone));
        // Changed while the scope still holds the variable; the same manager then connects, so the
        // plugin is looked up on each connectDevice and a failed attempt leaves nothing in the way
        // of the next.
        qputenv("QUORSEL_CAN_PLUGIN", "virtualcan");
        m.connectDevice(c);
        QCOMPARE(m.state(), ConnectionManager::Connected);
    }

    // --- the CAN transport -------------------------------------------------------------------

    void transportOnTheVirtualBus_data()
    {
        // fd and brs are what is requested, fdOut and brsOut what the open transport reports; brs
        // without fd ends as classic CAN.
        QTest::addColumn<bool>("fd");
        QTest::addColumn<bool>("brs");
        QTest::addColumn<bool>("fdOut");
        QTest::addColumn<bool>("brsOut");
        QTest::newRow("fd, brs") << true << true << true << true;
        QTest::newRow("fd without brs") << true << false << true << false;
        QTest::newRow("classic") << false << false << false << false;
        QTest::newRow("brs without fd") << false << true << false << false;
    }

    void transportOnTheVirtualBus()
    {
        QFETCH(bool, fd);
        QFETCH(bool, brs);
        QFETCH(bool, fdOut);
        QFETCH(bool, brsOut);
        MessageCapture log;
        // 250000 bit/s nominal and 2000000 for data; before open, bitRate reports 0.
        CanTransport t(kBus, 250000, fd, 2000000, brs);
        QCOMPARE(t.bitRate(), 0);
        QVERIFY(t.open());
        QVERIFY(t.isOpen());
        QCOMPARE(t.isFd(), fdOut);
        QCOMPARE(t.isBrs(), brsOut);
        // The "opened" line records the nominal rate and the flags in effect; no row on the
        // virtual bus falls back.
        const QString opened =
            QStringLiteral("[CanTransport] opened: can0 baud=250000 fd=%1 brs=%2")
                .arg(fdOut ? "true" : "false", brsOut ? "true" : "false");
        QVERIFY2(log.messages.contains(opened), qPrintable(log.messages.join('\n')));
        QVERIFY(log.messages.filter("falling back").isEmpty());
        // Raw bytes have no place on a CAN transport and are refused.
        QVERIFY(!t.write("bytes"));

        // Frames from the bus, unfiltered, with their flags.
        QList<QList<QVariant>> got;
        connect(&t, &ITransport::canFrameReceived, this,
                [&got](uint id, const QByteArray &payload, bool isFd, bool isBrs) {
                    got.append({id, payload, isFd, isBrs});
                });
        // 0x7AB is repeated until the transport has received one frame; got is then cleared so
        // only the next three frames count.
        QVERIFY(handshake([&] { m_peer.send(0x7AB, "hi"); }, [&] { return !got.isEmpty(); }));
        got.clear();
        m_peer.send(0x181, QByteArray::fromHex("e80300"));
        // Sent FD with bit-rate switch; every row, classic included, expects these flags back as
        // sent, so the transport reports received frames unfiltered whatever its own mode.
        m_peer.send(0x18FF5A05, QByteArray(48, '\x11'), true, true);
        // An empty classic frame must still be delivered, with an empty payload.
        m_peer.send(0x123, QByteArray(), false, false);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 3, 3000);
        QCOMPARE(got[0], (QList<QVariant>{0x181u, QByteArray::fromHex("e80300"), false, false}));
        QCOMPARE(got[1], (QList<QVariant>{0x18FF5A05u, QByteArray(48, '\x11'), true, true}));
        QCOMPARE(got[2], (QList<QVariant>{0x123u, QByteArray(), false, false}));

        // Frames to the bus.
        m_peer.received.clear();
        // writeFrame takes a ready QCanBusFrame, while write takes bytes and is refused.
        QVERIFY(t.writeFrame(QCanBusFrame(0x605, QByteArray::fromHex("4078200000000000"))));
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.sawId(0x605), 3000);

        t.close();
        QVERIFY(!t.isOpen() && !t.isFd() && !t.isBrs());
        // Closing clears the interface name as well as the flags, and a frame written afterwards
        // fails.
        QVERIFY(t.interfaceName().isEmpty());
        QVERIFY(!t.writeFrame(QCanBusFrame(0x605, QByteArray(8, '\0'))));
        t.close();  // again: nothing
    }

    void transportFallsBackToClassic_data()
    {
        // Each row names a test adapter, the FD request, whether open succeeds and the exact
        // [CanTransport] lines in order; the transport is always asked for 500000 bit/s with BRS.
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<bool>("fd");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("logLines");
        QTest::newRow("adapter without FD")
            << "fdless" << true << true
            << QStringList{"[CanTransport] FD connect failed, falling back to classic CAN",
                           "[CanTransport] opened: fdless baud=500000 fd=false brs=false"};
        // Asked for classic CAN, "fdless" opens at once: no failed FD attempt appears.
        QTest::newRow("classic request, adapter without FD")
            << "fdless" << false << true
            << QStringList{"[CanTransport] opened: fdless baud=500000 fd=false brs=false"};
        QTest::newRow("adapter that never connects")
            << "dead" << true << false
            << QStringList{"[CanTransport] FD connect failed, falling back to classic CAN",
                           "[CanTransport] connect failed: adapter not responding"};
        // Even a classic request logs the fallback line after its first failure and tries once
        // more as classic, so "dead" fails twice.
        QTest::newRow("classic adapter that never connects: tried twice")
            << "dead" << false << false
            << QStringList{"[CanTransport] FD connect failed, falling back to classic CAN",
                           "[CanTransport] connect failed: adapter not responding"};
        // The plugin's own error text reaches the log together with the plugin's name.
        QTest::newRow("no such adapter")
            << "gone" << true << false
            << QStringList{
                   "[CanTransport] createDevice failed: gone (plugin \"quorseltestcan\": "
                   "no such adapter)"};
    }

    void transportFallsBackToClassic()
    {
        QFETCH(QString, adapter);
        QFETCH(bool, fd);
        QFETCH(bool, opens);
        QFETCH(QStringList, logLines);
        EnvScope scope("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        MessageCapture log;
        CanTransport t(adapter, 500000, fd, 2000000, true);
        QSignalSpy errors(&t, &ITransport::errorOccurred);
        QCOMPARE(t.open(), opens);
        QCOMPARE(t.isOpen(), opens);
        // Whatever was requested, FD and BRS are off afterwards; the only success here is a
        // classic connection of "fdless".
        QVERIFY(!t.isFd() && !t.isBrs());
        if (opens) {
            // As the adapter's configuration reports them: classic CAN has no data bit rate.
            QCOMPARE(t.bitRate(), 500000);
            QCOMPARE(t.dataBitRate(), 0);
        }
        // Compared as a whole list, so any extra [CanTransport] line fails the row.
        QCOMPARE(log.messages.filter("[CanTransport]"), logLines);
        // What the device reported while opening stays inside the transport.
        QCOMPARE(errors.count(), 0);
    }

    void deviceErrorsAreFatalOrTransient_data()
    {
        // Codes are QCanBusDevice::CanBusError values; in fatal, 1 means a fatal report and 0 a
        // transient warning.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("fatal");  // -1: no report
        QTest::newRow("read error") << int(QCanBusDevice::ReadError) << 0;
        QTest::newRow("write error") << int(QCanBusDevice::WriteError) << 0;
        QTest::newRow("operation error") << int(QCanBusDevice::OperationError) << 0;
        QTest::newRow("time-out") << int(QCanBusDevice::TimeoutError) << 0;
        QTest::newRow("unknown error") << int(QCanBusDevice::UnknownError) << 0;
        QTest::newRow("connection error") << int(QCanBusDevice::ConnectionError) << 1;
        QTest::newRow("configuration error") << int(QCanBusDevice::ConfigurationError) << 1;
        QTest::newRow("no error") << int(QCanBusDevice::NoError) << -1;
    }

    void deviceErrorsAreFatalOrTransient()
    {
        QFETCH(int, code);
        QFETCH(int, fatal);
        EnvScope scope("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        // "loop" is the test adapter that echoes frames and raises errors on request.
        TransportConfig c = canConfig(QStringLiteral("loop"));
        ConnectionManager m;
        m.connectDevice(c);
        QCOMPARE(m.state(), ConnectionManager::Connected);
        QSignalSpy warnings(&m, &ConnectionManager::warningOccurred);
        QSignalSpy fatals(&m, &ConnectionManager::fatalErrorOccurred);
        MessageCapture log;

        // A bridge client makes the adapter raise the error.
        LineClient client(m.canProxyPort());
        QVERIFY(client.waitForConnected(3000));
        // The code goes out as two hex digits: code 3 becomes "03", the line reads
        // {"data":[2030,"03"]} (2030 is 0x7EE), and the adapter raises "injected error 3".
        client.sendLine(
            line(0x7EE, QByteArray::number(code, 16).rightJustified(2, '0').constData()));
        const QString text = QStringLiteral("injected error %1").arg(code);
        // A fatal error ends the link: one fatalErrorOccurred with the device's text, the
        // Disconnected state and a "fatal:" log line.
        if (fatal == 1) {
            QTRY_COMPARE_WITH_TIMEOUT(fatals.count(), 1, 3000);
            QCOMPARE(fatals[0][0].toString(), text);
            QCOMPARE(m.state(), ConnectionManager::Disconnected);
            QVERIFY(log.messages.contains("[CanTransport] fatal: " + text));
            QTest::qWait(50);
            QCOMPARE(fatals.count(), 1);  // the state change that follows adds nothing
            return;
        }
        // In every non-fatal row the adapter refuses the write, so the bridge logs "writeFrame
        // failed"; waiting for that line shows the error has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(!log.messages.filter("writeFrame failed").isEmpty(), 3000);
        QCOMPARE(fatals.count(), 0);
        QCOMPARE(m.state(), ConnectionManager::Connected);
        // A transient error gives one warning prefixed "CAN: "; NoError, in the else branch, gives
        // none.
        if (fatal == 0) {
            QCOMPARE(warnings.count(), 1);
            QCOMPARE(warnings[0][0].toString(), "CAN: " + text);
            QVERIFY(log.messages.contains("[CanTransport] transient: " + text));
        } else {
            QCOMPARE(warnings.count(), 0);
        }
        // The link still carries frames.
        QSignalSpy frames(&m, &ConnectionManager::canFrameReceived);
        client.sendLine(line(0x181, "01"));
        QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 3000);
    }

    void adapterThatDropsOutIsFatal()
    {
        EnvScope scope("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        TransportConfig c = canConfig(QStringLiteral("loop"));
        ConnectionManager m;
        ManagerEvents events(&m);
        m.connectDevice(c);
        LineClient client(m.canProxyPort());
        QVERIFY(client.waitForConnected(3000));
        // A frame to 0x7EF makes "loop" drop to unconnected from the event loop without raising an
        // error.
        client.sendLine(line(0x7EF, ""));
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), ConnectionManager::Disconnected, 3000);
        // A pause so an event arriving after Disconnected would show up in the list.
        QTest::qWait(50);
        // The drop is reported as a state change followed by one fatal message naming the adapter;
        // the config line shows canConfig's 500000 bit/s with FD and BRS.
        QCOMPARE(events.take(),
                 (QStringList{"state:Connected", "config:CAN: loop,500000,FD,BRS",
                              "state:Disconnected", "fatal:CAN interface loop disconnected"}));
        // The bridge keeps its client for the next link.
        QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    }

    void managerWhileAnAdapterConnects()
    {
        EnvScope scope("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        ConnectionManager m;
        ManagerEvents events(&m);

        // An adapter that connects from the event loop opens the link once it has connected.
        m.connectDevice(canConfig(QStringLiteral("slow")));
        // connectDevice returns only after "slow" has connected 200 ms later, so both events are
        // already in the list.
        QCOMPARE(events.take(), (QStringList{"state:Connected", "config:CAN: slow,500000,FD,BRS"}));

        // A disconnect while it connects ends the attempt without a word.
        m.disconnectDevice();
        // Discards the Disconnected event of the step before.
        events.take();
        // Fires while the next connectDevice waits for "slow", 50 ms into its 200 ms.
        QTimer::singleShot(50, &m, [&m] { m.disconnectDevice(); });
        m.connectDevice(canConfig(QStringLiteral("slow")));
        QCOMPARE(m.state(), ConnectionManager::Disconnected);
        QCOMPARE(m.config().type, int(TransportNone));
        // Longer than the 200 ms "slow" needs, so a late connection of the abandoned device would
        // appear here.
        QTest::qWait(300);
        QCOMPARE(events.take(), QStringList());

        // Another link made meanwhile stays, and the abandoned attempt does not touch it.
        QTimer::singleShot(50, &m, [&m] { m.connectDevice(canConfig(QStringLiteral("loop"))); });
        m.connectDevice(canConfig(QStringLiteral("slow")));
        // Exactly the state and config events of the "loop" link, none from "slow".
        QTRY_COMPARE_WITH_TIMEOUT(events.log.size(), 2, 3000);
        QTest::qWait(300);  // and the abandoned attempt adds nothing later
        QCOMPARE(events.take(), (QStringList{"state:Connected", "config:CAN: loop,500000,FD,BRS"}));
        QCOMPARE(m.config().name, QString("loop"));
        // Frames still pass through the "loop" link, so it is the live one.
        QSignalSpy frames(&m, &ConnectionManager::canFrameReceived);
        LineClient client(m.canProxyPort());
        QVERIFY(client.waitForConnected(3000));
        client.sendLine(line(0x181, "01"));
        QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 3000);
    }

    // --- the CAN bridge ----------------------------------------------------------------------

    void bridgeLineFormat_data()
    {
        // Each row gives a frame the bridge broadcasts and the exact line each client must get,
        // keys in alphabetical order as QJsonDocument writes them.
        QTest::addColumn<uint>("id");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("fd");
        QTest::addColumn<bool>("brs");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("classic")
            << 0x181u << QByteArray::fromHex("01020a") << false << false
            << QByteArray(R"({"brs":false,"data":[385,"01020a"],"fd":false,"type":"CAN"})");
        QTest::newRow("no payload")
            << 0x80u << QByteArray() << false << false
            << QByteArray(R"({"brs":false,"data":[128,""],"fd":false,"type":"CAN"})");
        // Id 0 with eight zero bytes is passed through like any other frame.
        QTest::newRow("error frame")
            << 0u << QByteArray::fromHex("0000000000000000") << false << false
            << QByteArray(R"({"brs":false,"data":[0,"0000000000000000"],"fd":false,"type":"CAN"})");
        // 0x1FFFFFFF is 536870911, the highest 29-bit id; upper-case input bytes still come out
        // lower-case.
        QTest::newRow("FD with bit-rate switch, highest id")
            << 0x1FFFFFFFu << QByteArray::fromHex("ABCDEF0123456789aabbccdd") << true << true
            << QByteArray(
                   R"({"brs":true,"data":[536870911,"abcdef0123456789aabbccdd"],"fd":true,"type":"CAN"})");
        // 0x18FF3405 is 419378181 in decimal.
        QTest::newRow("J1939 group")
            << 0x18FF3405u << QByteArray::fromHex("0008000000f8") << false << false
            << QByteArray(
                   R"({"brs":false,"data":[419378181,"0008000000f8"],"fd":false,"type":"CAN"})");
    }

    void bridgeLineFormat()
    {
        QFETCH(uint, id);
        QFETCH(QByteArray, payload);
        QFETCH(bool, fd);
        QFETCH(bool, brs);
        QFETCH(QByteArray, expected);
        // Two clients check that one broadcast reaches every connected client.
        CanProxyServer bridge(0);
        LineClient a(bridge.serverPort());
        LineClient b(bridge.serverPort());
        QVERIFY(a.waitForConnected(3000) && b.waitForConnected(3000));
        // Waits until the bridge has accepted both, since a broadcast before that would miss one.
        QTRY_COMPARE_WITH_TIMEOUT(bridge.clientCount(), 2, 3000);
        bridge.broadcastFrame(id, payload, fd, brs);
        // Each client's whole buffer must be exactly one line with its line feed.
        QTRY_COMPARE_WITH_TIMEOUT(a.buffer, expected + '\n', 3000);
        QTRY_COMPARE_WITH_TIMEOUT(b.buffer, expected + '\n', 3000);
    }

    void bridgeLinesToFrames_data()
    {
        // link picks one of the three BridgedLinks; warning is the expected [CanProxyServer] log
        // line, empty for none.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("frame");  // id:payload:F/-:B/-:X/-, empty: none
        QTest::addColumn<QString>("warning");

        // What the line asks for, and what the link allows.
        QTest::newRow("short payload, no flags, FD link")
            << "fd+brs" << line(0x181, "0102") << "181:0102:-:-:-"
            << "";
        // More than 8 bytes with no flags on an FD link becomes FD, with BRS because the link has
        // it; an id above 0x7FF goes out extended.
        QTest::newRow("12 bytes, no flags, FD link: FD with bit-rate switch")
            << "fd+brs" << line(0x18FF5A05, "0102030405060708090a0b0c")
            << "18ff5a05:0102030405060708090a0b0c:F:B:X"
            << "";
        // 12 bytes do not fit a classic frame, and the classic link drops them without a log line.
        QTest::newRow("12 bytes on a classic link: dropped silently")
            << "classic" << line(0x181, "0102030405060708090a0b0c") << ""
            << "";
        // A classic link ignores fd true and sends a classic frame.
        QTest::newRow("fd true on a classic link: classic frame")
            << "classic" << QByteArray(R"({"data":[385,"01020304"],"fd":true})")
            << "181:01020304:-:-:-"
            << "";
        QTest::newRow("brs true on an FD link without it")
            << "fd" << QByteArray(R"({"data":[385,"0102"],"fd":true,"brs":true})")
            << "181:0102:F:-:-"
            << "";
        // Without a brs key the frame takes the link's BRS setting; an explicit false turns it
        // off, while true cannot turn it on for a link without BRS.
        QTest::newRow("no brs key: the link's setting")
            << "fd+brs" << QByteArray(R"({"data":[385,"0102"],"fd":true})") << "181:0102:F:B:-"
            << "";
        QTest::newRow("brs false on a bit-rate switch link")
            << "fd+brs" << QByteArray(R"({"data":[385,"0102"],"fd":true,"brs":false})")
            << "181:0102:F:-:-"
            << "";
        // Only a JSON true counts; the string "yes" is taken as false.
        QTest::newRow("fd of another type counts as false")
            << "fd+brs" << QByteArray(R"({"data":[385,"0102"],"fd":"yes"})") << "181:0102:-:-:-"
            << "";
        // An explicit fd false with more than 8 bytes is dropped silently on an FD link too.
        QTest::newRow("fd false with 12 bytes: dropped")
            << "fd+brs" << QByteArray(R"({"data":[385,"0102030405060708090a0b0c"],"fd":false})")
            << ""
            << "";
        // No frame carries more than 64 bytes: an FD link's adapter would refuse it.
        const QByteArray bytes65 = QByteArray(65, '\x5a').toHex();
        // On the FD link the refusal surfaces as the bridge's writeFrame failed warning, while the
        // classic link drops the oversized payload earlier without a word.
        QTest::newRow("65 bytes on an FD link: refused")
            << "fd+brs" << line(0x181, bytes65.constData()) << ""
            << "[CanProxyServer] writeFrame failed";
        QTest::newRow("65 bytes on a classic link: dropped silently")
            << "classic" << line(0x181, bytes65.constData()) << ""
            << "";

        // Identifier and payload.
        QTest::newRow("0x7FF standard") << "fd+brs" << line(0x7FF, "aa") << "7ff:aa:-:-:-"
                                        << "";
        QTest::newRow("0x800 extended") << "fd+brs" << line(0x800, "aa") << "800:aa:-:-:X"
                                        << "";
        QTest::newRow("highest id") << "fd+brs" << line(0x1FFFFFFF, "aa") << "1fffffff:aa:-:-:X"
                                    << "";
        // Id 0 gives a frame, not a rejection.
        QTest::newRow("id 0 is a real id") << "fd+brs" << line(0, "0100") << "0:0100:-:-:-"
                                           << "";
        QTest::newRow("upper-case hex") << "fd+brs" << line(0x181, "ABCDEF") << "181:abcdef:-:-:-"
                                        << "";
        // Non-hex characters are skipped, as QByteArray::fromHex does, leaving 0102.
        QTest::newRow("non-hex characters skipped")
            << "fd+brs" << line(0x181, "01:02 zz") << "181:0102:-:-:-"
            << "";
        // A payload that is not a string is taken as empty, not as an error.
        QTest::newRow("payload not a string: empty")
            << "fd+brs" << QByteArray(R"({"data":[385,12]})") << "181::-:-:-"
            << "";
        // Extra elements, the type key, spaces and a trailing CR are all accepted.
        QTest::newRow("more elements, type, CR, spaces")
            << "fd+brs" << QByteArray("{ \"type\": \"CAN\", \"data\": [385, \"01\", 7, null] }\r")
            << "181:01:-:-:-"
            << "";

        // Malformed lines.
        const QString badId =
            "[CanProxyServer] malformed: 'data' needs a CAN id from 0 to 0x1FFFFFFF";
        const QString short_ = "[CanProxyServer] malformed: 'data' needs 2+ elements";
        const QString invalid = "[CanProxyServer] invalid JSON payload";
        QTest::newRow("id as a string")
            << "fd+brs" << QByteArray(R"({"data":["385","01"]})") << "" << badId;
        QTest::newRow("fractional id")
            << "fd+brs" << QByteArray(R"({"data":[385.5,"01"]})") << "" << badId;
        QTest::newRow("negative id")
            << "fd+brs" << QByteArray(R"({"data":[-1,"01"]})") << "" << badId;
        // 0x20000000, one past the 29-bit maximum.
        QTest::newRow("id above 29 bits") << "fd+brs" << line(0x20000000, "01") << "" << badId;
        QTest::newRow("id null") << "fd+brs" << QByteArray(R"({"data":[null,"01"]})") << ""
                                 << badId;
        QTest::newRow("one element") << "fd+brs" << QByteArray(R"({"data":[385]})") << "" << short_;
        QTest::newRow("no data") << "fd+brs" << QByteArray(R"({"type":"CAN"})") << "" << short_;
        QTest::newRow("data not an array")
            << "fd+brs" << QByteArray(R"({"data":"385"})") << "" << short_;
        // Anything that is not a single JSON object is invalid, an array and an empty line
        // included.
        QTest::newRow("not JSON") << "fd+brs" << QByteArray("hello") << "" << invalid;
        QTest::newRow("an array") << "fd+brs" << QByteArray(R"([385,"01"])") << "" << invalid;
        QTest::newRow("empty line") << "fd+brs" << QByteArray("") << "" << invalid;
        // Two objects on one line without a line feed between them do not make one valid document.
        QTest::newRow("two objects")
            << "fd+brs" << (line(0x181, "01") + line(0x182, "02")) << "" << invalid;
    }

    void bridgeLinesToFrames()
    {
        QFETCH(QString, link);
        QFETCH(QByteArray, line);
        QFETCH(QString, frame);
        QFETCH(QString, warning);
        // The three links are built on the first row and kept in m_links for all later rows;
        // cleanupTestCase destroys them.
        if (!m_links[0]) {
            // One link of each kind on the bus for all rows, each checked end to end once.
            m_links[0] = std::make_unique<BridgedLink>(true, true);
            m_links[1] = std::make_unique<BridgedLink>(true, false);
            m_links[2] = std::make_unique<BridgedLink>(false, false);
            for (auto &l : m_links) {
                QVERIFY(l->start(m_peer));
            }
        }
        // this->link because the fetched local named link hides the member function.
        BridgedLink *l = this->link(link);
        MessageCapture log;
        m_peer.received.clear();
        // The fetched local named line likewise hides the free function, hence ::line for the
        // sentinel below.
        l->client.sendLine(line);
        // A sentinel behind the line: once it arrived, the line has been handled.
        l->client.sendLine(::line(0x7AB, "ff"));
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.sawId(0x7AB), 3000);
        QStringList got;
        // Every frame but the sentinel is written in the frame column's form: 0x181 with 0102 and
        // no flags gives "181:0102:-:-:-".
        for (const Seen &s : m_peer.received) {
            if (s.id == 0x7AB) continue;
            got << QStringLiteral("%1:%2:%3:%4:%5")
                       .arg(s.id, 0, 16)
                       .arg(QString::fromLatin1(s.payload.toHex()))
                       .arg(s.fd ? "F" : "-")
                       .arg(s.brs ? "B" : "-")
                       .arg(s.extended ? "X" : "-");
        }
        // A row forwards its line as one frame or as none.
        QCOMPARE(got, frame.isEmpty() ? QStringList() : QStringList{frame});
        if (warning.isEmpty()) {
            // A row without a warning must log nothing from the bridge.
            QCOMPARE(log.messages.filter("[CanProxyServer]"), QStringList());
            return;
        }
        // At most one line a second for each kind of bad line: a row right after one of the
        // same kind is counted and reported when that second is over.
        QTRY_COMPARE_WITH_TIMEOUT(log.messages.filter("[CanProxyServer]").size(), 1, 3000);
        // The suffix form is accepted because an earlier row of the same kind may have used that
        // second's report.
        const QString reported = log.messages.filter("[CanProxyServer]").first();
        QVERIFY2(reported == warning || reported == warning + " (1 more since the last report)",
                 qPrintable(reported));
    }

    void bridgeSplitLinesAndOverflow()
    {
        // A link of its own rather than a shared one, because this test detaches its bridge from
        // the transport at the end.
        BridgedLink l(true, true);
        QVERIFY(l.start(m_peer));

        // A line in three segments is handled once its line feed arrived.
        const QByteArray whole = line(0x181, "0a0b") + '\n';
        // Split at bytes 5 and 15 with pauses between; only the last piece holds the line feed.
        l.client.write(whole.left(5));
        l.client.flush();
        QTest::qWait(30);
        l.client.write(whole.mid(5, 10));
        l.client.flush();
        QTest::qWait(30);
        // Two segments in and no line feed yet, so no frame.
        QVERIFY(!m_peer.sawId(0x181));
        l.client.write(whole.mid(15));
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.sawId(0x181), 3000);

        // Exactly the limit without a line feed is kept; one byte more disconnects.
        MessageCapture log;
        LineClient full(l.bridge.serverPort());
        QVERIFY(full.waitForConnected(3000));
        // Exactly kMaxClientBuffer bytes with no line feed; after 300 ms the client must still be
        // connected with nothing logged.
        full.write(QByteArray(CanProxyServer::kMaxClientBuffer, ' '));
        full.flush();
        QTest::qWait(300);
        QCOMPARE(full.state(), QAbstractSocket::ConnectedState);
        QVERIFY(log.messages.filter("buffer overflow").isEmpty());

        // A burst of complete lines that takes the client over the limit: no frame from it.
        m_peer.received.clear();
        // Four complete lines that, added to the bytes already held, go over the limit; the client
        // is dropped without any of the four reaching the bus, so the limit applies before the
        // lines are taken out.
        QByteArray burst;
        for (int i = 0; i < 4; ++i) burst += line(0x182, "01") + '\n';
        full.write(burst);
        full.flush();
        QTRY_COMPARE_WITH_TIMEOUT(full.state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(log.messages.filter("[CanProxyServer] buffer overflow, disconnecting").size(), 1);
        // The overflow message names the client's address.
        QVERIFY(log.messages.filter("buffer overflow").first().contains("127.0.0.1"));
        // The other client of the same bridge still gets a frame through.
        l.client.sendLine(line(0x7AB, "ff"));
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.sawId(0x7AB), 3000);
        QVERIFY(!m_peer.sawId(0x182));

        // Without a transport, lines are read and dropped silently; clients stay.
        l.bridge.detachTransport();
        m_peer.received.clear();
        l.client.sendLine(line(0x183, "01"));
        QTest::qWait(200);
        QVERIFY(!m_peer.sawId(0x183));
        QCOMPARE(l.client.state(), QAbstractSocket::ConnectedState);
        // One, because the overflowed client is gone and l.client remains.
        QCOMPARE(l.bridge.clientCount(), 1);
    }

    // --- the connection manager's CAN link ---------------------------------------------------

    void managerCanLink()
    {
        ConnectionManager m;
        ManagerEvents events(&m);
        // The CAN bridge has a port of its own, distinct from the raw proxy's.
        QVERIFY(m.canProxyPort() != 0 && m.canProxyPort() != m.rawProxyPort());
        // Connected before any CAN link exists; the client stays through connect and disconnect.
        LineClient client(m.canProxyPort());
        QVERIFY(client.waitForConnected(3000));

        TransportConfig c = canConfig(kBus);
        // nodeId is carried in the config unchanged.
        c.nodeId = 5;
        m.connectDevice(c);
        // canConfig gives 500000 bit/s with FD and BRS.
        QCOMPARE(events.take(), (QStringList{"state:Connected", "config:CAN: can0,500000,FD,BRS"}));
        QCOMPARE(m.config().nodeId, 5);

        // Bus to bridge client and manager; bridge client to bus.
        QList<QList<QVariant>> frames;
        connect(&m, &ConnectionManager::canFrameReceived, this,
                [&frames](uint id, const QByteArray &payload, bool isFd, bool isBrs) {
                    frames.append({id, payload, isFd, isBrs});
                });
        // Both directions are handshaken first: the peer's 0x7AC until the manager reports a
        // frame, then the client's 0x7AA until the peer sees it.
        QVERIFY(handshake([&] { m_peer.send(0x7AC, "x"); }, [&] { return !frames.isEmpty(); }));
        QVERIFY(handshake([&] { client.sendLine(line(0x7AA, "00")); },
                          [&] { return m_peer.sawId(0x7AA); }));
        frames.clear();
        client.buffer.clear();
        // One FD frame from the bus reaches both the manager's signal and the bridge client.
        m_peer.send(0x18FF5A05, QByteArray(16, '\x22'), true, true);
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, 3000);
        QCOMPARE(frames[0], (QList<QVariant>{0x18FF5A05u, QByteArray(16, '\x22'), true, true}));
        // The client's whole buffer is compared with encodeBusFrame's output, so that output
        // already ends in the line feed.
        const QByteArray expected =
            CanBridgeLine::encodeBusFrame({0x18FF5A05, QByteArray(16, '\x22'), true, true});
        QTRY_COMPARE_WITH_TIMEOUT(client.buffer, expected, 3000);

        // Bytes have no way onto a CAN bus.
        m_peer.received.clear();
        // A CAN link gives raw bytes no path: the write reports NoLink and nothing counts as sent.
        QCOMPARE(m.writeBytes("LOG VERSION\r\n").status, DeviceWriteResult::NoLink);
        QCOMPARE(m.txBytesPerSecond(), 0);

        m.disconnectDevice();
        // Disconnecting emits only the state change.
        QCOMPARE(events.take(), QStringList{"state:Disconnected"});
        QTest::qWait(100);
        // Disconnecting puts nothing on the bus, and the bridge client stays connected.
        QCOMPARE(m_peer.received.size(), 0);
        QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
        // A frame on the bus after the link went must not reach the manager.
        m_peer.send(0x181, "zz");
        QTest::qWait(100);
        QCOMPARE(frames.size(), 1);  // nothing after the link went
    }

    // --- the bridge client against the simulated device --------------------------------------

    void canParserAgainstTheSimulator()
    {
        // The simulator joins the same virtual bus as node 9; rateHz is passed as given.
        CanDeviceOptions options;
        options.interfaceName = kBus;
        options.nodeId = 9;
        options.rateHz = 20;
        CanDevice device(options);
        // The device's log events show the test what the simulator received.
        QList<QJsonObject> deviceLog;
        connect(&device, &CanDevice::logEvent, this,
                [&deviceLog](const QJsonObject &e) { deviceLog.append(e); });
        QString error;
        QVERIFY2(device.start(&error), qPrintable(error));

        ConnectionManager m;
        TransportConfig c = canConfig(kBus);
        m.connectDevice(c);
        QCOMPARE(m.state(), ConnectionManager::Connected);
        // CanParser reaches the device only through the manager's CAN bridge port.
        CanParser parser(m.canProxyPort());
        QByteArray out;
        // The bound for answers the simulator gives: only a lost answer waits this long, so it
        // can be generous for an instrumented build on a busy machine.
        const int kReply = 3000;
        // Short 100 ms tries, repeated for up to 10 s, until the first upload answers; later calls
        // can then rely on the path.
        QVERIFY(handshake([&] { parser.sdoUpload(9, 0x2000 + 120, 0, out, 100); },
                          [&] { return !out.isEmpty(); }, 10000));

        // CANopen SDO, expedited.
        QVERIFY2(parser.sdoUpload(9, 0x2000 + 120, 0, out, kReply), qPrintable(parser.lastError()));
        QCOMPARE(out, QByteArray::fromHex("7b000000"));
        QVERIFY(parser.sdoUpload(9, 0x1800, 2, out, kReply));
        QCOMPARE(out, QByteArray::fromHex("fe"));
        // Writes 3 to register 154 through index 0x2000 + 154; the upload then gives 03000000 and
        // the simulator's register holds 3, so values travel as 4 bytes, lowest first.
        QVERIFY2(parser.sdoDownload(9, 0x2000 + 154, 0, 3, kReply), qPrintable(parser.lastError()));
        QVERIFY(parser.sdoUpload(9, 0x2000 + 154, 0, out, kReply));
        QCOMPARE(out, QByteArray::fromHex("03000000"));
        QCOMPARE(device.registerValue(154), 3);

        // A request the simulator refuses, with the text lastError() must contain.
        struct Refusal {
            bool write;
            uint16_t index;
            uint8_t sub;
            int32_t value;
            const char *text;
        };
        const Refusal refusals[] = {
            {true, 0x2000 + 120, 0, 5, "SDO abort received, code: 0x06010002"},
            {true, 0x2000 + 154, 0, 1, "SDO abort received, code: 0x06090030"},
            {false, 0x2000 + 0x33, 0, 0, "SDO abort received, code: 0x06020000"},
            {false, 0x2000 + 165, 0, 0, "SDO abort received, code: 0x06010001"},
            {false, 0x1008, 0, 0, "Segmented transfer not implemented yet"},
        };
        // Each refusal must fail and leave its text in lastError().
        for (const Refusal &r : refusals) {
            const bool ok = r.write ? parser.sdoDownload(9, r.index, r.sub, r.value, kReply)
                                    : parser.sdoUpload(9, r.index, r.sub, out, kReply);
            QVERIFY2(!ok, r.text);
            QVERIFY2(parser.lastError().contains(QLatin1String(r.text)),
                     qPrintable(parser.lastError()));
        }
        // The refused write of 1 to register 154 left the earlier 3 in place.
        QCOMPARE(device.registerValue(154), 3);
        // No node 42 is on the bus, so the upload waits its 150 ms and fails.
        QVERIFY(!parser.sdoUpload(42, 0x2000 + 120, 0, out, 150));
        // 0x2078 is 0x2000 + 120, and 0x5aa is 0x580 + 42.
        QCOMPARE(parser.lastError(),
                 QString("SDO read 0x2078.0 of node 42: no reply (CAN id 0x5aa) within 150 ms"));

        // CANopen SDO, segmented, with progress.
        QByteArray image(1000, Qt::Uninitialized);
        // A 1000-byte pattern, each byte i * 7 + 3 cut to its low 8 bits by the char cast: byte 40
        // is 283, stored as 27.
        for (int i = 0; i < image.size(); ++i) image[i] = char(i * 7 + 3);
        QList<int> progress;
        connect(&parser, &CanParser::sdo_progress_changed, this,
                [&progress](int p) { progress.append(p); });
        QVERIFY2(parser.sdoDownloadSegmented(9, 0x1F50, 1, image.constData(),
                                             uint32_t(image.size()), kReply),
                 qPrintable(parser.lastError()));
        // Progress starts above 0, never falls and ends at 100, with exactly 100 reports.
        QVERIFY(!progress.isEmpty() && progress.last() == 100 && progress.first() > 0);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QCOMPARE(progress.size(), 100);
        QJsonObject done;
        // The last "sdo_segmented" event gives the size and SHA-256 of what the device assembled,
        // which must match the image sent.
        for (const QJsonObject &e : deviceLog)
            if (e["event"] == "sdo_segmented") done = e;
        QCOMPARE(done["size"].toInt(), 1000);
        QCOMPARE(done["sha256"].toString(),
                 QString::fromLatin1(
                     QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
        // Subindex 2 with 20 bytes is refused within 300 ms, and the abort code lands in
        // lastError().
        QVERIFY(!parser.sdoDownloadSegmented(9, 0x1F50, 2, image.constData(), 20, 300));
        QVERIFY2(parser.lastError().contains("0x06090011"), qPrintable(parser.lastError()));

        // J1939 register access.
        QVERIFY2(parser.j9ReadReg(9, 3, 120, out, 300), qPrintable(parser.lastError()));
        QCOMPARE(out, QByteArray::fromHex("7b000000"));
        // 43 written to register 166 reads back as 2b000000, 43 being 0x2b.
        QVERIFY(parser.j9WriteReg(9, 3, 166, 43, 300));
        QVERIFY(parser.j9ReadReg(9, 6, 166, out, 300));
        QCOMPARE(out, QByteArray::fromHex("2b000000"));
        QVERIFY(!parser.j9ReadReg(9, 3, 0x33, out, 150));  // no such register: no answer
        // A missing register gets no answer at all, so the read times out after 150 ms.
        QCOMPARE(parser.lastError(),
                 QString("J1939 read of register 51 on node 9: no reply (CAN id 0x0cef5509) "
                         "within 150 ms"));
        // A failed read leaves out empty.
        QVERIFY(out.isEmpty());
        QVERIFY(!parser.j9WriteReg(9, 3, 166, 7, 150));  // a value it refuses
        // The refused 7 leaves register 166 at 43.
        QCOMPARE(device.registerValue(166), 43);

        // Address claim.
        QList<int> found;
        // Every node the address claim finds is recorded; only node 9 may answer.
        connect(&parser, &CanParser::j9NodeFound, this,
                [&found](uint8_t node, uint64_t) { found.append(node); });
        QVERIFY(parser.requestAddressClaim(3));
        QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty(), 3000);
        QCOMPARE(found, QList<int>{9});

        // The node id changes only after save and restart, and the device answers there.
        QVERIFY(parser.j9WriteReg(9, 3, 156, 12, 300));
        QVERIFY(parser.sdoUpload(9, 0x2000 + 120, 0, out, 300));  // still node 9
        QVERIFY(parser.sdoDownloadNoWait(9, 0x2000, 0, 0));       // save
        QVERIFY(parser.sdoDownloadNoWait(9, 0x2000, 0, 255));     // restart
        // The restart applies the saved id; the device then answers as node 12, where register 156
        // reads 0c000000.
        QTRY_COMPARE_WITH_TIMEOUT(device.nodeId(), 12, 3000);
        QVERIFY(parser.sdoUpload(12, 0x2000 + 156, 0, out, 300));
        QCOMPARE(out, QByteArray::fromHex("0c000000"));

        // The console tunnel: a command line in 4-byte frames, the device's answer likewise.
        QByteArray console;
        // The bytes of each tunnel frame from the device are appended in arrival order.
        connect(&parser, &CanParser::onCANopen2UARTReceived, this,
                [&console](uint32_t, QByteArray &bytes) { console += bytes; });
        // Sent to node 12, the id the device took after restart; its answer must be "OK\r\n".
        QVERIFY(parser.sendUartText(12, "LOG VERSION\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(console, QByteArray("OK\r\n"), 3000);
        QJsonObject uart;
        // The last "uart" event shows the command arrived whole.
        for (const QJsonObject &e : deviceLog)
            if (e["event"] == "uart") uart = e;
        QCOMPARE(uart["text"].toString(), QString("LOG VERSION\r\n"));

        // What the device received came through the bridge unchanged.
        int sdoRequests = 0;
        // 0x609 is 0x600 + 9, the requests to node 9; more than ten show the SDO traffic reached
        // the simulator through the bridge.
        for (const QJsonObject &e : deviceLog)
            if (e["event"] == "rx" && e["id"].toInt() == 0x609) ++sdoRequests;
        QVERIFY(sdoRequests > 10);
    }
};

// QTEST_GUILESS_MAIN runs the test under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCanLink)
#include "tst_can_link.moc"
