// SatmapService: the server opens only with the map, on the first free port from 9090; the
// page is written and opened with its port; positions go to the page throttled and from one
// node at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "data_bus.h"
#include "message_capture.h"
#include "satmap_service.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

using Values = QMap<QString, double>;

// Records each URL handed to QDesktopServices for a scheme it is registered for, so a test can
// check what the service opened without starting any opener; open must stay a slot because
// setUrlHandler invokes it by name.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in the order of opening; tests compare its size with the number of openMap calls and
    // read the first entry.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// A map service whose temporary folder is `tempFolder` and whose opened addresses are caught,
// both for as long as it lives.
struct CaughtMap {
    UrlCatcher catcher;
    DataBus bus;
    // Declared after bus because its constructor takes the bus's address; members are destroyed in
    // reverse order, so the service goes before the bus it was given.
    SatmapService service{&bus};

    explicit CaughtMap(const QString &tempFolder)
    {
        // This runs after the service member is built, so the tests rely on the temporary folder
        // being looked up when the map is opened rather than at construction.
        qputenv("TMPDIR", tempFolder.toUtf8());
        // The handler is process-wide, which is why the destructor removes it again.
        QDesktopServices::setUrlHandler("file", &catcher, "open");
    }
    // Restores both pieces of global state so that later tests get the real opener and the real
    // temporary folder.
    ~CaughtMap()
    {
        QDesktopServices::unsetUrlHandler("file");
        qunsetenv("TMPDIR");
    }
};

}  // namespace

class TestSatmapService : public QObject {
    Q_OBJECT
private slots:
    // Registers the compiled "fixtures" resources once, before any test slot runs.
    void initTestCase() { Q_INIT_RESOURCE(fixtures); }

