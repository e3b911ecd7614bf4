// The magnetometer calibration's and the terminal's rules without windows: what a status reply
// means and how it is shown, and what the terminal's typed input sends (this program also runs
// under AddressSanitizer).
#include <QtTest>

#include "magcal_status.h"
#include "shell_text.h"
#include "test_main.h"

// Registering the enum as a metatype lets typedHex_data use it as a column type and lets typedHex
// compare it with QTEST.
Q_DECLARE_METATYPE(ShellText::HexInput)

class TestMagCalRules : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a raw reply and the fields parseMagCalStatus should return. The rows imply
    // these defaults when a line is absent: stat -1, progress 0, quality -1. hasLines turns false
    // only when the reply has no non-empty line.
    void statusReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("hasLines");
        QTest::addColumn<int>("stat");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("quality");
        QTest::newRow("in progress")
            << QByteArray("STAT=1\r\nPROGRESS=40\r\nQUALITY=65\r\nOK\r\n") << true << 1 << 40 << 65;
        // A bare "OK" still counts as a line: hasLines is true while every field keeps its
        // default.
        QTest::newRow("acknowledgement only") << QByteArray("OK\r\n") << true << -1 << 0 << -1;
        QTest::newRow("nothing") << QByteArray("\n\n") << false << -1 << 0 << -1;
        // A prefix that is present with an unreadable number gives 0, unlike a missing prefix,
        // which keeps -1.
        QTest::newRow("garbled numbers read 0")
            << QByteArray("STAT=x\nPROGRESS=\nQUALITY=?\nOK\n") << true << 0 << 0 << 0;
        // Lines are read in order and each overwrites the last value. STAT=1 then STAT=3 gives 3,
        // and PROGRESS=10 then 100 gives 100. There is no QUALITY line, so quality stays -1.
        QTest::newRow("a later line wins")
            << QByteArray("STAT=1\nPROGRESS=10\nSTAT=3\nPROGRESS=100\nOK\n") << true << 3 << 100
            << -1;
        QTest::newRow("prefixes are case-sensitive")
            << QByteArray("stat=3\nProgress=50\nOK\n") << true << -1 << 0 << -1;
        // The explicit length of 30 keeps the NUL and the bytes after it in the array. The parser
        // itself must therefore stop at the NUL, which is why QUALITY is expected as -1.
        QTest::newRow("text ends at a NUL")
            << QByteArray("STAT=2\nPROGRESS=60\n\0QUALITY=90\nOK\n", 30) << true << 2 << 60 << -1;
        // Out-of-range progress is clamped, so 250 reads as 100.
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

    // Codes 0 to 5 have a view, and 1 and 2 share the in-progress text. -1 (no STAT line) and 7
    // have none.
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
        // For an unknown code, magCalStateView returns false and the view is not checked further.
        QCOMPARE(magCalStateView(stat, &view), known);
        if (!known) return;
        QTEST(view.style, "style");
        QTEST(view.ends, "ends");
        QFETCH(QString, statusStart);
        QVERIFY2(view.status.startsWith(statusStart), qPrintable(view.status));
        QVERIFY(!view.description.isEmpty());
        // Only the idle state (0) shows the preparation text as its description.
        QCOMPARE(view.description == magCalPreparationText(), stat == 0);
        // On a dark theme every colour has a readable light tone.
        QCOMPARE(magCalStyleOn(view.style, false), view.style);
        QVERIFY(magCalStyleOn(view.style, true).startsWith("color: #"));
    }

    // The rows probe both thresholds from each side. 70 and above is green, 40 to 69 is orange,
    // and below 40 is red.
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
        // The text is the bare percentage, for example 65 gives "Quality: 65%".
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
        // 200 bytes of 'E' are cut to 159 characters followed by one ellipsis character.
        QTest::newRow("long") << QByteArray(200, 'E') << QString(159, 'E') + QChar(0x2026);
    }
    void replyText()
    {
        QFETCH(QByteArray, reply);
        QTEST(magCalReplyText(reply), "shown");
        QFETCH(QString, shown);
        // The failure text depends only on whether the shown reply is empty: empty means "did not
        // answer", otherwise the cleaned reply follows "the device replied: ".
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
        // Escapes typed as the four characters backslash, r, backslash, n are dropped, and the
        // real CRLF is still appended only once.
        QTest::newRow("typed escapes dropped") << "LOG VERSION\\r\\n"
                                               << true << QByteArray("LOG VERSION\r\n");
        QTest::newRow("UTF-8") << "校准" << false << QStringLiteral("校准").toUtf8();
        // Empty input without a line ending gives an empty byte array.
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
        // Space, '-', ':', ',' and tab all act as separators, and mixed case is accepted.
        QTest::newRow("mixed separators")
            << "4c 4F-47 20" << ShellText::HexInput::Ok << QByteArray("\x4C\x4F\x47\x20") << "";
        QTest::newRow("colons, commas, tabs")
            << "4c:4f,47\t20" << ShellText::HexInput::Ok << QByteArray("\x4C\x4F\x47\x20") << "";
        // Three digits cannot form whole bytes. Nothing is returned and no offending character is
        // reported.
        QTest::newRow("odd digits")
            << "4c4" << ShellText::HexInput::OddDigits << QByteArray() << "";
        // Input made only of separators is its own outcome, Empty, rather than success with zero
        // bytes.
        QTest::newRow("separators only")
            << " - : " << ShellText::HexInput::Empty << QByteArray() << "";
        // Text typed in Hex mode is refused, not sent as its hex-looking letters (EA BE).
        QTest::newRow("a command")
            << "LOG ENABLE" << ShellText::HexInput::NotHex << QByteArray() << "L";
        // The offending character is the first one that is not a hex digit or a separator, here
        // the 'x' after the leading 0.
        QTest::newRow("0x prefix") << "0x4C" << ShellText::HexInput::NotHex << QByteArray() << "x";
        // A full-width digit is refused even though Unicode counts it as a digit; only ASCII hex
        // digits pass.
        QTest::newRow("full-width digit")
            << "4C \uFF14F" << ShellText::HexInput::NotHex << QByteArray() << "\uFF14";
    }

    void typedHex()
    {
        QFETCH(QString, typed);
        QByteArray bytes;
        QChar offending;
        // The function reports its outcome, and fills the bytes and the offending character
        // through the out-pointers. The offending character stays null when nothing is refused.
        QTEST(ShellText::hexInputBytes(typed, &bytes, &offending), "outcome");
        QTEST(bytes, "bytes");
        // A null QChar is mapped to an empty QString so it matches the rows whose offending column
        // is "".
        QTEST(offending.isNull() ? QString() : QString(offending), "offending");
    }
};

QUORSEL_REGISTER_TEST(TestMagCalRules)
QUORSEL_REGISTER_TEST(TestShellRules)
QUORSEL_TEST_MAIN(QCoreApplication)

#include "tst_magcal_shell.moc"
