// The magnetometer calibration's and the terminal's rules without windows: what a status reply
// means and how it is shown, what typed input sends, how received bytes are classified and
// shown, and the terminal's links against peers on 127.0.0.1 that stand in for the raw and the
// CAN bridge (a send through the CAN tunnel while the links close included; this program also
// runs under AddressSanitizer).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QtTest>

#include "can_parser.h"
#include "loopback_peers.h"
#include "magcal_status.h"
#include "shell_session.h"
#include "shell_text.h"
#include "shell_view.h"
#include "test_main.h"

Q_DECLARE_METATYPE(ShellText::HexInput)

namespace {

// Text of 300 bytes: 3-byte characters, so byte 256 falls inside one.
QByteArray chineseText()
{
    QByteArray text;
    while (text.size() < 300) text += QStringLiteral("磁力计校准").toUtf8();
    return text.left(300);
}

ShellEntry entry(int direction, int channel, const QByteArray &data)
{
    ShellEntry e;
    e.direction = direction;
    e.channel = channel;
    e.time = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 12));
    e.data = data;
    e.binary = ShellText::isBinary(data);
    return e;
}

// The frames a bridge peer received from a CAN client, as "id:payload" in hexadecimal.
QStringList bridgeFrames(const QByteArray &lines)
{
    QStringList out;
    for (const QByteArray &line : lines.split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonArray data = QJsonDocument::fromJson(line).object()["data"].toArray();
        out << QStringLiteral("%1:%2").arg(data[0].toInt(), 0, 16).arg(data[1].toString());
    }
    return out;
}

