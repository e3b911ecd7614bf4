// DataFrame helpers: lookups, node keys, the JSON form and the recording times.
#include <QtTest>
#include <cstring>
#include <limits>
#include <string>

#include "compact_json.h"
#include "data_frame.h"
#include "rtcm3_decoder.h"
#include "rtcm3_frame_builder.h"
#include "test_frames.h"

namespace {

// The framework's writer, built here on its own: the judge of the fast writer.
QByteArray reference(const DataFrame &f)
{
    // Qt keeps object keys sorted and Compact adds no spaces, so this is the exact byte form the
    // fast writer must produce. The timestamp goes as a decimal string so that 64-bit values a
    // double cannot hold, such as 18446744073709551615, survive unchanged.
    QJsonObject o{{"session_id", f.sessionId},
                  {"type", f.type},
                  {"timestamp_us", QString::number(f.timestampUs)},
                  {"header", QJsonArray::fromStringList(f.header)},
                  {"data", f.data}};
    // The key is left out entirely for an empty node, so frames without a node carry no node_id at
    // all.
    if (!f.nodeId.isEmpty()) o.insert("node_id", f.nodeId);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Returns what the writer appended as a QByteArray, for comparison with the framework's form.
QByteArray written(FrameJsonWriter &writer, const DataFrame &f)
{
    // The ten-character prefix checks that append adds after existing text. If the writer cleared
    // or overwrote the string, mid(10) would cut into the JSON and the comparison would fail.
    std::string out("left alone");
    writer.append(&out, f);
    return QByteArray::fromStdString(out).mid(10);
}

// Every frame made here has type "KR91". By default it has session "uart_0", no node and timestamp
// 0.
DataFrame makeFrame(const QStringList &header, const QJsonArray &data,
                    const QString &session = "uart_0", const QString &node = QString(),
                    quint64 ts = 0)
{
    return testFrame(session, node, "KR91", ts, header, data);
}
}  // namespace

class TestDataFrame : public QObject {
    Q_OBJECT
private slots:
    // The looked-up value sits in the first of two "x" columns. The second holds 99, and an
    // expected -1.0 means the output was left untouched.
    void valueByName_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("expected");
        QTest::newRow("number") << QJsonValue(3.25) << true << 3.25;
        QTest::newRow("string holding a number") << QJsonValue("12.5") << true << 12.5;
        QTest::newRow("string that is no number") << QJsonValue("abc") << false << -1.0;
        QTest::newRow("boolean") << QJsonValue(true) << false << -1.0;
        QTest::newRow("null") << QJsonValue() << false << -1.0;
    }

