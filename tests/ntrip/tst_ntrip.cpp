// The NTRIP client against casters on 127.0.0.1 whose answers the test writes, with its
// corrections forwarded to a JSON API stand-in or through a device link to a loopback device;
// and its window, offscreen.
#include <sys/stat.h>

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <memory>

#include "connection_manager.h"
#include "data_bus.h"
#include "dialog_ntrip_client.h"
#include "link_fixtures.h"
#include "loopback_peers.h"
#include "ntrip_casters.h"
#include "ntrip_client_controller.h"
#include "protocol/nmea_writer.h"
#include "service_registry.h"
#include "startup_settings.h"
#include "status_bar_controller.h"
#include "temp_settings.h"
#include "test_main.h"

// Lets a test column hold a list of reply chunks, so casterReplies_data can add a
// QList<QByteArray> column and QFETCH can read it back as that type.
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

// Builds the settings for a caster on the loopback address. Callers that test refused settings
// overwrite host and port afterwards, and casterReplies passes an empty user and password to see
// what header that still produces.
NtripConnectionConfig casterConfig(quint16 port, const QString &mount = QStringLiteral("MOUNT1"),
                                   const QString &user = QStringLiteral("user"),
                                   const QString &password = QStringLiteral("pass"))
{
    NtripConnectionConfig c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    c.mountPoint = mount;
    c.user = user;
    c.password = password;
    return c;
}

// What reached a stand-in of the JSON API on 127.0.0.1.
class ApiStandIn : public QObject {
public:
    // Listens on port 0, so the kernel picks a free port and port() reports it. Every accepted
    // socket appends what it reads to `received`, so bytes from all connections end up in one
    // buffer in arrival order.
    ApiStandIn()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        // One newConnection signal can stand for several waiting sockets, so the loop drains them
        // all. Each socket is made a child of the server by nextPendingConnection and goes away
        // with it.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
        });
    }
    // Meaningful only once listen has bound the server; the tests read it right after
    // construction.
    quint16 port() const { return m_server.serverPort(); }
    // Filled only while the event loop runs, which is why the tests compare it with QTRY_COMPARE
    // rather than a plain compare.
    QByteArray received;

private:
    QTcpServer m_server;
};

