// The serial configuration rules without windows: the mounting axis algebra (the mounting page's
// code, its parsing and the preview's pose included), the rate lists, what a typed command
// sends and how large the dialog's tab icons may be.
#include <QSet>
#include <QtTest>

#include "kr83_fields.h"
#include "mounting_axes.h"
#include "page_mounting.h"
#include "profile_settings.h"
#include "serial_config_rules.h"
#include "test_main.h"

namespace {

// Float rotation leaves rounding in the last bits, so vectors count as equal when they lie within
// 1e-5 of each other rather than comparing exactly.
bool near(const QVector3D &a, const QVector3D &b)
{
    return (a - b).length() < 1e-5f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class TestMountingAxes : public QObject {
    Q_OBJECT
private slots:
    // x and y are direction indices 0..5, z is the third axis mountThirdAxis must return and code
    // the expected text; the code is not the three indices written out, e.g. the row 2,1,4 has the
    // code "304".
    void everyMountingAndItsCode_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("z");
        QTest::addColumn<QString>("code");
        // All 24 rows, four perpendicular second axes for each of the six first axes; rows with x
        // = 0 have two-digit codes because a leading zero is not written.
        const struct {
            int x, y, z;
            const char *code;
        } rows[] = {{0, 2, 4, "24"},  {0, 3, 5, "35"},  {0, 4, 3, "52"},  {0, 5, 2, "43"},
                    {1, 2, 5, "125"}, {1, 3, 4, "134"}, {1, 4, 2, "142"}, {1, 5, 3, "153"},
                    {2, 0, 5, "205"}, {2, 1, 4, "304"}, {2, 4, 0, "402"}, {2, 5, 1, "503"},
                    {3, 0, 4, "214"}, {3, 1, 5, "315"}, {3, 4, 1, "512"}, {3, 5, 0, "413"},
                    {4, 0, 2, "240"}, {4, 1, 3, "350"}, {4, 2, 1, "520"}, {4, 3, 0, "430"},
                    {5, 0, 3, "251"}, {5, 1, 2, "341"}, {5, 2, 0, "421"}, {5, 3, 1, "531"}};
        // Each row is named by the names of its first two directions.
        for (const auto &r : rows)
            QTest::addRow("%s/%s", mountDirections()[r.x].name, mountDirections()[r.y].name)
                << r.x << r.y << r.z << QString::fromLatin1(r.code);
    }
    // Each choice gives its code, parses back from it (also written with three digits), and
    // turns the preview's reference body axes onto the chosen ones.
    void everyMountingAndItsCode()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, z);
        QFETCH(QString, code);
        // Starting at -1 makes the compare fail if the call returns true without writing the third
        // axis.
        int third = -1;
        QVERIFY(mountThirdAxis(x, y, &third));
        QCOMPARE(third, z);
        QCOMPARE(PageMounting::urfrCode(x, y), code);
        // Each code is parsed as given and padded to three digits, so "24" is also tried as "024"
        // and both must give 0,2,4 and normalise back to "24"; three-digit codes are the same
        // after padding and are simply parsed twice.
        for (const QString &text : {code, code.rightJustified(3, QLatin1Char('0'))}) {
            int px = -1, py = -1, pz = -1;
            QString normalised;
            QVERIFY2(PageMounting::parseUrfrCode(text, &px, &py, &pz, &normalised),
                     qPrintable(text));
            QCOMPARE(QList<int>({px, py, pz}), QList<int>({x, y, z}));
            QCOMPARE(normalised, code);
        }
        // The preview's reference body has x along (1,0,0), y along (0,0,-1) and z along (0,1,0);
        // the rotation must carry each onto the scene vector of the chosen direction.
        const QQuaternion q = PageMounting::bodyRotation(x, y);
        QVERIFY(near(q.rotatedVector({1, 0, 0}), mountDirectionSceneVector(x)));
        QVERIFY(near(q.rotatedVector({0, 0, -1}), mountDirectionSceneVector(y)));
        QVERIFY(near(q.rotatedVector({0, 1, 0}), mountDirectionSceneVector(z)));
    }

    // Of the 216 strings of three digits 0..5, only the 24 codes name a mounting.
    void onlyTheTwentyFourCodesParse()
    {
        QSet<QString> parsed;
        for (int n = 0; n < 216; ++n) {
            // n read as three base-6 digits, so n = 14 gives "022" and n = 215 gives "555".
            const QString text = QStringLiteral("%1%2%3").arg(n / 36).arg(n / 6 % 6).arg(n % 6);
            QString normalised;
            // Null pointers for the three axes must be accepted while the normalised text is still
            // filled in.
            if (PageMounting::parseUrfrCode(text, nullptr, nullptr, nullptr, &normalised)) {
                // Only one leading zero is dropped on normalising, e.g. "024" becomes "24"; "00x"
                // never parses since it repeats an axis.
                QCOMPARE(normalised, text.startsWith('0') ? text.mid(1) : text);
                parsed << normalised;
            }
        }
        // The set holds distinct normalised codes, 6 directions times 4 perpendiculars; the loop
        // then checks that every valid pair's code is among them.
        QCOMPARE(parsed.size(), 24);
        for (int x = 0; x < 6; ++x)
            for (int y : perpendicularDirections(x))
                QVERIFY(parsed.contains(PageMounting::urfrCode(x, y)));
    }

    void codeTexts_data()
    {
        QTest::addColumn<QString>("text");
        // A refused text is expected to give an empty result.
        QTest::addColumn<QString>("normalised");  // empty: refused
        QTest::newRow("blanks around") << " 24 "
                                       << "24";
        QTest::newRow("leading zero") << "024"
                                      << "24";
        QTest::newRow("other decimal digits") << QString::fromUtf8("٣٠٤") << "304";
        QTest::newRow("42 is 042, whose third axis is not Front") << "42"
                                                                  << "";
        QTest::newRow("repeated axis") << "044"
                                       << "";
        QTest::newRow("digit above 5") << "246"
                                       << "";
        QTest::newRow("one digit") << "6"
                                   << "";
        QTest::newRow("four digits") << "1234"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("inner blank") << "2 4"
                                     << "";
        QTest::newRow("left-handed") << "025"
                                     << "";
    }
    void codeTexts()
    {
        QFETCH(QString, text);
        QString normalised;
        const bool ok = PageMounting::parseUrfrCode(text, nullptr, nullptr, nullptr, &normalised);
        // On success the normalised text is compared, on refusal an empty string, so an empty
        // expected value means parseUrfrCode returned false.
        QTEST(ok ? normalised : QString(), "normalised");
    }

    void choicesAndDegeneratePairs()
    {
        // The perpendicular choices come back in a fixed order, and out-of-range directions give
        // an empty list.
        QCOMPARE(perpendicularDirections(MountRight),
                 QList<int>({MountFront, MountBack, MountUp, MountDown}));
        QCOMPARE(perpendicularDirections(MountUp),
                 QList<int>({MountRight, MountLeft, MountFront, MountBack}));
        QVERIFY(perpendicularDirections(6).isEmpty());
        QVERIFY(perpendicularDirections(-1).isEmpty());
        QCOMPARE(mountDirectionItems().size(), 6);
        // The first item pairs "Right" with 0, the index the other rules use for MountRight.
        QCOMPARE(mountDirectionItems().first(), qMakePair(QStringLiteral("Right"), 0));
        QVERIFY(mountDirectionName(6).isEmpty());

        int z = -1;
        // Opposite, identical and out-of-range pairs have no third axis.
        QVERIFY(!mountThirdAxis(MountRight, MountLeft, &z));
        QVERIFY(!mountThirdAxis(MountRight, MountRight, &z));
        QVERIFY(!mountThirdAxis(MountRight, 6, &z));
        QVERIFY(PageMounting::urfrCode(MountRight, MountLeft).isEmpty());
        // Right with Front is the reference orientation, so its rotation is the identity up to
        // rounding; the degenerate pairs below return exactly the identity.
        QVERIFY(qFuzzyCompare(PageMounting::bodyRotation(MountRight, MountFront), QQuaternion()));
        QCOMPARE(PageMounting::bodyRotation(MountRight, MountRight), QQuaternion());
        QCOMPARE(PageMounting::bodyRotation(MountRight, 6), QQuaternion());
    }
};