// One bridge line carrying tunnel bytes from the device (1 to 4 of them).
QByteArray tunnelLine(uint32_t id, const QByteArray &bytes)
{
    static const char kCommand[4] = {0x2F, 0x2B, 0x27, 0x23};
    QByteArray payload(8, '\0');
    payload[0] = kCommand[bytes.size() - 1];
    payload[1] = 0x51;
    payload[2] = 0x1F;
    payload[3] = 0x11;
    payload.replace(4, bytes.size(), bytes);
    const QJsonObject o{{"type", "CAN"},
                        {"data", QJsonArray{int(id), QString::fromLatin1(payload.toHex())}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

class TestMagCalRules : public QObject {
    Q_OBJECT
private slots:
    void statusReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("hasLines");
        QTest::addColumn<int>("stat");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("quality");
        QTest::newRow("in progress")
            << QByteArray("STAT=1\r\nPROGRESS=40\r\nQUALITY=65\r\nOK\r\n") << true << 1 << 40 << 65;
        QTest::newRow("acknowledgement only") << QByteArray("OK\r\n") << true << -1 << 0 << -1;
        QTest::newRow("nothing") << QByteArray("\n\n") << false << -1 << 0 << -1;
        QTest::newRow("garbled numbers read 0")
            << QByteArray("STAT=x\nPROGRESS=\nQUALITY=?\nOK\n") << true << 0 << 0 << 0;
        QTest::newRow("a later line wins")
            << QByteArray("STAT=1\nPROGRESS=10\nSTAT=3\nPROGRESS=100\nOK\n") << true << 3 << 100
            << -1;
        QTest::newRow("prefixes are case-sensitive")
            << QByteArray("stat=3\nProgress=50\nOK\n") << true << -1 << 0 << -1;
        QTest::newRow("text ends at a NUL")
            << QByteArray("STAT=2\nPROGRESS=60\n\0QUALITY=90\nOK\n", 30) << true << 2 << 60 << -1;
        QTest::newRow("progress held to 0..100")
            << QByteArray("STAT=1\nPROGRESS=250\nOK\n") << true << 1 << 100 << -1;
    }

    void statusReply()
    {
        QFETCH(QByteArray, reply);
        const MagCalStatus s = parseMagCalStatus(reply);
        QTEST(s.hasLines, "hasLines");
        QTEST(s.stat, "stat");
        QTEST(s.progress, "progress");
        QTEST(s.quality, "quality");
    }

    void stateViews_data()
    {
        QTest::addColumn<int>("stat");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QString>("statusStart");
        QTest::newRow("0") << 0 << true << "color: black;" << true << "Status: Idle";
        QTest::newRow("1") << 1 << true << "color: blue;" << false
                           << "Status: Magnetometer calibration in progress";
        QTest::newRow("2") << 2 << true << "color: blue;" << false
                           << "Status: Magnetometer calibration in progress";
        QTest::newRow("3") << 3 << true << "color: green;" << true
                           << "Status: Calibration successful";
        QTest::newRow("4") << 4 << true << "color: red;" << true << "Status: Calibration failed";
        QTest::newRow("5") << 5 << true << "color: red;" << true
                           << "Status: Cannot start calibration";
        QTest::newRow("-1") << -1 << false << "" << false << "";
        QTest::newRow("7") << 7 << false << "" << false << "";
    }

    void stateViews()
    {
        QFETCH(int, stat);
        QFETCH(bool, known);
        MagCalStateView view;
        QCOMPARE(magCalStateView(stat, &view), known);
        if (!known) return;
        QTEST(view.style, "style");
        QTEST(view.ends, "ends");
        QFETCH(QString, statusStart);
        QVERIFY2(view.status.startsWith(statusStart), qPrintable(view.status));
        QVERIFY(!view.description.isEmpty());
        QCOMPARE(view.description == magCalPreparationText(), stat == 0);
        // On a dark theme every colour has a readable light tone.
        QCOMPARE(magCalStyleOn(view.style, false), view.style);
        QVERIFY(magCalStyleOn(view.style, true).startsWith("color: #"));
    }

    void qualityColours_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("style");
        QTest::newRow("70") << 70 << "color: green;";
        QTest::newRow("69") << 69 << "color: orange;";
        QTest::newRow("65") << 65 << "color: orange;";
        QTest::newRow("40") << 40 << "color: orange;";
        QTest::newRow("39") << 39 << "color: red;";
        QTest::newRow("0") << 0 << "color: red;";
    }

    void qualityColours()
    {
        QFETCH(int, quality);
        QTEST(magCalQualityStyle(quality), "style");
        QVERIFY(magCalStyleOn(magCalQualityStyle(quality), true).startsWith("color: #"));
        QCOMPARE(magCalQualityText(quality), QStringLiteral("Quality: %1%").arg(quality));
    }

    // What a refused command shows of the device's reply: its lines as text, without control
    // characters, output sentences or what follows a NUL, cut when long.
    void replyText_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one line") << QByteArray("ERROR: not in 9-axis mode\r\n")
                                  << "ERROR: not in 9-axis mode";
        QTest::newRow("two lines")
            << QByteArray("MCAL BUSY\r\nERROR: try later\r\n") << "MCAL BUSY / ERROR: try later";
        QTest::newRow("output sentence before it")
            << QByteArray("$GPGGA,1,2*7F\r\nERROR: refused\r\n") << "ERROR: refused";
        QTest::newRow("control characters and NUL")
            << QByteArray("ERR\x07OR\t: x\r\n\0hidden") << "ERROR: x";
        QTest::newRow("nothing") << QByteArray("\r\n \r\n") << "";
        QTest::newRow("long") << QByteArray(200, 'E') << QString(159, 'E') + QChar(0x2026);
    }
    void replyText()
    {
        QFETCH(QByteArray, reply);
        QTEST(magCalReplyText(reply), "shown");
        QFETCH(QString, shown);
        QCOMPARE(magCalFailureText("Failed to start calibration", reply),
                 shown.isEmpty()
                     ? QString("Failed to start calibration - the device did not answer")
                     : "Failed to start calibration - the device replied: " + shown);
    }
};