// GGA as the protocol library writes it for the time given in `sentence` (today, UTC).
QByteArray expectedGga(const QByteArray &sentence, double lat, double lon)
{
    // Field 1 of a GGA sentence is the time as hhmmss. For example, a second field of 123456.00
    // gives hour 12, minute 34 and second 56; mid(4, 2) drops the fractional part.
    const QList<QByteArray> fields = sentence.split(',');
    // Returns an empty array when the sentence has no usable time field, so the caller's
    // comparison fails instead of reading past the end.
    if (fields.size() < 2 || fields[1].size() < 6) return QByteArray();
    // The sentence carries only a time of day, so the date comes from the test machine's current
    // UTC date.
    const QDate day = QDateTime::currentDateTimeUtc().date();
    // Built in the order year, month, day, hour, minute, second, all as floats, which is the form
    // nmea_make_gga takes here.
    const calendar_t utc = {float(day.year()),
                            float(day.month()),
                            float(day.day()),
                            fields[1].left(2).toFloat(),
                            fields[1].mid(2, 2).toFloat(),
                            fields[1].mid(4, 2).toFloat()};
    // nmea_make_gga writes into this buffer and returns how many bytes it wrote. Longitude goes
    // before latitude and the altitude is 0.0, so the caller's lat and lon must not be swapped.
    char buffer[1024];
    const int n = nmea_make_gga(utc, lon, lat, 0.0, buffer);
    return QByteArray(buffer, n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class TestNtripClient : public QObject {
    Q_OBJECT
private slots:
    // QSignalSpy stores signal arguments as QVariant, so NtripState must be registered before any
    // spy on stateChanged is created.
    void initTestCase() { qRegisterMetaType<NtripState>("NtripState"); }

    // What the caster says decides the state; only what follows an accepted header reaches
    // the device, in order, also what came before the forwarding connection was up.
    void casterReplies_data()
    {
        // Each row gives the chunks the caster writes in turn, whether it closes after the last
        // one, and the state, message and forwarded bytes the client must end with.
        QTest::addColumn<QList<QByteArray>>("reply");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("forwarded");

        // Shared by the 401 rows, the row with 403 in a header and the 401-before-404 row, which
        // all expect the same text.
        const QString auth = "Authentication failed — check username and password.";
        const QString notFound = "Mount point not found on caster.";
        using L = QList<QByteArray>;
        // The length is given explicitly because the data hold a zero byte, at which the const
        // char* constructor would stop. The 12-byte status line plus 5 correction bytes make 17.
        QTest::newRow("ICY line and corrections in one read")
            << L{QByteArray("ICY 200 OK\r\n\xD3\x00\x02\x01\x02", 17)} << false
            << int(NtripStreaming) << "Receiving RTCM corrections"
            << QByteArray("\xD3\x00\x02\x01\x02", 5);
        // The blank line ends the header, and whatever follows in the same read is the first batch
        // of corrections.
        QTest::newRow("HTTP/1.1 200 with headers; bytes after the blank line")
            << L{"HTTP/1.1 200 OK\r\nServer: x\r\n\r\nRTCM"} << false << int(NtripStreaming)
            << "Receiving RTCM corrections" << QByteArray("RTCM");
        // The header arrives over three reads and the body over two. The parser must buffer until
        // the blank line, and "AB" and "CD" must still reach the API joined as "ABCD".
        QTest::newRow("header in pieces")
            << L{"HTTP/1.0 200 O", "K\r\nServer: x\r\n", "\r\nAB", "CD"} << false
            << int(NtripStreaming) << "Receiving RTCM corrections" << QByteArray("ABCD");
        // Accepted, but no body yet: the state stays at authenticating and no bytes reach the API.
        QTest::newRow("accepted, no corrections yet")
            << L{"ICY 200 OK\r\n"} << false << int(NtripAuthenticating)
            << "Connected. Waiting for device position..." << QByteArray();
        // A 401 ends in an error state with the authentication message.
        QTest::newRow("401") << L{"HTTP/1.0 401 Unauthorized\r\n\r\n"} << false << int(NtripError)
                             << auth << QByteArray();
        // Here the caster closes before a blank line. The status line alone must still give the
        // authentication message rather than a lost connection.
        QTest::newRow("401 status line alone, then closed")
            << L{"HTTP/1.0 401 Unauthorized\r\n"} << true << int(NtripError) << auth
            << QByteArray();
        // The status is 400, yet a 403 inside a header value gives the authentication message, so
        // the codes are looked for anywhere in the header.
        QTest::newRow("403 anywhere in the header")
            << L{"HTTP/1.1 400 Bad Request\r\nX-Reason: 403\r\n\r\n"} << false << int(NtripError)
            << auth << QByteArray();
        // A 404 gives the mount-point-not-found message.
        QTest::newRow("404") << L{"HTTP/1.1 404 Not Found\r\n\r\n"} << false << int(NtripError)
                             << notFound << QByteArray();
        // When 404 and 401 both appear, the authentication message wins: the 401/403 check runs
        // first.
        QTest::newRow("401 or 403 before 404")
            << L{"HTTP/1.1 404 Not Found\r\nWWW-Authenticate: 401\r\n\r\n"} << false
            << int(NtripError) << auth << QByteArray();
        // An NTRIP 1 caster answers a mount point it does not have with its source table.
        QTest::newRow("source table in answer to a mount point")
            << L{"SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\nSTR;OTHER;\r\n"
                 "ENDSOURCETABLE\r\n"}
            << true << int(NtripError)
            << "Caster rejected: SOURCETABLE 200 OK\r\nContent-Type: text/plain" << QByteArray();
        // Any 5xx status gives the server-error message.
        QTest::newRow("5xx") << L{"HTTP/1.1 503 Service Unavailable\r\n\r\n"} << false
                             << int(NtripError) << "Server error. Try another mount point."
                             << QByteArray();
        // A 200 with no reason phrase is not taken as acceptance. The message quotes the status
        // line.
        QTest::newRow("200 without a reason phrase")
            << L{"HTTP/1.0 200\r\n\r\n"} << false << int(NtripError)
            << "Caster rejected: HTTP/1.0 200" << QByteArray();
        // The status line is 13 characters plus 100 'x', so 113 in all, and the message keeps only
        // its first 80.
        const QByteArray longLine = "HTTP/1.0 302 " + QByteArray(100, 'x');
        QTest::newRow("long rejection cut to 80 characters")
            << L{longLine + "\r\n\r\n"} << false << int(NtripError)
            << "Caster rejected: " + QString::fromLatin1(longLine.left(80)) << QByteArray();
        // A header without end is refused once it passes 64 KiB, not collected for ever.
        const QByteArray endless = "HTTP/1.0 200 OK\r\n" + QByteArray(70 * 1024, 'x');
        // 17 header bytes followed by 71680 'x' with no blank line pass the 65536-byte limit. The
        // message quotes the first 80 bytes.
        QTest::newRow("header without end")
            << L{endless} << false << int(NtripError)
            << "Caster rejected: " + QString::fromLatin1(endless.left(80)) << QByteArray();
        // The message keeps the markup as received. The dialog's stateView test checks that it is
        // shown as text.
        QTest::newRow("markup from the caster stays text")
            << L{"HTTP/1.0 400 <b>no</b>\r\n\r\n"} << false << int(NtripError)
            << "Caster rejected: HTTP/1.0 400 <b>no</b>" << QByteArray();
    }
    void casterReplies()
    {
        QFETCH(QList<QByteArray>, reply);
        QFETCH(bool, closeAfter);
        QFETCH(int, state);
        QFETCH(QString, message);
        QFETCH(QByteArray, forwarded);
        // The caster writes the chunks of `reply` in turn and closes afterwards if closeAfter is
        // set.
        ScriptedCaster caster(reply, closeAfter);
        ApiStandIn api;
        NtripClientController client(nullptr, api.port());
        QSignalSpy errors(&client, &NtripClientController::errorOccurred);
        // With an empty user and password the request still carries an Authorization header, which
        // the comparison below checks byte for byte.
        client.start(casterConfig(caster.port(), "MOUNT1", "", ""));
        // State, message and forwarded bytes all come through the event loop, so each is polled
        // until it matches or the default timeout ends.
        QTRY_COMPARE(int(client.state()), state);
        QTRY_COMPARE(client.stateMessage(), message);
        QTRY_COMPARE(api.received, forwarded);
        // The request line and headers as sent, the Authorization header also without
        // credentials.
        QCOMPARE(caster.requests.value(0),
                 QByteArray("GET /MOUNT1 HTTP/1.0\r\nUser-Agent: Quorsel/1.0\r\nAccept: */*\r\n"
                            "Authorization: Basic Og==\r\n\r\n"));
        // A failure signals errorOccurred exactly once, with the same text as the state message.
        if (state == NtripError) {
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors[0][0].toString(), message);
        }
        // A 1300 ms wait is longer than the 1 s first back-off, so a retry triggered by the
        // caster's close would show up as a second connection.
        if (state == NtripError && closeAfter) {
            // The caster's close is no lost connection: no second request, longer than the
            // first back-off.
            QTest::qWait(1300);
            QCOMPARE(caster.connections, 1);
            QCOMPARE(int(client.state()), state);
        }
    }

    // A caster that ends an accepted stream is retried, after 1 s first.
    void lostStreamIsRetried()
    {
        // The caster accepts, sends two correction bytes and closes. Streaming had begun, so this
        // counts as a lost connection.
        ScriptedCaster caster({"ICY 200 OK\r\nAB"}, true);
        ApiStandIn api;
        NtripClientController client(nullptr, api.port());
        QSignalSpy logs(&client, &NtripClientController::logMessage);
        client.start(casterConfig(caster.port()));
        // The first retry is scheduled 1 s ahead, and during the wait the state reads connecting.
        QTRY_COMPARE(client.stateMessage(), QString("Connection lost. Retrying in 1 s."));
        QCOMPARE(int(client.state()), int(NtripConnecting));
        // 2500 ms covers the 1 s delay plus time for the second connect.
        QTRY_COMPARE_WITH_TIMEOUT(caster.connections, 2, 2500);
        // Each spy entry is a list of the signal's arguments, so a one-element list is looked for.
        QVERIFY(logs.contains({QString("Connection lost.")}));
        // stop() resets the message synchronously, with no event loop needed.
        client.stop();
        QCOMPARE(client.stateMessage(), QString("Disconnected"));
    }

    // A caster that goes quiet without closing: no byte for the stall time while streaming is
    // a lost connection, retried on the schedule; bytes that keep coming keep it open.
    void stalledStreamIsRetried()
    {
        // A 1000 ms stall limit keeps the test short. publish() makes these settings visible
        // before the client is built, which is where the limit is read.
        TempSettings temp;
        temp.settings->setValue("ntrip_client/stall_timeout_ms", 1000);
        temp.publish();
        QList<QByteArray> reply{"ICY 200 OK\r\n"};
        // 50 chunks of 10 letters make 500 bytes in all, the count awaited below.
        for (int i = 0; i < 50; ++i) reply << QByteArray(10, char('a' + i % 26));  // 20 ms apart
        ScriptedCaster caster(reply);
        ApiStandIn api;
        NtripClientController client(nullptr, api.port());
        QSignalSpy logs(&client, &NtripClientController::logMessage);
        client.start(casterConfig(caster.port()));
        QTRY_COMPARE(int(client.state()), int(NtripStreaming));
        // All 500 bytes arrived over one connection: while chunks kept coming, no stall ended the
        // stream.
        QTRY_COMPARE_WITH_TIMEOUT(api.received.size(), 500, 10000);
        // Streaming went on as long as bytes came, whatever the load on this machine did to
        // their spacing, unless a gap passed the stall time.
        QTRY_COMPARE_WITH_TIMEOUT(client.stateMessage(),
                                  QString("No corrections for 1 s. Retrying in 1 s."), 5000);
        // After the last chunk the caster stays silent without closing, and 1 s later the client
        // treats it as lost.
        QCOMPARE(int(client.state()), int(NtripConnecting));
        QVERIFY(logs.contains({QString("No corrections for 1 s.")}));
        // The stall is noticed before any reconnect, and the second attempt follows 1 s later.
        QCOMPARE(caster.connections, 1);
        QTRY_COMPARE_WITH_TIMEOUT(caster.connections, 2, 3000);
        client.stop();
    }

    // Every connection has the stall limit once it has the device's position: one that never
    // brings a byte times out too, also after a stall and a reconnect. Before the position is
    // sent a caster may rightly wait for it.
    void everyConnectionHasTheStallLimit_data()
    {
        // Whether the first connection delivers two bytes and then stalls before the silent one
        // that is measured.
        QTest::addColumn<bool>("firstSends");
        QTest::newRow("accepted, then silent") << false;
        QTest::newRow("silent after a stall and a reconnect") << true;
    }
    void everyConnectionHasTheStallLimit()
    {
        // Same 1000 ms stall limit as stalledStreamIsRetried, published before the client reads
        // it.
        QFETCH(bool, firstSends);
        TempSettings temp;
        temp.settings->setValue("ntrip_client/stall_timeout_ms", 1000);
        temp.publish();
        ScriptedCaster caster({"ICY 200 OK\r\n"});
        ApiStandIn api;
        DataBus bus;
        // A bus is given here because the position that starts the stall timer comes from bus
        // updates.
        NtripClientController client(&bus, api.port());
        client.start(casterConfig(caster.port()));
        // Without a position the caster's silence is no stall.
        QTRY_COMPARE(client.stateMessage(), QString("Connected. Waiting for device position..."));
        // Waiting 1500 ms, longer than the limit, proves that a caster with no position yet is not
        // timed out.
        QTest::qWait(1500);
        QCOMPARE(caster.connections, 1);
        QCOMPARE(client.stateMessage(), QString("Connected. Waiting for device position..."));
        const QString waiting = "Authenticated. Waiting for RTCM...";
        // Emits a position on the bus for node "uart_0" with latitude and longitude keys. The
        // client takes it, sends GGA and changes its message.
        const auto position = [&bus] {
            emit bus.nodeValuesUpdated("uart_0", "", {{"ins_lat", 48.1}, {"ins_lon", 11.6}});
        };
        position();
        // From here the stall limit applies to this connection.
        QTRY_COMPARE(client.stateMessage(), waiting);
        // Two bytes make it stream. The silence that follows is a stall, and the reconnect comes 1
        // s later as connection 2.
        if (firstSends) {
            caster.send("AB");
            QTRY_COMPARE(int(client.state()), int(NtripStreaming));
            QTRY_COMPARE_WITH_TIMEOUT(client.stateMessage(),
                                      QString("No corrections for 1 s. Retrying in 1 s."), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(caster.connections, 2, 5000);
            // A new connection starts without a position; the bus brings it again.
            QTRY_COMPARE(client.stateMessage(),
                         QString("Connected. Waiting for device position..."));
            // The reconnected client waits for a position again, so the bus sends the same one
            // once more.
            position();
            QTRY_COMPARE(client.stateMessage(), waiting);
        }
        // This connection never brings a correction byte.
        QTRY_COMPARE_WITH_TIMEOUT(
            client.stateMessage(),
            QString("No corrections for 1 s. Retrying in %1 s.").arg(firstSends ? 3 : 1), 5000);
        // The back-off grows with each loss: a single loss waits 1 s, while the second loss in the
        // firstSends row waits 3 s, even though the first connection had streamed.
        QCOMPARE(int(client.state()), int(NtripConnecting));
        // Only the two bytes from the first connection were forwarded; the silent connection added
        // none.
        QCOMPARE(api.received, QByteArray(firstSends ? "AB" : ""));
        client.stop();
    }

    // Settings that would not make a clean request are refused before anything is sent.
    void refusedSettings_data()
    {
        // Each row names one bad field; the port 2101 is a placeholder replaced by the caster's
        // real port.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("message");
        // A host of only a space counts as missing, so the host is trimmed before it is checked.
        QTest::newRow("no host") << " " << 2101 << "M"
                                 << "u"
                                 << "Caster host is required.";
        // Port 0 is refused as invalid.
        QTest::newRow("port 0") << "127.0.0.1" << 0 << "M"
                                << "u"
                                << "Caster port is invalid.";
        QTest::newRow("no mount point") << "127.0.0.1" << 2101 << ""
                                        << "u"
                                        << "Mount point is required.";
        QTest::newRow("mount point with a space")
            << "127.0.0.1" << 2101 << "MOUNT 1"
            << "u"
            << "Mount point must not contain spaces or control characters.";
        // A CR LF and an extra header line in the mount point are refused, like any space or
        // control character.
        QTest::newRow("mount point with a header injected")
            << "127.0.0.1" << 2101 << "M HTTP/1.0\r\nX-Evil: 1"
            << "u"
            << "Mount point must not contain spaces or control characters.";
        // The same character rule holds for the username.
        QTest::newRow("user with a line break") << "127.0.0.1" << 2101 << "M"
                                                << "u\nX"
                                                << "Username must not contain spaces or "
                                                   "control characters.";
        // The same character rule holds for the host.
        QTest::newRow("host with a space")
            << "127.0.0.1 x" << 2101 << "M"
            << "u"
            << "Caster host must not contain spaces or control characters.";
    }
    // Starts the client with one bad field and checks that it fails at once, with one error and no
    // connection to the caster.
    void refusedSettings()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, mount);
        QFETCH(QString, user);
        QFETCH(QString, message);
        ScriptedCaster caster({"ICY 200 OK\r\n"});
        // API port 0: nothing is expected to be forwarded.
        NtripClientController client(nullptr, 0);
        QSignalSpy errors(&client, &NtripClientController::errorOccurred);
        NtripConnectionConfig config = casterConfig(caster.port(), mount, user);
        config.host = host;
        // Every row except port 0 aims at the real caster, so that only the field under test can
        // be the reason for refusal.
        config.port = quint16(port == 2101 ? caster.port() : port);
        client.start(config);
        // The refusal happens synchronously inside start(), so plain compares suffice.
        QCOMPARE(int(client.state()), int(NtripError));
        QCOMPARE(client.stateMessage(), message);
        QCOMPARE(errors.size(), 1);
        // 100 ms gives any connection attempt time to reach the caster. A count of 0 shows nothing
        // was sent.
        QTest::qWait(100);
        QCOMPARE(caster.connections, 0);
    }

    // GGA goes out only with a valid position: at once when one comes after the acceptance,
    // then every 10 s; the missing position is logged once per connection.
    void ggaOnlyWithValidPosition_data()
    {
        // The last four rows must not produce GGA: 0,0, NaN, and a latitude or longitude just past
        // its range.
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<bool>("valid");
        QTest::newRow("south west") << -33.5 << -70.25 << true;
        QTest::newRow("north east") << 48.1173 << 11.5167 << true;
        QTest::newRow("0, 0 is no position") << 0.0 << 0.0 << false;
        QTest::newRow("not a number") << qQNaN() << 10.0 << false;
        QTest::newRow("latitude beyond 90") << 90.5 << 10.0 << false;
        QTest::newRow("longitude beyond 180") << 10.0 << -180.5 << false;
    }
    void ggaOnlyWithValidPosition()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(bool, valid);
        ScriptedCaster caster({"ICY 200 OK\r\n"});
        DataBus bus;
        // The client needs the bus to get positions. Nothing is forwarded, so the API port is 0.
        NtripClientController client(&bus, 0);
        QSignalSpy logs(&client, &NtripClientController::logMessage);
        client.start(casterConfig(caster.port()));
        QTRY_COMPARE(client.stateMessage(), QString("Connected. Waiting for device position..."));
        const QString noPosition =
            "No valid position yet — GGA will be sent when device reports location.";
        // The missing position is logged once, on acceptance, before any update.
        QCOMPARE(logs.count({noPosition}), 1);

        // Updates without the position (or empty ones) keep the last one.
        emit bus.nodeValuesUpdated("uart_0", "", {{"ins_lat", lat}, {"ins_lon", lon}});
        // An update from another node without position keys, and an empty one from the same node,
        // must not clear the position just sent.
        emit bus.nodeValuesUpdated("can_0", "5", {{"roll", 1.0}});
        emit bus.nodeValuesUpdated("uart_0", "", {});
        // With an invalid position nothing follows the request, the waiting message stays, and the
        // log line is not repeated.
        if (!valid) {
            QTest::qWait(200);
            QCOMPARE(caster.afterRequest, QByteArray());
            QCOMPARE(client.stateMessage(), QString("Connected. Waiting for device position..."));
            QCOMPARE(logs.count({noPosition}), 1);
            return;
        }
        // afterRequest is what the caster got after the request. Waiting for CR LF means the whole
        // sentence is in.
        QTRY_VERIFY(caster.afterRequest.endsWith("\r\n"));
        // The expected sentence takes its time from the one received, so only position and format
        // are compared, not when the client built it.
        QCOMPARE(caster.afterRequest, expectedGga(caster.afterRequest, lat, lon));
        // Three updates inside the 10 s period give exactly one sentence.
        QCOMPARE(caster.afterRequest.count('$'), 1);
        QCOMPARE(client.stateMessage(), QString("Authenticated. Waiting for RTCM..."));
        // Six decimals and a hemisphere letter. For example, -33.5, -70.25 logs as "GGA →
        // 33.500000°S, 70.250000°W".
        const QString logged = QString("GGA → %1°%2, %3°%4")
                                   .arg(std::fabs(lat), 0, 'f', 6)
                                   .arg(lat < 0 ? "S" : "N")
                                   .arg(std::fabs(lon), 0, 'f', 6)
                                   .arg(lon < 0 ? "W" : "E");
        QVERIFY2(logs.contains({logged}), qPrintable(logged));
        // Negative coordinates must appear as S and W hemisphere fields in the sentence.
        if (lat < 0) {
            QVERIFY(caster.afterRequest.contains(",S,"));
            QVERIFY(caster.afterRequest.contains(",W,"));
        }
    }

    // A device that stops taking bytes: the corrections waiting for it stay within the cap,
    // the oldest go with one warning, and once it reads again it gets what was sent before
    // the stall and the newest bytes, in order.
    void backlogForAStalledDeviceIsCapped()
    {
        // The fake device is a local TCP server that the link connects to like a real device.
        QTcpServer deviceServer;
        QVERIFY(deviceServer.listen(QHostAddress::LocalHost, 0));
        QTcpSocket *device = nullptr;
        connect(&deviceServer, &QTcpServer::newConnection, this, [&] {
            device = deviceServer.nextPendingConnection();
            device->setReadBufferSize(4096);  // read nothing: the kernel's buffers fill up
            // A fixed receive buffer, so that both stalls hold back the same: once the device
            // has read fast the kernel would grow it (up to tcp_rmem's 32 MiB here, more than
            // the whole stream), and the second stall would leave nothing waiting.
            device->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 256 * 1024);
        });
        // The device link under test, connected to the local server over TCP.
        ConnectionManager link;
        link.setIdentityQuery({});
        link.connectDevice(tcpConfig(deviceServer.serverPort()));
        // Both the server-side socket and the link's connected state are needed before the stream
        // starts.
        QTRY_VERIFY(device != nullptr && link.state() == ConnectionManager::Connected);

        // Numbered 4-byte words, so what arrives shows what was dropped.
        QByteArray stream;
        // 6 Mi words of 4 bytes make 24 MiB. Each word holds its own index big-endian, so any gap
        // in what arrives shows where bytes were dropped.
        const int words = 6 * 1024 * 1024;
        stream.resize(words * 4);
        for (int i = 0; i < words; ++i) qToBigEndian<quint32>(quint32(i), stream.data() + 4 * i);

        ScriptedCaster caster({"ICY 200 OK\r\n"});
        // API port 0: corrections go only through the device link set next.
        NtripClientController client(nullptr, 0);
        client.setDeviceLink(&link);
        QSignalSpy logs(&client, &NtripClientController::logMessage);
        client.start(casterConfig(caster.port()));
        QTRY_COMPARE(int(client.state()), int(NtripAuthenticating));
        // Once the caster has the request its reply has gone out, ahead of the stream: sent
        // before it, a busy machine's stream came ahead of the reply and was taken for the
        // response header.
        QTRY_COMPARE(caster.requests.size(), 1);
        qint64 maxPending = 0;
        // 96 chunks of 256 KiB, 5 ms apart. pendingBytes is sampled after each so the maximum can
        // be checked against the cap.
        for (int i = 0; i < stream.size(); i += 256 * 1024) {
            caster.send(stream.mid(i, 256 * 1024));
            QTest::qWait(5);
            maxPending = qMax(maxPending, client.pendingBytes());
        }
        // The caster has handed every byte to its socket, so nothing more is on the way.
        QTRY_VERIFY_WITH_TIMEOUT(caster.client->bytesToWrite() == 0, 10000);
        // The backlog settles at exactly the cap: older bytes were dropped to make room for newer
        // ones.
        QTRY_COMPARE_WITH_TIMEOUT(client.pendingBytes(), DeviceWriter::kCorrectionBacklogBytes,
                                  10000);
        // At no sampled moment did the backlog exceed the cap.
        QVERIFY(maxPending <= DeviceWriter::kCorrectionBacklogBytes);
        // The link's own write queue stays within its limit plus one backlog's worth.
        QVERIFY(link.writeQueueBytes() <=
                link.writeQueueLimit() + DeviceWriter::kCorrectionBacklogBytes);
        // Counts log lines that start with the given prefix.
        const auto count = [&logs](const char *start) {
            int n = 0;
            for (const QList<QVariant> &log : logs) n += log[0].toString().startsWith(start);
            return n;
        };
        // The first drop gives one warning. The summary of what was dropped waits for the episode
        // to end.
        QCOMPARE(count("The device takes corrections slower"), 1);
        QCOMPARE(count("Corrections dropped while"), 0);

        // The device reads again.
        QByteArray received;
        // A read buffer size of 0 means unlimited, so the socket reads everything again.
        device->setReadBufferSize(0);
        connect(device, &QTcpSocket::readyRead, this, [&] { received += device->readAll(); });
        // Reads what was buffered before the connect, because readyRead does not fire again for
        // data already waiting.
        received += device->readAll();
        // Both the client's backlog and the link's queue must drain fully.
        QTRY_VERIFY_WITH_TIMEOUT(client.pendingBytes() == 0 && link.writeQueueBytes() == 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(received.endsWith(stream.right(64)), 10000);
        QVERIFY(received.size() < stream.size());
        // head is the length of the prefix that matches the stream, which is what got through
        // before the stall.
        int head = 0;
        while (head < received.size() && received[head] == stream[head]) ++head;
        // Rounded down to whole words. For example, a match of 1030 bytes gives head 1028.
        head -= head % 4;  // whole words
        QVERIFY2(head > 0, "nothing from before the stall arrived");
        // Then exactly the backlog: the newest bytes.
        const QByteArray tail = received.mid(head);
        // After that prefix comes exactly one backlog of bytes, and they are the last bytes of the
        // stream.
        QCOMPARE(tail.size(), int(DeviceWriter::kCorrectionBacklogBytes));
        QVERIFY2(stream.endsWith(tail), "the newest bytes did not arrive whole and in order");

        // It falls behind again soon after: the same episode, no second warning. Its end (here
        // the end of the connection) tells how much went.
        device->disconnect(this);
        device->setReadBufferSize(4096);
        for (int i = 0; i < stream.size(); i += 256 * 1024) {
            caster.send(stream.mid(i, 256 * 1024));
            QTest::qWait(5);
        }
        QTRY_VERIFY_WITH_TIMEOUT(caster.client->bytesToWrite() == 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(client.pendingBytes(), DeviceWriter::kCorrectionBacklogBytes,
                                  10000);
        // The second fall-behind counts as the same episode, so no second warning is logged.
        QCOMPARE(count("The device takes corrections slower"), 1);
        // stop() ends the episode, which logs the dropped-bytes summary exactly once.
        client.stop();
        QCOMPARE(count("Corrections dropped while the device fell behind: "), 1);
    }

    // Without a device link the bytes are dropped and the stream goes on.
    void withoutDeviceTheStreamGoesOn()
    {
        // The link is never connected, so there is no device to write to.
        ConnectionManager link;
        ScriptedCaster caster({"ICY 200 OK\r\nABC"});
        NtripClientController client(nullptr, 0);
        client.setDeviceLink(&link);
        QSignalSpy stats(&client, &NtripClientController::statsUpdated);
        client.start(casterConfig(caster.port()));
        QTRY_COMPARE(int(client.state()), int(NtripStreaming));
        // Bytes without a device are dropped, not held as a backlog.
        QCOMPARE(client.pendingBytes(), 0);
        // statsUpdated carries the bytes of the last second and the total. The first report shows
        // the 3 bytes received, and the next shows 0 per second with the total still 3.
        QTRY_VERIFY_WITH_TIMEOUT(stats.size() >= 2, 3000);
        QCOMPARE(stats[0][0].toInt(), 3);
        QCOMPARE(stats[0][1].toLongLong(), 3);
        QCOMPARE(stats[1][0].toInt(), 0);  // a second without data
        QCOMPARE(stats[1][1].toLongLong(), 3);
    }

    void sourceTable_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("mountPoints");
        // CAS and NET records, an empty name, the lowercase "str" line and a bare "STR" are
        // skipped. " A " is trimmed, and the second B, on an LF-only line, is dropped as a
        // duplicate. First appearance gives the order B, A.
        QTest::newRow("duplicates once, empty names skipped, other records ignored")
            << QByteArray(
                   "SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\n"
                   "CAS;caster;2101;x\r\nSTR;B;Berlin;RTCM 3\r\nNET;N;\r\nSTR;;empty\r\n"
                   "STR; A ;x\r\nSTR;B;again\nstr;lower;\r\nSTR\r\nENDSOURCETABLE\r\n")
            << QStringList{"B", "A"};
        // A reply with no STR line at all leads to the parse error rather than an empty list.
        QTest::newRow("no STR line")
            << QByteArray("HTTP/1.0 403 Forbidden\r\n\r\n") << QStringList();
    }
    // Fetches the source table and checks the request, the first and last log lines, and either
    // the mount point list or the parse error.
    void sourceTable()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, mountPoints);
        // The caster closes after the table, which is where the fetch reads the reply to its end.
        ScriptedCaster caster({reply}, true);
        NtripClientController client(nullptr, 0);
        QSignalSpy ready(&client, &NtripClientController::mountPointsReady);
        QSignalSpy logs(&client, &NtripClientController::logMessage);
        QSignalSpy errors(&client, &NtripClientController::errorOccurred);
        client.fetchMountPoints(casterConfig(caster.port()));
        // A fetch ends with exactly one of the two signals.
        QTRY_VERIFY(ready.size() + errors.size() == 1);
        // The fetch asks for the root path with Connection: close and sends no Authorization
        // header.
        QCOMPARE(caster.requests.value(0),
                 QByteArray("GET / HTTP/1.0\r\nUser-Agent: Quorsel/1.0\r\nAccept: */*\r\n"
                            "Connection: close\r\n\r\n"));
        QCOMPARE(logs.value(0).value(0).toString(),
                 QString("Fetching mount points from 127.0.0.1:%1...").arg(caster.port()));
        if (mountPoints.isEmpty()) {
            const QString message = "Unable to parse mount points from caster response.";
            QCOMPARE(errors[0][0].toString(), message);
            QCOMPARE(logs.last()[0].toString(), message);
        } else {
            QCOMPARE(ready[0][0].toStringList(), mountPoints);
            QCOMPARE(logs.last()[0].toString(),
                     QString("Loaded %1 mount point(s).").arg(mountPoints.size()));
        }
        // A fetch leaves the streaming state as it was.
        QCOMPARE(int(client.state()), int(NtripIdle));  // a fetch has no state of its own
    }

    void sourceTableUnreachable()
    {
        NtripClientController client(nullptr, 0);
        QSignalSpy errors(&client, &NtripClientController::errorOccurred);
        QSignalSpy logs(&client, &NtripClientController::logMessage);
        // closedPort() gives a port where the connection is refused, which the error text must
        // name.
        client.fetchMountPoints(casterConfig(closedPort()));
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY2(errors[0][0].toString().startsWith("Failed to fetch mount points: Connection "
                                                    "refused"),
                 qPrintable(errors[0][0].toString()));
        // The error is also the last log line.
        QCOMPARE(logs.last()[0].toString(), errors[0][0].toString());
        // Port 0 is refused before any connection, so the error is already there without waiting.
        client.fetchMountPoints(casterConfig(0));
        QCOMPARE(errors.last()[0].toString(), QString("Caster host or port is invalid."));
    }
};

