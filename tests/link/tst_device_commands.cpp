// The device command area: the identity reply parser, the synchronous command channel against
// a scripted loopback device, and the device command service with the IMU calibration backup
// against quorsel-devsim.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "device_command_service.h"
#include "device_identity.h"
#include "devsim_process.h"
#include "imu_calibration.h"
#include "message_capture.h"
#include "tcp_device_channel.h"

namespace {

// A device on 127.0.0.1 that answers each received line with what `answer` returns for it
// (the line without its end, and how many lines came before it), and can talk unasked.
class ScriptedDevice : public QObject {
public:
    using Answer = std::function<QByteArray(const QByteArray &line, int index)>;

    // Listening on port 0 lets the system pick a free port, which port() reads back for the
    // channel under test. With an empty Answer the device records lines but never replies.
    explicit ScriptedDevice(Answer answer = {}) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection. peer ends as the latest one, while each accepted
            // socket keeps feeding onBytes, so lines from a reconnect add to the same list.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                peer = s;
                // Chunks arrive as the socket delivers them, not per line, so onBytes reassembles
                // lines across chunk boundaries.
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onBytes(s->readAll()); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Used both for unasked stream output and for late answers; before any connection, peer is
    // null and the bytes are simply not sent.
    void say(const QByteArray &bytes)
    {
        if (peer) peer->write(bytes);
    }

    // Null until the channel connects. Tests poll it to know the connection has arrived, and call
    // disconnectFromHost on it to simulate a hang-up.
    QTcpSocket *peer = nullptr;
    // Every byte ever read, including a trailing partial line that never gets its newline.
    QByteArray received;
    // One entry per complete line, trimmed, in arrival order. Its position is the index handed to
    // the Answer.
    QList<QByteArray> lines;

private:
    // Bytes after the last newline wait in m_pending for the next chunk. For example, a chunk
    // "A\r\nB" yields line "A" with index 0, and "B" stays pending until its '\n' arrives.
    // trimmed() strips the '\r' of CR LF endings.
    void onBytes(const QByteArray &bytes)
    {
        received += bytes;
        m_pending += bytes;
        int nl;
        // Loops so that several lines arriving in one chunk are each answered in order.
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(nl).trimmed();
            m_pending.remove(0, nl + 1);
            lines << line;
            // An Answer that returns an empty array writes nothing, which is how a script stays
            // silent for a line.
            if (m_answer) say(m_answer(line, lines.size() - 1));
        }
    }

    Answer m_answer;
    QTcpServer m_server;
    // Holds the unterminated tail between reads.
    QByteArray m_pending;
};

// Returns a port that had a listener a moment ago and has none once s is destroyed, so a
// connection attempt to it is refused (as noConnection expects).
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();  // released when s goes
}

// A complete record with 9, 3, 9 and 3 values. The first three misalignment values form the first
// printed row, so the layout is row by row. The tiny gyro bias values print in exponent form, as
// the format test expects, and no block is near zero.
ImuCalibration sampleCalibration()
{
    ImuCalibration c;
    c.accMisalignment = {1.0, 0.0012, -0.0003, 0.0004, 0.9991, 0.0002, -0.0001, 0.0005, 1.0007};
    c.accBias = {0.0012, -0.0034, 0.0};
    c.gyrMisalignment = {0.9987, 0.0, 0.0011, -0.0009, 1.0013, 0.0, 0.0002, -0.0004, 1.0};
    c.gyrBias = {0.000012345, -2.5e-06, 0.00031};
    return c;
}

}  // namespace

// Parser tests need no network. Channel tests run TcpDeviceChannel against an in-process
// ScriptedDevice on this thread's event loop, and service tests start a devsim process per test.
// Each foo_data fills rows that QtTest feeds one at a time to foo through QFETCH.
class TestDeviceCommands : public QObject {
    Q_OBJECT
private slots:
    // --- identity reply -------------------------------------------------------------------

