// The CAN bridge's line rules as both ends apply them: a client reading the bridge's frame
// lines, and the bridge reading a client's send requests and choosing the frame for its link.
#include <QtTest>

#include "can_bridge_line.h"

namespace {

// "id:payload:FBX" with '-' for a flag not set (FD, bit-rate switch, extended format).
QString text(const CanFrame &f)
{
    // The id is lower-case hex without padding and the payload is lower-case hex, so id 0x181 with
    // bytes 01 0A gives "181:010a:---"; per the rows below, ids above 0x7FF carry the X flag.
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(f.id, 0, 16)
        .arg(QString::fromLatin1(f.payload.toHex()))
        .arg(f.isFd ? "F" : "-")
        .arg(f.isBrs ? "B" : "-")
        .arg(f.isExtended() ? "X" : "-");
}

// What the bridge does with a request on a link: the frame it sends, "dropped", or why it
// refused the line.
QString onLink(const CanBridgeLine::Decoded &request, bool fd, bool brs)
{
    // A refused line is reported by its refusal text, so the table can tell apart the kinds of
    // malformed input.
    if (!request.ok()) return CanBridgeLine::refusalText(request.refusal);
    CanFrame frame;
    // frameToSend fills the frame from the request and the link's FD and bit-rate switch
    // abilities; a false return means the request cannot go out on that link at all.
    return CanBridgeLine::frameToSend(request, fd, brs, &frame) ? text(frame) : "dropped";
}

// Builds a line with only the "data" key, the id in decimal and the payload inserted unescaped:
// line(0x181, "0102") gives {"data":[385,"0102"]}.
QByteArray line(uint id, const char *hexPayload)
{
    return QByteArray(R"({"data":[)") + QByteArray::number(id) + ",\"" + hexPayload + "\"]}";
}

}  // namespace