// ---------------------------------------------------------------------------------------------

class TestNtripDialog : public QObject {
    Q_OBJECT
private slots:
    // Registered for the same reason as in TestNtripClient.
    void initTestCase() { qRegisterMetaType<NtripState>("NtripState"); }

    // Fields come from the settings; a connect stores them (host, user and mount point
    // trimmed, the password as typed) and sends them so.
    void settingsAndRequest()
    {
        // The settings are published before the dialog is built, because the dialog reads its
        // fields from them on construction.
        ScriptedCaster caster({"ICY 200 OK\r\n"});
        TempSettings temp;
        temp.settings->setValue("ntrip_client/caster_ip", "127.0.0.1");
        temp.settings->setValue("ntrip_client/caster_port", caster.port());
        temp.settings->setValue("ntrip_client/mount_point", "OLD");
        temp.publish();
        dialog_ntrip_client dialog(nullptr, nullptr, 0);
        QCOMPARE(dialog.findChild<QLineEdit *>("le_caster_ip")->text(), QString("127.0.0.1"));
        QCOMPARE(dialog.findChild<QSpinBox *>("sb_caster_port")->value(), int(caster.port()));
        auto *mount = dialog.findChild<QComboBox *>("cb_mount_point");
        QCOMPARE(mount->currentText(), QString("OLD"));
        // A new dialog shows Idle before any state change.
        QCOMPARE(dialog.findChild<QLabel *>("lbl_status")->text(), QString("Idle"));

        // Padded values show which fields are trimmed and which, the password, are kept as typed.
        dialog.findChild<QLineEdit *>("le_caster_ip")->setText("  127.0.0.1 ");
        dialog.findChild<QLineEdit *>("le_user_name")->setText(" user ");
        dialog.findChild<QLineEdit *>("le_passwd")->setText(" pa:ss ");
        mount->setEditText(" MOUNT1 ");
        dialog.findChild<QPushButton *>("btn_connect_toggle")->click();
        QTRY_COMPARE(caster.requests.size(), 1);
        QVERIFY(caster.requests[0].startsWith("GET /MOUNT1 HTTP/1.0\r\n"));
        // The header is the base64 of "user: pa:ss ": the user trimmed, the password with its
        // spaces and colon as typed.
        QVERIFY(caster.requests[0].contains("Authorization: Basic " +
                                            QByteArray("user: pa:ss ").toBase64() + "\r\n"));
        // The same values are stored: host, user and mount point trimmed, the password untouched.
        QCOMPARE(temp.settings->value("ntrip_client/caster_ip").toString(), QString("127.0.0.1"));
        QCOMPARE(temp.settings->value("ntrip_client/user_name").toString(), QString("user"));
        QCOMPARE(temp.settings->value("ntrip_client/passwd").toString(), QString(" pa:ss "));
        QCOMPARE(temp.settings->value("ntrip_client/mount_point").toString(), QString("MOUNT1"));
        QCOMPARE(temp.settings->value("ntrip_client/caster_port").toInt(), int(caster.port()));
    }