    void updateMessage_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<QJsonObject>("message");  // empty: nothing is sent
        const Values pos{{"ins_lat", 39.9}, {"ins_lon", 116.4}};
        // Takes extra by value and adds the two position keys to it; insert overwrites, so the
        // position wins on a clash, though no row repeats those keys.
        auto with = [&pos](Values extra) {
            for (auto it = pos.cbegin(); it != pos.cend(); ++it) extra.insert(it.key(), it.value());
            return extra;
        };
        // The expected message for a bare position: every optional field is present as 0, while
        // gnss_lat and gnss_lon are left out.
        const QJsonObject zeros{{"type", "update"},  {"ins_lat", 39.9}, {"ins_lon", 116.4},
                                {"ins_yaw", 0},      {"ins_status", 0}, {"solq_pos", 0},
                                {"ground_speed", 0}, {"nv", 0},         {"hdop", 0},
                                {"diff_age", 0}};
        QTest::newRow("optional fields absent: zeros") << pos << zeros;
        QJsonObject full = zeros;
        full["ins_yaw"] = 12.5;
        // The input 3.9 becomes 3, and on the next line -1.5 becomes -1; flooring would give -2
        // there, so the conversion must cut toward zero.
        full["ins_status"] = 3;
        full["nv"] = -1;
        full["hdop"] = 0.8;
        full["gnss_lat"] = 39.91;
        full["gnss_lon"] = 116.41;
        QTest::newRow("codes truncated toward zero, GNSS pair") << with({{"ins_yaw", 12.5},
                                                                         {"ins_status", 3.9},
                                                                         {"nv", -1.5},
                                                                         {"hdop", 0.8},
                                                                         {"gnss_lat", 39.91},
                                                                         {"gnss_lon", 116.41}})
                                                                << full;
        // The expected object is zeros, so gnss_lat is dropped as well as the missing gnss_lon:
        // the pair is sent whole or not at all.
        QTest::newRow("GNSS latitude alone: no GNSS keys") << with({{"gnss_lat", 39.91}}) << zeros;
        QTest::newRow("GNSS at 0,0: no GNSS keys")
            << with({{"gnss_lat", 0}, {"gnss_lon", 0}}) << zeros;
        // A valid longitude alone is not enough; without ins_lat the result is an empty object.
        QTest::newRow("no latitude") << Values{{"ins_lon", 116.4}} << QJsonObject();
        QTest::newRow("0,0 is no position")
            << Values{{"ins_lat", 0}, {"ins_lon", 0}} << QJsonObject();
        // The longitude 1 is valid, so the latitude range check alone must reject this row.
        QTest::newRow("latitude beyond 90")
            << Values{{"ins_lat", 90.5}, {"ins_lon", 1}} << QJsonObject();
        QTest::newRow("NaN longitude")
            << Values{{"ins_lat", 1}, {"ins_lon", std::nan("")}} << QJsonObject();
        QTest::newRow("empty map (node cleared)") << Values() << QJsonObject();
        // Expected ins_yaw, hdop and nv all come out as 0, and a NaN gnss_lat drops the pair even
        // though gnss_lon is finite.
        QTest::newRow("non-finite optional fields count as absent")
            << with({{"ins_yaw", std::nan("")},
                     {"hdop", std::numeric_limits<double>::infinity()},
                     {"nv", -std::numeric_limits<double>::infinity()},
                     {"gnss_lat", std::nan("")},
                     {"gnss_lon", 116.41}})
            << zeros;
    }

    void updateMessage()
    {
        QFETCH(Values, values);
        QFETCH(QJsonObject, message);
        // updateMessage is static, so the conversion is tested without a bus, a server or a
        // connected page.
        QCOMPARE(SatmapService::updateMessage(values), message);
    }

    // Port 9090 taken: the server falls back to the next free one and says so; it stays
    // on loopback and is not listening before the first map.
    void serverStartsOnFirstFreePort()
    {
        QTcpServer blocker;
        // If this listen fails because another process holds the port, 9090 is still occupied, so
        // the checks below hold either way.
        blocker.listen(QHostAddress::LocalHost, 9090);  // may already be taken by others
        DataBus bus;
        SatmapService service(&bus);
        // Constructing the service does not listen; port() reports 0 until startServer succeeds.
        QCOMPARE(service.port(), 0);
        MessageCapture log;
        QVERIFY(service.startServer());
        // Any of the next 100 ports, 9091 to 9190, is accepted; 9090 itself cannot be chosen while
        // blocker holds it.
        QVERIFY(service.port() > 9090 && service.port() <= 9190);
        QVERIFY(service.lastError().isEmpty());
        // MessageCapture collects the messages logged while it lives; both lines must carry the
        // port actually chosen.
        QVERIFY(log.messages.contains(
            QString("[SatmapService] WebSocket server listening on port %1").arg(service.port())));
        QVERIFY(
            log.messages.contains(QString("[SatmapService] Port 9090 occupied, fallback to port %1")
                                      .arg(service.port())));
        const int port = service.port();
        // A second start while already listening must return true without moving to another port.
        QVERIFY(service.startServer());
        QCOMPARE(service.port(), port);
    }

    void openMapWritesAndOpensThePage()
    {
        QTemporaryDir tmp;
        // The page goes to tmp and the file: URL is caught instead of opened.
        CaughtMap map(tmp.path());
        const SatmapService &service = map.service;
        // No startServer call precedes this; the port compared below is whatever the service
        // reports after openMap.
        map.service.openMap();
        map.service.openMap();  // every call opens the page once more
        const QList<QUrl> &urls = map.catcher.urls;
        QCOMPARE(urls.size(), 2);
        const QUrl url = urls.first();
        // With nothing in the way, the page lies directly in TMPDIR under this fixed name.
        QCOMPARE(url.toLocalFile(), tmp.path() + "/tavrel_satmap.html");
        QCOMPARE(QUrlQuery(url).queryItemValue("ws_port"), QString::number(service.port()));
        // The page itself carries the port and the token too (openers may drop the query),
        // and only its owner may read it.
        QFile page(tmp.path() + "/tavrel_satmap.html");
        QVERIFY(page.open(QIODevice::ReadOnly));
        QCOMPARE(page.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QFile resource(":/satmap.html");
        QVERIFY(resource.open(QIODevice::ReadOnly));
        const QByteArray written = page.readAll();
        // The resource text where the settings are spliced in: the written page is the resource's
        // prefix, then a JSON object, then its suffix.
        const QByteArray marker = "/*@PAGE_SETTINGS@*/null";
        const QByteArray original = resource.readAll();
        const int at = original.indexOf(marker);
        // Greater than zero proves the marker exists in the resource and something precedes it.
        QVERIFY(at > 0);
        QVERIFY(written.startsWith(original.left(at)));
        QVERIFY(written.endsWith(original.mid(at + marker.size())));
        // The JSON length is the written size minus the unchanged text, which is the original size
        // less the marker: with a 1000-byte resource, the 23-byte marker and 1100 bytes written,
        // 1100 − 1000 + 23 = 123 bytes are read from at.
        const QJsonObject settings =
            QJsonDocument::fromJson(
                written.mid(at, written.size() - original.size() + marker.size()))
                .object();
        // The port is stored in the page settings as a string, so it is compared as one.
        QCOMPARE(settings.value("ws_port").toString(), QString::number(service.port()));
        QCOMPARE(settings.value("token").toString(), service.token());
        QCOMPARE(settings.value("satellite").toString(),
                 QString(SatmapService::kDefaultSatelliteTiles));
    }

    // A page name that someone else placed in a shared temporary folder, as a link, a file of
    // theirs or a FIFO, is left alone: the page goes to a fresh folder of this user's own.
    void foreignPageNameIsLeftAlone_data()
    {
        // Names how the page name is occupied before openMap runs.
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to another file") << "symlink";
        QTest::newRow("second name of another file") << "hardlink";
        QTest::newRow("another user's file") << "foreign";
        // Nobody reads it: opening it to write would wait for a reader for ever.
        QTest::newRow("another user's FIFO") << "fifo";
    }
    void foreignPageNameIsLeftAlone()
    {
        QFETCH(QString, kind);
        // Handing a file to another owner needs root, so this row is skipped otherwise; the FIFO
        // row still runs and only changes its owner when root.
        if (kind == "foreign" && ::geteuid() != 0) QSKIP("giving a file away needs root");
        QTemporaryDir tmp;
        // Anything the service writes through a link to this file would change its "keep me"
        // content, which is checked at the end.
        const QString target = tmp.filePath("victim.txt");
        {
            // The inner scope closes the file, so its content is on disk before it is linked or
            // copied.
            QFile victim(target);
            QVERIFY(victim.open(QIODevice::WriteOnly));
            victim.write("keep me");
        }
        const QString pagePath = tmp.filePath("tavrel_satmap.html");
        const QByteArray nativePage = QFile::encodeName(pagePath);
        const QByteArray nativeTarget = QFile::encodeName(target);
        if (kind == "symlink") {
            QVERIFY(::symlink(nativeTarget.constData(), nativePage.constData()) == 0);
        } else if (kind == "hardlink") {
            QVERIFY(::link(nativeTarget.constData(), nativePage.constData()) == 0);
        } else if (kind == "fifo") {
            // The mode given to mkfifo is narrowed by the umask; the chmod on the next line sets
            // 0666 whatever the umask was.
            QVERIFY(::mkfifo(nativePage.constData(), 0666) == 0);
            QVERIFY(::chmod(nativePage.constData(), 0666) == 0);
            // Without root the FIFO stays this user's: still no page to write into.
            if (::geteuid() == 0) QVERIFY(::chown(nativePage.constData(), 65534, 65534) == 0);
        } else {
            QVERIFY(QFile::copy(target, pagePath));
            // The copy gets a different uid and gid than the test's and is made writable by all,
            // so only an ownership check can reject it.
            QVERIFY(::chown(nativePage.constData(), 65534, 65534) == 0);
            QVERIFY(::chmod(nativePage.constData(), 0666) == 0);
        }
        // Built only after the name is planted, so the service meets it when opening the map.
        CaughtMap map(tmp.path());
        MessageCapture log;
        // Should the page's write wait on the FIFO, a reader comes after 10 s and ends the wait,
        // so that the test fails instead of hanging.
        std::atomic<bool> opened{false}, waited{false};
        std::thread rescue;
        if (kind == "fifo")
            rescue = std::thread([&] {
                // Polls for up to 100 × 100 ms, 10 s in all, for openMap to return.
                for (int i = 0; i < 100 && !opened; ++i) QThread::msleep(100);
                if (opened) return;
                waited = true;
                // O_NONBLOCK keeps the rescuer's own open from blocking on the FIFO; opening a
                // reader lets a writer blocked in open go on.
                const int reader = ::open(nativePage.constData(), O_RDONLY | O_NONBLOCK);
                // Holds the read end until openMap returns or another 10 s pass.
                for (int i = 0; i < 100 && !opened; ++i) QThread::msleep(100);
                if (reader >= 0) ::close(reader);
            });
        map.service.openMap();
        // Stops the rescuer's polling; the join before any check keeps the thread from outliving
        // the locals it captures by reference.
        opened = true;
        if (rescue.joinable()) rescue.join();
        QVERIFY2(!waited, "the page's write waited on a FIFO");

        if (kind == "fifo") {
            struct stat st {};
            // lstat does not follow links, so this checks that the name itself is still the
            // planted FIFO.
            QVERIFY(::lstat(nativePage.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        }
        for (const QString &untouched :
             kind == "fifo" ? QStringList{target} : QStringList{target, pagePath}) {
            QFile file(untouched);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep me"));
        }
        // Exactly one URL: the page was written once, to the fallback place.
        QCOMPARE(map.catcher.urls.size(), 1);
        const QFileInfo written(map.catcher.urls.first().toLocalFile());
        QCOMPARE(written.fileName(), QString("tavrel_satmap.html"));
        // The fresh folder sits in the same TMPDIR with a name starting "tavrel_satmap-"; its path
        // is printed on failure.
        QVERIFY2(written.absolutePath().startsWith(tmp.path() + "/tavrel_satmap-"),
                 qPrintable(written.absolutePath()));
        // The fresh folder itself must not be readable by group or others.
        QCOMPARE(QFileInfo(written.absolutePath()).permissions() &
                     (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        QFile page(written.filePath());
        QVERIFY(page.open(QIODevice::ReadOnly));
        // The token's presence shows the fallback file is a complete page.
        QVERIFY(page.readAll().contains(map.service.token().toLatin1()));
        // The log must say why the usual name was passed over.
        QVERIFY(log.messages.join("\n").contains("is not a regular file of this user's own"));
    }

    void unwritableTempFolderIsReported()
    {
        QTemporaryDir tmp;
        // A regular file used as TMPDIR: nothing can be created under it, so writing the page must
        // fail.
        QFile blocker(tmp.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("TMPDIR", blocker.fileName().toUtf8());
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        DataBus bus;
        SatmapService service(&bus);
        // One message box is expected; its title and text are read through box below.
        MessageBoxCloser box;
        MessageCapture log;
        service.openMap();
        // Global state is restored before the checks, since a failing QCOMPARE returns early and
        // would leave the handler and TMPDIR set.
        QDesktopServices::unsetUrlHandler("file");
        qunsetenv("TMPDIR");
        QCOMPARE(box.titles, QStringList{"GNSS Map"});
        QCOMPARE(box.texts, QStringList{"Failed to write map file to temp directory."});
        // After a failed write nothing is opened.
        QVERIFY(catcher.urls.isEmpty());
        QVERIFY(log.messages.join("\n").contains("[SatmapService] Cannot write to \""));
    }

    // Updates reach the page at most every 200 ms, from the first node with a valid position
    // until that node loses it.
    void feedsOneNodeThrottled()
    {
        DataBus bus;
        SatmapService service(&bus);
        // Only the server is started; no page file is written in this test.
        QVERIFY(service.startServer());
        QWebSocket page;
        QStringList received;
        connect(&page, &QWebSocket::textMessageReceived, this,
                [&received](const QString &m) { received << m; });
        // The token goes in the query; connections without it are refused, as a later test shows.
        page.open(
            QUrl(QString("ws://127.0.0.1:%1/?token=%2").arg(service.port()).arg(service.token())));
        // Both ends must see the connection before updates are emitted, or the first message could
        // be lost.
        QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 1, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(page.state(), QAbstractSocket::ConnectedState, 2000);

        const Values a{{"ins_lat", 30.0}, {"ins_lon", 110.0}};
        const Values b{{"ins_lat", 31.0}, {"ins_lon", 111.0}};
        // Waits one update interval plus 10 ms so that the throttle lets the first update through.
        QTest::qWait(int(SatmapService::kUpdateIntervalMs) + 10);
        emit bus.nodeValuesUpdated("uart_0", "", a);
        emit bus.nodeValuesUpdated("uart_0", "", a);  // within 200 ms: dropped
        // The lock key joins the two identifying arguments with a colon: "uart_0" and "" give
        // "uart_0:", and later "can_0" and "5" give "can_0:5".
        QCOMPARE(service.lockedSourceKey(), QString("uart_0:"));
        // Two updates were emitted, but only one message arrives.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 2000);
        const QJsonObject first = QJsonDocument::fromJson(received.first().toUtf8()).object();
        QCOMPARE(first.value("ins_lat").toDouble(), 30.0);
        // The message is compact JSON, with no spaces.
        QVERIFY(!received.first().contains(' '));

        // Waits out the interval again, so b below is held back only by the lock, not by the
        // throttle.
        QTest::qWait(int(SatmapService::kUpdateIntervalMs) + 10);
        emit bus.nodeValuesUpdated("can_0", "5", b);  // another node: locked out
        emit bus.nodeValuesUpdated("uart_0", "", {{"ins_lat", 0}, {"ins_lon", 0}});
        QVERIFY(service.lockedSourceKey().isEmpty());  // released by the invalid position
        emit bus.nodeValuesUpdated("can_0", "5", b);
        QCOMPARE(service.lockedSourceKey(), QString("can_0:5"));
        // Only two messages in all: the locked-out b and the invalid position sent nothing.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 2000);
        QCOMPARE(QJsonDocument::fromJson(received.last().toUtf8()).object().value("ins_lat"),
                 QJsonValue(31.0));
        // An empty value map releases the lock the same way an invalid position does.
        emit bus.nodeValuesUpdated("can_0", "5", {});  // cleared node
        QVERIFY(service.lockedSourceKey().isEmpty());

        page.close();
        QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 0, 2000);
        // Without a page nothing is examined, not even the lock.
        emit bus.nodeValuesUpdated("uart_0", "", a);
        QVERIFY(service.lockedSourceKey().isEmpty());
    }

    // Node values every 33 ms: the first moment at which 200 ms have passed comes every
    // seventh update, 231 ms apart; the others are dropped, not delayed.
    void sendsEverySeventhOf33msUpdates()
    {
        DataBus bus;
        SatmapService service(&bus);
        qint64 now = 1000;
        // The clock is read in milliseconds through this lambda; now is captured by reference, so
        // changing it moves the service's time.
        service.setClock([&now] { return now; });
        QVERIFY(service.startServer());
        QWebSocket page;
        QList<double> sent;
        connect(&page, &QWebSocket::textMessageReceived, this, [&sent](const QString &m) {
            sent << QJsonDocument::fromJson(m.toUtf8()).object().value("ins_lon").toDouble();
        });
        page.open(
            QUrl(QString("ws://127.0.0.1:%1/?token=%2").arg(service.port()).arg(service.token())));
        QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 1, 2000);
        // Times run 33 to 990 ms past 1000; the first send needs 200 ms since 1000, so 6 × 33 =
        // 198 is dropped and 7 × 33 = 231 is sent; the next needs 431, first reached at 462, then
        // 693 and 924; 990 is short of 1124, so four sends.
        for (int i = 1; i <= 30; ++i) {
            now = 1000 + 33 * i;
            emit bus.nodeValuesUpdated("uart_0", "", {{"ins_lat", 30.0}, {"ins_lon", 100.0 + i}});
        }
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 4, 2000);
        QCOMPARE(sent, (QList<double>{107, 114, 121, 128}));  // 231, 462, 693, 924 ms
    }

    // Only a page that brings this run's token is served; the refusal is logged without it.
    void connectionsWithoutTheTokenAreRefused_data()
    {
        QTest::addColumn<QString>("query");  // %1: the token
        QTest::addColumn<bool>("served");
        QTest::newRow("right token") << "?token=%1" << true;
        QTest::newRow("no query") << "" << false;
        QTest::newRow("empty token") << "?token=" << false;
        QTest::newRow("wrong token") << "?token=0123456789abcdef0123456789abcdef" << false;
        QTest::newRow("token with a character more") << "?token=%1a" << false;
        QTest::newRow("token in another item") << "?ws_port=%1" << false;
    }

    void connectionsWithoutTheTokenAreRefused()
    {
        QFETCH(QString, query);
        QFETCH(bool, served);
        DataBus bus;
        SatmapService service(&bus);
        QVERIFY(service.startServer());
        // The token is 32 lowercase hex characters.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(service.token()).hasMatch());
        MessageCapture log;
        QWebSocket page;
        QStringList received;
        connect(&page, &QWebSocket::textMessageReceived, this,
                [&received](const QString &m) { received << m; });
        page.open(QUrl(QString("ws://127.0.0.1:%1/").arg(service.port()) +
                       (query.contains("%1") ? query.arg(service.token()) : query)));
        if (served) {
            QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 1, 2000);
            // Waits out one update interval so the update below is not dropped by the throttle.
            QTest::qWait(int(SatmapService::kUpdateIntervalMs) + 10);
            emit bus.nodeValuesUpdated("uart_0", "", {{"ins_lat", 30.0}, {"ins_lon", 110.0}});
            QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 2000);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(page.state(), QAbstractSocket::UnconnectedState, 2000);
        // The refusal is a close with the policy-violation code, not a dropped connection.
        QCOMPARE(page.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QCOMPARE(service.clientCount(), 0);
        const QString logged = log.messages.join("\n");
        QVERIFY2(logged.contains("[SatmapService] refused a connection without the map token "
                                 "from \"127.0.0.1\""),
                 qPrintable(logged));
        // The refusal line must never carry the token itself.
        QVERIFY(!logged.contains(service.token()));
        emit bus.nodeValuesUpdated("uart_0", "", {{"ins_lat", 30.0}, {"ins_lon", 110.0}});
        // With no page connected the update is not examined, so no source gets locked.
        QVERIFY(service.lockedSourceKey().isEmpty());  // no page: nothing examined
    }

    // Pages that come and go, and connections without the token, are episodes for the log: the
    // first eight browser lines and the first refusal get a line each, the rest are counted and
    // told once the episode has been quiet for EpisodeLog::kQuietMs.
    void browsersAndRefusalsAreEpisodes()
    {
        DataBus bus;
        SatmapService service(&bus);
        QVERIFY(service.startServer());
        MessageCapture log;
        const QString address = QString("ws://127.0.0.1:%1/").arg(service.port());
        std::vector<std::unique_ptr<QWebSocket>> pages;
        // Twelve pages with the token, all to be accepted.
        for (int i = 0; i < 12; ++i) {
            pages.push_back(std::make_unique<QWebSocket>());
            pages.back()->open(QUrl(address + "?token=" + service.token()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 12, 5000);
        // Five connections without the token, all to be refused.
        for (int i = 0; i < 5; ++i) {
            pages.push_back(std::make_unique<QWebSocket>());
            pages.back()->open(QUrl(address));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(pages.begin() + 12, pages.end(),
                                             [](const std::unique_ptr<QWebSocket> &page) {
                                                 return page->closeCode() ==
                                                        QWebSocketProtocol::CloseCodePolicyViolated;
                                             }),
                                 5000);
        // Closing the twelve accepted pages gives twelve disconnections for the episode.
        for (int i = 0; i < 12; ++i) pages[size_t(i)]->close();
        QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 0, 5000);

        const auto lines = [&log](const QString &start) {
            return int(std::count_if(log.messages.begin(), log.messages.end(),
                                     [&start](const QString &m) { return m.startsWith(start); }));
        };
        // The twelve connects use up the eight single lines, so no disconnection gets a line of
        // its own: the summary counts 12 − 8 = 4 more connects and all 12 disconnects, and 5 − 1 =
        // 4 more refusals.
        QCOMPARE(lines("[SatmapService] browser connected from"), 8);
        QCOMPARE(lines("[SatmapService] browser disconnected"), 0);
        QCOMPARE(lines("[SatmapService] refused a connection without the map token"), 1);
        // The timeout leaves room for the episode's quiet period before the summaries appear.
        QTRY_VERIFY_WITH_TIMEOUT(
            lines("[SatmapService] 4 more browsers connected and 12 disconnected in ") == 1 &&
                lines("[SatmapService] 4 more connections without the map token refused in ") == 1,
            int(EpisodeLog::kQuietMs) + 5000);
        // The summary ends with the count at the time it is told, 0 after every page closed.
        QVERIFY2(log.messages.filter("connected now").first().endsWith(", 0 connected now"),
                 qPrintable(log.messages.join("\n")));
    }

    // What an episode counted is told when the service goes (the program quits) before it
    // has been quiet.
    void countedRefusalsAreToldAtTheEnd()
    {
        // Created outside the scope so it also catches what the service logs while being
        // destroyed.
        MessageCapture log;
        std::vector<std::unique_ptr<QWebSocket>> pages;
        {
            DataBus bus;
            SatmapService service(&bus);
            QVERIFY(service.startServer());
            // Three refusals: the first gets its own line, the other two are only counted.
            for (int i = 0; i < 3; ++i) {
                pages.push_back(std::make_unique<QWebSocket>());
                pages.back()->open(QUrl(QString("ws://127.0.0.1:%1/").arg(service.port())));
            }
            QTRY_VERIFY_WITH_TIMEOUT(std::all_of(pages.begin(), pages.end(),
                                                 [](const std::unique_ptr<QWebSocket> &page) {
                                                     return page->state() ==
                                                            QAbstractSocket::UnconnectedState;
                                                 }),
                                     5000);
            // Before the service goes, nothing counted has been told yet.
            QVERIFY(log.messages.filter("more connections without the map token").isEmpty());
        }
        // Destroying the service tells the count exactly once.
        QCOMPARE(log.messages.filter("more connections without the map token").size(), 1);
        QVERIFY2(log.messages.filter("more connections without the map token")
                     .first()
                     .startsWith("[SatmapService] 2 more connections without the map token "
                                 "refused in "),
                 qPrintable(log.messages.join("\n")));
    }

    // The page address carries the port, the token and the tile addresses, from the settings
    // when they hold them; a stopped server lets open pages in again with the same token.
    void mapUrlAndRestart()
    {
        QTemporaryDir tmp;
        QSettings settings(tmp.filePath("settings.ini"), QSettings::IniFormat);
        // The address holds '?', '&' and "</script>", to check escaping both in the page URL and
        // inside the written page.
        settings.setValue("satmap/street_tiles",
                          "http://127.0.0.1:1/street/{z}/{x}/{y}.png?a=1&b=2</script>");
        // The service finds its settings through this application property.
        qApp->setProperty("globalSettings", QVariant::fromValue(&settings));
        DataBus bus;
        SatmapService service(&bus);
        QVERIFY(service.startServer());
        const QUrlQuery query(service.mapUrl());
        // Cleared right after use, so the property holds no pointer to this local object once the
        // test ends.
        qApp->setProperty("globalSettings", QVariant());
        QCOMPARE(query.queryItemValue("ws_port"), QString::number(service.port()));
        QCOMPARE(query.queryItemValue("token"), service.token());
        // Fully decoded, the item equals the original, so '?' and '&' were encoded into it rather
        // than splitting the query.
        QCOMPARE(query.queryItemValue("street", QUrl::FullyDecoded),
                 QString("http://127.0.0.1:1/street/{z}/{x}/{y}.png?a=1&b=2</script>"));
        // Written into the page, no text can close its script element.
        qApp->setProperty("globalSettings", QVariant::fromValue(&settings));
        const QByteArray written = service.withPageSettings("<script>x=/*@PAGE_SETTINGS@*/null;");
        qApp->setProperty("globalSettings", QVariant());
        QVERIFY2(written.contains("b=2\\u003c/script>") && !written.contains("</script"),
                 written.constData());
        // The settings hold no satellite or label addresses, so the defaults are used.
        QCOMPARE(query.queryItemValue("satellite", QUrl::FullyDecoded),
                 QString(SatmapService::kDefaultSatelliteTiles));
        QCOMPARE(query.queryItemValue("labels", QUrl::FullyDecoded),
                 QString(SatmapService::kDefaultLabelTiles));
        QVERIFY(!query.queryItemValue("attribution").isEmpty());

        QWebSocket page;
        const QString address = QString("ws://127.0.0.1:%1/?token=%2");
        page.open(QUrl(address.arg(service.port()).arg(service.token())));
        QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 1, 2000);
        const int port = service.port();
        // Stopping closes open pages and resets port() to 0.
        service.stopServer();
        QTRY_COMPARE_WITH_TIMEOUT(page.state(), QAbstractSocket::UnconnectedState, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 0, 2000);
        QCOMPARE(service.port(), 0);
        QVERIFY(service.startServer());
        // The restarted server gets the same port here, and the old token is still accepted below.
        QCOMPARE(service.port(), port);
        page.open(QUrl(address.arg(service.port()).arg(service.token())));
        QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 1, 2000);
    }
};

QUORSEL_REGISTER_TEST(TestSatmapService)
#include "tst_satmap_service.moc"
