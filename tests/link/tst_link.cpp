// The device link: serial and TCP transports, the shared server base, the raw byte bridge, the
// JSON API server and the connection manager, against pseudo-terminals (socat's pairs and plain
// ones) and loopback sockets created here.
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <thread>

#include "can_bridge_line.h"
#include "can_proxy_server.h"
#include "connection_manager.h"
#include "episode_log.h"
#include "json_api_server.h"
#include "link_fixtures.h"
#include "log_throttle.h"
#include "loopback_peers.h"
#include "message_capture.h"
#include "raw_proxy_server.h"
#include "serial_transport.h"
#include "tcp_acceptor.h"
#include "tcp_transport.h"
#include "temp_settings.h"

namespace {

QByteArray pattern(int size, int seed = 1)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 16);
    }
    return out;
}

// A byte link over any device, for what a serial port or socket will not do on request:
// refuse a write while it is open.
class DeviceLink : public ITransport {
public:
    explicit DeviceLink(QIODevice *device) : m_device(device) {}
    bool open() override { return true; }
    void close() override {}
    bool isOpen() const override { return m_device->isOpen(); }
    bool write(const QByteArray &data) override
    {
        return writeCounted(m_device, data, "[DeviceLink]");
    }

protected:
    QString errorText(const QString &detail) const override
    {
        return QStringLiteral("dev Error: %1").arg(detail);
    }

private:
    QIODevice *m_device;
};

// A pseudo-terminal opened here, without a relay: the test is the device on its master side;
// `devicePath` is the port the program opens. The test keeps the port's side open too, so that
// the terminal does not hang up when the program closes the port, only when the test says so.
struct PlainPty {
    int master = -1;
    int keeper = -1;
    QString devicePath;

    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
        devicePath = QFile::decodeName(::ptsname(master));
        keeper = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return keeper >= 0;
    }
    // The bytes the device could read now.
    int waitingAtDevice() const
    {
        int n = 0;
        return ::ioctl(master, FIONREAD, &n) == 0 ? n : -1;
    }
    // The device goes away: the terminal hangs up.
    void hangUp()
    {
        if (keeper >= 0) ::close(keeper);
        if (master >= 0) ::close(master);
        keeper = master = -1;
    }
    ~PlainPty() { hangUp(); }
};

// The occurrences that the throttled lines containing `text` stand for: one for a plain line,
// N for a line with "(N more since the last report)".
qint64 sumOfReports(const QStringList &messages, const QString &text)
{
    static const QRegularExpression more(
        QStringLiteral(R"(\((\d+) more since the last report\)$)"));
    qint64 total = 0;
    for (const QString &line : messages.filter(text)) {
        const QRegularExpressionMatch m = more.match(line);
        total += m.hasMatch() ? m.captured(1).toLongLong() : 1;
    }
    return total;
}

// The port a plain socket of loopbackSocket() has on this side; 0 when it cannot be read.
quint16 localPortOf(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

// A server of one kind on a free port, with what a test needs of its own onNewConnection: to
// cut it from the acceptor's signal, and to call it.
struct ServerOnPort {
    std::unique_ptr<TcpServerBase> server;
    std::function<bool(TcpAcceptor *)> cut;
    std::function<void()> callSlot;

    template <class Server>
    static ServerOnPort make()
    {
        auto *s = new Server(0);
        return {std::unique_ptr<TcpServerBase>(s),
                [s](TcpAcceptor *a) {
                    return QObject::disconnect(a, &TcpAcceptor::newConnection, s,
                                               &Server::onNewConnection);
                },
                [s] { s->onNewConnection(); }};
    }
};

}  // namespace

class TestLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<ConnectionManager::State>(); }

    // --- link parameters -------------------------------------------------------------------

    void transportConfigText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("dataBitrate");
        QTest::addColumn<bool>("canFd");
        QTest::addColumn<bool>("brs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("session");
        QTest::newRow("default") << 0 << 0 << true << true << "No Connection"
                                 << "";
        QTest::newRow("unknown type") << 9 << 0 << true << true << "No Connection"
                                      << "";
        QTest::newRow("serial") << 1 << 0 << true << true << "Serial: dev,500"
                                << "uart_0";
        QTest::newRow("tcp") << 2 << 0 << true << true << "TCP: dev,500"
                             << "tcp_0";
        QTest::newRow("can, no data rate") << 3 << 0 << true << true << "CAN: dev,500,FD,BRS"
                                           << "can_0";
        QTest::newRow("can, negative data rate") << 3 << -1 << true << true << "CAN: dev,500,FD,BRS"
                                                 << "can_0";
        QTest::newRow("can, brs without fd")
            << 3 << 2000000 << false << true << "CAN: dev,500,D:2000000,BRS"
            << "can_0";
        QTest::newRow("can, classic") << 3 << 0 << false << false << "CAN: dev,500"
                                      << "can_0";
    }

    void transportConfigText()
    {
        QFETCH(int, type);
        QFETCH(int, dataBitrate);
        QFETCH(bool, canFd);
        QFETCH(bool, brs);
        QFETCH(QString, text);
        QFETCH(QString, session);
        TransportConfig c;
        if (type != 0) {
            c.type = type;
            c.name = QStringLiteral("dev");
            c.value = 500;
        }
        c.dataBitrate = dataBitrate;
        c.canFd = canFd;
        c.brs = brs;
        QCOMPARE(c.toString(), text);
        QCOMPARE(transportSessionId(type), session);
    }

    // --- serial transport ------------------------------------------------------------------

    void serialTransportCarriesBytesAndCountsThem()
    {
        PtyPair pty;
        QVERIFY(pty.start());
        SerialTransport link(pty.hostPath, 921600);
        QCOMPARE(link.txBytesPerSecond(), 0);
        QCOMPARE(link.rxBytesPerSecond(), 0);
        QVERIFY(!link.write("early"));  // not open yet
        QCOMPARE(link.txBytes(), 0);
        QVERIFY(link.open());
        QVERIFY(link.isOpen());

        QSerialPort device(pty.devicePath);
        QVERIFY(device.open(QIODevice::ReadWrite));
        QByteArray fromDevice, atDevice;
        int emptyChunks = 0;
        connect(&link, &ITransport::dataReceived, this, [&](const QByteArray &chunk) {
            emptyChunks += chunk.isEmpty();
            fromDevice += chunk;
        });
        collectInto(&device, &atDevice);

        const QByteArray stream = pattern(20000);
        device.write(stream);
        QTRY_COMPARE_WITH_TIMEOUT(fromDevice.size(), stream.size(), 5000);
        QCOMPARE(fromDevice, stream);
        QCOMPARE(emptyChunks, 0);

        QVERIFY(link.write("LOG VERSION\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(atDevice, QByteArray("LOG VERSION\r\n"), 3000);
        // The write lands in the running window and shows up after its roll.
        QTRY_COMPARE_WITH_TIMEOUT(link.txBytesPerSecond(), 13, 2500);

        // Opening an open port reopens it with the same name and rate.
        QVERIFY(link.open());
        device.write("again");
        QTRY_VERIFY_WITH_TIMEOUT(fromDevice.endsWith("again"), 3000);

        link.close();
        QVERIFY(!link.isOpen());
        const int tx = link.txBytes();
        QVERIFY(!link.write("late"));
        QCOMPARE(link.txBytes(), tx);
    }

    // What the program wrote just before it drops the link still reaches the device (the
    // REBOOT of a baud-rate change goes out right before the reconnect at the new rate, with no
    // turn of the event loop between). A device that takes nothing holds the close up briefly:
    // running out of that time is no port fault, and what it did not take is discarded, not
    // left for the device to receive after the close.
    void serialCloseDeliversWhatWasWritten()
    {
        PtyPair pty;
        QVERIFY(pty.start());
        SerialTransport link(pty.hostPath, 115200);
        QVERIFY(link.open());
        QSerialPort device(pty.devicePath);
        QVERIFY(device.open(QIODevice::ReadWrite));
        QByteArray atDevice;
        collectInto(&device, &atDevice);
        QVERIFY(link.write("REBOOT\r\n"));
        link.close();
        QTRY_COMPARE_WITH_TIMEOUT(atDevice, QByteArray("REBOOT\r\n"), 5000);
        device.close();

        // A device that reads nothing, on a pseudo-terminal of the test's own with no relay
        // between: what reaches it after the close is what the kernel held beyond the port's
        // reach, the terminal's own line buffer (some 4 KiB). 4 MiB fill every buffer on the way.
        PlainPty plain;
        QVERIFY(plain.open());
        SerialTransport stuck(plain.devicePath, 921600);
        QSignalSpy stuckErrors(&stuck, &ITransport::errorOccurred);
        MessageCapture log;
        QVERIFY(stuck.open());
        QVERIFY(stuck.write(pattern(4 << 20)));
        // The event loop hands the port's buffer on to the terminal, which passes what it took
        // on to the device's side until that is full.
        QTRY_VERIFY_WITH_TIMEOUT(stuck.bytesToWrite() < (4 << 20) && plain.waitingAtDevice() > 0,
                                 10000);
        QElapsedTimer closing;
        closing.start();
        stuck.close();
        const qint64 closeMs = closing.elapsed();
        QVERIFY(!stuck.isOpen());
        QVERIFY2(closeMs < 2000, qPrintable(QString::number(closeMs)));
        QCOMPARE(stuckErrors.count(), 0);
        QVERIFY2(log.messages.filter("[SerialTransport] error:").isEmpty(),
                 qPrintable(log.messages.join('\n')));

        // Everything the device receives from now on, up to a mark sent through the link opened
        // again while the device reads.
        QVERIFY(stuck.open());
        const QByteArray mark("\r\n--quorsel-test-mark--\r\n");
        QVERIFY(stuck.write(mark));
        QByteArray afterClose;
        const QDeadlineTimer deadline(10000);
        while (!afterClose.contains(mark) && !deadline.hasExpired()) {
            char chunk[65536];
            const ssize_t n = ::read(plain.master, chunk, sizeof chunk);
            if (n > 0)
                afterClose.append(chunk, int(n));
            else
                QTest::qWait(5);
        }
        stuck.close();
        QVERIFY(afterClose.contains(mark));
        const int leftOver = afterClose.indexOf(mark);
        QVERIFY2(leftOver <= 6144, qPrintable(QString::number(leftOver)));
        QCOMPARE(stuckErrors.count(), 0);

        // The device goes away (an adapter pulled) with the port's buffer full, so that the close
        // meets it while it waits: that stays a fault of the port, reported once.
        QVERIFY(stuck.open());
        QVERIFY(stuck.write(pattern(4 << 20)));
        QTRY_VERIFY_WITH_TIMEOUT(stuck.bytesToWrite() < (4 << 20), 10000);
        plain.hangUp();
        stuck.close();
        QVERIFY(!stuck.isOpen());
        QCOMPARE(stuckErrors.count(), 1);
        QVERIFY(stuckErrors[0][0].toString().startsWith(plain.devicePath + " Error: "));
        QCOMPARE(stuckErrors[0][1].toBool(), true);
    }

    void serialFailuresAreFatal()
    {
        // A missing port reports through the error signal while open() runs, before it returns.
        SerialTransport missing(QStringLiteral("/nonexistent/quorsel-tty"), 9600);
        QSignalSpy missingErrors(&missing, &ITransport::errorOccurred);
        QVERIFY(!missing.open());
        QCOMPARE(missingErrors.count(), 1);
        QCOMPARE(missingErrors[0][0].toString(),
                 QString("/nonexistent/quorsel-tty Error: No such file or directory"));
        QCOMPARE(missingErrors[0][1].toBool(), true);

        // A device that goes away mid-stream: one fatal report, the port closed.
        PtyPair pty;
        QVERIFY(pty.start());
        SerialTransport link(pty.hostPath, 115200);
        QSignalSpy errors(&link, &ITransport::errorOccurred);
        QVERIFY(link.open());
        pty.stop();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 3000);
        QTest::qWait(200);
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors[0][0].toString().startsWith(pty.hostPath + " Error: "));
        QCOMPARE(errors[0][1].toBool(), true);
        QVERIFY(!link.isOpen());
        // The closed port takes nothing, and nothing is counted as sent.
        QVERIFY(!link.write("after"));
        QCOMPARE(link.txBytes(), 0);
        QCOMPARE(link.bytesToWrite(), qint64(0));
    }

    // A write the open device refuses counts nothing and is reported with its cause, as a
    // warning: the link still carries what the device sends.
    void refusedWriteIsReported()
    {
        QBuffer readOnly;
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        DeviceLink link(&readOnly);
        QSignalSpy errors(&link, &ITransport::errorOccurred);
        MessageCapture log;
        QVERIFY(!link.write("LOG VERSION\r\n"));
        QCOMPARE(link.txBytes(), 0);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors[0][0].toString(),
                 QString("dev Error: 0 of 13 bytes written: %1").arg(readOnly.errorString()));
        QCOMPARE(errors[0][1].toBool(), false);
        QCOMPARE(link.lastWriteError(), errors[0][0].toString());
        QCOMPARE(log.messages.filter("[DeviceLink] write failed: dev Error: ").size(), 1);
    }

    // --- TCP transport ---------------------------------------------------------------------

    void tcpTransportLifecycle()
    {
        LoopbackDevice device;
        TcpTransport link(QStringLiteral("127.0.0.1"), device.port());
        QSignalSpy connectedSpy(&link, &ITransport::connected);
        QSignalSpy errors(&link, &ITransport::errorOccurred);
        QByteArray fromDevice;
        connect(&link, &ITransport::dataReceived, this,
                [&](const QByteArray &c) { fromDevice += c; });

        QVERIFY(link.open());
        QVERIFY(!link.isOpen());  // still connecting
        QVERIFY(!link.write("too early"));
        QCOMPARE(link.txBytes(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 1, 3000);
        QVERIFY(link.isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(device.peer, 3000);

        QVERIFY(link.write("ping"));
        QCOMPARE(link.txBytes(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(device.received, QByteArray("ping"), 3000);
        const QByteArray stream = pattern(100000);
        device.peer->write(stream);
        QTRY_COMPARE_WITH_TIMEOUT(fromDevice.size(), stream.size(), 5000);
        QCOMPARE(fromDevice, stream);
        QCOMPARE(link.rxBytes() + link.rxBytesPerSecond() >= stream.size(), true);

        // The device ends the connection: each report of the socket, as it comes.
        device.peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, 3000);
        QCOMPARE(errors[0][0].toString(),
                 QString("TCP Error: The remote host closed the connection"));
        QCOMPARE(errors[1][0].toString(), QString("TCP connection lost"));
        QVERIFY(errors[0][1].toBool() && errors[1][1].toBool());
        QVERIFY(!link.isOpen());

        // The same transport connects again; closing it reports the loss during close().
        errors.clear();
        QVERIFY(link.open());
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 2, 3000);
        link.close();
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors[0][0].toString(), QString("TCP connection lost"));
    }

    void tcpTransportHeldDeliversTheTailWhenTheDeviceCloses()
    {
        LoopbackDevice device;
        TcpTransport link(QStringLiteral("127.0.0.1"), device.port());
        QByteArray fromDevice;
        int receivedAtFirstError = -1;
        connect(&link, &ITransport::dataReceived, this,
                [&](const QByteArray &c) { fromDevice += c; });
        connect(&link, &ITransport::errorOccurred, this, [&] {
            if (receivedAtFirstError < 0) receivedAtFirstError = fromDevice.size();
        });
        QVERIFY(link.open());
        QTRY_VERIFY_WITH_TIMEOUT(link.isOpen() && device.peer, 3000);
        link.setReadPaused(true);
        // Less than the held socket's buffer: the socket reads it and then the end.
        const QByteArray tail = pattern(20000);
        device.peer->write(tail);
        device.peer->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(receivedAtFirstError >= 0, 5000);
        // A consumer that tears the link down at its first error has had every byte.
        QCOMPARE(receivedAtFirstError, tail.size());
        QCOMPARE(fromDevice, tail);
    }

    void tcpTransportRefused()
    {
        TcpTransport link(QStringLiteral("127.0.0.1"), closedPort());
        QSignalSpy errors(&link, &ITransport::errorOccurred);
        QVERIFY(link.open());
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 3000);
        QTest::qWait(100);
        QCOMPARE(errors.count(), 1);  // never connected, so never "lost"
        QCOMPARE(errors[0][0].toString(), QString("TCP Error: Connection refused"));
        QCOMPARE(errors[0][1].toBool(), true);
    }

    // --- the shared server base ------------------------------------------------------------

    void serversListenOnLoopbackUnlessAllowed_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<bool>("allInterfaces");
        QTest::newRow("no settings") << QVariant() << false;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
    }

    void serversListenOnLoopbackUnlessAllowed()
    {
        QFETCH(QVariant, setting);
        QFETCH(bool, allInterfaces);
        TempSettings scratch;
        if (setting.isValid()) {
            scratch.settings->setValue("network/listen_all_interfaces", setting);
            scratch.publish();
        }
        const QHostAddress want =
            allInterfaces ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost);
        {
            RawProxyServer raw(0);
            JsonApiServer json(0);
            CanProxyServer can(0);
            QCOMPARE(raw.serverAddress(), want);
            QCOMPARE(json.serverAddress(), want);
            QCOMPARE(can.serverAddress(), want);
            QVERIFY(raw.serverPort() != 0 && json.serverPort() != 0 && can.serverPort() != 0);
        }
    }

    void takenPortMovesUp()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const quint16 taken = other.serverPort();
        RawProxyServer raw(taken);
        JsonApiServer json(taken);
        CanProxyServer can(taken);
        QVERIFY(raw.serverPort() > taken && raw.serverPort() < taken + 100);
        QVERIFY(json.serverPort() > taken && json.serverPort() != raw.serverPort());
        QVERIFY(can.serverPort() > taken && can.serverPort() != raw.serverPort() &&
                can.serverPort() != json.serverPort());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, json.serverPort());
        QVERIFY(client.waitForConnected(3000));
    }

    void portSearchWrapsToAnyFreePort()
    {
        // The top 236 ports taken (a port another program holds is as good): the search goes
        // through them all, and after 65535 comes 0, with which the system hands out a free port.
        const quint16 base = 65300;
        QList<QTcpServer *> blockers;
        for (int port = base; port <= 0xFFFF; ++port) {
            blockers << new QTcpServer;
            blockers.last()->listen(QHostAddress::LocalHost, quint16(port));
        }
        JsonApiServer json(base);
        qDeleteAll(blockers);
        QVERIFY(json.isListening());
        QVERIFY2(json.serverPort() != 0 && json.serverPort() < base,
                 qPrintable(QString::number(json.serverPort())));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, json.serverPort());
        QVERIFY(client.waitForConnected(3000));
    }

    // Without a descriptor no other port would help: the search ends at once, with one line.
    void listenFailureOtherThanTakenPortEndsTheSearch()
    {
        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &old) == 0);
        rlimit low = old;
        low.rlim_cur = qMin<rlim_t>(old.rlim_cur, 512);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
        std::vector<int> held;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
        MessageCapture log;
        quint16 port = 1;
        {
            JsonApiServer json(40000);
            port = json.serverPort();
        }
        for (int fd : held) ::close(fd);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &old) == 0);
        QCOMPARE(port, quint16(0));
        const QStringList errors = log.messages.filter("[JsonApiServer] cannot listen");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("(1 ports tried from 40000"), qPrintable(errors[0]));
    }

    // --- raw byte bridge -------------------------------------------------------------------

    void rawBridgeFansOutAndForwards()
    {
        LoopbackDevice device;
        TcpTransport link(QStringLiteral("127.0.0.1"), device.port());
        QSignalSpy up(&link, &ITransport::connected);
        link.open();
        QTRY_VERIFY_WITH_TIMEOUT(up.count() == 1 && device.peer, 3000);

        RawProxyServer bridge(0);
        bridge.attachTransport(&link);
        CollectingClient a(bridge.serverPort()), b(bridge.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(bridge.clientCount(), 2, 3000);

        const QByteArray first = pattern(50000, 2);
        device.peer->write(first);
        QTRY_VERIFY_WITH_TIMEOUT(
            a.received.size() == first.size() && b.received.size() == first.size(), 5000);
        QCOMPARE(a.received, first);
        QCOMPARE(b.received, first);

        a.write("from a;");
        QTRY_COMPARE_WITH_TIMEOUT(device.received, QByteArray("from a;"), 3000);
        b.write("from b;");
        QTRY_COMPARE_WITH_TIMEOUT(device.received, QByteArray("from a;from b;"), 3000);

        // A late client gets only what arrives after it connected.
        CollectingClient late(bridge.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(bridge.clientCount(), 3, 3000);
        device.peer->write("second");
        QTRY_COMPARE_WITH_TIMEOUT(late.received, QByteArray("second"), 3000);

        // Detached: clients stay, their bytes are dropped and the device's are not forwarded.
        bridge.detachTransport();
        a.write("dropped");
        device.peer->write("unseen");
        QTest::qWait(200);
        QCOMPARE(bridge.clientCount(), 3);
        QCOMPARE(device.received, QByteArray("from a;from b;"));
        QVERIFY(late.received == "second" && a.received.endsWith("second"));

        bridge.attachTransport(&link);
        late.write("back");
        QTRY_COMPARE_WITH_TIMEOUT(device.received, QByteArray("from a;from b;back"), 3000);

        // A client that leaves is forgotten; the others go on.
        late.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(bridge.clientCount(), 2, 3000);
        device.peer->write("third");
        QTRY_VERIFY_WITH_TIMEOUT(a.received.endsWith("third") && b.received.endsWith("third"),
                                 3000);
    }

    // A new client reaches the server's own onNewConnection, which takes it from the acceptor
    // and serves it with the socket options of its kind; without that connection nobody takes
    // it, and calling the slot does.
    void newConnectionReachesOnNewConnection_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("lowDelay");
        QTest::addColumn<int>("keepAlive");
        QTest::newRow("raw bridge") << "raw" << 1 << 1;
        QTest::newRow("CAN bridge") << "can" << 0 << 0;
        QTest::newRow("JSON API") << "json" << 1 << 0;
    }
    void newConnectionReachesOnNewConnection()
    {
        QFETCH(QString, kind);
        QFETCH(int, lowDelay);
        QFETCH(int, keepAlive);
        ServerOnPort under = kind == "raw"   ? ServerOnPort::make<RawProxyServer>()
                             : kind == "can" ? ServerOnPort::make<CanProxyServer>()
                                             : ServerOnPort::make<JsonApiServer>();
        TcpServerBase *server = under.server.get();
        CollectingClient first(server->serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 1, 3000);
        const QList<QTcpSocket *> served = server->findChildren<QTcpSocket *>();
        QCOMPARE(served.size(), 1);
        QCOMPARE(served[0]->socketOption(QAbstractSocket::LowDelayOption).toInt(), lowDelay);
        QCOMPARE(served[0]->socketOption(QAbstractSocket::KeepAliveOption).toInt(), keepAlive);

        const QList<TcpAcceptor *> acceptors = server->findChildren<TcpAcceptor *>();
        QCOMPARE(acceptors.size(), 1);
        QVERIFY(under.cut(acceptors[0]));
        CollectingClient second(server->serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::ConnectedState, 3000);
        QTest::qWait(2 * TcpAcceptor::kAcceptRetryMs + 100);
        QCOMPARE(server->clientCount(), 1);
        under.callSlot();
        QCOMPARE(server->clientCount(), 2);
    }

    void clientThatStopsReadingIsDropped()
    {
        MessageCapture log;
        RawProxyServer bridge(0);
        CollectingClient fast(bridge.serverPort());
        // Never reads, with a small receive buffer so the kernel's buffers fill quickly.
        const int stalled = loopbackSocket(bridge.serverPort(), 4096);
        QVERIFY(stalled >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(bridge.clientCount(), 2, 3000);

        // Paced by the reading client, so only the stalled one falls behind. Bounded: the cap
        // plus every kernel buffer on the way is far below 128 MiB.
        const QByteArray chunk = pattern(64 * 1024, 3);
        qint64 sent = 0;
        QElapsedTimer clock;
        clock.start();
        while (bridge.clientCount() == 2 && sent < 128LL * 1024 * 1024 && clock.elapsed() < 30000) {
            bridge.broadcast(chunk);
            sent += chunk.size();
            QDeadlineTimer paced(2000);
            while (fast.received.size() < sent - 1024 * 1024 && !paced.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ::close(stalled);
        QCOMPARE(bridge.clientCount(), 1);
        QVERIFY(sent > TcpServerBase::kMaxUnsentBytes);
        const QStringList warnings = log.messages.filter("is not reading");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith("[RawProxyServer] client 127.0.0.1:"),
                 qPrintable(warnings[0]));
        // The reader kept its whole stream.
        QTRY_COMPARE_WITH_TIMEOUT(fast.received.size(), int(sent), 5000);
        QCOMPARE(fast.received.left(chunk.size()), chunk);
        QCOMPARE(fast.received.right(chunk.size()), chunk);
    }

    // A link that catches up after a stall hands its servers seconds of output within one turn
    // of the event loop, far more than a client may leave unsent, before any socket could pass
    // a byte on. A client that reads is kept and gets all of it, also one that a busy machine
    // runs only now and then. One that never reads is still dropped soon after, once it has
    // taken nothing while more than the limit waits for it: at once when much more follows,
    // within about a second when the output only trickles.
    void readerKeptThroughCatchUp_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("stepBytes");
        QTest::addColumn<int>("readEvery");      // the reader runs at every n-th step of the output
        QTest::addColumn<int>("stepMs");         // the output waits this long after each step
        QTest::addColumn<int>("droppedWithin");  // bytes after the catch-up
        const int limit = int(TcpServerBase::kMaxUnsentBytes);
        // The system's buffers take up to 4 MiB of what waits for the non-reader.
        QTest::newRow("raw bridge") << "raw" << 64 * 1024 << 1 << 0 << 3 * limit;
        QTest::newRow("CAN bridge") << "can" << 64 * 1024 << 1 << 0 << 3 * limit;
        QTest::newRow("JSON API") << "json" << 64 * 1024 << 1 << 0 << 3 * limit;
        QTest::newRow("reader runs now and then") << "raw" << 64 * 1024 << 8 << 0 << 3 * limit;
        QTest::newRow("output trickles") << "json" << 1024 << 1 << 5 << limit;
    }
    void readerKeptThroughCatchUp()
    {
        QFETCH(QString, kind);
        QFETCH(int, stepBytes);
        QFETCH(int, readEvery);
        QFETCH(int, stepMs);
        QFETCH(int, droppedWithin);
        MessageCapture log;
        ServerOnPort under = kind == "raw"   ? ServerOnPort::make<RawProxyServer>()
                             : kind == "can" ? ServerOnPort::make<CanProxyServer>()
                                             : ServerOnPort::make<JsonApiServer>();
        TcpServerBase *server = under.server.get();
        // About `bytes` of what the server sends, each step its own; returns what went out.
        int step = 0;
        const auto output = [&](int bytes) -> QByteArray {
            ++step;
            QByteArray sent;
            if (kind == "raw") {
                sent = pattern(bytes, step);
                static_cast<RawProxyServer *>(server)->broadcast(sent);
            } else if (kind == "json") {
                const QByteArray line = "{\"data\":[" + QByteArray::number(step) + ",\"" +
                                        pattern(100, step).toHex() + "\"],\"type\":\"KR91\"}\n";
                for (; sent.size() < bytes; sent += line)
                    static_cast<JsonApiServer *>(server)->broadcast(line);
            } else {
                for (uint i = 0; sent.size() < bytes; ++i) {
                    const CanFrame frame{(uint(step) << 10 | i) & 0x1FFFFFFFu, pattern(64, int(i)),
                                         true, true};
                    static_cast<CanProxyServer *>(server)->broadcastFrame(frame.id, frame.payload,
                                                                          frame.isFd, frame.isBrs);
                    sent += CanBridgeLine::encodeBusFrame(frame);
                }
            }
            return sent;
        };

        // Read here, only when the test runs it.
        const int reader = loopbackSocket(server->serverPort());
        QVERIFY(reader >= 0);
        const auto closeReader = qScopeGuard([reader] { ::close(reader); });
        QByteArray received;
        const auto read = [&] {
            char buffer[65536];
            ssize_t n;
            while ((n = ::recv(reader, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                received.append(buffer, int(n));
        };
        // Never reads, with a small receive buffer so the kernel's buffers fill quickly.
        const int stalled = loopbackSocket(server->serverPort(), 4096);
        QVERIFY(stalled >= 0);
        const auto closeStalled = qScopeGuard([stalled] { ::close(stalled); });
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 2, 3000);

        // The catch-up: three times the limit within one turn.
        QByteArray sent;
        while (sent.size() < 3 * TcpServerBase::kMaxUnsentBytes) sent += output(64 * 1024);
        QCOMPARE(server->clientCount(), 2);
        const int caughtUp = sent.size();

        // Then the output goes on, paced by the reader. Bounded: the limit and every kernel
        // buffer on the way are far below what may be sent.
        QElapsedTimer clock;
        clock.start();
        while (server->clientCount() == 2 && sent.size() < caughtUp + 64 * 1024 * 1024 &&
               clock.elapsed() < 30000) {
            sent += output(stepBytes);
            if (stepMs > 0) QTest::qWait(stepMs);
            if (step % readEvery != 0) {
                QCoreApplication::processEvents();  // the server runs, the reader does not
                continue;
            }
            QDeadlineTimer paced(5000);
            do {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                read();
            } while (received.size() < sent.size() - 1024 * 1024 && !paced.hasExpired());
        }
        QCOMPARE(server->clientCount(), 1);
        const QStringList warnings = log.messages.filter("is not reading");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(
            warnings[0].contains(
                QStringLiteral(" client 127.0.0.1:%1 is not reading (").arg(localPortOf(stalled))),
            qPrintable(warnings[0]));
        QVERIFY2(sent.size() - caughtUp < droppedWithin,
                 qPrintable(QStringLiteral("dropped after %1 more bytes, %2 ms")
                                .arg(sent.size() - caughtUp)
                                .arg(clock.elapsed())));
        // The reader got every byte, in order.
        QDeadlineTimer rest(10000);
        while (received.size() < sent.size() && !rest.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            read();
        }
        QCOMPARE(received.size(), sent.size());
        QVERIFY(received == sent);
        QCOMPARE(server->clientCount(), 1);
    }

    // --- log floods --------------------------------------------------------------------------

    void logThrottle()
    {
        LogThrottle t(1000);
        qint64 earlier = -1;
        QVERIFY(t.occurred(0, &earlier));
        QCOMPARE(earlier, 0);
        for (qint64 ms = 1; ms < 1000; ms += 10) QVERIFY(!t.occurred(ms));
        QCOMPARE(t.takeSummary(999), 0);
        QCOMPARE(t.summaryDueAtMs(), 1000);
        QCOMPARE(t.takeSummary(1000), 100);
        QCOMPARE(t.summaryDueAtMs(), -1);
        // The summary was a line: the next second starts from it.
        QVERIFY(!t.occurred(1999));
        QCOMPARE(t.takeSummary(2000), 1);
        // A line due before the summary was taken carries the count itself.
        QVERIFY(!t.occurred(2500));
        QVERIFY(t.occurred(3000, &earlier));
        QCOMPARE(earlier, 1);
        QCOMPARE(t.takeSummary(9000), 0);
        QVERIFY(t.occurred(9000, &earlier));
        QCOMPARE(earlier, 0);
    }

    void problemEpisode()
    {
        ProblemEpisode e(5000);
        QVERIFY(!e.isOpen() && !e.endDue(0) && e.endDueAtMs() == -1);
        QVERIFY(e.occurred(100, 300));
        QVERIFY(!e.occurred(2100, 200));
        QVERIFY(!e.occurred(4100, 100));
        QVERIFY(!e.endDue(9099));
        QCOMPARE(e.endDueAtMs(), 9100);
        QVERIFY(e.endDue(9100));
        const ProblemEpisode::Summary s = e.end();
        QCOMPARE(s.occurrences, 3);
        QCOMPARE(s.amount, 600);
        QCOMPARE(s.firstMs, 100);
        QCOMPARE(s.lastMs, 4100);
        QVERIFY(!e.isOpen());
        QCOMPARE(e.end().occurrences, 0);
        QVERIFY(e.occurred(20000));
    }

    // Lines that repeat for every client or pause: the first of an episode get their own line,
    // the rest are counted by kind, reported every minute while they go on and once the
    // episode has been quiet; a cause that lasts (a pause still on) keeps it open.
    void episodeLog()
    {
        EpisodeLog log(2);
        QCOMPARE(log.dueAtMs(), -1);
        QVERIFY(log.occurred(0, 0));
        QVERIFY(log.occurred(10, 1));
        for (qint64 ms = 20; ms < 60000; ms += 1000)
            QVERIFY(!log.occurred(ms, (ms / 1000) % 2 ? 1 : 0));
        QCOMPARE(log.take(49999).due, EpisodeLog::Report::Nothing);
        QCOMPARE(log.dueAtMs(), 10 + EpisodeLog::kReportMs);
        EpisodeLog::Report r = log.take(60010);
        QCOMPARE(r.due, EpisodeLog::Report::GoesOn);
        QCOMPARE(r.counted[0], 30);
        QCOMPARE(r.counted[1], 30);
        QCOMPARE(r.spanMs, 60000);
        // Nothing counted since the report: only the end is due, once quiet since 59020.
        QCOMPARE(log.dueAtMs(), 59020 + EpisodeLog::kQuietMs);
        QCOMPARE(log.take(69019).due, EpisodeLog::Report::Nothing);
        r = log.take(69020);
        QCOMPARE(r.due, EpisodeLog::Report::Ended);
        QCOMPARE(r.countedTotal(), 0);
        QCOMPARE(r.occurrences, 62);
        QCOMPARE(r.episodeMs, 59020);
        QVERIFY(!log.isOpen());
        // A new episode has its own lines again.
        QVERIFY(log.occurred(70000));
        QVERIFY(log.occurred(70001));
        QVERIFY(!log.occurred(70002));
        // While the cause lasts the end is not due, and not announced as due.
        QCOMPARE(log.take(90000, false).due, EpisodeLog::Report::Nothing);
        QCOMPARE(log.dueAtMs(false), 70001 + EpisodeLog::kReportMs);
        r = log.take(90000);
        QCOMPARE(r.due, EpisodeLog::Report::Ended);
        QCOMPARE(r.countedTotal(), 1);
        QCOMPARE(r.spanMs, 1);  // from the last line to the last occurrence
        QCOMPARE(log.finish(95000).due, EpisodeLog::Report::Nothing);
    }

    // A client sending nothing but bad lines: each kind logs at most once a second, and the
    // counts add up to every line.
    void canBridgeFloodOfBadLines()
    {
        MessageCapture log;
        CanProxyServer bridge(0);
        CollectingClient client(bridge.serverPort());
        QVERIFY(client.waitForConnected(3000));
        constexpr int kBad = 20000;
        QElapsedTimer clock;
        clock.start();
        client.write(QByteArray("not json\n").repeated(kBad));
        client.write("{\"data\":[385]}\n");
        // The short line comes last: once it is reported, every bad line was read.
        QTRY_VERIFY_WITH_TIMEOUT(!log.messages.filter("needs 2+ elements").isEmpty(), 10000);
        // The count of the last second follows when that second is over.
        QTRY_VERIFY_WITH_TIMEOUT(sumOfReports(log.messages, "invalid JSON payload") == kBad, 5000);
        const QStringList lines = log.messages.filter("invalid JSON payload");
        QCOMPARE(lines.first(), QStringLiteral("[CanProxyServer] invalid JSON payload"));
        QVERIFY2(lines.size() <= 2 + clock.elapsed() / 1000, qPrintable(lines.join('\n')));
        QCOMPARE(log.messages.filter("needs 2+ elements").size(), 1);
        QCOMPARE(bridge.clientCount(), 1);
    }

    // Clients of two CAN bridges that trickle unfinished lines, each below its own bound:
    // together they may hold only so much, and the one holding the most goes first. The
    // others keep what they sent and go on.
    void canBridgeClientsTogetherAreBounded()
    {
        constexpr qint64 kBound = 600 * 1024;
        CanProxyServer::setMaxHeldBytesAllClients(kBound);
        const auto restore = qScopeGuard([] { CanProxyServer::setMaxHeldBytesAllClients(0); });
        MessageCapture log;
        CanProxyServer first(0);
        CanProxyServer second(0);
        CollectingClient greedy(first.serverPort());
        CollectingClient modest1(first.serverPort());
        CollectingClient modest2(second.serverPort());
        CollectingClient modest3(second.serverPort());
        QTRY_VERIFY(first.clientCount() == 2 && second.clientCount() == 2);
        const quint16 greedyPort = greedy.localPort();

        const auto trickle = [](QTcpSocket *client, int bytes) {
            for (int sent = 0; sent < bytes; sent += 8 * 1024) {
                client->write(QByteArray(8 * 1024, 'x'));
                client->flush();
                QTest::qWait(5);
            }
        };
        for (QTcpSocket *c : {&modest1, &modest2, &modest3}) trickle(c, 100 * 1024);
        QTRY_VERIFY(CanProxyServer::heldBytesAllClients() >= 300 * 1024);
        QElapsedTimer clock;
        clock.start();
        for (int sent = 0;
             greedy.state() == QAbstractSocket::ConnectedState &&
             sent < CanProxyServer::kMaxClientBuffer - 64 * 1024 && clock.elapsed() < 20000;
             sent += 8 * 1024) {
            trickle(&greedy, 8 * 1024);
            QVERIFY(CanProxyServer::heldBytesAllClients() <= kBound);
        }
        QTRY_COMPARE(greedy.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(first.clientCount() + second.clientCount(), 3);
        const QStringList dropped = log.messages.filter("dropping the client holding the most");
        QCOMPARE(dropped.size(), 1);
        QVERIFY2(dropped[0].startsWith("[CanProxyServer] all clients together hold too much "
                                       "unfinished input; dropping the client holding the most: "
                                       "127.0.0.1:" +
                                       QString::number(greedyPort) + " ("),
                 qPrintable(dropped[0]));
        QVERIFY(log.messages.filter("buffer overflow").isEmpty());

        // The others end their lines: each is read whole (and is no frame), and nothing is
        // held any more.
        for (QTcpSocket *c : {&modest1, &modest2, &modest3}) {
            QCOMPARE(c->state(), QAbstractSocket::ConnectedState);
            c->write("\n");
        }
        QTRY_COMPARE(CanProxyServer::heldBytesAllClients(), qint64(0));
        QTRY_COMPARE(sumOfReports(log.messages, "invalid JSON payload"), qint64(3));
        QCOMPARE(first.clientCount() + second.clientCount(), 3);
    }

    // Clients of different servers that all stall: together they may leave only so much
    // unsent, and the one furthest behind goes first.
    void allClientsTogetherAreBounded()
    {
        constexpr qint64 kBound = 3 * 1024 * 1024;
        TcpServerBase::setMaxUnsentBytesAllClients(kBound);
        const auto restore = qScopeGuard([] { TcpServerBase::setMaxUnsentBytesAllClients(0); });
        MessageCapture log;
        RawProxyServer raw(0);
        JsonApiServer api(0);
        CollectingClient reader(raw.serverPort());
        // Never read, with small receive buffers so the kernel's buffers fill quickly.
        const int early = loopbackSocket(raw.serverPort(), 4096);
        QVERIFY(early >= 0);
        const auto closeEarly = qScopeGuard([early] { ::close(early); });
        QTRY_COMPARE_WITH_TIMEOUT(raw.clientCount(), 2, 3000);

        const QByteArray chunk = pattern(64 * 1024, 7);
        qint64 sent = 0;
        const auto pacedByReader = [&] {
            QDeadlineTimer paced(2000);
            while (reader.received.size() < sent - 512 * 1024 && !paced.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        };
        // A megabyte that only the early client misses.
        for (int i = 0; i < 16; ++i) {
            raw.broadcast(chunk);
            sent += chunk.size();
            pacedByReader();
        }
        const int late = loopbackSocket(api.serverPort(), 4096);
        QVERIFY(late >= 0);
        const auto closeLate = qScopeGuard([late] { ::close(late); });
        QTRY_COMPARE_WITH_TIMEOUT(api.clientCount(), 1, 3000);

        // Both fall behind alike from here on, each below its own bound of 4 MiB.
        QElapsedTimer clock;
        clock.start();
        while (raw.clientCount() == 2 && sent < 64LL * 1024 * 1024 && clock.elapsed() < 30000) {
            raw.broadcast(chunk);
            api.broadcast(chunk);
            sent += chunk.size();
            pacedByReader();
            QVERIFY(TcpServerBase::unsentBytesAllClients() <= kBound);
        }
        QCOMPARE(raw.clientCount(), 1);
        QCOMPARE(api.clientCount(), 1);
        const QStringList dropped = log.messages.filter("is furthest behind");
        QCOMPARE(dropped.size(), 1);
        QVERIFY2(
            dropped[0].startsWith(
                QStringLiteral("[RawProxyServer] client 127.0.0.1:%1 ").arg(localPortOf(early))),
            qPrintable(dropped[0]));
        QVERIFY(log.messages.filter("is not reading").isEmpty());
        // The reader kept its whole stream.
        QTRY_COMPARE_WITH_TIMEOUT(reader.received.size(), int(sent), 5000);
    }

    // --- JSON API ----------------------------------------------------------------------------

    void jsonApiServesLinesAndForwardsInput()
    {
        JsonApiServer api(0);
        QSignalSpy commands(&api, &JsonApiServer::commandReceived);
        CollectingClient a(api.serverPort()), b(api.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(api.clientCount(), 2, 3000);

        DataFrame serial;
        serial.sessionId = QStringLiteral("uart_0");
        serial.type = QStringLiteral("KR91");
        serial.timestampUs = 18446744073709551615ull;
        serial.header = QStringList{"pc_counter", "acc_x"};
        serial.data = QJsonArray{1, 0.5};
        DataFrame can = serial;
        can.sessionId = QStringLiteral("can_0");
        can.nodeId = QStringLiteral("5");
        api.onFrameDecoded(serial);
        api.onFrameDecoded(can);
        api.onStatsUpdated(QJsonArray{QJsonObject{{"name", "KR91"}, {"fps", 100}, {"total", 523}}});

        const QByteArray want =
            "{\"data\":[1,0.5],\"header\":[\"pc_counter\",\"acc_x\"],\"session_id\":\"uart_0\","
            "\"timestamp_us\":\"18446744073709551615\",\"type\":\"KR91\"}\n"
            "{\"data\":[1,0.5],\"header\":[\"pc_counter\",\"acc_x\"],\"node_id\":\"5\","
            "\"session_id\":\"can_0\",\"timestamp_us\":\"18446744073709551615\",\"type\":\"KR91\"}"
            "\n"
            "{\"frame_fps\":[{\"fps\":100,\"name\":\"KR91\",\"total\":523}]}\n";
        QTRY_VERIFY_WITH_TIMEOUT(
            a.received.size() == want.size() && b.received.size() == want.size(), 3000);
        QCOMPARE(a.received, want);
        QCOMPARE(b.received, want);

        // Client bytes go on unparsed, whatever they hold.
        const QByteArray binary("\x00\xff$GPGGA,\r\n{not json", 18);
        a.write(binary);
        QTRY_COMPARE_WITH_TIMEOUT(commands.count(), 1, 3000);
        QCOMPARE(commands[0][0].toByteArray(), binary);

        // One client leaves; the other keeps its stream.
        a.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(api.clientCount(), 1, 3000);
        api.onStatsUpdated(QJsonArray{});
        QTRY_VERIFY_WITH_TIMEOUT(b.received.endsWith("{\"frame_fps\":[]}\n"), 3000);
    }

    // --- connection manager ------------------------------------------------------------------

    void managerSerialLink()
    {
        PtyPair pty;
        QVERIFY(pty.start());
        ConnectionManager m;
        m.setIdentityQuery({});  // bytes only here: no probe commands on the device
        ManagerEvents events(&m);
        QVERIFY(m.rawProxyPort() >= ConnectionManager::kRawProxyPort);
        QByteArray received;
        connect(&m, &ConnectionManager::bytesReceived, this,
                [&](const QByteArray &c) { received += c; });

        const TransportConfig config = serialConfig(pty.hostPath);
        m.connectDevice(config);
        QCOMPARE(events.take(),
                 QStringList({"state:Connected", "config:Serial: " + pty.hostPath + ",115200"}));
        QCOMPARE(m.state(), ConnectionManager::Connected);
        QCOMPARE(m.config().name, pty.hostPath);

        QSerialPort device(pty.devicePath);
        QVERIFY(device.open(QIODevice::ReadWrite));
        QByteArray atDevice;
        collectInto(&device, &atDevice);
        CollectingClient client(m.rawProxyPort());
        QVERIFY(client.waitForConnected(3000));
        // Connected as far as the client knows; the bridge serves it once it took it in.
        auto *bridge = m.findChild<RawProxyServer *>();
        QVERIFY(bridge);
        QTRY_COMPARE_WITH_TIMEOUT(bridge->clientCount(), 1, 5000);

        const QByteArray stream = pattern(30000, 4);
        device.write(stream);
        QTRY_VERIFY_WITH_TIMEOUT(
            received.size() == stream.size() && client.received.size() == stream.size(), 5000);
        QCOMPARE(received, stream);
        QCOMPARE(client.received, stream);
        QTRY_VERIFY_WITH_TIMEOUT(m.rxBytesPerSecond() > 0, 2500);

        QVERIFY(m.writeBytes("from manager;").ok());
        client.write("from bridge;");
        QTRY_COMPARE_WITH_TIMEOUT(atDevice, QByteArray("from manager;from bridge;"), 3000);

        // The same link again: no state change, but the link came up again.
        m.connectDevice(config);
        QCOMPARE(events.take(), QStringList({"config:Serial: " + pty.hostPath + ",115200"}));

        // A missing port: the port's own error, then the failed open.
        m.connectDevice(serialConfig(QStringLiteral("/nonexistent/quorsel-tty")));
        QCOMPARE(events.take(),
                 QStringList({"state:Disconnected",
                              "fatal:/nonexistent/quorsel-tty Error: No such file or directory",
                              "fatal:Connection failed"}));
        QCOMPARE(m.state(), ConnectionManager::Disconnected);
        QCOMPARE(m.config().type, int(TransportNone));
        QCOMPARE(m.txBytesPerSecond(), 0);
        QCOMPARE(m.writeBytes("nowhere").status, DeviceWriteResult::NoLink);  // nothing happens
        QVERIFY(client.state() == QAbstractSocket::ConnectedState);
    }

    void managerLinkLoss_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::newRow("serial device unplugged") << true;
        QTest::newRow("tcp device closes") << false;
    }

    void managerLinkLoss()
    {
        QFETCH(bool, serial);
        PtyPair pty;
        LoopbackDevice device;
        ConnectionManager m;
        m.setIdentityQuery({});  // bytes only here: no probe commands on the device
        ManagerEvents events(&m);
        QByteArray received;
        connect(&m, &ConnectionManager::bytesReceived, this,
                [&](const QByteArray &c) { received += c; });
        if (serial) {
            QVERIFY(pty.start());
            m.connectDevice(serialConfig(pty.hostPath));
        } else {
            m.connectDevice(tcpConfig(device.port()));
            QTRY_VERIFY_WITH_TIMEOUT(device.peer && m.state() == ConnectionManager::Connected,
                                     3000);
        }
        events.take();

        // Mid-stream.
        if (serial) {
            QSerialPort port(pty.devicePath);
            QVERIFY(port.open(QIODevice::ReadWrite));
            port.write(pattern(4000));
            QTRY_COMPARE_WITH_TIMEOUT(received.size(), 4000, 3000);
            pty.stop();
        } else {
            device.peer->write(pattern(4000));
            QTRY_COMPARE_WITH_TIMEOUT(received.size(), 4000, 3000);
            device.peer->disconnectFromHost();
        }
        QTRY_COMPARE_WITH_TIMEOUT(events.log.size(), 2, 3000);
        QTest::qWait(200);
        const QStringList got = events.take();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0], QString("state:Disconnected"));
        if (serial)
            QVERIFY2(got[1].startsWith("fatal:" + pty.hostPath + " Error: "), qPrintable(got[1]));
        else
            QCOMPARE(got[1], QString("fatal:TCP Error: The remote host closed the connection"));
        QCOMPARE(m.state(), ConnectionManager::Disconnected);

        // A write after the device went is not taken, and the writer is told why.
        const DeviceWriteResult late = m.writeToDevice("late", DeviceWriter{});
        QCOMPARE(late.status, DeviceWriteResult::NoLink);
        QCOMPARE(late.error, QString("No serial or TCP device is connected"));
        QCOMPARE(m.writeBytes("late").status, DeviceWriteResult::NoLink);
        QCOMPARE(m.txBytesPerSecond(), 0);
    }

    // A device that reads nothing. A raw bridge client that sends far more than it takes is
    // held back: the program keeps at most the queue's bound plus one read of the client, and
    // refuses its own writes meanwhile. Once the device reads, every byte the clients sent
    // arrives in order, exactly once.
    void deviceQueueIsBoundedByBackPressure()
    {
        PtyPair pty;
        QVERIFY(pty.start());
        ConnectionManager m;
        m.setIdentityQuery({});  // bytes only here: no probe commands on the device
        m.connectDevice(serialConfig(pty.hostPath, 115200));
        QCOMPARE(m.state(), ConnectionManager::Connected);
        QCOMPARE(m.writeQueueLimit(), ConnectionManager::kMinWriteQueueBytes);
        QSignalSpy fullChanges(&m, &ConnectionManager::writeQueueFullChanged);
        // Opened, not read until later.
        const int device =
            ::open(QFile::encodeName(pty.devicePath).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY(device >= 0);

        // Far more than every buffer on the way (queue, socket buffers, terminals) holds. Its
        // bytes keep the high bit clear and those of a late client below set it, so the
        // device's stream splits back into both.
        QByteArray stream = pattern(16 * 1024 * 1024, 6);
        for (char &c : stream) c = char(c & 0x7f);
        const int fd = loopbackSocket(m.rawProxyPort());
        QVERIFY(fd >= 0);
        const int sendBuffer = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        std::atomic<qint64> sent{0};
        std::thread client([&stream, &sent, fd] {
            for (qint64 at = 0; at < stream.size();) {
                const ssize_t n =
                    ::send(fd, stream.constData() + at,
                           size_t(qMin<qint64>(65536, stream.size() - at)), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent = at += n;
            }
            ::shutdown(fd, SHUT_WR);  // leaves once everything is sent
        });
        // Ends the client even when a check below fails.
        const auto stopClient = qScopeGuard([&] {
            ::shutdown(fd, SHUT_RDWR);
            client.join();
            ::close(fd);
            ::close(device);
        });

        QTRY_VERIFY_WITH_TIMEOUT(m.isWriteQueueFull(), 10000);
        qint64 seen = -1;
        const QDeadlineTimer settle(20000);
        while (sent != seen && !settle.hasExpired()) {
            seen = sent;
            QTest::qWait(300);
        }
        QVERIFY2(sent < stream.size(), "the client was never held back");
        QVERIFY2(m.writeQueueBytes() <= m.writeQueueLimit() + TcpServerBase::kClientReadBufferBytes,
                 qPrintable(QString::number(m.writeQueueBytes())));
        const DeviceWriteResult refused = m.writeToDevice("internal", DeviceWriter{});
        QCOMPARE(refused.status, DeviceWriteResult::QueueFull);
        QVERIFY2(refused.error.contains(QString("(limit %1)").arg(m.writeQueueLimit())),
                 qPrintable(refused.error));

        // A client that sends a little and leaves while the queue is full: what it sent was
        // read already and goes on.
        QByteArray tail = pattern(3000, 7);
        for (char &c : tail) c = char(c | 0x80);
        const qint64 queued = m.writeQueueBytes();
        const int late = loopbackSocket(m.rawProxyPort());
        QVERIFY(late >= 0);
        QCOMPARE(::send(late, tail.constData(), size_t(tail.size()), MSG_NOSIGNAL),
                 ssize_t(tail.size()));
        ::close(late);
        QTRY_COMPARE_WITH_TIMEOUT(m.writeQueueBytes(), queued + tail.size(), 3000);

        QByteArray atDevice;
        const QDeadlineTimer reading(60000);
        char buffer[65536];
        while (atDevice.size() < stream.size() + tail.size() && !reading.hasExpired()) {
            const ssize_t n = ::read(device, buffer, sizeof buffer);
            if (n > 0)
                atDevice.append(buffer, int(n));
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QTest::qWait(100);  // nothing more may come
        for (ssize_t n; (n = ::read(device, buffer, sizeof buffer)) > 0;)
            atDevice.append(buffer, int(n));
        QCOMPARE(atDevice.size(), stream.size() + tail.size());
        QByteArray fromLate;
        QByteArray fromFirst;
        for (char c : qAsConst(atDevice)) (c & 0x80 ? fromLate : fromFirst).append(c);
        QVERIFY(fromFirst == stream);
        QCOMPARE(fromLate, tail);
        QVERIFY(!m.isWriteQueueFull());
        QVERIFY(fullChanges.count() >= 2);
        QVERIFY(m.writeToDevice("internal", DeviceWriter{}).ok());
    }

    void managerTcpStates()
    {
        ConnectionManager m;
        m.setIdentityQuery({});  // bytes only here: no probe commands on the device
        ManagerEvents events(&m);
        m.connectDevice(tcpConfig(closedPort()));
        QCOMPARE(events.take(), QStringList({"state:Connecting"}));
        QTRY_COMPARE_WITH_TIMEOUT(events.log.size(), 2, 3000);
        QCOMPARE(events.take(),
                 QStringList({"state:Disconnected", "fatal:TCP Error: Connection refused"}));

        // A link closed by the manager itself reports nothing of its own closing.
        LoopbackDevice device;
        QStringList linksUp;
        QObject follower;
        m.whenLinkUp(&follower, [&linksUp](const TransportConfig &c) { linksUp << c.toString(); });
        QVERIFY(linksUp.isEmpty());
        m.connectDevice(tcpConfig(device.port()));
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), ConnectionManager::Connected, 3000);
        const QString linkText = QString("TCP: 127.0.0.1,%1").arg(device.port());
        QCOMPARE(linksUp, QStringList{linkText});
        QObject lateFollower;  // one that comes once the link is up hears of it at once
        m.whenLinkUp(&lateFollower, [&linksUp](const TransportConfig &) { linksUp << "late"; });
        QCOMPARE(linksUp, QStringList({linkText, "late"}));
        QCOMPARE(events.take(),
                 QStringList({"state:Connecting", "state:Connected",
                              QString("config:TCP: 127.0.0.1,%1").arg(device.port())}));
        QTRY_VERIFY_WITH_TIMEOUT(device.peer, 3000);
        QVERIFY(m.writeBytes("cmd\r\n").ok());
        QTRY_COMPARE_WITH_TIMEOUT(device.received, QByteArray("cmd\r\n"), 3000);
        m.disconnectDevice();
        QTest::qWait(100);
        QCOMPARE(events.take(), QStringList({"state:Disconnected"}));

        // A link type without a transport leaves no half-made link behind.
        m.connectDevice(tcpConfig(device.port()));
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), ConnectionManager::Connected, 3000);
        events.take();
        TransportConfig odd;
        odd.type = 7;
        odd.name = QStringLiteral("x");
        m.connectDevice(odd);
        QCOMPARE(events.take(), QStringList({"state:Disconnected", "fatal:Connection failed"}));
        QCOMPARE(m.state(), ConnectionManager::Disconnected);
        QCOMPARE(m.writeBytes("nowhere").status, DeviceWriteResult::NoLink);
        QTest::qWait(50);
        QCOMPARE(events.take(), QStringList());
    }

    // A consumer that falls behind holds a network device back: the link stops reading, the
    // device's sending backs up, and once the hold ends every byte arrives, in order. A serial
    // device cannot wait: the hold says so and changes nothing.
    void holdingDeviceInput()
    {
        LoopbackDevice device;
        ConnectionManager m;
        m.setIdentityQuery({});
        QByteArray received;
        connect(&m, &ConnectionManager::bytesReceived, &m,
                [&received](const QByteArray &data) { received += data; });
        m.connectDevice(tcpConfig(device.port()));
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), ConnectionManager::Connected, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(device.peer, 3000);
        QVERIFY(m.holdDeviceInput(ConnectionManager::RecorderHolds, true));
        QVERIFY(m.holdDeviceInput(ConnectionManager::DecoderHolds, true));
        const QByteArray sent = pattern(32 * 1024 * 1024, 5);
        device.peer->write(sent);
        // The device's queue stops draining once the system's buffers are full.
        qint64 before = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            std::exchange(before, device.peer->bytesToWrite()) == device.peer->bytesToWrite() &&
                before > 0,
            10000);
        QVERIFY(received.size() < 24 * 1024 * 1024);
        const int heldAt = received.size();
        QTest::qWait(100);
        QCOMPARE(received.size(), heldAt);
        // One holder letting go is not enough.
        QVERIFY(m.holdDeviceInput(ConnectionManager::DecoderHolds, false));
        QTest::qWait(100);
        QCOMPARE(received.size(), heldAt);
        QVERIFY(m.holdDeviceInput(ConnectionManager::RecorderHolds, false));
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 20000);
        QVERIFY(received == sent);
        m.disconnectDevice();
        // Without a link only the old link's last frames can still come: a consumer may wait
        // for them instead of dropping any.
        QVERIFY(m.holdDeviceInput(ConnectionManager::RecorderHolds, true));
        QVERIFY(m.holdDeviceInput(ConnectionManager::RecorderHolds, false));

        PtyPair pty;
        QVERIFY(pty.start());
        m.connectDevice(serialConfig(pty.hostPath));
        QCOMPARE(m.state(), ConnectionManager::Connected);
        QVERIFY(!m.holdDeviceInput(ConnectionManager::RecorderHolds, true));
        QVERIFY(!m.holdDeviceInput(ConnectionManager::RecorderHolds, false));
    }

    // A consumer that falls behind again and again holds the input back each time: one
    // episode for the log, begun with one line, not a line per pause and per resume.
    void repeatedHoldsAreOneEpisode()
    {
        MessageCapture log;
        ConnectionManager m;
        m.setIdentityQuery({});
        for (int i = 0; i < 50; ++i) {
            m.holdDeviceInput(ConnectionManager::DecoderHolds, true);
            m.holdDeviceInput(ConnectionManager::DecoderHolds, false);
        }
        QCOMPARE(log.messages.filter("device input held back").size(), 1);
        QVERIFY(log.messages.filter("device input goes on").isEmpty());
    }

    void managerReplay()
    {
        ConnectionManager m;
        ManagerEvents events(&m);
        m.disconnectDevice();
        m.exitReplay();
        QCOMPARE(events.take(), QStringList());

        m.enterReplay(QStringLiteral("/tmp/run.mcap"));
        QCOMPARE(m.state(), ConnectionManager::Replay);
        QCOMPARE(m.replayFilePath(), QString("/tmp/run.mcap"));
        QCOMPARE(events.take(), QStringList({"state:Replay"}));

        // As the registry wires it: the replay's close notice leads back to exitReplay().
        connect(&m, &ConnectionManager::replayStopRequested, &m, &ConnectionManager::exitReplay);
        m.disconnectDevice();
        QCOMPARE(events.take(), QStringList({"replayStop", "state:Disconnected"}));
        QVERIFY(m.replayFilePath().isEmpty());

        // Without that wiring the manager still ends up disconnected, once.
        m.enterReplay(QStringLiteral("/tmp/run.mcap"));
        disconnect(&m, &ConnectionManager::replayStopRequested, &m, &ConnectionManager::exitReplay);
        events.take();
        m.disconnectDevice();
        QCOMPARE(events.take(), QStringList({"replayStop", "state:Disconnected"}));
    }

    void identityProbe()
    {
        LoopbackDevice device;
        ConnectionManager m;
        ManagerEvents events(&m);
        QList<quint16> askedPorts;
        bool answer = true;
        DeviceIdentity reply;
        reply.productName = QStringLiteral("KR62N-232");
        reply.serialNumber = QStringLiteral("SN1");
        m.setIdentityQuery([&](quint16 port, DeviceIdentity *id, QString *error, QString *warning) {
            askedPorts << port;
            QTest::qWait(30);  // the real query waits in local event loops too
            *warning = QStringLiteral("output paused");
            if (!answer) {
                *error = QStringLiteral("Command timeout");
                return false;
            }
            *id = reply;
            return true;
        });

        // Whoever hears of the link knows whether its probe is still to come, and hears when
        // it has ended.
        QList<bool> pendingWhenUp;
        connect(&m, &ConnectionManager::stateChanged, &m, [&](ConnectionManager::State st) {
            if (st == ConnectionManager::Connected) pendingWhenUp << m.isIdentityProbePending();
        });
        QSignalSpy probeEnded(&m, &ConnectionManager::identityProbeFinished);

        // Probed once the link is up, from the event loop.
        m.connectDevice(tcpConfig(device.port()));
        QTRY_COMPARE_WITH_TIMEOUT(askedPorts.size(), 1, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("identity:KR62N-232"), 3000);
        QCOMPARE(pendingWhenUp, QList<bool>{true});
        QTRY_COMPARE_WITH_TIMEOUT(probeEnded.count(), 1, 3000);
        QVERIFY(!m.isIdentityProbePending());
        QCOMPARE(askedPorts[0], m.rawProxyPort());
        QCOMPARE(events.log.filter("warning:"), QStringList({"warning:output paused"}));
        QCOMPARE(m.identity().serialNumber, QString("SN1"));
        events.take();

        // A failed query warns and leaves the link as it is.
        answer = false;
        m.connectDevice(tcpConfig(device.port()));
        QTRY_COMPARE_WITH_TIMEOUT(askedPorts.size(), 2, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(events.log.filter("warning:").size() == 2, 3000);
        QCOMPARE(
            events.log.filter("warning:"),
            QStringList({"warning:output paused", "warning:Device probe failed: Command timeout"}));
        QCOMPARE(m.state(), ConnectionManager::Connected);
        QVERIFY(m.identity().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(probeEnded.count(), 2, 3000);
        events.take();

        // A link opened with a known identity is not probed.
        m.connectDevice(tcpConfig(device.port()), reply);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), ConnectionManager::Connected, 3000);
        QTest::qWait(100);
        QCOMPARE(askedPorts.size(), 2);
        QVERIFY(events.log.filter("identity:").isEmpty());
        QVERIFY(!m.isIdentityProbePending());
        QCOMPARE(probeEnded.count(), 2);
    }

    void identityProbeChecksTheLinkAfterWaiting()
    {
        LoopbackDevice device, other;
        ConnectionManager m;
        ManagerEvents events(&m);
        DeviceIdentity reply;
        reply.productName = QStringLiteral("KR69-485");
        std::function<void()> whileWaiting;
        // Connects again from inside the probe's wait and waits until that link is up.
        auto reconnect = [&](quint16 port, const DeviceIdentity &identity) {
            return [&m, port, identity] {
                m.connectDevice(tcpConfig(port), identity);
                QTRY_COMPARE_WITH_TIMEOUT(m.state(), ConnectionManager::Connected, 3000);
            };
        };
        m.setIdentityQuery([&](quint16, DeviceIdentity *id, QString *, QString *) {
            if (whileWaiting) std::exchange(whileWaiting, nullptr)();
            *id = reply;
            return true;
        });

        // Replaced meanwhile by a link to another port: the reply belongs to nobody.
        whileWaiting = reconnect(other.port(), reply);
        m.connectDevice(tcpConfig(device.port()));
        QTRY_VERIFY_WITH_TIMEOUT(!whileWaiting, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), ConnectionManager::Connected, 3000);
        QTest::qWait(50);
        QVERIFY(events.take().filter("identity:").isEmpty());

        // Made again to the same place with another identity: the reply replaces it.
        DeviceIdentity stale;
        stale.productName = QStringLiteral("old");
        whileWaiting = reconnect(device.port(), stale);
        m.connectDevice(tcpConfig(device.port()));
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("identity:KR69-485"), 3000);
        QCOMPARE(m.identity().productName, QString("KR69-485"));
        events.take();

        // ... and with the same identity: nothing to announce.
        whileWaiting = reconnect(device.port(), reply);
        m.connectDevice(tcpConfig(device.port()));
        QTRY_VERIFY_WITH_TIMEOUT(!whileWaiting, 3000);
        QTest::qWait(100);
        QVERIFY(events.take().filter("identity:").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