    // The password is kept as typed, so the settings file is the user's own only, whether the
    // program made it or found it readable by all (umask 022, as usual), and stays so.
    void settingsFileIsTheUsersOwn_data()
    {
        // An empty array means no file exists beforehand.
        QTest::addColumn<QByteArray>("before");  // the file's text; empty: no file
        QTest::newRow("made by the program") << QByteArray();
        QTest::newRow("found readable by all")
            << QByteArray("[ntrip_client]\ncaster_ip=127.0.0.1\npasswd=old\n");
    }
    void settingsFileIsTheUsersOwn()
    {
        QFETCH(QByteArray, before);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("settings.ini");
        // With umask 022 a newly written file is readable by all (644), which the program must
        // narrow. The old mask is restored afterwards.
        const mode_t previousMask = ::umask(022);
        // Returns the permission bits as an octal string, such as "600" or "644", or "missing"
        // when stat fails.
        auto modeOf = [&path] {  // in octal, as ls and chmod write it
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0
                       ? QString::number(st.st_mode & 0777, 8)
                       : QStringLiteral("missing");
        };
        // The file is written under umask 022, so it starts as 644.
        if (!before.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
        }
        // Recorded before the program touches the file, to confirm the starting point at the end.
        const QString modeFound = modeOf();

        // Returns the text of a problem, which is empty on success.
        const QString problem = makeSettingsFilePrivate(path);  // as the program starts
        QSettings settings(path, QSettings::IniFormat);
        // The dialog takes its settings from this application property. It is cleared before
        // `settings` goes out of scope so that no pointer to it is left behind.
        qApp->setProperty("globalSettings", QVariant::fromValue(&settings));
        {
            dialog_ntrip_client dialog(nullptr, nullptr, 0);
            dialog.findChild<QLineEdit *>("le_caster_ip")->setText("127.0.0.1");
            // A refused port makes the refresh fail quickly, but the fields are still stored.
            dialog.findChild<QSpinBox *>("sb_caster_port")->setValue(closedPort());
            dialog.findChild<QLineEdit *>("le_passwd")->setText(" s3cret ");
            dialog.findChild<QComboBox *>("cb_mount_point")->setEditText("MOUNT1");
            dialog.findChild<QPushButton *>("btn_mount_point")->click();
            // sync() writes the file out, and the mode must still be 600 after QSettings rewrites
            // it.
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
            QCOMPARE(modeOf(), QString("600"));
            // Written again, by the same object: still the user's own.
            dialog.findChild<QLineEdit *>("le_passwd")->setText("other");
            dialog.findChild<QPushButton *>("btn_connect_toggle")->click();
            settings.sync();
        }
        qApp->setProperty("globalSettings", QVariant());
        ::umask(previousMask);

        QCOMPARE(problem, QString());
        // Confirms the starting mode: missing, or 644 for the file written under umask 022.
        QCOMPARE(modeFound, QString(before.isEmpty() ? "missing" : "644"));
        QCOMPARE(modeOf(), QString("600"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The last password typed reached the file.
        QVERIFY(file.readAll().contains("\npasswd=other\n"));
    }

    // Maps each state to the lamp colour and the toggle's text: the three active states offer
    // Disconnect, while idle and error offer Connect.
    void stateView_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("button");
        QTest::newRow("idle") << int(NtripIdle) << "#6c757d"
                              << "Connect";
        QTest::newRow("connecting") << int(NtripConnecting) << "#d48806"
                                    << "Disconnect";
        QTest::newRow("authenticating") << int(NtripAuthenticating) << "#d48806"
                                        << "Disconnect";
        QTest::newRow("streaming") << int(NtripStreaming) << "#2e8b57"
                                   << "Disconnect";
        QTest::newRow("error") << int(NtripError) << "#c0392b"
                               << "Connect";
    }
    void stateView()
    {
        QFETCH(int, state);
        QFETCH(QString, color);
        QFETCH(QString, button);
        dialog_ntrip_client dialog(nullptr, nullptr, 0);
        // Shown so that isVisible can report the stats label's visibility.
        dialog.show();
        QSignalSpy relayed(&dialog, &dialog_ntrip_client::ntripStateChanged);
        auto *stats = dialog.findChild<QLabel *>("lbl_stats");
        // 2048 bytes per second and 10240 bytes in all show as 2.0 KB/s and 10.0 KB.
        emit dialog.client()->statsUpdated(2048, 10240);
        // Emitted straight from the client, so only the dialog's own handling is tested.
        emit dialog.client()->stateChanged(NtripState(state), "<i>message</i>");
        QCOMPARE(relayed.size(), 1);
        QCOMPARE(relayed[0][1].toString(), QString("<i>message</i>"));
        QCOMPARE(dialog.findChild<QLabel *>("lbl_status")->text(), QString("<i>message</i>"));
        // Plain text format makes the markup show as characters instead of being rendered.
        QCOMPARE(dialog.findChild<QLabel *>("lbl_status")->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.findChild<QPushButton *>("btn_connect_toggle")->text(), button);
        QCOMPARE(dialog.findChild<QFrame *>("frm_status_indicator")->styleSheet(),
                 QString("background:%1;border-radius:7px;border:1px solid #999;").arg(color));
        // The stats label is visible only while streaming, and empty otherwise.
        QCOMPARE(stats->isVisible(), state == NtripStreaming);
        QCOMPARE(stats->text(),
                 state == NtripStreaming ? QString("↓ 2.0 KB/s | 10.0 KB") : QString());
    }

    // Corrections that reach no device are said to go nowhere: in the state message, once in
    // the log, and with the lamp of a waiting stream, not green, in the window and in the
    // status bar. A device that comes or goes meanwhile changes that with the next corrections.
    void correctionsWithoutDeviceSaySo_data()
    {
        // deviceFirst decides whether a device is there at the start and leaves, or comes later.
        // statusBar also attaches the main window's status bar.
        QTest::addColumn<bool>("deviceFirst");
        QTest::addColumn<bool>("statusBar");
        QTest::newRow("no device, then one") << false << false;
        QTest::newRow("a device, then none") << true << false;
        QTest::newRow("status bar: no device, then one") << false << true;
        QTest::newRow("status bar: a device, then none") << true << true;
    }
    void correctionsWithoutDeviceSaySo()
    {
        QFETCH(bool, deviceFirst);
        QFETCH(bool, statusBar);
        QTcpServer deviceServer;
        QVERIFY(deviceServer.listen(QHostAddress::LocalHost, 0));
        QByteArray atDevice;
        // Every device connection appends what it reads to `atDevice`.
        connect(&deviceServer, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *device = deviceServer.nextPendingConnection();
            connect(device, &QTcpSocket::readyRead, this,
                    [&atDevice, device] { atDevice += device->readAll(); });
        });
        ConnectionManager link;
        link.setIdentityQuery({});
        // Connects the link and waits until it reports connected.
        const auto connectDevice = [&] {
            link.connectDevice(tcpConfig(deviceServer.serverPort()));
            QTRY_COMPARE(link.state(), ConnectionManager::Connected);
        };
        if (deviceFirst) connectDevice();

        ScriptedCaster caster({"ICY 200 OK\r\nAB"});
        dialog_ntrip_client dialog(nullptr, nullptr, 0);
        dialog.setDeviceLink(&link);
        // The main window's status bar, attached as the main window attaches it.
        std::unique_ptr<ServiceRegistry> registry;
        QStatusBar bar;
        std::unique_ptr<StatusBarController> controller;
        if (statusBar) {
            // Built only for the status bar rows, and held in unique_ptrs so that both outlive
            // every check.
            registry = std::make_unique<ServiceRegistry>(5890, 100);
            controller = std::make_unique<StatusBarController>(registry.get(), &bar, nullptr);
            controller->attachNtripClient(&dialog);
        }
        // The spy is attached before connecting, so the not-forwarded line is counted from the
        // start.
        QSignalSpy logs(dialog.client(), &NtripClientController::logMessage);
        dialog.findChild<QLineEdit *>("le_caster_ip")->setText("127.0.0.1");
        dialog.findChild<QSpinBox *>("sb_caster_port")->setValue(caster.port());
        dialog.findChild<QComboBox *>("cb_mount_point")->setEditText("M");
        dialog.findChild<QPushButton *>("btn_connect_toggle")->click();
        auto *status = dialog.findChild<QLabel *>("lbl_status");
        auto *lamp = dialog.findChild<QFrame *>("frm_status_indicator");
        const QString forwarded = "Receiving RTCM corrections";
        const QString nowhere = "Receiving RTCM corrections, not forwarded";
        const QString notForwardedLine =
            "Corrections are not forwarded: no serial or TCP device connected.";
        // Checks the window's label, the client's state and message, the lamp colour and, in
        // status bar rows, the LED's tooltip and style.
        const auto shows = [&](const QString &message, const char *color) {
            QTRY_COMPARE(status->text(), message);
            QCOMPARE(int(dialog.client()->state()), int(NtripStreaming));
            QCOMPARE(dialog.client()->stateMessage(), message);
            QVERIFY2(lamp->styleSheet().contains(QString("background:%1;").arg(color)),
                     qPrintable(lamp->styleSheet()));
            if (!statusBar) return;
            const QLabel *led = bar.findChild<QLabel *>("ntripLed");
            QCOMPARE(led->toolTip(), "NTRIP: " + message);
            QCOMPARE(led->styleSheet(), ledStyle(QLatin1String(color)));
        };

        // Streaming with a device uses the streaming colour, and without one the waiting colour.
        shows(deviceFirst ? forwarded : nowhere, deviceFirst ? "#2e8b57" : "#d48806");
        QSignalSpy stats(dialog.client(), &NtripClientController::statsUpdated);
        // The first two bytes, "AB", came with the acceptance; "CD" follows now.
        caster.send("CD");
        if (deviceFirst) {
            // With the device present all four bytes reach it, and then it goes away.
            QTRY_COMPARE(atDevice, QByteArray("ABCD"));
            link.disconnectDevice();
        } else {
            // A total of 4 means "CD" was handled without a device.
            QTRY_VERIFY(!stats.isEmpty() && stats.last().at(1).toLongLong() == 4);  // "CD" came
            // The not-forwarded line is logged once, not once per chunk.
            QCOMPARE(logs.count({notForwardedLine}), 1);  // once, not per chunk
            connectDevice();
        }
        // The next corrections update the message and lamp to the new device situation.
        caster.send("EF");
        shows(deviceFirst ? nowhere : forwarded, deviceFirst ? "#d48806" : "#2e8b57");
        // In both rows the line appears only once.
        QCOMPARE(logs.count({notForwardedLine}), 1);
        if (!deviceFirst) {
            // Bytes from while no device was there are not kept for it. The device gets only "EF".
            QTRY_COMPARE(atDevice, QByteArray("EF"));
            QVERIFY(logs.contains({QString("Corrections reach the device again.")}));
        }
        // The device coming or going did not reconnect to the caster.
        QCOMPARE(caster.connections, 1);
    }