// Each row is read twice: by decodeBusFrame as a client reading bridge output, and by
// decodeSendRequest plus frameToSend on three links. Whatever is accepted must then survive a
// round trip through the matching encoder.
class TestCanBridgeLine : public QObject {
    Q_OBJECT
private slots:
    // Rows fall into groups: the fd and brs flags against link abilities, identifier and payload
    // forms, malformed "data", and strict JSON.
    void lineRules_data()
    {
        // The text of the frame as read, or the refusal text; the other three columns hold the
        // frame sent, "dropped" or the refusal text.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("client");   // a client reading it from the bridge
        QTest::addColumn<QString>("fdBrs");    // the bridge, link with CAN FD and bit-rate switch
        QTest::addColumn<QString>("fd");       // the bridge, CAN FD link without bit-rate switch
        QTest::addColumn<QString>("classic");  // the bridge, classic link

        // Twelve bytes, more than a classic frame's eight, so only an FD frame can carry them.
        const QString twelve = "0102030405060708090a0b0c";
        // fd and brs: what the line asks for, and what the link allows.
        QTest::newRow("the bridge's own line")
            << QByteArray(R"({"brs":false,"data":[385,"01020a"],"fd":false,"type":"CAN"})")
            << "181:01020a:---"
            << "181:01020a:---"
            << "181:01020a:---"
            << "181:01020a:---";
        // Without flags a payload that fits eight bytes goes out classic even on an FD link, and a
        // classic link sends it unchanged.
        QTest::newRow("no flags, 8 bytes or fewer: classic")
            << line(0x181, "0102") << "181:0102:---"
            << "181:0102:---"
            << "181:0102:---"
            << "181:0102:---";
        // With no fd key the size alone asks for FD: the FD links send it with their own bit-rate
        // switch setting and the classic link drops it. The client reports no F because the line
        // sets no flag.
        QTest::newRow("no flags, 12 bytes: FD where the link has it")
            << line(0x18FF5A05, qPrintable(twelve)) << "18ff5a05:" + twelve + ":--X"
            << "18ff5a05:" + twelve + ":FBX"
            << "18ff5a05:" + twelve + ":F-X"
            << "dropped";
        // An fd request without a brs key takes the bit-rate switch from the link, and a classic
        // link still sends it as classic since four bytes fit.
        QTest::newRow("fd true, no brs: the link's bit-rate switch")
            << QByteArray(R"({"data":[385,"01020304"],"fd":true})") << "181:01020304:F--"
            << "181:01020304:FB-"
            << "181:01020304:F--"
            << "181:01020304:---";
        // brs true is honoured only where the link has the switch: the FD link without it sends
        // F--, and the classic link clears both flags.
        QTest::newRow("fd and brs true")
            << QByteArray(R"({"data":[385,"0102"],"fd":true,"brs":true})") << "181:0102:FB-"
            << "181:0102:FB-"
            << "181:0102:F--"
            << "181:0102:---";
        // An explicit brs false is kept even on a link that could switch.
        QTest::newRow("brs false on a bit-rate switch link")
            << QByteArray(R"({"data":[385,"0102"],"fd":true,"brs":false})") << "181:0102:F--"
            << "181:0102:F--"
            << "181:0102:F--"
            << "181:0102:---";
        // The client reports brs as read, but the bridge ignores brs without fd and sends a
        // classic frame.
        QTest::newRow("brs without fd: classic")
            << QByteArray(R"({"data":[385,"0102"],"brs":true})") << "181:0102:-B-"
            << "181:0102:---"
            << "181:0102:---"
            << "181:0102:---";
        // Only JSON booleans set a flag; a string or a number reads as false at both ends.
        QTest::newRow("flags of another type count as false")
            << QByteArray(R"({"data":[385,"0102"],"fd":"yes","brs":1})") << "181:0102:---"
            << "181:0102:---"
            << "181:0102:---"
            << "181:0102:---";
        // 65 bytes are one more than the 64 a CAN FD frame can carry.
        const QByteArray sixtyFive(65, 'a');
        // The client still reads all 65 bytes; only the bridge, which must put them on a link,
        // drops them.
        QTest::newRow("65 bytes fit no frame: dropped everywhere")
            << line(0x181, sixtyFive.toHex().constData())
            << "181:" + QString::fromLatin1(sixtyFive.toHex()) + ":---"
            << "dropped"
            << "dropped"
            << "dropped";
        // fd false forces a classic frame, which cannot hold twelve bytes, so even the FD links
        // drop it.
        QTest::newRow("fd false with 12 bytes: dropped everywhere")
            << QByteArray(R"({"data":[385,")" + twelve.toLatin1() + R"("],"fd":false})")
            << "181:" + twelve + ":---"
            << "dropped"
            << "dropped"
            << "dropped";

        // Identifier, payload and the keys that are not read.
        QTest::newRow("0x7FF standard") << line(0x7FF, "aa") << "7ff:aa:---"
                                        << "7ff:aa:---"
                                        << "7ff:aa:---"
                                        << "7ff:aa:---";
        // 0x800 is one past the largest 11-bit id 0x7FF, so it is read as extended.
        QTest::newRow("0x800 extended") << line(0x800, "aa") << "800:aa:--X"
                                        << "800:aa:--X"
                                        << "800:aa:--X"
                                        << "800:aa:--X";
        // 0x1FFFFFFF is the largest 29-bit id; an empty payload string is accepted and gives a
        // frame with no data bytes.
        QTest::newRow("highest id") << line(0x1FFFFFFF, "") << "1fffffff::--X"
                                    << "1fffffff::--X"
                                    << "1fffffff::--X"
                                    << "1fffffff::--X";
        // Id 0 is not taken as a missing id.
        QTest::newRow("id 0 is a real id") << line(0, "01") << "0:01:---"
                                           << "0:01:---"
                                           << "0:01:---"
                                           << "0:01:---";
        // Upper-case hex is accepted and shows lower-case because text() uses toHex.
        QTest::newRow("upper-case hex") << line(0x181, "ABCDEF") << "181:abcdef:---"
                                        << "181:abcdef:---"
                                        << "181:abcdef:---"
                                        << "181:abcdef:---";
        // ':', ' ' and 'z' are skipped, leaving "0102" as two bytes.
        QTest::newRow("non-hex characters skipped") << line(0x181, "01:02 zz") << "181:0102:---"
                                                    << "181:0102:---"
                                                    << "181:0102:---"
                                                    << "181:0102:---";
        // A payload element that is not a string reads as an empty payload rather than a refusal.
        QTest::newRow("payload not a string: empty")
            << QByteArray(R"({"data":[385,12]})") << "181::---"
            << "181::---"
            << "181::---"
            << "181::---";
        // The type key is not checked, elements after the payload are ignored, and whitespace plus
        // a trailing carriage return are accepted.
        QTest::newRow("other type, more elements, spaces, CR")
            << QByteArray("{ \"type\": \"J1939\", \"data\": [385, \"01\", 7, null] }\r")
            << "181:01:---"
            << "181:01:---"
            << "181:01:---"
            << "181:01:---";

        // Malformed lines: a client takes a missing payload as empty, the bridge needs both.
        const QString badId = "malformed: 'data' needs a CAN id from 0 to 0x1FFFFFFF";
        // The refusal texts are compared verbatim at both ends.
        const QString tooShort = "malformed: 'data' needs 2+ elements";
        const QString invalid = "invalid JSON payload";
        // With an id but no payload the client reads an empty payload, while the bridge refuses to
        // send.
        QTest::newRow("id only") << QByteArray(R"({"data":[385]})") << "181::---" << tooShort
                                 << tooShort << tooShort;
        // For an empty or missing array the client reports the id and the bridge the length, so
        // the two ends check these in opposite order.
        QTest::newRow("empty data")
            << QByteArray(R"({"data":[]})") << badId << tooShort << tooShort << tooShort;
        QTest::newRow("no data") << QByteArray(R"({"type":"CAN"})") << badId << tooShort << tooShort
                                 << tooShort;
        QTest::newRow("data not an array")
            << QByteArray(R"({"data":"385"})") << badId << tooShort << tooShort << tooShort;
        QTest::newRow("bad id alone")
            << QByteArray(R"({"data":["385"]})") << badId << tooShort << tooShort << tooShort;
        // A string, a fraction, a negative, 536870912 (0x1FFFFFFF + 1), 1e300, null and true are
        // each refused as ids at both ends, since every such row has the two elements the bridge
        // needs.
        const QList<QByteArray> badIds = {"\"385\"", "385.5", "-1",  "536870912",
                                          "1e300",   "null",  "true"};
        // addRow names each row after the id text, so a failure shows which id it was.
        for (const QByteArray &id : badIds) {
            QTest::addRow("id %s", id.constData()) << QByteArray(R"({"data":[)" + id + R"(,"01"]})")
                                                   << badId << badId << badId << badId;
        }
        // Text that is not JSON, a top-level array, an empty line and two objects in one line are
        // all refused as invalid JSON.
        QTest::newRow("not JSON") << QByteArray("hello") << invalid << invalid << invalid
                                  << invalid;
        QTest::newRow("an array") << QByteArray(R"([385,"01"])") << invalid << invalid << invalid
                                  << invalid;
        QTest::newRow("empty line") << QByteArray("") << invalid << invalid << invalid << invalid;
        // Two complete objects back to back are refused as one invalid line, not read as two
        // frames.
        QTest::newRow("two objects")
            << line(0x181, "01") + line(0x182, "02") << invalid << invalid << invalid << invalid;

        // Lines from any local program: JSON as the standard has it, each key once.
        const QString duplicate = "invalid JSON payload: duplicate key";
        const QList<std::pair<const char *, QByteArray>> refused = {
            {"data twice", "{\"data\":[385,\"0102\"],\"data\":[386,\"0304\"]}"},
            {"fd twice", "{\"data\":[385,\"01\"],\"fd\":true,\"fd\":false}"},
            {"data twice, once escaped", "{\"data\":[385,\"01\"],\"d\\u0061ta\":[386,\"02\"]}"},
            {"a key twice in an ignored object", "{\"data\":[385,\"01\",{\"a\":1,\"a\":2}]}"},
            {"type twice", "{\"type\":\"CAN\",\"data\":[385,\"01\"],\"type\":\"CAN\"}"},
        };
        // Each duplicate-key line is refused with the same text by all four readers.
        for (const auto &[name, text] : refused)
            QTest::newRow(name) << text << duplicate << duplicate << duplicate << duplicate;
        // Each of these breaks the JSON grammar or its UTF-8 rules, so both ends refuse the whole
        // line.
        const QList<std::pair<const char *, QByteArray>> notJson = {
            {"unterminated object", "{\"data\":[385,\"01\"]"},
            {"unterminated string", "{\"data\":[385,\"01]}"},
            {"trailing comma", "{\"data\":[385,\"01\"],}"},
            {"leading zero", "{\"data\":[0385,\"01\"]}"},
            {"number without digits after the point", "{\"data\":[1.,\"01\"]}"},
            {"raw tab inside a string", "{\"data\":[385,\"01\t\"]}"},
            {"unknown escape", "{\"data\":[385,\"\\x01\"]}"},
            {"invalid UTF-8", "{\"data\":[385,\"01\"],\"x\":\"\xC3\x28\"}"},
            {"overlong UTF-8", "{\"data\":[385,\"01\"],\"x\":\"\xC0\xAF\"}"},
            {"single quotes", "{'data':[385,'01']}"},
            {"bare word", "{\"data\":[385,\"01\"],\"fd\":yes}"},
            // The line's object and its "data" array are two levels of the 1024 allowed.
            {"nested too deep",
             "{\"data\":[385,\"01\"," + QByteArray(1023, '[') + QByteArray(1023, ']') + "]}"},
            {"NUL before the line end", QByteArray("{\"data\":[385,\"01\"]}") + '\0'},
        };
        for (const auto &[name, text] : notJson)
            QTest::newRow(name) << text << invalid << invalid << invalid << invalid;
        // 1e400 is valid JSON syntax but overflows a double, so it is refused as a bad id and not
        // as invalid JSON.
        QTest::newRow("id out of double range")
            << QByteArray("{\"data\":[1e400,\"01\"]}") << badId << badId << badId << badId;
        // 3.85e2 is exactly 385, so an exponent is accepted as long as the value is a whole number
        // in range.
        QTest::newRow("id written with an exponent")
            << QByteArray("{\"data\":[3.85e2,\"01\"]}") << "181:01:---"
            << "181:01:---"
            << "181:01:---"
            << "181:01:---";
        // The escapes decode to '0', '1' and 'b', giving "01Ab", which reads as bytes 01 AB.
        QTest::newRow("escapes in the payload")
            << QByteArray("{\"data\":[385,\"\\u0030\\u0031A\\u0062\"]}") << "181:01ab:---"
            << "181:01ab:---"
            << "181:01ab:---"
            << "181:01ab:---";
        // 1022 brackets plus the object and the "data" array make 1024 levels, exactly the limit.
        QTest::newRow("nested as deep as allowed")
            << "{\"data\":[385,\"01\"," + QByteArray(1022, '[') + QByteArray(1022, ']') + "]}"
            << "181:01:---"
            << "181:01:---"
            << "181:01:---"
            << "181:01:---";
        // Non-ASCII key names, nested values under other keys, an escaped surrogate pair and a
        // lone escaped surrogate are all accepted.
        QTest::newRow("other keys, nested values, UTF-8")
            << QByteArray(
                   "{\"données\":{\"a\":[true,false,null,-0.5e-3],\"b\":{}},\"data\":[385,\"01\"],"
                   "\"x\":\"\\ud83d\\ude00 \\ud800\"}")
            << "181:01:---"
            << "181:01:---"
            << "181:01:---"
            << "181:01:---";
    }