// ---------------------------------------------------------------------------------------------

class TestProfileRules : public QObject {
    Q_OBJECT
private slots:
    // The lists speak milliseconds: a reported ONTIME of 10 is the long list's "100 Hz".
    void rateLists()
    {
        // Finds the label for a value in a list, or an empty string when the list has no such
        // value, as for "5" in the short list.
        const auto label = [](OutputRateList list, const QString &value) {
            for (const OutputRateOption &o : outputRateOptions(list))
                if (o.value == value) return o.label;
            return QString();
        };
        // 10 ms between outputs is 1000 / 10 = 100 Hz.
        QCOMPARE(label(OutputRateList::Long, "10"), QString("100 Hz"));
        QCOMPARE(label(OutputRateList::Long, "ONMARK"), QString("SYNC_IN Rising Edge Trigger"));
        QCOMPARE(label(OutputRateList::Short, "5"), QString());
        QCOMPARE(outputRateOptions(OutputRateList::Long).size(), 10);
        QCOMPARE(outputRateOptions(OutputRateList::Short).size(), 5);
        QCOMPARE(outputRateOptions(OutputRateList::Rtcm3).size(), 2);
        QCOMPARE(kr83FieldBits().size(), 20);
        QCOMPARE(kr83FieldBits().last().label, QString("node_id"));
        QStringList names;
        for (const OutputPacket &p : outputPackets()) names << p.name;
        QCOMPARE(names, QStringList({"GGA", "KR81", "KR83", "KR91", "RMC", "RTCM3", "SXT"}));
    }
};