class TestShellRules : public QObject {
    Q_OBJECT
private slots:
    void typedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("CRLF") << "LOG VERSION" << true << QByteArray("LOG VERSION\r\n");
        QTest::newRow("none") << "LOG VERSION" << false << QByteArray("LOG VERSION");
        QTest::newRow("typed escapes dropped") << "LOG VERSION\\r\\n"
                                               << true << QByteArray("LOG VERSION\r\n");
        QTest::newRow("UTF-8") << "校准" << false << QStringLiteral("校准").toUtf8();
        QTest::newRow("empty") << "" << false << QByteArray();
    }

    void typedText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, crlf);
        QTEST(ShellText::textInputBytes(typed, crlf), "bytes");
    }

    void typedHex_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<ShellText::HexInput>("outcome");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("offending");
        QTest::newRow("mixed separators")
            << "4c 4F-47 20" << ShellText::HexInput::Ok << QByteArray("\x4C\x4F\x47\x20") << "";
        QTest::newRow("colons, commas, tabs")
            << "4c:4f,47\t20" << ShellText::HexInput::Ok << QByteArray("\x4C\x4F\x47\x20") << "";
        QTest::newRow("odd digits")
            << "4c4" << ShellText::HexInput::OddDigits << QByteArray() << "";
        QTest::newRow("separators only")
            << " - : " << ShellText::HexInput::Empty << QByteArray() << "";
        // Text typed in Hex mode is refused, not sent as its hex-looking letters (EA BE).
        QTest::newRow("a command")
            << "LOG ENABLE" << ShellText::HexInput::NotHex << QByteArray() << "L";
        QTest::newRow("0x prefix") << "0x4C" << ShellText::HexInput::NotHex << QByteArray() << "x";
        QTest::newRow("full-width digit")
            << "4C \uFF14F" << ShellText::HexInput::NotHex << QByteArray() << "\uFF14";
    }

    void typedHex()
    {
        QFETCH(QString, typed);
        QByteArray bytes;
        QChar offending;
        QTEST(ShellText::hexInputBytes(typed, &bytes, &offending), "outcome");
        QTEST(bytes, "bytes");
        QTEST(offending.isNull() ? QString() : QString(offending), "offending");
    }

    void binaryDecision_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("binary");
        QByteArray text(300, 'a');
        for (int i = 0; i < 300; i += 30) text[i] = '\n';
        QTest::newRow("300 bytes of text") << text << false;
        QByteArray withNul = text;
        withNul[100] = '\0';
        QTest::newRow("a NUL") << withNul << true;
        QByteArray control(256, 'a');
        for (int i = 0; i < 40; ++i) control[i * 6] = '\x01';  // 84 % printable
        QTest::newRow("under 85 % printable") << control << true;
        QByteArray nearly(256, 'a');
        for (int i = 0; i < 38; ++i) nearly[i * 6] = '\x01';  // 85.2 %
        QTest::newRow("85 % printable") << nearly << false;
        // A character cut by the end of the sample is no valid UTF-8 there.
        QTest::newRow("UTF-8 cut by the sample's end") << chineseText() << true;
        QTest::newRow("UTF-8 cut at the chunk's end") << chineseText().left(100) << true;
        QTest::newRow("UTF-8 of whole characters") << chineseText().left(255) << false;
        QTest::newRow("UTF-8 whose 256th byte ends a character")
            << QByteArray("a") + chineseText() << false;
        QTest::newRow("invalid UTF-8") << QByteArray("OK\xff\xfe then text\r\n") << true;
        QTest::newRow("stray continuation at the end") << QByteArray("text\x80") << true;
        QByteArray beyond(256, 'a');
        beyond += QByteArray(100, '\x01');
        QTest::newRow("only the first 256 bytes count") << beyond << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void binaryDecision()
    {
        QFETCH(QByteArray, bytes);
        QTEST(ShellText::isBinary(bytes), "binary");
    }

    void tags_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("display");
        QTest::addColumn<QString>("directionTag");
        QTest::addColumn<QString>("modeTag");
        const QByteArray binary(300, '\x01');
        const int rx = ShellEntry::Received;
        QTest::newRow("binary, auto")
            << rx << int(ShellEntry::RawBridge) << binary << int(ShellDisplay::Auto) << "RX"
            << "BIN 300B";
        QTest::newRow("binary, text display")
            << rx << int(ShellEntry::RawBridge) << binary << int(ShellDisplay::Text) << "RX"
            << "TEXT";
        QTest::newRow("binary, hex")
            << rx << int(ShellEntry::RawBridge) << binary << int(ShellDisplay::Hex) << "RX"
            << "HEX";
        QTest::newRow("text over the tunnel")
            << rx << int(ShellEntry::CanTunnel) << QByteArray("OK\r\n") << int(ShellDisplay::Auto)
            << "RX-CAN"
            << "TEXT";
        QTest::newRow("sent") << int(ShellEntry::Sent) << int(ShellEntry::Outgoing)
                              << QByteArray("LOG VERSION\r\n") << int(ShellDisplay::Hex) << "TX"
                              << "HEX";
    }

    void tags()
    {
        QFETCH(int, direction);
        QFETCH(int, channel);
        QFETCH(QByteArray, data);
        QFETCH(int, display);
        const ShellEntry e = entry(direction, channel, data);
        QTEST(ShellView::directionTag(e), "directionTag");
        QTEST(ShellView::modeTag(e, ShellDisplay(display)), "modeTag");
        QCOMPARE(ShellView::timeStamp(e), QString("[07:08:09.012] "));
    }

    // Text of one direction and channel runs on under one header; anything between, or the
    // Hex display, starts a new one.
    void newBlock()
    {
        const ShellEntry first = entry(ShellEntry::Received, ShellEntry::CanTunnel, "PNAME=K");
        const ShellEntry second = entry(ShellEntry::Received, ShellEntry::CanTunnel, "R62\r\n");
        const ShellEntry sent = entry(ShellEntry::Sent, ShellEntry::Outgoing, "LOG VERSION\r\n");
        const ShellEntry raw = entry(ShellEntry::Received, ShellEntry::RawBridge, "OK\r\n");
        const ShellEntry binary = entry(ShellEntry::Received, ShellEntry::CanTunnel, "\x01\x02");
        const auto auto_ = ShellDisplay::Auto;
        QVERIFY(ShellView::startsNewBlock(first, nullptr, auto_));
        QVERIFY(!ShellView::startsNewBlock(second, &first, auto_));
        QVERIFY(!ShellView::startsNewBlock(second, &first, ShellDisplay::Text));
        QVERIFY(ShellView::startsNewBlock(second, &first, ShellDisplay::Hex));
        QVERIFY(ShellView::startsNewBlock(sent, &second, auto_));
        QVERIFY(ShellView::startsNewBlock(raw, &first, auto_));
        QVERIFY(binary.binary);
        QVERIFY(ShellView::startsNewBlock(second, &binary, auto_));
    }
};