    // Compares the four outcomes of each row, then checks that what each end accepted comes back
    // unchanged from the matching encoder.
    void lineRules()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, client);
        QFETCH(QString, fdBrs);
        QFETCH(QString, fd);
        QFETCH(QString, classic);

        // The client path: decodeBusFrame, then either the frame text or the refusal text.
        const CanBridgeLine::Decoded received = CanBridgeLine::decodeBusFrame(line);
        QCOMPARE(
            received.ok() ? text(received.frame) : CanBridgeLine::refusalText(received.refusal),
            client);
        // One decoded request is checked against all three links, so it does not depend on the
        // link it arrives on.
        const CanBridgeLine::Decoded request = CanBridgeLine::decodeSendRequest(line);
        QCOMPARE(onLink(request, true, true), fdBrs);
        QCOMPARE(onLink(request, true, false), fd);
        QCOMPARE(onLink(request, false, false), classic);

        // What either end reads, it writes back as a line that reads the same.
        if (received.ok()) {
            // The bus line must be one newline-terminated line without spaces, and it must decode
            // to a frame equal to the one read.
            const QByteArray busLine = CanBridgeLine::encodeBusFrame(received.frame);
            QVERIFY(busLine.endsWith('\n') && busLine.count('\n') == 1 && !busLine.contains(' '));
            QCOMPARE(CanBridgeLine::decodeBusFrame(busLine).frame, received.frame);
        }
        if (request.ok()) {
            // encodeSendRequest takes only the id and payload, so the re-read request carries
            // neither flag key.
            const QByteArray sendLine =
                CanBridgeLine::encodeSendRequest(request.frame.id, request.frame.payload);
            const CanBridgeLine::Decoded again = CanBridgeLine::decodeSendRequest(sendLine);
            // Checks that the request is accepted again and sets neither fd nor brs; id and
            // payload must match the first read.
            QVERIFY(again.ok() && !again.hasFd && !again.hasBrs);
            QCOMPARE(again.frame.id, request.frame.id);
            QCOMPARE(again.frame.payload, request.frame.payload);
        }
    }
};

// No application object is created, since these checks call only static functions.
QTEST_APPLESS_MAIN(TestCanBridgeLine)
#include "tst_can_bridge_line.moc"