    void valueByName()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, found);
        QFETCH(double, expected);
        // Had the lookup gone on past a first "x" it could not read, the rejected rows would
        // report 99 instead of false and -1.
        const DataFrame f = makeFrame({"a", "x", "x"}, QJsonArray{1, value, 99});
        double out = -1.0;
        QCOMPARE(DataFrameUtils::valueByName(f, "x", &out), found);
        QCOMPARE(out, expected);
    }

    void valueByNameBeyondData()
    {
        // The header is longer than the data, so "c" names index 2, which has no value. The lookup
        // must fail rather than read past the array.
        const DataFrame f = makeFrame({"a", "b", "c"}, QJsonArray{1, 2});
        double out = -1;
        QVERIFY(!DataFrameUtils::valueByName(f, "c", &out));
        QVERIFY(!DataFrameUtils::valueByName(f, "missing", &out));
        // Neither failed lookup may write to the output.
        QCOMPARE(out, -1.0);
    }

    void nodeKeysAndLabels()
    {
        // The colon is kept even for an empty node, so "uart_0:" and "uart_0" are distinct keys.
        QCOMPARE(DataFrameUtils::sessionNodeKey("uart_0", ""), QString("uart_0:"));
        QString s = "x", n = "x";
        DataFrameUtils::splitSessionNodeKey("uart_0:", &s, &n);
        QCOMPARE(s, QString("uart_0"));
        QCOMPARE(n, QString(""));
        // Only the first colon splits, so any later colons stay in the node part.
        DataFrameUtils::splitSessionNodeKey("a:b:c", &s, &n);
        QCOMPARE(s, QString("a"));
        QCOMPARE(n, QString("b:c"));
        // n still holds "b:c" from the previous call, so the check below shows the node is cleared
        // when the key has no colon.
        DataFrameUtils::splitSessionNodeKey("nocolon", &s, &n);
        QCOMPARE(s, QString("nocolon"));
        QVERIFY(n.isEmpty());
        // Null output pointers are accepted, and the split simply writes nothing.
        DataFrameUtils::splitSessionNodeKey("p:q", nullptr, nullptr);
        // A node gives "session / node N", while an empty node gives the session alone.
        QCOMPARE(DataFrameUtils::nodeLabelFromKey(DataFrameUtils::sessionNodeKey("can_0", "7")),
                 QString("can_0 / node 7"));
        QCOMPARE(DataFrameUtils::nodeLabelFromKey("uart_0:"), QString("uart_0"));
    }

    void toJsonIsCompactAndSorted()
    {
        // The largest quint64 checks that all 20 digits come out exactly.
        DataFrame f = makeFrame({"pc_counter", "acc_x"}, QJsonArray{1, 0.5}, "uart_0", "",
                                std::numeric_limits<quint64>::max());
        // The raw bytes are not part of the JSON form.
        f.raw = "never written";
        QCOMPARE(
            DataFrameUtils::toJson(f),
            QByteArray(R"({"data":[1,0.5],"header":["pc_counter","acc_x"],"session_id":"uart_0",)"
                       R"("timestamp_us":"18446744073709551615","type":"KR91"})"));
        f.nodeId = "5";
        QVERIFY(DataFrameUtils::toJson(f).contains(R"("node_id":"5")"));

        DataFrame back;
        // Empty session, node and default type here mean everything read back comes from the
        // document itself.
        QVERIFY(DataFrameUtils::fromJson(DataFrameUtils::toJson(f), "", "", "", &back, nullptr));
        QCOMPARE(back.timestampUs, std::numeric_limits<quint64>::max());
        QCOMPARE(back.header, f.header);
        QCOMPARE(back.data, f.data);
        QCOMPARE(back.nodeId, QString("5"));
        // Because raw is never written, it comes back empty.
        QVERIFY(back.raw.isEmpty());
    }

    void toJsonMatchesFrameworkWriter()
    {
        // The fast writer must agree with QJsonDocument on every value it accepts.
        QRandomGenerator rng(2024);
        // The values cover where doubles stop holding every integer, the ends of the 64-bit
        // integer ranges, signed zero, the smallest subnormal, large and tiny exponents,
        // infinities and NaN.
        const double specials[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   1e-4,
                                   1e-5,
                                   1.5e-5,
                                   9.2e18,
                                   1e19,
                                   1.9e19,
                                   1e20,
                                   18446744073709551616.0,
                                   9007199254740992.0,
                                   9007199254740991.0,
                                   -9223372036854775808.0,
                                   1e300,
                                   5e-324,
                                   123456789012.5,
                                   655.35,
                                   qInf(),
                                   -qInf(),
                                   qQNaN(),
                                   4294967295.0,
                                   1234567890123456.5};
        // Integers are stored as integers, which the writer reads as they are.
        const qint64 two53 = qint64(1) << 53;
        // These values straddle the 2^53 exact-integer limit and reach both ends of qint64. They
        // are appended as qint64 rather than as doubles.
        const qint64 integers[] = {two53 - 1,
                                   two53,
                                   -(two53 - 1),
                                   -two53,
                                   qint64(1) << 62,
                                   std::numeric_limits<qint64>::min(),
                                   std::numeric_limits<qint64>::max(),
                                   0,
                                   -1,
                                   604799999};
        // Rounds 0, 7, 14 and so on use session "can_0" with node "12", so node_id is exercised.
        // The other rounds use "uart_0" with no node, and every timestamp is a random full 64-bit
        // value.
        for (int round = 0; round < 3000; ++round) {
            DataFrame f = makeFrame({}, {}, round % 7 ? "uart_0" : "can_0", round % 7 ? "" : "12",
                                    rng.generate64());
            for (int i = 0; i < 12; ++i) {
                double v;
                // About one column in six holds an integer named "i<n>". Half come from the table;
                // the other half are random 64-bit values shifted right by 0 to 63 bits, which
                // spreads them over every magnitude.
                if (rng.bounded(6) == 0) {
                    f.header << QString("i%1").arg(i);
                    const int pick = rng.bounded(int(sizeof integers / sizeof *integers));
                    if (rng.bounded(2))
                        f.data.append(integers[pick]);
                    else
                        f.data.append(qint64(rng.generate64()) >> rng.bounded(64));
                    continue;
                }
                // The five double sources are: a special value, a 32-bit integer, a random
                // fraction scaled by 10^-30 to 10^29, a value rounded through float, and raw
                // random bits that can form NaNs, infinities or subnormals.
                switch (rng.bounded(5)) {
                    case 0:
                        v = specials[rng.bounded(int(sizeof specials / sizeof *specials))];
                        break;
                    case 1: v = double(qint32(rng.generate())); break;
                    case 2:
                        v = (rng.generateDouble() - 0.5) * std::pow(10.0, rng.bounded(-30, 30));
                        break;
                    case 3: v = double(float(rng.generateDouble() * 1000.0 - 500.0)); break;
                    default: {
                        const quint64 bits = rng.generate64();
                        std::memcpy(&v, &bits, sizeof v);
                    }
                }
                f.header << QString("f%1").arg(i);
                f.data.append(v);
            }
            // A quote in a name forces escaping. Round 0 gets both this quote and the string value
            // below, and together they leave the header and data lengths unequal.
            if (round % 50 == 0) f.header << "quote\"d";
            if (round % 60 == 0) f.data.append("text");
            // The comparison is byte for byte against QJsonDocument for each of the 3000 frames.
            QCOMPARE(DataFrameUtils::toJson(f), reference(f));
        }
    }

    // Every frame the RTCM 3 decoder makes of the shared captures and of random MSM4 and
    // station messages (pseudoranges and phases, coordinates, float heights and CNRs, counters),
    // through one writer that keeps their headers and through toJson.
    void rtcmFramesMatchFrameworkWriter()
    {
        // Each of the 300 rounds adds one random MSM4 message and one station message.
        QRandomGenerator rng(17);
        QByteArray made;
        for (int i = 0; i < 300; ++i) {
            made += rtcmframes::frame(rtcmframes::msm4Payload(rtcmframes::randomMsm4(rng)));
            auto coordinate = [&rng] { return rng.bounded(12.8e6) - 6.4e6; };
            // Odd rounds get a random height in [0, 6.5535), even rounds pass -1.
            const double height = i % 2 ? rng.bounded(6.5535) : -1;
            made += rtcmframes::frame(rtcmframes::stationPayload(
                int(rng.bounded(4096)), coordinate(), coordinate(), coordinate(), height));
        }
        // The environment variable overrides the directory compiled into the test.
        const QString root =
            qEnvironmentVariable("QUORSEL_TESTDATA_DIR", QStringLiteral(QUORSEL_TESTDATA_DIR));
        // Every file under rtcm is read, including subdirectories.
        QDirIterator it(root + "/rtcm", QDir::Files, QDirIterator::Subdirectories);
        Rtcm3Decoder decoder;
        decoder.sessionId = "tcp_0";
        QList<DataFrame> frames;
        // The decoder lives on this thread, so the connection is direct and frames is complete as
        // soon as feedBytes returns.
        connect(&decoder, &IFrameDecoder::frameDecoded,
                [&frames](const DataFrame &f) { frames.append(f); });
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            decoder.feedBytes(f.readAll());
        }
        decoder.feedBytes(made);
        int msm = 0;
        FrameJsonWriter writer;
        // A single writer serves every frame, so headers it keeps from earlier frames are reused
        // on later ones.
        for (const DataFrame &f : qAsConst(frames)) {
            const QByteArray expected = reference(f);
            QCOMPARE(written(writer, f), expected);
            QCOMPARE(DataFrameUtils::toJson(f), expected);
            // A frame with more than four names whose third is "tow_ms" is counted; the bool adds
            // 1 or 0.
            msm += f.header.size() > 4 && f.header.at(2) == "tow_ms";
        }
        // At least a thousand frames and over two hundred such frames show the inputs were really
        // decoded.
        QVERIFY2(frames.size() > 1000 && msm > 200, qPrintable(QString::number(msm)));
    }

    // The writer keeps the text of recent headers: frames that share a header list, copies of
    // it, other headers of the same length, more headers than it keeps and a name it cannot
    // write itself all come out as the framework writes them.
    void writerKeepsHeadersApart()
    {
        // Ten two-name headers share a length, so header length alone cannot tell them apart.
        QList<QStringList> pool;
        for (int i = 0; i < 10; ++i) pool << QStringList{"pc_counter", QString("a%1").arg(i)};
        pool << QStringList{"pc_counter", "b", "c"} << QStringList{"pc_counter", "q\"uote"}
             << QStringList{} << QStringList{"pc_counter", "a3"};  // a copy of pool[3]
        QRandomGenerator rng(11);
        FrameJsonWriter writer;
        // Random picks over 400 rounds make headers come back after others have pushed them out.
        for (int round = 0; round < 400; ++round) {
            const QStringList &header = pool.at(rng.bounded(pool.size()));
            QJsonArray data;
            // Multiples of 1/8 are exact in binary, so the number text does not depend on
            // rounding.
            for (int i = 0; i < header.size(); ++i) data.append(rng.bounded(1000) / 8.0);
            const DataFrame f = makeFrame(header, data, "uart_0", "", rng.generate64());
            QCOMPARE(written(writer, f), reference(f));
        }
    }

    // An error of "*" accepts any non-empty message, because those rows only check that the input
    // fails.
    void fromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("defaultType");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint64>("time");
        QTest::addColumn<QString>("error");
        // A numeric time is truncated toward zero: 123.9 gives 123.
        QTest::newRow("number time truncated")
            << QByteArray(R"({"type":"GGA","timestamp_us":123.9})") << "" << true << quint64(123)
            << "";
        // Negative or unparsable times become 0, yet the frame is still accepted.
        QTest::newRow("negative string time") << QByteArray(R"({"type":"GGA","timestamp_us":"-5"})")
                                              << "" << true << quint64(0) << "";
        QTest::newRow("negative number time")
            << QByteArray(R"({"type":"GGA","timestamp_us":-5})") << "" << true << quint64(0) << "";
        QTest::newRow("garbage string time") << QByteArray(R"({"type":"GGA","timestamp_us":"12x"})")
                                             << "" << true << quint64(0) << "";
        // Without a type the parse fails, but the time has already been read, which is why 5 is
        // expected.
        QTest::newRow("missing type") << QByteArray(R"({"timestamp_us":"5"})") << "" << false
                                      << quint64(5) << "Decoded payload missing frame type.";
        QTest::newRow("missing type, default given")
            << QByteArray(R"({})") << "KR91" << true << quint64(0) << "";
        QTest::newRow("array document")
            << QByteArray("[1,2]") << "KR91" << false << quint64(0) << "*";
        QTest::newRow("broken json")
            << QByteArray("{\"type\":") << "KR91" << false << quint64(0) << "*";
        // As deep as Qt's own parser reads (1024 levels, the frame's object among them), and
        // one level deeper.
        const auto nested = [](int arrays) {
            // The arrays nest inside the "x" value: 1023 of them plus the outer object make 1024
            // levels.
            return R"({"type":"GGA","timestamp_us":7,"x":)" + QByteArray(arrays, '[') +
                   QByteArray(arrays, ']') + "}";
        };
        QTest::newRow("nested as deep as allowed")
            << nested(1023) << "" << true << quint64(7) << "";
        QTest::newRow("nested too deep") << nested(1024) << "" << false << quint64(0) << "*";
    }

    // Text from a file or a peer that repeats a key never reaches Qt's parser, which would lose
    // the replaced value's memory for good.
    void fromJsonRefusesRepeatedKeys()
    {
        DataFrame f;
        QString err;
        // The repeat sits inside an object within the data array, so the check reaches nested
        // objects.
        QVERIFY(!DataFrameUtils::fromJson(R"({"type":"GGA","data":[{"a":1,"a":2}]})", "", "", "",
                                          &f, &err));
        QCOMPARE(err, QString("Decoded payload repeats a key."));
        // Any text after the document makes the whole payload invalid.
        QVERIFY(!DataFrameUtils::fromJson(R"({"type":"GGA"} x)", "", "", "", &f, &err));
        QCOMPARE(err, QString("Decoded payload is not valid JSON."));
    }

    void fromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, defaultType);
        QFETCH(bool, ok);
        QFETCH(quint64, time);
        QFETCH(QString, error);
        DataFrame f;
        QString err;
        // The session comes from the argument, and the node is left empty.
        QCOMPARE(DataFrameUtils::fromJson(json, "uart_0", "", defaultType, &f, &err), ok);
        if (error == "*") {
            QVERIFY(!err.isEmpty());
            return;
        }
        QCOMPARE(err, error);
        QCOMPARE(f.timestampUs, time);
        QCOMPARE(f.sessionId, QString("uart_0"));
        QVERIFY(f.nodeId.isEmpty());
        QString nullErr;
        // A valid document still fails when there is nowhere to store the frame.
        QVERIFY(!DataFrameUtils::fromJson(json, "", "", "", nullptr, &nullErr));
        QCOMPARE(nullErr, QString("Frame output pointer is null."));
    }

    void topics()
    {
        // Topics are "session/type", gain "/node" in the middle when a node is set, and keep a
        // leading slash for an empty session.
        QCOMPARE(DataFrameUtils::mcapTopic(makeFrame({}, {}, "uart_0")), QString("uart_0/KR91"));
        QCOMPARE(DataFrameUtils::mcapTopic(makeFrame({}, {}, "can_0", "5")),
                 QString("can_0/5/KR91"));
        QCOMPARE(DataFrameUtils::mcapTopic(makeFrame({}, {}, "")), QString("/KR91"));
    }

    void deviceTimeFromUtc_data()
    {
        QTest::addColumn<QJsonValue>("utc");
        QTest::addColumn<quint64>("expected");
        // utc is taken in seconds, so 1.5 gives 1.5e9 ns. 1e12 s would be 1e21 ns, past quint64,
        // and is clamped to the maximum.
        QTest::newRow("1.5 s") << QJsonValue(1.5) << quint64(1500000000);
        QTest::newRow("negative") << QJsonValue(-3) << quint64(0);
        QTest::newRow("beyond 64 bits") << QJsonValue(1e12) << std::numeric_limits<quint64>::max();
    }

    void deviceTimeFromUtc()
    {
        QFETCH(QJsonValue, utc);
        QFETCH(quint64, expected);
        QHash<QString, qint64> anchors;
        const DataFrame f =
            makeFrame({"pc_counter", "utc", "sys_time"}, QJsonArray{1, utc, 5}, "uart_0", "", 77);
        // utc wins over the sys_time of 5 and over the host timestamp of 77, and it records no
        // anchor.
        QCOMPARE(DataFrameUtils::mcapLogTimeNs(f, &anchors), expected);
        QVERIFY(anchors.isEmpty());
    }

    void deviceTimeFromSysTimeAnchors()
    {
        const quint64 hostUs = 1700000000000000ull;  // F = 1.7e18 ns
        const quint64 F = hostUs * 1000;
        QHash<QString, qint64> anchors;
        const DataFrame a1 = makeFrame({"sys_time"}, QJsonArray{1000}, "can_0", "5", hostUs);
        // The publish time is always the host time in nanoseconds: 1.7e15 µs × 1000.
        QCOMPARE(DataFrameUtils::mcapPublishTimeNs(a1), F);
        QCOMPARE(DataFrameUtils::mcapLogTimeNs(a1, &anchors), F);
        // The anchor is host ns minus sys_time × 1e6: 1.7e18 − 1000 × 1e6 = 1.7e18 − 1e9.
        QCOMPARE(anchors.value("can_0:5"), qint64(F) - 1000000000);
        // The host clock of later frames no longer matters for this node.
        const DataFrame a2 =
            makeFrame({"sys_time"}, QJsonArray{1500}, "can_0", "5", hostUs + 999999);
        // 1500 × 1e6 plus the anchor gives F + 5e8, regardless of the later host time.
        QCOMPARE(DataFrameUtils::mcapLogTimeNs(a2, &anchors), F + 500000000);
        const DataFrame b1 = makeFrame({"sys_time"}, QJsonArray{1500}, "can_0", "6", hostUs);
        // Node "6" has its own key "can_0:6", so it anchors afresh at its first frame.
        QCOMPARE(DataFrameUtils::mcapLogTimeNs(b1, &anchors), F);
        // Without an anchor map, the host time is used.
        QCOMPARE(DataFrameUtils::mcapLogTimeNs(a2, nullptr), (hostUs + 999999) * 1000);

        // A device clock ahead of the host: anchor 0, the device time as it is.
        QHash<QString, qint64> ahead;
        // 1e12 × 1e6 = 1e18 ns is well ahead of the host's 1e6 ns. The anchor would be negative,
        // so it is held at 0.
        const DataFrame c = makeFrame({"sys_time"}, QJsonArray{1e12}, "uart_0", "", 1000);
        QCOMPARE(DataFrameUtils::mcapLogTimeNs(c, &ahead), quint64(1e18));
        QCOMPARE(ahead.value("uart_0:"), qint64(0));
    }

    void deviceTimeSaturates()
    {
        // sys_time x 1e6 beyond the signed range saturates instead of overflowing.
        QHash<QString, qint64> anchors;
        // This frame goes to a fresh key with no anchor, so its own values decide the result.
        const DataFrame huge = makeFrame({"sys_time"}, QJsonArray{1e300}, "uart_0", "", 1000);
        QCOMPARE(DataFrameUtils::mcapLogTimeNs(huge, &anchors),
                 quint64(std::numeric_limits<qint64>::max()));
        // A different session keeps the anchor from the uart_0 frame out of this case.
        const DataFrame negative = makeFrame({"sys_time"}, QJsonArray{-1e300}, "tcp_0", "", 1000);
        QCOMPARE(DataFrameUtils::mcapLogTimeNs(negative, &anchors), quint64(0));
    }

    void valueMapTakesLastDuplicate()
    {
        // "c" has no value and is left out. "a" takes its later value 3, and the string "x" counts
        // as 0.
        const DataFrame f = makeFrame({"a", "b", "a", "c"}, QJsonArray{1, "x", 3});
        const QMap<QString, double> m = DataFrameUtils::valueMap(f);
        QCOMPARE(m.size(), 2);
        QCOMPARE(m.value("a"), 3.0);
        QCOMPARE(m.value("b"), 0.0);
    }
};

// The tests need no GUI, so only a core application is created.
QTEST_GUILESS_MAIN(TestDataFrame)
#include "tst_data_frame.moc"