// The terminal's routing of the session's steps: the links' bytes gathered, each waiting
// chunk an entry when due, each send an entry.
void routeLikeTheTerminal(ShellSession &session)
{
    QObject::connect(&session, &ShellSession::bytesReceived, &session,
                     &ShellSession::queueReceived);
    QObject::connect(&session, &ShellSession::pendingDue, &session, [&session] {
        for (const auto &chunk : session.takePending())
            session.addEntry(entry(ShellEntry::Received, chunk.first, chunk.second));
    });
    QObject::connect(&session, &ShellSession::sent, &session, [&session](const QByteArray &bytes) {
        session.addEntry(entry(ShellEntry::Sent, ShellEntry::Outgoing, bytes));
    });
}

class TestShellSession : public QObject {
    Q_OBJECT
private slots:
    // A send goes to the raw bridge as it is and through the tunnel in 4-byte frames to the
    // node set; both appear as one sent entry.
    void sendsToBothLinks()
    {
        LoopbackDevice raw;
        LoopbackDevice can;
        ShellSession session(raw.port(), can.port());
        routeLikeTheTerminal(session);
        session.open();
        QVERIFY(session.rawConnected());
        QVERIFY(session.hasCanClient());
        session.setCanNodeId(5);
        QCOMPARE(session.send("LOG VERSION\r\n"), ShellSession::SendResult::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(raw.received, QByteArray("LOG VERSION\r\n"), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(bridgeFrames(can.received),
                                  QStringList({"605:23511f104c4f4720", "605:23511f1056455253",
                                               "605:23511f10494f4e0d", "605:2f511f100a000000"}),
                                  2000);
        QCOMPARE(session.history().size(), 1);
        QCOMPARE(session.history()[0].direction, int(ShellEntry::Sent));
        QCOMPARE(session.history()[0].channel, int(ShellEntry::Outgoing));
    }

    // Chunks of one channel that arrive within the hand-over delay become one entry; the
    // tunnel's bytes are an entry of their own channel; paused, nothing is kept.
    void gathersReceivedBytes()
    {
        LoopbackDevice raw;
        LoopbackDevice can;
        ShellSession session(raw.port(), can.port());
        routeLikeTheTerminal(session);
        session.open();
        QTRY_VERIFY_WITH_TIMEOUT(raw.peer && can.peer, 2000);
        raw.peer->write("STAT=1\r\nOK\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(session.history().size(), 1, 2000);
        QCOMPARE(session.history()[0].data, QByteArray("STAT=1\r\nOK\r\n"));
        QCOMPARE(session.history()[0].channel, int(ShellEntry::RawBridge));

        // Three tunnel frames in one read: one entry.
        can.peer->write(tunnelLine(0x585, "PNAM") + tunnelLine(0x585, "E=K\r") +
                        tunnelLine(0x585, "\n"));
        QTRY_COMPARE_WITH_TIMEOUT(session.history().size(), 2, 2000);
        QTest::qWait(50);
        QCOMPARE(session.history().size(), 2);
        QCOMPARE(session.history()[1].data, QByteArray("PNAME=K\r\n"));
        QCOMPARE(session.history()[1].channel, int(ShellEntry::CanTunnel));

        session.setPaused(true);
        raw.peer->write("dropped\r\n");
        QTest::qWait(100);
        session.setPaused(false);
        raw.peer->write("kept\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(session.history().size(), 3, 2000);
        QCOMPARE(session.history()[2].data, QByteArray("kept\r\n"));

        session.close();
        QVERIFY(session.history().isEmpty());
        QVERIFY(!session.rawConnected());
        QVERIFY(!session.hasCanClient());
    }

    // Without a link that takes them, nothing is shown as sent, and the reason is told.
    void sendsThatNoLinkTakes()
    {
        ShellSession unlinked(0, 0);
        routeLikeTheTerminal(unlinked);
        QCOMPARE(unlinked.send("LOG VERSION\r\n"), ShellSession::SendResult::NotSent);
        QCOMPARE(unlinked.lastError(), QString("The terminal has no connection to the device."));
        QVERIFY(unlinked.history().isEmpty());

        QTcpServer closed;  // a port on which nothing listens any more
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        ShellSession unreachable(port, port);
        routeLikeTheTerminal(unreachable);
        QCOMPARE(unreachable.send("LOG VERSION\r\n"), ShellSession::SendResult::NotSent);
        QVERIFY(unreachable.history().isEmpty());
    }

    void trimsHistory()
    {
        LoopbackDevice raw;
        ShellSession session(raw.port(), 0);
        routeLikeTheTerminal(session);
        for (int i = 0; i < ShellSession::kMaxEntries; ++i)
            QCOMPARE(session.send(QByteArray::number(i)), ShellSession::SendResult::Sent);
        QCOMPARE(session.history().size(), 1500);
        QCOMPARE(session.send("1500"), ShellSession::SendResult::Sent);
        QCOMPARE(session.history().size(), 1125);
        QCOMPARE(session.history().first().data, QByteArray("376"));
        QCOMPARE(session.history().last().data, QByteArray("1500"));
    }

    // Closing the links while a send waits between two tunnel frames: the CAN client goes
    // only after the send returned, and the send still completes its command.
    void closeDuringCanSend_data()
    {
        QTest::addColumn<int>("closeAfterMs");
        for (int ms : {0, 5, 15, 35, 60}) QTest::addRow("after %d ms", ms) << ms;
    }

    void closeDuringCanSend()
    {
        QFETCH(int, closeAfterMs);
        LoopbackDevice can;
        ShellSession session(0, can.port());
        routeLikeTheTerminal(session);
        session.open();
        QPointer<CanParser> client = session.findChild<CanParser *>();
        QVERIFY(client);
        QList<bool> sending;
        connect(&session, &ShellSession::sendingChanged, this,
                [&sending](bool on) { sending << on; });
        bool deletedWhileSending = false;
        connect(client, &QObject::destroyed, this,
                [&] { deletedWhileSending = session.isSending(); });
        bool closed = false;
        QTimer::singleShot(closeAfterMs, Qt::PreciseTimer, &session, [&] {
            QVERIFY(session.isSending());
            QCOMPARE(session.send("refused meanwhile"), ShellSession::SendResult::Busy);
            session.close();
            closed = true;
        });
        const QByteArray command(32, 'M');  // 8 frames, 10 ms apart
        QCOMPARE(session.send(command), ShellSession::SendResult::Sent);
        QVERIFY(closed);
        QCOMPARE(sending, QList<bool>({true, false}));
        QVERIFY(session.history().isEmpty());
        QVERIFY(!session.hasCanClient());
        QTRY_VERIFY_WITH_TIMEOUT(!client, 2000);
        QVERIFY(!deletedWhileSending);
        QTRY_COMPARE_WITH_TIMEOUT(bridgeFrames(can.received).size(), 8, 2000);
    }
};

QUORSEL_REGISTER_TEST(TestMagCalRules)
QUORSEL_REGISTER_TEST(TestShellRules)
QUORSEL_REGISTER_TEST(TestShellSession)
QUORSEL_TEST_MAIN(QCoreApplication)

#include "tst_magcal_shell.moc"