    void parseIdentity_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("fields");  // product, serial, firmware, bootloader, build
        // Each row gives the reply text as UTF-8 and the five expected fields in a fixed order:
        // product, serial, firmware, bootloader, build.
        auto row = [](const char *name, const char *reply, QStringList fields) {
            QTest::newRow(name) << QString::fromUtf8(reply) << fields;
        };
        row("empty reply", "", {"", "", "", "", ""});
        row("no keys", "HELLO\r\nOK\r\n", {"", "", "", "", ""});
        // APP_VER=213 comes out as V2.1.3 through the same rule normalizeVersion checks, while
        // BL_VER=V1.0 already has its V and is kept.
        row("full reply, CR LF",
            "PNAME=KR62N-232\r\nUUID=0035003C\r\nAPP_VER=213\r\nBL_VER=V1.0\r\n"
            "BUILD=2024-01-02 10:11:12\r\nOK\r\n",
            {"KR62N-232", "0035003C", "V2.1.3", "V1.0", "2024-01-02 10:11:12"});
        // A bare CR still ends a line. The last line needs no terminator, and its APP_VER=1.0 only
        // gains a V.
        row("lines end in CR only", "PNAME=A\rUUID=B\rAPP_VER=1.0", {"A", "B", "V1.0", "", ""});
        row("CR LF CR LF", "PNAME=A\r\n\r\nUUID=B\r\n\r\n", {"A", "B", "", "", ""});
        // PRODUCT= serves as a second key for the product name when no PNAME= is present.
        row("PRODUCT without PNAME", "PRODUCT=KR58\nOK", {"KR58", "", "", "", ""});
        // A value that is blank after trimming does not count as found, so a later line can still
        // supply the field.
        row("blank PNAME leaves it to later lines", "PNAME=   \nPNAME=KR38",
            {"KR38", "", "", "", ""});
        // On one line PNAME= is preferred over PRODUCT=, even though PRODUCT='s value would
        // otherwise run on to the line end.
        row("PNAME wins within one line", "PRODUCT=KR58 PNAME=KR38", {"KR38", "", "", "", ""});
        // Across lines, the first line holding either product key decides the field, even when
        // that line uses PRODUCT=.
        row("an earlier PRODUCT line wins", "PRODUCT=KR58\nPNAME=KR38", {"KR58", "", "", "", ""});
        row("first serial wins", "UUID=1\nUUID=2", {"", "1", "", "", ""});
        row("bootloader without V", "BL_VER=1.0", {"", "", "", "V1.0", ""});
        // Keys are searched anywhere in a line, and a value takes the rest of the line. The same
        // line therefore gives PNAME the text "A UUID=B" and UUID the value "B".
        row("value runs to the line end", "PNAME=A UUID=B", {"A UUID=B", "B", "", "", ""});
        // Matching is by substring, so XPNAME= also contains PNAME=.
        row("key inside a word", "XPNAME=a", {"a", "", "", "", ""});
        row("keys are case-sensitive", "pname=a\nuuid=b", {"", "", "", "", ""});
        row("build time alone", "BUILD=2024-01-02 10:11:12",
            {"", "", "", "", "2024-01-02 10:11:12"});
        // Non-text bytes ahead of a key on the same line do not stop the match, because the key is
        // searched within the line.
        row("stream bytes before the reply", "\x5a\xa5garbage PNAME=KR69-485\r\nOK",
            {"KR69-485", "", "", "", ""});
    }
    void parseIdentity()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, fields);
        const DeviceIdentity id = parseDeviceIdentity(reply);
        QCOMPARE(QStringList({id.productName, id.serialNumber, id.firmwareVersion,
                              id.bootloaderVersion, id.buildTime}),
                 fields);
        // In these rows isEmpty() is true exactly when all five fields are empty. A reply with
        // only a build time already makes the identity non-empty.
        QCOMPARE(id.isEmpty(), fields.join(QString()).isEmpty());
    }

    void normalizeVersion_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("text");
        // Bare digits split into major, minor and patch: the last two digits become one component
        // each and the rest is the major. For example, 1234 gives V12.3.4, 5 is padded to V0.0.5,
        // and 0123 drops its leading zero to give V1.2.3.
        QTest::newRow("three digits") << "123"
                                      << "V1.2.3";
        QTest::newRow("four digits") << "1234"
                                     << "V12.3.4";
        QTest::newRow("one digit") << "5"
                                   << "V0.0.5";
        QTest::newRow("leading zero") << "0123"
                                      << "V1.2.3";
        QTest::newRow("spaces around") << "  213 "
                                       << "V2.1.3";
        // Empty or all-space input stays empty rather than becoming a bare "V".
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("spaces only") << "   "
                                     << "";
        // Text that already starts with V or v is returned as is, keeping its case. Dotted text
        // without a V only gets the prefix.
        QTest::newRow("upper V kept") << "V1.0"
                                      << "V1.0";
        QTest::newRow("lower v kept") << "v1.0"
                                      << "v1.0";
        QTest::newRow("dotted gets a V") << "2.1.0"
                                         << "V2.1.0";
        // Digits too large for the numeric conversion are not split; they only get the V prefix.
        QTest::newRow("too large for a number") << "99999999999"
                                                << "V99999999999";
    }
    void normalizeVersion()
    {
        QFETCH(QString, raw);
        QFETCH(QString, text);
        QCOMPARE(normalizeVersionText(raw), text);
    }

    // The value is everything after the first occurrence of the key, trimmed, up to the end of the
    // text. A missing key or a key with nothing after it gives a null QString.
    void extractValue()
    {
        QCOMPARE(extractKeyValue("APP_VER= 213 ", "APP_VER="), QString("213"));
        QCOMPARE(extractKeyValue("UUID=", "UUID="), QString());
        QCOMPARE(extractKeyValue("PNAME=A", "UUID="), QString());
        QCOMPARE(extractKeyValue("a PNAME=x PNAME=y", "PNAME="), QString("x PNAME=y"));
    }

    // --- configuration replies ------------------------------------------------------------

    void parseInsConfig_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QVector<float>>("antennas");  // A then B
        QTest::addColumn<bool>("hasModel");
        QTest::addColumn<int>("model");  // the caller's 99 stays without a known model
        // With only ANTA present, antenna B still reads all zero, which also replaces the 42
        // planted at antennaB[2].
        QTest::newRow("antenna A alone")
            << "ANTA=1,2,3\r\nOK" << QVector<float>{1, 2, 3, 0, 0, 0} << false << 99;
        // Numbers may have a leading '+' or '-', and may omit the integer digits, as in ".3".
        QTest::newRow("short forms")
            << "ANTA=0.12,-1.5,.3 ANTB=+2,0,-.5" << QVector<float>{0.12f, -1.5f, 0.3f, 2, 0, -0.5f}
            << false << 99;
        // Antenna keys need '=' directly after them. An exponent anywhere rejects the whole
        // triple, leaving all three zeros rather than a partial parse.
        QTest::newRow("spaces around = do not match")
            << "ANTA = 0.12,-1.5,.3" << QVector<float>{0, 0, 0, 0, 0, 0} << false << 99;
        QTest::newRow("no exponent")
            << "ANTA=1e3,2,3" << QVector<float>{0, 0, 0, 0, 0, 0} << false << 99;
        // Unlike the antenna keys, MOTION_MODEL matches in any case and with spaces around '='.
        // "ship" maps to 11.
        QTest::newRow("motion model, any case")
            << "motion_model = ship" << QVector<float>{0, 0, 0, 0, 0, 0} << true << 11;
        QTest::newRow("every model name") << "MOTION_MODEL=BASE\nMOTION_MODEL=CAR"
                                          << QVector<float>{0, 0, 0, 0, 0, 0} << true << 14;
        // An unknown name leaves hasMotionModel false and does not overwrite the caller's
        // motionModel.
        QTest::newRow("unknown model")
            << "MOTION_MODEL=TRAIN" << QVector<float>{0, 0, 0, 0, 0, 0} << false << 99;
        // PLANE maps to 10, the same pair motionModelNames checks in the other direction. OK and
        // line endings around the keys are ignored.
        QTest::newRow("whole reply")
            << "ANTA=0.000,0.000,0.000\r\nANTB=0.000,1.000,0.000\r\nMOTION_MODEL=PLANE\r\nOK\r\n"
            << QVector<float>{0, 0, 0, 0, 1, 0} << true << 10;
    }
    void parseInsConfig()
    {
        QFETCH(QString, reply);
        QFETCH(QVector<float>, antennas);
        QFETCH(bool, hasModel);
        QFETCH(int, model);
        InsConfig c;
        c.antennaA[0] = c.antennaB[2] = 42;  // replaced: a missing antenna reads as zero
        // The 99 sentinel shows whether the parser writes motionModel when it finds no known
        // model.
        c.motionModel = 99;
        DeviceCommandService::parseInsConfig(reply, &c);
        QCOMPARE((QVector<float>{c.antennaA[0], c.antennaA[1], c.antennaA[2], c.antennaB[0],
                                 c.antennaB[1], c.antennaB[2]}),
                 antennas);
        QCOMPARE(c.hasMotionModel, hasModel);
        QCOMPARE(c.motionModel, model);
    }

    // The lookup overwrites the output even on failure: for 9, which names no model, "stale"
    // becomes an empty string rather than staying.
    void motionModelNames()
    {
        QString name = "stale";
        QVERIFY(DeviceCommandService::motionModelName(8, &name));
        QCOMPARE(name, QString("CAR"));
        QVERIFY(DeviceCommandService::motionModelName(10, &name));
        QCOMPARE(name, QString("PLANE"));
        QVERIFY(!DeviceCommandService::motionModelName(9, &name));
        QCOMPARE(name, QString());
    }

    void parseComConfig_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("messages");  // name=value, sorted, joined by ";"
        QTest::addColumn<bool>("hasMap");
        QTest::addColumn<quint32>("map");  // starts at 0xDEAD
        // ONTIME values are stored as their number text, and ONMARK as the word. The pre-filled
        // "OLD" entry never appears in any expected result, so the parser replaces the map rather
        // than adding to it.
        QTest::newRow("period and mark") << "MSG=KR91, ONTIME=10\r\nMSG=KR81, ONMARK\r\nOK"
                                         << "KR81=ONMARK;KR91=10" << false << 0xDEADu;
        // For a repeated message name, the last line's setting is the one kept.
        QTest::newRow("a later line wins") << "MSG=KR91, ONTIME=10\nMSG=KR91, ONTIME=0"
                                           << "KR91=0" << false << 0xDEADu;
        // The ONTIME form requires ", " after the message name, while MAP= is also accepted right
        // after the comma.
        QTest::newRow("no space after the comma") << "MSG=KR91,ONTIME=10"
                                                  << "" << false << 0xDEADu;
        // A MAP line sets the bitmap only and adds no entry to the messages map.
        QTest::newRow("map without a period") << "MSG=KR83, MAP=0x1F"
                                              << "" << true << 0x1Fu;
        QTest::newRow("map, lower case, no space") << "MSG=KR83,MAP=0xffffffff"
                                                   << "" << true << 0xFFFFFFFFu;
        // A value wider than 32 bits still marks the bitmap as present but leaves the old value
        // (0xDEAD) in place. Leading zeros are fine as long as the value fits.
        QTest::newRow("map too wide") << "MSG=KR83, MAP=0x123456789"
                                      << "" << true << 0xDEADu;
        QTest::newRow("map with leading zeros") << "MSG=KR83, MAP=0x000000001f"
                                                << "" << true << 0x1Fu;
    }
    void parseComConfig()
    {
        QFETCH(QString, reply);
        QFETCH(QString, messages);
        QFETCH(bool, hasMap);
        QFETCH(quint32, map);
        ComConfig c;
        c.messages.insert("OLD", "1");
        c.kr83Bitmap = 0xDEAD;
        DeviceCommandService::parseComConfig(reply, &c);
        QStringList got;
        // The expected strings list keys in ascending order, matching the order this iteration
        // yields them.
        for (auto it = c.messages.cbegin(); it != c.messages.cend(); ++it)
            got << it.key() + '=' + it.value();
        QCOMPARE(got.join(';'), messages);
        QCOMPARE(c.hasKr83Bitmap, hasMap);
        QCOMPARE(c.kr83Bitmap, map);
    }

    // --- IMU calibration ------------------------------------------------------------------

    void parseImuCalibration_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("complete");
        // The parser's input rows start from the formatter's own output, so every accepted layout
        // includes the one the program writes.
        const QString printed = DeviceCommandService::formatImuCalibration(sampleCalibration());
        QTest::newRow("printed layout, then OK") << printed + "\r\nOK\r\n" << true;
        QTest::newRow("printed layout, CR LF") << QString(printed).replace("\n", "\r\n") << true;
        // Labels may end in ':' or '='. Values may be separated by commas or spaces, use e or E
        // exponents and signs, and span any number of lines.
        QTest::newRow("colons, one line per block")
            << "ACCMIS:\n1,0,0,0,1,0,0,0,1\nACCB:\n0.1,0.2,0.3\nGYRMIS:\n1 0 0 0 1 0 0 0 1\n"
               "GYRB:\n1e-5,-2E-5,+.3\nOK"
            << true;
        QTest::newRow("values spread, blank lines, text before")
            << "LOG IMUCONFIG\n  ACCMIS =\n1,0\n\n0,0,1,0\n0,0,1\nACCB=\n.1\n.2\n.3\nGYRMIS=\n"
               "1,0,0\n0,1,0\n0,0,1\nGYRB=\n0,0,0\nOK"
            << true;
        // The replaced text matches the exact ACCB block that formatImuCalibration prints for the
        // sample. A block with more values than its expected count fails the whole parse.
        QTest::newRow("four bias values")
            << QString(printed).replace("ACCB=\n  0.0012,-0.0034,0", "ACCB=\n  1,2,3,4") << false;
        // Cutting at the last '\n' drops the printed gyro bias line but keeps its "GYRB=" label,
        // so only two values follow it.
        QTest::newRow("two gyro bias values, then OK")
            << printed.left(printed.lastIndexOf('\n')) + "\n  1,2\nOK" << false;
        // Values must start on the line after their label. Values on the label line itself make
        // the parse fail.
        QTest::newRow("values on the label line")
            << QString(printed).replace("ACCB=\n  0.0012,-0.0034,0", "ACCB=1,2,3") << false;
        // ACCMIS gets only three values before the ACCB label starts, so its block is short and
        // the parse fails.
        QTest::newRow("the next label cuts a block short")
            << "ACCMIS=\n1,0,0\nACCB=\n1,2,3\nGYRMIS=\n1,0,0,0,1,0,0,0,1\nGYRB=\n1,2,3" << false;
        QTest::newRow("empty") << "" << false;
    }
    void parseImuCalibration()
    {
        QFETCH(QString, reply);
        QFETCH(bool, complete);
        // Starting from a complete sample proves that a failed parse actively clears all four
        // blocks, and that the return value agrees with isComplete().
        ImuCalibration c = sampleCalibration();
        QCOMPARE(DeviceCommandService::parseImuCalibration(reply, &c), complete);
        QCOMPARE(c.isComplete(), complete);
        if (!complete) {
            // Never a partial calibration.
            QVERIFY(c.accMisalignment.isEmpty() && c.accBias.isEmpty() &&
                    c.gyrMisalignment.isEmpty() && c.gyrBias.isEmpty());
        }
    }

    void imuCalibrationPrintsAndRoundTrips()
    {
        const ImuCalibration c = sampleCalibration();
        // Each label sits on its own line, followed by two-space-indented rows of three. Numbers
        // print in shortest form: 1.0 as "1", 0.0 as "0", and 0.000012345 as "1.2345e-05". There
        // is no trailing newline.
        QCOMPARE(DeviceCommandService::formatImuCalibration(c),
                 QString("ACCMIS=\n"
                         "  1,0.0012,-0.0003\n"
                         "  0.0004,0.9991,0.0002\n"
                         "  -0.0001,0.0005,1.0007\n"
                         "ACCB=\n"
                         "  0.0012,-0.0034,0\n"
                         "GYRMIS=\n"
                         "  0.9987,0,0.0011\n"
                         "  -0.0009,1.0013,0\n"
                         "  0.0002,-0.0004,1\n"
                         "GYRB=\n"
                         "  1.2345e-05,-2.5e-06,0.00031"));
        ImuCalibration back;
        // The formatted text parses back to equal values, so backup text can be read again without
        // loss.
        QVERIFY(DeviceCommandService::parseImuCalibration(
            DeviceCommandService::formatImuCalibration(c), &back));
        QCOMPARE(back.accMisalignment, c.accMisalignment);
        QCOMPARE(back.gyrBias, c.gyrBias);

        // An incomplete record prints missing matrix values as 0 and biases as they are.
        ImuCalibration partial;
        partial.accMisalignment = {1, 2};
        partial.gyrBias = {7};
        // Missing matrix entries are padded to nine zeros. The empty accelerometer bias prints as
        // an empty indented row, and the single gyro bias value prints alone.
        QCOMPARE(DeviceCommandService::formatImuCalibration(partial),
                 QString("ACCMIS=\n  1,2,0\n  0,0,0\n  0,0,0\nACCB=\n  \nGYRMIS=\n  0,0,0\n"
                         "  0,0,0\n  0,0,0\nGYRB=\n  7"));
    }

    void fcalCommands()
    {
        // Four commands in a fixed order: GMIS carries the accelerometer misalignment, GB the
        // accelerometer bias, WMIS the gyro misalignment and WB the gyro bias. Values are
        // comma-joined in the print format, and each command ends in CR LF.
        QCOMPARE(DeviceCommandService::buildFcalCommands(sampleCalibration()),
                 QStringList({"FCAL GMIS 1,0.0012,-0.0003,0.0004,0.9991,0.0002,-0.0001,0.0005,"
                              "1.0007\r\n",
                              "FCAL GB 0.0012,-0.0034,0\r\n",
                              "FCAL WMIS 0.9987,0,0.0011,-0.0009,1.0013,0,0.0002,-0.0004,1\r\n",
                              "FCAL WB 1.2345e-05,-2.5e-06,0.00031\r\n"}));
        ImuCalibration incomplete = sampleCalibration();
        incomplete.gyrBias.removeLast();
        // Removing a single value makes the record incomplete, and then no command is built at all
        // rather than three of four.
        QVERIFY(DeviceCommandService::buildFcalCommands(incomplete).isEmpty());
    }

    void zeroBlocks_data()
    {
        // block indexes the blocks array below, in the order accelerometer misalignment,
        // accelerometer bias, gyro misalignment, gyro bias.
        QTest::addColumn<int>("block");  // which block to change, -1 none
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<bool>("zero");
        QTest::newRow("sound calibration") << -1 << QVector<double>{} << false;
        QTest::newRow("gyro bias all zero") << 3 << QVector<double>{0, 0, 0} << true;
        // The tolerance is inclusive: 1e-7, -1e-6 and 0 all lie within 1e-6 of zero, while 1.1e-6
        // does not.
        QTest::newRow("within the tolerance") << 1 << QVector<double>{1e-7, -1e-6, 0} << true;
        QTest::newRow("just above it") << 1 << QVector<double>{0, 0, 1.1e-6} << false;
        // Three zeros in the gyro misalignment block, which holds nine values, do not count as a
        // zero block, so a zero block must also have its proper size.
        QTest::newRow("zero block of the wrong size") << 2 << QVector<double>{0, 0, 0} << false;
    }
    void zeroBlocks()
    {
        QFETCH(int, block);
        QFETCH(QVector<double>, values);
        QFETCH(bool, zero);
        ImuCalibration c = sampleCalibration();
        QVector<double> *blocks[] = {&c.accMisalignment, &c.accBias, &c.gyrMisalignment,
                                     &c.gyrBias};
        if (block >= 0) *blocks[block] = values;
        QCOMPARE(c.hasZeroBlock(1e-6), zero);
        QVERIFY(!ImuCalibration().hasZeroBlock(1e-6));  // all empty: nothing to judge
    }

    // --- command channel ------------------------------------------------------------------

    void attemptsAndRetries_data()
    {
        // answeredSend is 1-based. The expected attempts column counts the attempts that timed
        // out: an answer to the third send gives 2, silence with 3 retries gives 3, and retries 0
        // sends nothing and fails at once.
        QTest::addColumn<int>("answeredSend");  // which send the device answers, 0 none
        QTest::addColumn<int>("retries");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("sends");
        QTest::newRow("first attempt") << 1 << 3 << true << 0 << 1;
        QTest::newRow("third attempt") << 3 << 3 << true << 2 << 3;
        QTest::newRow("never") << 0 << 3 << false << 3 << 3;
        QTest::newRow("no attempts at all") << 1 << 0 << false << 0 << 0;
    }
    void attemptsAndRetries()
    {
        QFETCH(int, answeredSend);
        QFETCH(int, retries);
        QFETCH(bool, ok);
        QFETCH(int, attempts);
        QFETCH(int, sends);
        ScriptedDevice device([&](const QByteArray &, int index) {
            // The index is 0-based, hence the +1. An answeredSend of 0 never matches, so the
            // device stays silent.
            return index + 1 == answeredSend ? QByteArray("OK\r\n") : QByteArray();
        });
        TcpDeviceChannel channel("127.0.0.1", device.port());
        QSignalSpy sent(&channel, &TcpDeviceChannel::dataSent);
        QSignalSpy received(&channel, &TcpDeviceChannel::dataReceived);
        MessageCapture log;
        // Each attempt waits up to 150 ms for the text "OK". The last argument is the number of
        // attempts allowed.
        const CommandResult r = channel.sendAndWait("LOG DISABLE\r\n", "OK", 150, retries);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.attempts, attempts);
        // The message reports the retry budget, so retries 0 reads "Command timeout after 0
        // attempts".
        QCOMPARE(r.error,
                 ok ? QString() : QString("Command timeout after %1 attempts").arg(retries));
        // dataSent fires once per command, with its text, however many times it is resent, and
        // even when no attempt is allowed.
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent[0][0].toString(), QString("LOG DISABLE\r\n"));
        QCOMPARE(received.count(), ok ? 1 : 0);
        if (ok) QCOMPARE(r.response, QByteArray("OK\r\n"));
        if (!ok)
            QVERIFY2(
                log.messages.filter("[TcpDeviceChannel] command timeout, retries=").size() == 1,
                qPrintable(log.messages.join('|')));
        // The device reads on this thread's event loop, so its line count can trail the channel.
        // QTRY keeps events running until the resends have arrived.
        QTRY_COMPARE_WITH_TIMEOUT(device.lines.size(), sends, 3000);
        QTest::qWait(50);  // and nothing more is still in flight
        QCOMPARE(device.lines.size(), sends);
    }

    void replyAmongOtherOutput()
    {
        // The device streams unasked; the reply counts wherever it turns up after the write,
        // and what came while no command waited never shows.
        ScriptedDevice device([](const QByteArray &line, int) {
            // The reply is preceded by binary bytes and followed by "tail" without a newline.
            // Whether the tail is in the response depends on timing, hence the startsWith check
            // below.
            return line == "LOG VERSION" ? QByteArray("\x5a\xa5\x01\x02PNAME=X\r\nOK\r\ntail")
                                         : QByteArray();
        });
        TcpDeviceChannel channel("127.0.0.1", device.port());
        QVERIFY(channel.ensureConnected(1000));
        // Waits until the device side has accepted the socket, so say() below has a peer to write
        // to.
        QTRY_VERIFY_WITH_TIMEOUT(device.peer, 2000);
        // The stale output has reached the channel (and been dropped) before the command goes.
        auto *socket = channel.findChild<QTcpSocket *>();
        QVERIFY(socket);
        QSignalSpy arrived(socket, &QIODevice::readyRead);
        device.say("stale output before the command");
        QTRY_VERIFY_WITH_TIMEOUT(arrived.count() > 0, 5000);
        const CommandResult r = channel.sendAndWait("LOG VERSION\r\n", "OK", 500, 1);
        QVERIFY(r.ok);
        QVERIFY(r.response.startsWith("\x5a\xa5\x01\x02PNAME=X\r\nOK"));
        // Output that arrives while no command waits is discarded before the write and never
        // reaches a response.
        QVERIFY(!r.response.contains("stale"));
    }

    void emptyExpectedReplyRunsItsWholeTime()
    {
        ScriptedDevice device([](const QByteArray &line, int) {
            return line == "ANSWER" ? QByteArray("x") : QByteArray();
        });
        TcpDeviceChannel channel("127.0.0.1", device.port());
        QVERIFY(channel.ensureConnected(1000));
        QElapsedTimer t;
        t.start();
        // With no expected text, nothing can end the wait early: the attempt runs its full 200 ms
        // and then counts as a success because some bytes ("x") arrived.
        const CommandResult answered = channel.sendAndWait("ANSWER\r\n", QString(), 200, 1);
        QVERIFY(t.elapsed() >= 200);
        QVERIFY(answered.ok);
        QCOMPARE(answered.response, QByteArray("x"));

        t.restart();
        // With no bytes at all, every attempt runs its full time and fails: two attempts of 100 ms
        // give at least 200 ms and attempts 2.
        const CommandResult silent = channel.sendAndWait("QUIET\r\n", QString(), 100, 2);
        QVERIFY(t.elapsed() >= 200);
        QVERIFY(!silent.ok);
        QCOMPARE(silent.attempts, 2);
        QCOMPARE(silent.error, QString("Command timeout after 2 attempts"));
    }

    void binaryCommands()
    {
        ScriptedDevice device([](const QByteArray &, int) { return QByteArray("\x5a\xa1"); });
        TcpDeviceChannel channel("127.0.0.1", device.port());
        QSignalSpy sent(&channel, &TcpDeviceChannel::dataSent);

        // Succeeds once at least the expected byte count (2) has arrived. The binary variant
        // reports attempts 0 in every case shown here, success or timeout.
        CommandResult r = channel.sendAndWaitBinary("PING\n", 2, 300, 2);
        QVERIFY(r.ok);
        QCOMPARE(r.response, QByteArray("\x5a\xa1"));
        QCOMPARE(r.attempts, 0);

        MessageCapture log;
        // Only 2 of the 10 bytes come, so the call fails. The partial bytes are still returned in
        // response, and the timeout is logged once.
        r = channel.sendAndWaitBinary("PING\n", 10, 100, 2);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QString("Binary command timeout, got 2/10 bytes"));
        QCOMPARE(r.response, QByteArray("\x5a\xa1"));
        QCOMPARE(r.attempts, 0);
        QCOMPARE(log.messages.filter("[TcpDeviceChannel] binary command timeout").size(), 1);

        // Nothing expected: done at the first look, without waiting for the device.
        QElapsedTimer t;
        t.start();
        // An expected count of 0 is satisfied before any byte arrives, so the 1000 ms limit is
        // never used.
        r = channel.sendAndWaitBinary("PING\n", 0, 1000, 1);
        QVERIFY(r.ok);
        QVERIFY(t.elapsed() < 500);
        QCOMPARE(sent.count(), 0);  // the binary variant announces nothing
    }

    void noConnection()
    {
        // Nothing listens on this port, so every call fails while connecting, before any write.
        TcpDeviceChannel channel("127.0.0.1", closedPort());
        QSignalSpy sent(&channel, &TcpDeviceChannel::dataSent);
        MessageCapture log;
        const CommandResult r = channel.sendAndWait("LOG VERSION\r\n", "OK", 50, 3);
        QVERIFY(!r.ok);
        // The error is the socket's own message. A refused connection is not counted as an attempt
        // and is not retried against the budget of 3.
        QCOMPARE(r.error, QString("Connection refused"));
        QCOMPARE(r.attempts, 0);
        QCOMPARE(sent.count(), 0);
        QVERIFY(!channel.sendNoWait("x"));
        QCOMPARE(channel.sendAndWaitBinary("x", 1, 50, 1).error, QString("Connection refused"));
        // Each call logs its own failure once, under a message that names the method.
        QCOMPARE(
            log.messages.filter("[TcpDeviceChannel] sendAndWait failed: Connection refused").size(),
            1);
        QCOMPARE(log.messages.filter("[TcpDeviceChannel] sendNoWait failed:").size(), 1);
    }

    // The bridge goes away while a command waits: the next attempt cannot be written, and the
    // command ends there with that cause instead of timing out attempt after attempt.
    void peerGoneWhileRetrying_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("text command") << false;
        QTest::newRow("binary command") << true;
    }
    void peerGoneWhileRetrying()
    {
        QFETCH(bool, binary);
        // The script needs the device it belongs to, which does not exist yet when the lambda is
        // built. self is filled in before any line can arrive.
        ScriptedDevice *self = nullptr;
        ScriptedDevice device([&self](const QByteArray &, int) {
            self->peer->disconnectFromHost();  // hangs up on the first command, unanswered
            return QByteArray();
        });
        self = &device;
        TcpDeviceChannel channel("127.0.0.1", device.port());
        QVERIFY(channel.ensureConnected(1000));
        MessageCapture log;
        const CommandResult r = binary ? channel.sendAndWaitBinary("PING\n", 2, 200, 3)
                                       : channel.sendAndWait("LOG VERSION\r\n", "OK", 200, 3);
        QVERIFY(!r.ok);
        // A failed write ends the command with that cause instead of waiting out the remaining
        // attempts. The text variant then reports 2 attempts and the binary one 0, and only the
        // first command ever reached the device.
        QVERIFY2(r.error.startsWith("Write failed: "), qPrintable(r.error));
        QCOMPARE(r.attempts, binary ? 0 : 2);
        QCOMPARE(device.lines.size(), 1);
        QCOMPARE(log.messages.filter("[TcpDeviceChannel] write failed").size(), 1);
        // No log line mentions a timeout, so the remaining attempts never ran.
        QCOMPARE(log.messages.filter("timeout").size(), 0);
    }

    void reconnectsOnDemand()
    {
        ScriptedDevice device([](const QByteArray &, int) { return QByteArray("OK\r\n"); });
        TcpDeviceChannel channel("127.0.0.1", device.port());
        QSignalSpy lost(&channel, &TcpDeviceChannel::connectionLost);
        // The first call connects on demand, without a prior ensureConnected.
        QVERIFY(channel.sendAndWait("A\r\n", "OK", 300, 1).ok);
        device.peer->disconnectFromHost();
        // The hang-up is seen only as events run, which QTRY provides. connectionLost fires once
        // and the channel reports itself disconnected.
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 2000);
        QVERIFY(!channel.isConnected());
        // The next command reconnects by itself. The device's line list spans both connections,
        // giving A, B and C.
        QVERIFY(channel.sendAndWait("B\r\n", "OK", 300, 1).ok);
        QVERIFY(channel.isConnected());
        QVERIFY(channel.sendNoWait("C\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(device.lines.size(), 3, 2000);
    }

    void oneExchangeAtATime()
    {
        // A slot that runs inside a waiting command must not start another exchange on the
        // same channel: it would read and clear the first one's reply.
        ScriptedDevice device([](const QByteArray &line, int) {
            // FIRST gets no scripted answer, so the first command keeps waiting until the timer
            // below supplies one.
            return line == "FIRST" ? QByteArray() : QByteArray("OK\r\n");
        });
        TcpDeviceChannel channel("127.0.0.1", device.port());
        QVERIFY(channel.ensureConnected(1000));
        CommandResult nested;
        CommandResult nestedBinary;
        bool nestedNoWait = true;
        // The timer fires while the first command is still waiting. This only works because that
        // wait keeps processing events. Using the channel as the context object ties the timer to
        // the channel's lifetime.
        QTimer::singleShot(50, &channel, [&] {
            nested = channel.sendAndWait("SECOND\r\n", "OK", 300, 1);
            nestedBinary = channel.sendAndWaitBinary("THIRD", 1, 300, 1);
            nestedNoWait = channel.sendNoWait("FOURTH\r\n");
            device.say("OK\r\n");  // the answer the first command waits for
        });
        QElapsedTimer t;
        t.start();
        const CommandResult first = channel.sendAndWait("FIRST\r\n", "OK", 1000, 1);
        QVERIFY(first.ok);
        // The answer sent from the timer ends the wait long before its 1000 ms limit.
        QVERIFY(t.elapsed() < 900);
        QVERIFY(!nested.ok);
        QCOMPARE(nested.error, QString("Channel busy"));
        QCOMPARE(nested.attempts, 0);
        QCOMPARE(nestedBinary.error, QString("Channel busy"));
        QVERIFY(!nestedNoWait);
        QTest::qWait(50);
        // None of the rejected calls wrote anything: the device saw only FIRST.
        QCOMPARE(device.lines, QList<QByteArray>({"FIRST"}));
        // Free again afterwards.
        QVERIFY(channel.sendAndWait("FIFTH\r\n", "OK", 300, 1).ok);
    }

    void sleepKeepsEventsRunning()
    {
        bool ran = false;
        // The 10 ms timer can only fire if sleepMs keeps the event loop running rather than
        // blocking the thread.
        QTimer::singleShot(10, [&] { ran = true; });
        QElapsedTimer t;
        t.start();
        TcpDeviceChannel::sleepMs(60);
        QVERIFY(ran);
        // The check allows 55 ms rather than 60 to leave room for timer granularity.
        QVERIFY(t.elapsed() >= 55);
    }

    // --- command service against the device simulator -------------------------------------

    void serviceWithoutChannel()
    {
        // Without a channel, every call fails without blocking, each with its own message, and the
        // outputs are handled as below.
        DeviceCommandService service;
        DeviceIdentity id;
        id.productName = "old";
        QString error, warning = "old";
        // With the pause requested, the failure is reported at the first step, disabling output.
        // The old product name and warning are cleared even on failure.
        QVERIFY(!service.queryIdentity(&id, &error, &warning, true));
        QCOMPARE(error, QString("Failed to disable log output"));
        QVERIFY(id.isEmpty() && warning.isEmpty());
        QVERIFY(!service.queryIdentity(&id, &error, &warning, false));
        QCOMPARE(error, QString("Command timeout"));
        QCOMPARE(service.sendCommand("LOG VERSION\r\n", "", 100, 1).error,
                 QString("channel not available"));
        QVERIFY(!service.disableLogOutput() && !service.enableLogOutput());
        QString text = "kept";
        // A failed read leaves the caller's text as it was.
        QVERIFY(!service.readUserConfig(&text, &error));
        QCOMPARE(text, QString("kept"));
        QVERIFY(!service.setProfile(3, &error));
        QCOMPARE(error, QString("Failed to set profile mode 3"));
        QStringList errors;
        const float a[3] = {0, 0, 0};
        // A failure on antenna A does not stop antenna B from being tried: both failures are
        // listed.
        QVERIFY(!service.setBaseline(a, a, &errors));
        QCOMPARE(errors,
                 QStringList({"Baseline ANTA config failed", "Baseline ANTB config failed"}));
    }

    void identityWithPausedOutput()
    {
        // The simulator streams the KR91 and GGA messages at the given rate and answers LOG
        // VERSION with the given identity. The raw app version "1234" is expected to come back as
        // V12.3.4.
        DevsimProcess sim({"--stream", "KR91,GGA", "--rate", "100", "--product", "KR58-INS",
                           "--serial", "SN 7", "--app-ver", "1234", "--bl-ver", "V1.0", "--build",
                           "2024-05-06 07:08:09"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        DeviceIdentity id;
        QString error = "untouched", warning = "old";
        QElapsedTimer t;
        t.start();
        // With the pause, the call sends LOG DISABLE, waits, asks for the version, then resumes
        // output. The whole call takes at least 1100 ms, and at least 500 ms separate the DISABLE
        // reply from the VERSION command.
        QVERIFY(service.queryIdentity(&id, &error, &warning, true));
        QVERIFY(t.elapsed() >= 1100);
        // On success the error is left untouched, while the warning is cleared.
        QCOMPARE(error, QString("untouched"));
        QCOMPARE(warning, QString());
        QCOMPARE(QStringList({id.productName, id.serialNumber, id.firmwareVersion,
                              id.bootloaderVersion, id.buildTime}),
                 QStringList({"KR58-INS", "SN 7", "V12.3.4", "V1.0", "2024-05-06 07:08:09"}));
        QCOMPARE(sim.commands(), QStringList({"LOG DISABLE", "LOG VERSION", "LOG ENABLE"}));
        QVERIFY(sim.timeOf("command", "LOG VERSION") - sim.timeOf("reply", "LOG DISABLE") >= 500);

        // Without the pause only the version is asked, and a text stream around it is harmless.
        // (A binary frame that comes first would end the reply text at its first NUL: which
        // comes first is up to the device's timing, hence the pause above.)
        DevsimProcess textSim({"--stream", "GGA", "--rate", "100", "--product", "KR58-INS"});
        QVERIFY2(textSim.start(), qPrintable(textSim.error()));
        TcpDeviceChannel textChannel("127.0.0.1", textSim.port());
        // The service can be moved to another channel and used at once.
        service.setChannel(&textChannel);
        QVERIFY2(service.queryIdentity(&id, &error, &warning, false), qPrintable(error));
        QCOMPARE(id.productName, QString("KR58-INS"));
        QCOMPARE(textSim.commands(), QStringList({"LOG VERSION"}));
    }

    void identityFailures_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("commands");
        const QStringList all = {"LOG DISABLE", "LOG VERSION", "LOG ENABLE"};
        // Giving up on "LOG DISABLE" still sends "LOG ENABLE": the device may have obeyed.
        const QStringList gaveUp = {"LOG DISABLE", "LOG DISABLE", "LOG DISABLE", "LOG ENABLE"};
        // The three LOG DISABLE sends are the retries. LOG ENABLE still follows, as the comment
        // above explains.
        QTest::newRow("silent device") << QStringList{"--silent", "--stream", "none"} << false
                                       << "Failed to disable log output"
                                       << "" << gaveUp;
        QTest::newRow("device that obeys without OK")
            << QStringList{"--no-ok", "--stream", "none"} << false << "Failed to disable log output"
            << "" << gaveUp;
        // A reply that arrives but holds none of the identity keys fails with its own message, and
        // output is still resumed.
        QTest::newRow("reply without identity keys")
            << QStringList{"--reply-file", "LOG VERSION=@junk"} << false
            << "Device identity not found"
            << "" << all;
        QTest::newRow("version unanswered, output still resumed")
            << QStringList{"--ignore", "LOG VERSION", "--stream", "none"} << false
            << "Command timeout"
            << "" << all;
        // A missing reply to LOG ENABLE does not fail the query: the identity is kept and a
        // warning is set.
        QTest::newRow("enable unanswered") << QStringList{"--ignore", "LOG ENABLE"} << true << ""
                                           << "Failed to re-enable log output" << all;
        // Delayed replies with noise lines between them still succeed.
        QTest::newRow("slow replies, line noise between them")
            << QStringList{"--reply-delay", "150", "--garbage"} << true << ""
            << "" << all;
    }
    void identityFailures()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(QString, warning);
        QFETCH(QStringList, commands);
        // dir is declared before sim, so it is destroyed after it and the reply file exists for
        // the whole life of the simulator.
        QTemporaryDir dir;
        QFile junk(dir.filePath("junk"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("HELLO THERE\r\nOK\r\n");
        junk.close();
        // "@junk" in an option is replaced by the real path of the temporary reply file.
        options.replaceInStrings("@junk", junk.fileName());

        DevsimProcess sim(options);
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        DeviceIdentity id;
        QString gotError, gotWarning;
        QCOMPARE(service.queryIdentity(&id, &gotError, &gotWarning, true), ok);
        QCOMPARE(gotError, error);
        QCOMPARE(gotWarning, warning);
        // On failure the identity is left empty. On success at least one field is filled.
        QCOMPARE(id.isEmpty(), !ok);
        // The command list comes from the simulator process and can lag behind the call's return,
        // so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), commands, 1000);
    }

    void configurationReads()
    {
        DevsimProcess sim({"--profile", "5", "--anta", "0.12,-1.5,0.3", "--antb", "1,2,3",
                           "--motion-model", "ship", "--kr83-map", "0x8000001f", "--output",
                           "KR91=10", "--output", "KR81=onmark", "--stream", "none"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        // KR91 streams every 10 ms; its binary frames can hold the bytes "OK" and end a read
        // early, so output is paused first, as the configuration dialogs do.
        QVERIFY(service.disableLogOutput());
        QString error, text;
        QVERIFY(service.readUserConfig(&text, &error));
        // The user configuration is returned as raw reply text, with its CR LF endings and the
        // final OK.
        QVERIFY2(text.contains("PROFILE=5\r\n") && text.endsWith("OK\r\n"), qPrintable(text));

        InsConfig ins;
        QVERIFY(service.readInsConfig(&ins, &error));
        QCOMPARE((QVector<float>{ins.antennaA[0], ins.antennaA[1], ins.antennaA[2], ins.antennaB[0],
                                 ins.antennaB[1], ins.antennaB[2]}),
                 (QVector<float>{0.12f, -1.5f, 0.3f, 1, 2, 3}));
        QVERIFY(ins.hasMotionModel);
        QCOMPARE(ins.motionModel, 11);

        ComConfig com;
        QVERIFY(service.readComConfig(&com, &error));
        QCOMPARE(com.messages.value("KR91"), QString("10"));
        QCOMPARE(com.messages.value("KR81"), QString("ONMARK"));
        // KR83 reads as "0" although no --output sets it.
        QCOMPARE(com.messages.value("KR83"), QString("0"));
        QVERIFY(com.hasKr83Bitmap);
        QCOMPARE(com.kr83Bitmap, 0x8000001Fu);
        // Only the commands shown are sent: these reads do not resume output themselves.
        QCOMPARE(sim.commands(),
                 QStringList({"LOG DISABLE", "LOG USRCONFIG", "LOG INSCONFIG", "LOG COMCONFIG"}));
    }

    void configurationReadTimeouts()
    {
        // The device never sends OK, so every read waits out its time and fails.
        DevsimProcess sim({"--no-ok", "--stream", "none"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        QString error, text = "kept";
        InsConfig ins;
        ins.antennaA[0] = 7;
        ComConfig com;
        com.kr83Bitmap = 7;
        QVERIFY(!service.readUserConfig(&text, &error));
        QCOMPARE(text, QString("kept"));
        QCOMPARE(error, QString("Command timeout"));
        // error is cleared between calls so each check sees a message written by that call.
        error.clear();
        QVERIFY(!service.readInsConfig(&ins, &error));
        QCOMPARE(error, QString("Command timeout"));
        // Failed reads leave the caller's structures unchanged, such as the planted 7s.
        QCOMPARE(ins.antennaA[0], 7.0f);
        error.clear();
        QVERIFY(!service.readComConfig(&com, &error));
        QCOMPARE(error, QString("Command timeout"));
        QCOMPARE(com.kr83Bitmap, 7u);
    }

    void profileAndBaselineWrites()
    {
        DevsimProcess sim({"--stream", "none", "--refuse", "CONFIG ATT MODE 4", "--refuse",
                           "SETBASELINE ANTA 9"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        QString error = "old";
        // On success the old error text is cleared.
        QVERIFY(service.setProfile(3, &error));
        QCOMPARE(error, QString());
        // The refused mode fails with a message naming it. With false the mode goes out as "CONFIG
        // ATT MODE 4", while with true mode 10 goes out as "CONFIG MODEL PLANE".
        QVERIFY(!service.setProfile(4, false, &error));
        QCOMPARE(error, QString("Failed to set profile mode 4"));
        QVERIFY(service.setProfile(10, true, &error));
        // 9 names no motion model, so the call fails locally and sends nothing, as the command
        // list below shows.
        QVERIFY(!service.setProfile(9, true, &error));  // no such motion model: nothing sent
        QCOMPARE(error, QString("Profile mode 9 is not supported by KR58"));

        QStringList errors{"earlier"};
        const float a[3] = {0.1f, -1.25f, 2.0f};
        const float b[3] = {0.0f, 1.0f, -0.0005f};
        // Values are sent with three decimals, so -0.0005f goes out as -0.001.
        QVERIFY(service.setBaseline(a, b, &errors));
        const float refused[3] = {9, 0, 0};
        QVERIFY(!service.setBaseline(refused, b, &errors));
        // Errors are appended to the caller's list, keeping "earlier". A refused ANTA does not
        // stop ANTB from being sent.
        QCOMPARE(errors, QStringList({"earlier", "Baseline ANTA config failed"}));

        QCOMPARE(
            sim.commands(),
            QStringList(
                {"CONFIG ATT MODE 3", "CONFIG ATT MODE 4", "CONFIG MODEL PLANE",
                 "SETBASELINE ANTA 0.100,-1.250,2.000", "SETBASELINE ANTB 0.000,1.000,-0.001",
                 "SETBASELINE ANTA 9.000,0.000,0.000", "SETBASELINE ANTB 0.000,1.000,-0.001"}));
        // The device took what it acknowledged.
        QString text;
        QVERIFY(service.readUserConfig(&text, &error));
        QVERIFY(text.contains("PROFILE=3\r\n"));
        InsConfig ins;
        QVERIFY(service.readInsConfig(&ins, &error));
        // The read-back shows the settings the device acknowledged: mode 3 and model 10 (PLANE).
        QCOMPARE(ins.motionModel, 10);
        QCOMPARE(ins.antennaA[1], -1.25f);
    }

    void imuCalibrationBackupAndRestore()
    {
        DevsimProcess sim({"--stream", "none", "--refuse", "FCAL WB"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        ImuCalibration backup;
        QString error;
        // The backup reads the simulator's own calibration, which is complete and has no zero
        // block.
        QVERIFY(service.readImuCalibration(&backup, &error));
        QVERIFY(backup.isComplete());
        QCOMPARE(backup.accBias, QVector<double>({0.0012, -0.0034, 0.0021}));
        QVERIFY(!backup.hasZeroBlock(1e-6));

        // Written back: each refused block named once, the others still sent and taken.
        ImuCalibration changed = sampleCalibration();
        QStringList errors{"earlier"};
        // Unlike setBaseline, the restore replaces the caller's error list, so "earlier" is gone.
        // Only the refused FCAL WB is named.
        QVERIFY(!service.restoreImuCalibration(changed, &errors));
        QCOMPARE(errors, QStringList({"FCAL WB 1.2345e-05,-2.5e-06,0.00031 failed"}));
        QCOMPARE(
            sim.commands().mid(1),
            DeviceCommandService::buildFcalCommands(changed).replaceInStrings("\r\n", QString()));
        ImuCalibration after;
        QVERIFY(service.readImuCalibration(&after, &error));
        QCOMPARE(after.accMisalignment, changed.accMisalignment);
        QCOMPARE(after.gyrMisalignment, changed.gyrMisalignment);
        // The refused gyro bias keeps the device's earlier value, while the other blocks took the
        // new ones.
        QCOMPARE(after.gyrBias, backup.gyrBias);

        // An incomplete backup sends nothing.
        const int sent = sim.commands().size();
        changed.accBias.clear();
        QVERIFY(!service.restoreImuCalibration(changed, &errors));
        QCOMPARE(errors, QStringList({"IMU calibration backup is incomplete"}));
        // Gives any stray command time to reach the simulator's log before counting.
        QTest::qWait(50);
        QCOMPARE(sim.commands().size(), sent);
    }

    void imuCalibrationReadFailures()
    {
        QTemporaryDir dir;
        QFile reply(dir.filePath("imu"));
        QVERIFY(reply.open(QIODevice::WriteOnly));
        // The reply has only two blocks, and its accelerometer bias has four values, so it cannot
        // parse.
        reply.write("ACCMIS=\r\n  1,0,0\r\n  0,1,0\r\n  0,0,1\r\nACCB=\r\n  1,2,3,4\r\nOK\r\n");
        reply.close();
        DevsimProcess sim(
            {"--stream", "none", "--reply-file", "LOG IMUCONFIG=" + reply.fileName()});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpDeviceChannel channel("127.0.0.1", sim.port());
        DeviceCommandService service(&channel);
        ImuCalibration c = sampleCalibration();
        QString error;
        QVERIFY(!service.readImuCalibration(&c, &error));
        QCOMPARE(error, QString("IMU calibration data not found"));
        // A reply that fails to parse clears the caller's record.
        QVERIFY(c.accMisalignment.isEmpty() && c.gyrBias.isEmpty());

        DeviceCommandService unconnected;
        c = sampleCalibration();
        // With no reply at all, the call fails with a timeout and leaves the record as it was.
        QVERIFY(!unconnected.readImuCalibration(&c, &error));
        QCOMPARE(error, QString("Command timeout"));
        QVERIFY(c.isComplete());  // untouched
    }
};

// Runs under QCoreApplication without a GUI. Its event loop drives the sockets, timers and QTRY
// waits.
QTEST_GUILESS_MAIN(TestDeviceCommands)
#include "tst_device_commands.moc"
