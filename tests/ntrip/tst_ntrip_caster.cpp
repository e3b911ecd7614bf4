// The NTRIP client against rtklib's str2str caster on 127.0.0.1, fed with a real RTCM 3
// capture, with the device simulator behind the program's link: what the caster sends reaches
// the device byte for byte, the device's position goes back as GGA, and the caster's refusals
// stop the client.
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "connection_manager.h"
#include "devsim_process.h"
#include "link_fixtures.h"
#include "ntrip_casters.h"
#include "ntrip_client_controller.h"
#include "protocol/nmea_writer.h"
#include "service_registry.h"
#include "test_main.h"

namespace {

const char kCapture[] = QUORSEL_TESTDATA_DIR "/rtcm/rtklib/GMSD7_20121014.rtcm3";

NtripConnectionConfig configFor(const Str2strCaster &caster,
                                const QString &password = QStringLiteral("pass"),
                                const QString &mount = QString())
{
    NtripConnectionConfig c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = caster.port();
    c.user = QStringLiteral("user");
    c.password = password;
    c.mountPoint = mount.isEmpty() ? caster.mountPoint() : mount;
    return c;
}

}  // namespace

class TestNtripCaster : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<NtripState>("NtripState"); }

    void sourceTableListsTheMountPoint()
    {
        Str2strCaster caster;
        QVERIFY2(caster.start(), qPrintable(caster.error()));
        NtripClientController client(nullptr, 0);
        QSignalSpy ready(&client, &NtripClientController::mountPointsReady);
        client.fetchMountPoints(configFor(caster));
        QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(ready[0][0].toStringList(), QStringList{"MOUNT1"});
    }

    // The device reports -33.5/-70.25 only once its link is up: no GGA before; then the
    // sentence the protocol library writes for that position comes back through the caster.
    // The capture's frames reach the device unchanged through the link's write path.
    void correctionsReachTheDeviceAndGgaGoesBack()
    {
        QFile file(kCapture);
        QVERIFY2(file.open(QIODevice::ReadOnly), kCapture);
        const QByteArray capture = file.readAll();
        Str2strCaster caster;
        QVERIFY2(caster.start(), qPrintable(caster.error()));
        QTemporaryDir dir;
        const QString received = dir.filePath("corrections.bin");
        DevsimProcess devsim({"--stream", "KR81", "--rate", "20", "--position", "-33.5,-70.25",
                              "--still", "--corrections", received});
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));

        ServiceRegistry registry(5890, 1000);
        ConnectionManager *link = registry.connectionManager();
        link->setIdentityQuery({});
        NtripClientController client(registry.dataBus(), 0);
        client.setDeviceLink(link);
        client.start(configFor(caster));
        QTRY_COMPARE(client.stateMessage(), QString("Connected. Waiting for device position..."));
        QTest::qWait(300);
        QCOMPARE(caster.relayed(), QByteArray());

        link->connectDevice(tcpConfig(devsim.port()));
        QTRY_COMPARE(client.stateMessage(), QString("Authenticated. Waiting for RTCM..."));
        QTRY_VERIFY_WITH_TIMEOUT(caster.relayed().endsWith("\r\n"), 5000);
        const QByteArray gga = caster.relayed();
        QVERIFY2(gga.startsWith("$GPGGA,") && gga.count('$') == 1, gga.constData());
        const QDate day = QDateTime::currentDateTimeUtc().date();
        const QByteArray time = gga.split(',').value(1);
        const calendar_t utc = {float(day.year()),        float(day.month()),
                                float(day.day()),         time.left(2).toFloat(),
                                time.mid(2, 2).toFloat(), time.mid(4, 2).toFloat()};
        char expected[1024];
        const int length = nmea_make_gga(utc, -70.25, -33.5, 0.0, expected);
        QCOMPARE(gga, QByteArray(expected, length));

        QSignalSpy stats(&client, &NtripClientController::statsUpdated);
        QVERIFY(caster.feed(capture));
        const QByteArray frames = completeRtcmFrames(capture);  // it ends inside one
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(received).size() >= frames.size(), 15000);
        QFile got(received);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QVERIFY2(got.readAll() == frames, "the device did not get the caster's frames unchanged");
        QCOMPARE(int(client.state()), int(NtripStreaming));
        QTRY_VERIFY(!stats.isEmpty() && stats.last()[1].toLongLong() == capture.size());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("message");  // the whole message, or how it begins (...)
        QTest::newRow("wrong password") << "wrong"
                                        << ""
                                        << "Authentication failed — check username and password.";
        // The caster answers with its source table: the first 80 characters of its header.
        QTest::newRow("unknown mount point")
            << "pass"
            << "NOPE"
            << "Caster rejected: SOURCETABLE 200 OK\r\nServer: ...";
    }
    void refusals()
    {
        QFETCH(QString, password);
        QFETCH(QString, mount);
        QFETCH(QString, message);
        Str2strCaster caster;
        QVERIFY2(caster.start(), qPrintable(caster.error()));
        NtripClientController client(nullptr, 0);
        QSignalSpy states(&client, &NtripClientController::stateChanged);
        client.start(configFor(caster, password, mount));
        QTRY_COMPARE(int(client.state()), int(NtripError));
        if (message.endsWith("...")) {
            message.chop(3);
            QVERIFY2(client.stateMessage().startsWith(message), qPrintable(client.stateMessage()));
            QCOMPARE(client.stateMessage().size(), QString("Caster rejected: ").size() + 80);
        } else {
            QCOMPARE(client.stateMessage(), message);
        }
        // Not tried again: nothing changes for longer than the first back-off.
        const int seen = states.size();
        QTest::qWait(1500);
        QCOMPARE(states.size(), seen);
    }
};

QUORSEL_REGISTER_TEST(TestNtripCaster)

#include "tst_ntrip_caster.moc"