// ---------------------------------------------------------------------------------------------

class TestConfigRules : public QObject {
    Q_OBJECT
private slots:
    void freeCommandText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        // A typed backslash escape becomes the real control character, and the sent text ends with
        // exactly one CR LF, not a second one after typed escapes.
        QTest::newRow("typed escapes") << "LOG VERSION\\r\\n"
                                       << "LOG VERSION\r\n";
        // The escaped newline inside is removed, not turned into a space; the space after it was
        // typed.
        QTest::newRow("escape inside") << "LOG\\n VERSION"
                                       << "LOG VERSION\r\n";
        QTest::newRow("escapes are case-sensitive") << "A\\R"
                                                    << "A\\R\r\n";
        // Even an empty command sends a bare CR LF.
        QTest::newRow("empty") << ""
                               << "\r\n";
    }
    void freeCommandText()
    {
        QFETCH(QString, typed);
        QTEST(SerialConfigRules::freeCommandText(typed), "sent");
    }

    // Four tabs 1019 px long with icons of 56 px (the dialog at 2.0, in English) in the room
    // the tab widget's height gives them.
    void tabIconSideToFit_data()
    {
        QTest::addColumn<int>("preferred");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("fitted");
        // Worked case: 1019 px in 959 px of room is 60 px short; over 4 tabs that is 15 px each,
        // so 56 becomes 41.
        QTest::newRow("room enough: as the text asks") << 56 << 56 << 1019 << 1400 << 4 << 56;
        QTest::newRow("exactly the room") << 56 << 56 << 1019 << 1019 << 4 << 56;
        QTest::newRow("60 px short: each icon 15 px less") << 56 << 56 << 1019 << 959 << 4 << 41;
        // Tabs measured with 41 px icons are 959 px; with 56 px icons they would be 959 + 4 × 15 =
        // 1019, which fits in 1400, so the icons grow back to the preferred side.
        QTest::newRow("smaller icons, room again: as the text asks")
            << 56 << 41 << 959 << 1400 << 4 << 56;
        // At 56 px the tabs would be 1019 px, too long for 927; shrinking from the measured 959
        // px: 32 px short over 4 tabs is 8 px each, 41 − 8 = 33.
        QTest::newRow("smaller icons, less room") << 56 << 41 << 959 << 927 << 4 << 33;
        QTest::newRow("too short even so: never below the form's side")
            << 56 << 56 << 1019 << 800 << 4 << 28;
        QTest::newRow("default text size, too short: the form's side")
            << 28 << 28 << 600 << 300 << 4 << 28;
        // A room of 0 means the tab bar has no size yet, so no shrinking is done.
        QTest::newRow("not laid out: as the text asks") << 56 << 28 << 907 << 0 << 4 << 56;
        QTest::newRow("no tabs: as the text asks") << 56 << 56 << 0 << 959 << 0 << 56;
    }
    void tabIconSideToFit()
    {
        QFETCH(int, preferred);
        QFETCH(int, side);
        QFETCH(int, length);
        QFETCH(int, room);
        QFETCH(int, count);
        // 28 is passed as the form's side, the smallest icon side the rule may return.
        QTEST(SerialConfigRules::tabIconSideToFit(preferred, 28, side, length, room, count),
              "fitted");
    }
};

// The three classes run under one test main with a QCoreApplication, since none of them opens a
// window.
QUORSEL_REGISTER_TEST(TestMountingAxes)
QUORSEL_REGISTER_TEST(TestProfileRules)
QUORSEL_REGISTER_TEST(TestConfigRules)
QUORSEL_TEST_MAIN(QCoreApplication)

#include "tst_config_serial.moc"