    // The toggle stops a client that waits for its next attempt; no attempt follows.
    void toggleStopsRetryWait()
    {
        TempSettings temp;
        temp.settings->setValue("ntrip_client/caster_ip", "127.0.0.1");
        // A refused port makes the client wait 1 s for its next attempt.
        temp.settings->setValue("ntrip_client/caster_port", closedPort());
        temp.settings->setValue("ntrip_client/mount_point", "M");
        temp.publish();
        dialog_ntrip_client dialog(nullptr, nullptr, 0);
        auto *toggle = dialog.findChild<QPushButton *>("btn_connect_toggle");
        toggle->click();
        QTRY_VERIFY(dialog.client()->stateMessage().endsWith("Retrying in 1 s."));
        QCOMPARE(toggle->text(), QString("Disconnect"));
        // The second click stops the client during the wait, and the label and button change at
        // once.
        toggle->click();
        QCOMPARE(dialog.findChild<QLabel *>("lbl_status")->text(), QString("Disconnected"));
        QCOMPARE(toggle->text(), QString("Connect"));
        // 1300 ms is past the 1 s retry, and the client is still idle, so no attempt followed.
        QTest::qWait(1300);
        QCOMPARE(int(dialog.client()->state()), int(NtripIdle));
    }

    // A refresh keeps a typed (stored) mount point the caster lists as the selection, and one
    // it does not list as typed text; with none typed it stays empty; the log shows the
    // steps in order, as plain text.
    void refreshMountPoints_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");
        // The listed name holds markup and must still be matched and shown as typed.
        QTest::newRow("listed: selected") << "B<b>" << 1 << "B<b>";
        QTest::newRow("not listed: stays typed") << "GONE" << -1 << "GONE";
        QTest::newRow("none typed: stays empty") << "" << -1 << "";
    }
    void refreshMountPoints()
    {
        QFETCH(QString, typed);
        QFETCH(int, index);
        // The table lists "A" and "B<b>", and the caster closes after sending it.
        ScriptedCaster caster(
            {"SOURCETABLE 200 OK\r\n\r\nSTR;A;\r\nSTR;B<b>;\r\nENDSOURCETABLE\r\n"}, true);
        dialog_ntrip_client dialog(nullptr, nullptr, 0);
        dialog.findChild<QLineEdit *>("le_caster_ip")->setText("127.0.0.1");
        dialog.findChild<QSpinBox *>("sb_caster_port")->setValue(caster.port());
        auto *mount = dialog.findChild<QComboBox *>("cb_mount_point");
        mount->setEditText(typed);
        dialog.findChild<QPushButton *>("btn_mount_point")->click();
        // The list is replaced by the two names from the table.
        QTRY_COMPARE(mount->count(), 2);
        QCOMPARE(mount->itemText(1), QString("B<b>"));
        QCOMPARE(mount->currentIndex(), index);
        // QTEST compares against the row's "shown" column.
        QTEST(mount->currentText(), "shown");
        QTextDocument *log = dialog.findChild<QTextBrowser *>("tb_log")->document();
        // Three lines: fetching, refreshed and loaded.
        QTRY_COMPARE(log->blockCount(), 3);
        // Each log line starts with a time stamp in square brackets, which is removed before the
        // comparison.
        const QRegularExpression stamp("^\\[\\d\\d:\\d\\d:\\d\\d\\] ");
        QStringList lines = log->toPlainText().split('\n');
        for (QString &line : lines) {
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
            line.remove(stamp);
        }
        QCOMPARE(
            lines,
            (QStringList{QString("Fetching mount points from 127.0.0.1:%1...").arg(caster.port()),
                         "Mount points refreshed.", "Loaded 2 mount point(s)."}));
        // Whitespace-only messages are not logged; markup is shown as it came.
        emit dialog.client()->logMessage("   ");
        // The whitespace-only message added no block, but the error did, giving 4.
        emit dialog.client()->errorOccurred("Caster rejected: <b>x</b>");
        QCOMPARE(log->blockCount(), 4);
        QVERIFY(log->toPlainText().endsWith("Caster rejected: <b>x</b>"));
        // The <b> in the error was not applied as bold formatting.
        QVERIFY(!log->toHtml().contains("font-weight:600"));
    }

    // Closing the window (title bar or Esc) only hides it: the stream goes on.
    void closingHidesAndStreamGoesOn()
    {
        // The caster accepts and sends "AB" at once.
        ScriptedCaster caster({"ICY 200 OK\r\nAB"});
        dialog_ntrip_client dialog(nullptr, nullptr, 0);
        dialog.findChild<QLineEdit *>("le_caster_ip")->setText("127.0.0.1");
        dialog.findChild<QSpinBox *>("sb_caster_port")->setValue(caster.port());
        dialog.findChild<QComboBox *>("cb_mount_point")->setEditText("M");
        dialog.show();
        dialog.findChild<QPushButton *>("btn_connect_toggle")->click();
        QTRY_COMPARE(int(dialog.client()->state()), int(NtripStreaming));
        // close() returns false because the close is turned into a hide.
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isHidden());
        dialog.show();
        // Escape also only hides the window.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isHidden());
        QSignalSpy stats(dialog.client(), &NtripClientController::statsUpdated);
        caster.send("CD");
        // A total of 4 is "AB" and "CD": the stream went on while the window was hidden.
        QTRY_VERIFY(!stats.isEmpty() && stats.last().at(1).toLongLong() == 4);  // "AB", "CD"
        QCOMPARE(int(dialog.client()->state()), int(NtripStreaming));
        // Hiding the window did not reconnect.
        QCOMPARE(caster.connections, 1);
    }
};

// Both test classes run from one main, built on QApplication because the dialog tests create
// widgets.
QUORSEL_REGISTER_TEST(TestNtripClient)
QUORSEL_REGISTER_TEST(TestNtripDialog)
QUORSEL_TEST_MAIN(QApplication)

#include "tst_ntrip.moc"
