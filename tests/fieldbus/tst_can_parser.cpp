// CanParser against a device behind the CAN bridge (fake_can_device.h: a TCP peer on 127.0.0.1
// that speaks the bridge's JSON lines and answers like the device).
#include <QElapsedTimer>
#include <QtTest>

#include "can_parser.h"
#include "fake_can_device.h"
#include "message_capture.h"

namespace {

// Collects what a parser reports.
struct Recorder {
    // The connections have no context object, so they last as long as the parser.
    explicit Recorder(CanParser &p)
    {
        QObject::connect(&p, &CanParser::onCANFrameReceivedEx,
                         [this](uint32_t id, QByteArray &payload, bool isFd, bool isBrs) {
                             // Frames are stored in Frame::text form, for example "181:01020a:--",
                             // so tests compare plain strings.
                             frames.append(Frame{id, payload, isFd, isBrs}.text());
                         });
        QObject::connect(&p, &CanParser::onJsonParseError,
                         [this](const QString &msg) { parseErrors.append(msg); });
        QObject::connect(&p, &CanParser::onCANopen2UARTReceived,
                         [this](uint32_t, QByteArray &bytes) { console += bytes; });
        QObject::connect(&p, &CanParser::sdo_progress_changed,
                         [this](int progress) { progress_.append(progress); });
        // Each node is stored as "address:NAME", with the NAME as 16 zero-padded hex digits.
        QObject::connect(&p, &CanParser::j9NodeFound, [this](uint8_t node, uint64_t name) {
            nodes.append(QStringLiteral("%1:%2").arg(node).arg(name, 16, 16, QLatin1Char('0')));
        });
    }
    QStringList frames;
    QStringList parseErrors;
    QByteArray console;
    QList<int> progress_;
    QStringList nodes;
};

// This matches FakeDevice's default node, so SDO traffic uses 0x608 and 0x588 and J1939 requests
// carry PS 8.
constexpr uint8_t kNode = 8;

}  // namespace

class TestCanParser : public QObject {
    Q_OBJECT

    // A parser connected to a fresh device; the device has seen the connection when it returns.
    struct Rig {
        // Member order matters: the device listens before the parser takes its port, and the
        // recorder connects before any frame can arrive.
        FakeDevice device;
        CanParser parser{device.port()};
        Recorder rec{parser};
        // Waits up to 2 s for the parser's connection, so that writeRaw() and the device's answers
        // have a peer.
        Rig() { QTRY_VERIFY_WITH_TIMEOUT(device.connected(), 2000); }
    };

private slots:
    void writesCompactLinesAndRefusesBadIds()
    {
        Rig rig;
        QList<uint32_t> announced;
        // onCANFrameSent fires only for frames actually written, so the refused frames below must
        // not appear in it.
        connect(&rig.parser, &CanParser::onCANFrameSent,
                [&announced](uint32_t id, QByteArray &) { announced.append(id); });
        QVERIFY(rig.parser.sendFrame(0x181, hex("01020a")));
        QVERIFY(rig.parser.sendFrame(0x1FFFFFFF, QByteArray()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.lines.size(), 2, 2000);
        // Classic frames carry no fd or brs keys. Ids are decimal (0x181 = 385, 0x1FFFFFFF =
        // 536870911), and an empty payload is an empty string.
        QCOMPARE(rig.device.lines[0], QByteArray(R"({"data":[385,"01020a"],"type":"CAN"})"));
        QCOMPARE(rig.device.lines[1], QByteArray(R"({"data":[536870911,""],"type":"CAN"})"));

        // An id above 29 bits would reach the bus as 0, the NMT broadcast: never sent.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame not sent.*29 bits"));
        QVERIFY(!rig.parser.sendFrame(0x20000000, hex("01")));
        QVERIFY(rig.parser.lastError().contains("0x20000000"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame not sent.*29 bits"));
        QByteArray out;
        // The priority has three bits, so 8 would push the id past 29 bits and meets the same
        // refusal as 0x20000000.
        QVERIFY(!rig.parser.j9ReadReg(kNode, 8, 120, out, 100));  // priority 8 does not fit
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame not sent.*64 bytes"));
        // 65 bytes is one more than the 64 a CAN FD frame holds.
        QVERIFY(!rig.parser.sendFrame(0x181, QByteArray(65, '\0')));
        // Gives any wrongly written line time to reach the device before the count is checked.
        QTest::qWait(30);
        QCOMPARE(rig.device.lines.size(), 2);
        QCOMPARE(announced, (QList<uint32_t>{0x181, 0x1FFFFFFF}));
    }

    void receivedLines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("frames");  // id:hex:F/-:B/- in hex
        QTest::addColumn<int>("parseErrors");
        // The number of "[CanParser] malformed" warnings expected.
        QTest::addColumn<int>("malformed");
        // Most rows end with this valid line, so the wait for the frame count has a frame to wait
        // for even when everything before it is dropped.
        const QByteArray good = R"({"data":[385,"0102"]})"
                                "\n";
        QTest::newRow("the bridge's own line")
            << QByteArray(R"({"brs":false,"data":[385,"01020a"],"fd":false,"type":"CAN"})"
                          "\n")
            << QStringList{"181:01020a:--"} << 0 << 0;
        QTest::newRow("SDO reply without fd and brs")
            << QByteArray(R"({"data":[1409,"4b00100000000000"]})"
                          "\n")
            << QStringList{"581:4b00100000000000:--"} << 0 << 0;
        QTest::newRow("FD with bit-rate switch, largest id")
            << QByteArray(R"({"brs":true,"data":[536870911,"00ff"],"fd":true})"
                          "\n")
            << QStringList{"1fffffff:00ff:FB"} << 0 << 0;
        // Upper-case hex comes back lower-case through toHex() in Frame::text, and the CR before
        // the newline is accepted.
        QTest::newRow("upper-case hex and CR LF") << QByteArray(R"({ "data" : [ 385, "0A0B" ] })"
                                                                "\r\n")
                                                  << QStringList{"181:0a0b:--"} << 0 << 0;
        QTest::newRow("missing payload is empty") << QByteArray(R"({"data":[0]})"
                                                                "\n")
                                                  << QStringList{"0::--"} << 0 << 0;
        QTest::newRow("invalid JSON, then a line in the same read")
            << QByteArray("{\"data\":[385,\n") + good << QStringList{"181:0102:--"} << 1 << 0;
        // The array, the empty line and the two objects on one line each count as one parse error.
        QTest::newRow("array, empty line, two objects")
            << QByteArray("[385,\"01\"]\n\n{\"data\":[1,\"\"]}{\"data\":[2,\"\"]}\n") + good
            << QStringList{"181:0102:--"} << 3 << 0;
        // Valid JSON whose id is a string counts as malformed: it raises a warning but no
        // parse-error signal.
        QTest::newRow("id as a string") << QByteArray(R"({"data":["385","0102"]})"
                                                      "\n") +
                                               good
                                        << QStringList{"181:0102:--"} << 0 << 1;
        // 536870912 is 2^29, and 1e300 is far past it; none of the four lines gives a frame.
        QTest::newRow("fractional, negative and too large ids")
            << QByteArray(
                   "{\"data\":[385.5,\"01\"]}\n{\"data\":[-1,\"01\"]}\n"
                   "{\"data\":[536870912,\"01\"]}\n{\"data\":[1e300,\"01\"]}\n") +
                   good
            << QStringList{"181:0102:--"} << 0 << 4;
        QTest::newRow("no id, no data") << QByteArray("{\"data\":[]}\n{\"type\":\"CAN\"}\n") + good
                                        << QStringList{"181:0102:--"} << 0 << 2;
    }

    void receivedLines()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, frames);
        QFETCH(int, parseErrors);
        QFETCH(int, malformed);
        Rig rig;
        // Expected warnings must be registered before the input can produce them.
        for (int i = 0; i < malformed; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\[CanParser\\] malformed"));
        rig.device.writeRaw(input);
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames.size(), frames.size(), 2000);
        // Lets any extra frames arrive, so the exact comparison below can catch them.
        QTest::qWait(20);
        QCOMPARE(rig.rec.frames, frames);
        QCOMPARE(rig.rec.parseErrors.size(), parseErrors);
        if (parseErrors) QCOMPARE(rig.rec.parseErrors.first(), QString("Invalid JSON format"));
    }

    void linesSplitAcrossReads()
    {
        Rig rig;
        const QByteArray a = R"({"data":[385,"01"]})";
        const QByteArray b = R"({"data":[386,"02"]})";
        const QByteArray c = R"({"data":[387,"03"]})";
        // c.left(7) is the first seven bytes of the third line, without its end, so it must stay
        // buffered and not be reported.
        rig.device.writeRaw(a + "\n" + b + "\n" + c.left(7));
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames.size(), 2, 2000);
        QTest::qWait(20);
        QCOMPARE(rig.rec.frames.size(), 2);
        rig.device.writeRaw(c.mid(7) + "\n");
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames.size(), 3, 2000);
        QCOMPARE(rig.rec.frames.last(), QString("183:03:--"));
    }

    void oversizedLineIsDropped()
    {
        Rig rig;
        MessageCapture log;
        // 524289 bytes is 512 KiB plus one, with no newline.
        rig.device.writeRaw(QByteArray(524289, 'x'));
        // The line end goes only after the parser has dropped the bytes: on a loaded machine
        // a fixed pause may end before all of them have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!log.messages.filter("without a line end").isEmpty(), 5000);
        // The leading newline ends the dropped line, and the frame after it must come through
        // alone.
        rig.device.writeRaw("\n{\"data\":[385,\"01\"]}\n");
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames, QStringList{"181:01:--"}, 2000);
    }

    void sdoUploadReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("error");
        // Reply commands 0x43, 0x47, 0x4B and 0x4F carry 4, 3, 2 and 1 bytes; 0x42 gives no size,
        // so all four bytes are taken.
        QTest::newRow("four bytes") << hex("430020002a000000") << true << hex("2a000000") << "";
        QTest::newRow("three bytes") << hex("4700200001020300") << true << hex("010203") << "";
        QTest::newRow("two bytes") << hex("4b00200001020000") << true << hex("0102") << "";
        QTest::newRow("one byte") << hex("4f00200005000000") << true << hex("05") << "";
        QTest::newRow("expedited, size not indicated")
            << hex("4200200001020304") << true << hex("01020304") << "";
        // The abort code is little-endian in bytes 4-7, so 00 00 02 06 is 0x06020000.
        QTest::newRow("abort") << hex("8000200000000206") << false << QByteArray()
                               << "SDO abort received, code: 0x06020000 (object does not exist)";
        QTest::newRow("segmented upload") << hex("4100200010000000") << false << QByteArray()
                                          << "Segmented transfer not implemented yet";
        QTest::newRow("download reply")
            << hex("6000200000000000") << false << QByteArray() << "unexpected reply command 0x60";
        QTest::newRow("seven bytes")
            << hex("43002000210000") << false << QByteArray() << "reply of 7 bytes instead of 8";
    }

    void sdoUploadReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QByteArray, out);
        QFETCH(QString, error);
        Rig rig;
        // The scripted payload replaces the device's own answer but still goes out on 0x588, and
        // it carries index 0x2000.0, matching the request.
        rig.device.scripted.append(reply);
        // Only the abort and segmented-upload cases log a warning; the other failures show only in
        // lastError.
        if (error.startsWith("SDO abort") || error.startsWith("Segmented"))
            QTest::ignoreMessage(QtWarningMsg, qPrintable("[CanParser] " + error));
        QByteArray value = "unchanged";
        QCOMPARE(rig.parser.sdoUpload(kNode, 0x2000, 0, value, 300), ok);
        QCOMPARE(rig.device.received.last().id, 0x608u);
        QCOMPARE(rig.device.received.last().payload, hex("4000200000000000"));
        // On failure the output keeps its previous contents.
        QCOMPARE(value, ok ? out : QByteArray("unchanged"));
        if (ok)
            QVERIFY(rig.parser.lastError().isEmpty());
        else
            QCOMPARE(rig.parser.lastError(), "SDO read 0x2000.0 of node 8: " + error);
    }

    void sdoAccessAgainstTheDevice()
    {
        Rig rig;
        QByteArray out;
        // 0x2000 + 120 = 0x2078, register 120.
        QVERIFY(rig.parser.sdoUpload(kNode, 0x2000 + 120, 0, out, 300));
        QCOMPARE(le32(out, 0), 123u);  // firmware V1.2.3
        QVERIFY(rig.parser.sdoUpload(kNode, 0x1800, 5, out, 300));
        QCOMPARE(le32(out, 0), 100u);

        // The write payload 23 9a 20 00 03 ... is command 0x23, index 0x209A little-endian,
        // sub-index 0, value 3.
        QVERIFY(rig.parser.sdoDownload(kNode, 0x2000 + 154, 0, 3, 300));
        QCOMPARE(rig.device.regs[154], 3);
        QCOMPARE(rig.device.received.last().payload, hex("239a200003000000"));
        // A negative value is stored as the int32 -1.
        QVERIFY(rig.parser.sdoDownload(kNode, 0x1017, 0, -1, 300));
        QCOMPARE(rig.device.objects[qMakePair(uint16_t(0x1017), uint8_t(0))], -1);

        // A refused write is a failure that names the abort code.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("SDO abort received, code: 0x06090030"));
        QVERIFY(!rig.parser.sdoDownload(kNode, 0x2000 + 154, 0, 1, 300));
        QCOMPARE(rig.parser.lastError(),
                 QString("SDO write 0x209a.0 of node 8: SDO abort received, code: 0x06090030 "
                         "(invalid value for parameter)"));
        // A refused write leaves the register unchanged.
        QCOMPARE(rig.device.regs[154], 3);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("code: 0x06010002"));
        // 120 lies in the device's read-only range, 112 to 130.
        QVERIFY(!rig.parser.sdoDownload(kNode, 0x2000 + 120, 0, 200, 300));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("code: 0x06020000"));
        // 0x2FFF is outside the register window and is not a listed object.
        QVERIFY(!rig.parser.sdoDownload(kNode, 0x2FFF, 0, 1, 300));
        QVERIFY(rig.parser.lastError().contains("object does not exist"));

        // Silence: false after the time-out, with the id that never answered.
        rig.device.silent = 1;
        QElapsedTimer t;
        t.start();
        QVERIFY(!rig.parser.sdoDownload(kNode, 0x2000 + 154, 0, 4, 150));
        // silent = 1 swallows only this request; the lower bound allows 10 ms of slack below the
        // 150 ms time-out.
        QVERIFY(t.elapsed() >= 140 && t.elapsed() < 1000);
        QCOMPARE(rig.parser.lastError(),
                 QString("SDO write 0x209a.0 of node 8: no reply (CAN id 0x588) within 150 ms"));
        // The next write is answered, and a success clears lastError.
        QVERIFY(rig.parser.sdoDownload(kNode, 0x2000 + 154, 0, 4, 150));
        QVERIFY(rig.parser.lastError().isEmpty());

        // No-wait write: sent, not awaited.
        QVERIFY(rig.parser.sdoDownloadNoWait(kNode, 0x2000, 0, 255));
        // Register 0 accepts writes, so the device does answer, but the parser does not wait for
        // it.
        QCOMPARE(rig.device.received.last().payload, hex("23002000ff000000"));
    }

    void segmentedDownload_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("commands");  // empty: not checked
        QTest::addColumn<QList<int>>("progress");  // empty: checked for order and end only
        // 15 bytes go as 7 + 7 + 1 with toggles 0, 1, 0 and the last segment marked (0x0F);
        // progress truncates 7/15 and 14/15 to 46 and 93.
        QTest::newRow("15 bytes") << 15 << QList<int>{0x00, 0x10, 0x0F} << QList<int>{46, 93, 100};
        // 14 bytes go as 7 + 7, and the last segment, 0x13, has toggle 1.
        QTest::newRow("14 bytes, last with toggle")
            << 14 << QList<int>{0x00, 0x13} << QList<int>{50, 100};
        QTest::newRow("7 bytes") << 7 << QList<int>{0x03} << QList<int>{100};
        QTest::newRow("1 byte") << 1 << QList<int>{0x0F} << QList<int>{100};
        // Zero bytes send only the initiate, with no segment and no progress.
        QTest::newRow("nothing") << 0 << QList<int>{} << QList<int>{};
        // 4000 bytes need 572 segments and percentages repeat, so only order, first value and last
        // value are checked.
        QTest::newRow("firmware block of 4000 bytes") << 4000 << QList<int>{} << QList<int>{};
    }

    void segmentedDownload()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, commands);
        QFETCH(QList<int>, progress);
        Rig rig;
        QByteArray data(length, '\0');
        // A varying pattern, so misplaced or dropped bytes show up in the comparison.
        for (int i = 0; i < length; ++i) data[i] = char((i * 7 + 3) & 0xFF);
        QVERIFY2(rig.parser.sdoDownloadSegmented(kNode, 0x1F50, 1, data.constData(),
                                                 uint32_t(length), 300),
                 qPrintable(rig.parser.lastError()));
        QCOMPARE(rig.device.received.first().payload,
                 hex("21501f01") + le32Bytes(uint32_t(length)));
        QCOMPARE(rig.device.downloaded, data);
        // One initiate plus ceil(length / 7) segments; for example, 15 bytes give 1 + 3 = 4
        // frames.
        QCOMPARE(rig.device.received.size(), 1 + (length + 6) / 7);
        // For 0 bytes no last segment arrives, so the flag stays false after the initiate has
        // reset it.
        if (length > 0) QVERIFY(rig.device.downloadComplete);
        if (!commands.isEmpty()) {
            QList<int> got;
            for (uint8_t c : rig.device.segmentCommands) got.append(c);
            QCOMPARE(got, commands);
        }
        if (!progress.isEmpty() || length == 0) {
            QCOMPARE(rig.rec.progress_, progress);
        } else {
            // Strictly rising, each value once.
            QVERIFY(std::adjacent_find(rig.rec.progress_.begin(), rig.rec.progress_.end(),
                                       std::greater_equal<int>()) == rig.rec.progress_.end());
            QCOMPARE(rig.rec.progress_.first(), 1);
            QCOMPARE(rig.rec.progress_.last(), 100);
        }
    }

    void segmentedDownloadFailures()
    {
        Rig rig;
        const QByteArray data(30, 'x');
        // The device gives up on the third segment.
        rig.device.abortAtSegment = 3;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("code: 0x08000020"));
        // 30 bytes make segments at bytes 0, 7 and 14; the third is aborted after progress 23
        // (7/30) and 46 (14/30).
        QVERIFY(!rig.parser.sdoDownloadSegmented(kNode, 0x1F50, 1, data.constData(), 30, 300));
        QCOMPARE(rig.parser.lastError(),
                 QString("SDO segmented write 0x1f50.1 of node 8: segment at byte 14: SDO abort "
                         "received, code: 0x08000020 (data cannot be transferred or stored)"));
        QCOMPARE(rig.rec.progress_, (QList<int>{23, 46}));

        // No such object: refused at the initiate, nothing else sent.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("code: 0x06020000"));
        int sent = rig.device.received.size();
        QVERIFY(!rig.parser.sdoDownloadSegmented(kNode, 0x1F99, 1, data.constData(), 30, 300));
        QVERIFY(rig.parser.lastError().startsWith(
            "SDO segmented write 0x1f99.1 of node 8: initiate: "));
        // Only the refused initiate reached the device.
        QCOMPARE(rig.device.received.size(), sent + 1);

        // The second segment is never answered.
        rig.device.answerLimit = 2;
        // answerLimit 2 answers the initiate and the first segment, so the segment at byte 7 times
        // out after 150 ms.
        QVERIFY(!rig.parser.sdoDownloadSegmented(kNode, 0x1F50, 1, data.constData(), 30, 150));
        QCOMPARE(rig.parser.lastError(),
                 QString("SDO segmented write 0x1f50.1 of node 8: segment "
                         "at byte 7: no reply (CAN id 0x588) within 150 ms"));

        // A reply with the wrong toggle ends the transfer.
        rig.device.answerLimit = -1;
        // The first scripted answer accepts the initiate. The second answers the first segment
        // with toggle 1 although 0 was sent, so the parser stops there after two frames.
        rig.device.scripted = {hex("6000000000000000"), hex("3000000000000000")};
        sent = rig.device.received.size();
        QVERIFY(!rig.parser.sdoDownloadSegmented(kNode, 0x1F50, 1, data.constData(), 30, 300));
        QVERIFY(
            rig.parser.lastError().contains("segment at byte 0: unexpected reply command 0x30"));
        QCOMPARE(rig.device.received.size(), sent + 2);
    }

    void j1939Registers()
    {
        Rig rig;
        QVERIFY(rig.parser.j9WriteReg(kNode, 3, 154, 2, 300));
        // Priority 3 in bits 26-28 gives 0x0C, followed by PF 0xEF, PS 8 for the node and source
        // 0x55.
        QCOMPARE(rig.device.received.last().id, 0x0CEF0855u);
        // Register 154 little-endian, op 6 for a write, a zero byte, then value 2.
        QCOMPARE(rig.device.received.last().payload, hex("9a00060002000000"));
        QCOMPARE(rig.device.regs[154], 2);
        // J1939 writes have no range check, so a negative value is kept.
        QVERIFY(rig.parser.j9WriteReg(kNode, 6, 159, -2, 300));
        QCOMPARE(rig.device.received.last().id, 0x18EF0855u);
        QCOMPARE(rig.device.regs[159], -2);

        QByteArray out;
        // Op 3 reads the register, and 123 comes back as 7b 00 00 00.
        QVERIFY(rig.parser.j9ReadReg(kNode, 3, 120, out, 300));
        QCOMPARE(rig.device.received.last().payload, hex("7800030000000000"));
        QCOMPARE(out, hex("7b000000"));
        QVERIFY(rig.parser.j9ReadReg(kNode, 3, 113, out, 300));
        QCOMPARE(out, hex("54530000"));

        // A register the device does not have is never answered.
        out = "stale";
        // A failed J1939 read empties the output, unlike a failed SDO upload, which keeps it.
        QVERIFY(!rig.parser.j9ReadReg(kNode, 3, 999, out, 150));
        QVERIFY(out.isEmpty());
        QCOMPARE(rig.parser.lastError(), QString("J1939 read of register 999 on node 8: no reply "
                                                 "(CAN id 0x0cef5508) within 150 ms"));
        // A reply of the wrong length gives no value.
        rig.device.scripted = {hex("78000300790000")};
        out = "stale";
        QVERIFY(!rig.parser.j9ReadReg(kNode, 3, 120, out, 300));
        QVERIFY(out.isEmpty());
        QVERIFY(rig.parser.lastError().endsWith("reply of 7 bytes instead of 8"));
        // Another node's answer does not complete the read.
        QVERIFY(!rig.parser.j9ReadReg(9, 3, 120, out, 100));

        QVERIFY(rig.parser.j9WriteRegNoWait(kNode, 3, 156, 9));
        QCOMPARE(rig.device.received.last().payload, hex("9c00060009000000"));
        // The no-wait write's answer arrives later and is reported as an ordinary received frame.
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.regs[156], 9, 1000);

        // The sync trigger makes the device send the group once.
        QVERIFY(rig.parser.j9SendSyncTrigger(kNode, 3, 0xFF34));
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames.size(), 2,
                                  1000);  // the no-wait write's answer too
        QCOMPARE(rig.device.received.last().id, 0x0CEF0855u);
        // Register 0x96 with op 6 and value 0xFF34: the device sends PGN 0xFF34 from node 8 at
        // priority 6 and answers nothing else.
        QCOMPARE(rig.device.received.last().payload, hex("96000600"
                                                         "34ff0000"));
        QCOMPARE(rig.rec.frames.last(), QString("18ff3408:000800000000f8:--"));
    }

    void addressClaim()
    {
        Rig rig;
        // The request goes at priority 3 to the global address 0xFF, and its payload 00 ee 00
        // names PGN 0xEE00.
        QVERIFY(rig.parser.requestAddressClaim(3));
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.nodes, QStringList{"8:80a0b0c001234567"}, 1000);
        QCOMPARE(rig.device.received.last().id, 0x0CEAFF55u);
        QCOMPARE(rig.device.received.last().payload, hex("00ee000000000000"));

        // Only 8-byte Address Claimed messages count; found also while a request waits.
        rig.device.send(0x18EEFF21, hex("01020304050607"));
        // An 8-byte claim from 0x22 (34) arrives just ahead of the read's answer; its NAME is the
        // payload read little-endian.
        rig.device.beforeReply = {"18eeff22:0102030405060708"};
        QByteArray out;
        QVERIFY(rig.parser.j9ReadReg(kNode, 3, 120, out, 300));
        QCOMPARE(rig.rec.nodes.last(), QString("34:0807060504030201"));
        QCOMPARE(rig.rec.nodes.size(), 2);
        // PF 0xEE keeps PF only (0xEE00), PF 0xFF keeps PS as well (0xFF34), and bit 24 set in the
        // id adds 0x10000 (0x1EA00).
        QCOMPARE(CanParser::pgnOf(0x18EEFF21), 0xEE00u);
        QCOMPARE(CanParser::pgnOf(0x18FF3405), 0xFF34u);
        QCOMPARE(CanParser::pgnOf(0x19EA0055), 0x1EA00u);
    }

    void uartTunnel()
    {
        Rig rig;
        // The seven bytes go as two SDO writes to 0x1F51.0x10: "HELL" with 0x23, then "O\r\n" plus
        // a zero with 0x27.
        QVERIFY(rig.parser.sendUartText(kNode, "HELLO\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.console, QByteArray("HELLO\r\n"), 1000);
        QCOMPARE(rig.device.received.size(), 2);
        QCOMPARE(rig.device.received[0].id, 0x608u);
        QCOMPARE(rig.device.received[0].payload, hex("23511f1048454c4c"));
        QCOMPARE(rig.device.received[1].payload, hex("27511f104f0d0a00"));
        // The device's two "OK" frames on 0x588 reach the UART signal rather than the list of
        // ordinary frames.
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.console, QByteArray("OK\r\n"), 1000);
        // Empty text sends nothing, yet the call succeeds.
        QVERIFY(rig.parser.sendUartText(kNode, QByteArray()));
        QTest::qWait(20);
        QCOMPARE(rig.device.received.size(), 2);
    }

    void oneTransactionAtATime()
    {
        Rig rig;
        QByteArray out;
        // A late answer is not taken for the request; it arrives as a frame of its own.
        rig.device.replyDelayMs = 250;
        // The 250 ms delay outlasts the 80 ms time-out.
        QVERIFY(!rig.parser.sdoUpload(kNode, 0x2078, 0, out, 80));
        QVERIFY(rig.rec.frames.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames.size(), 1, 2000);
        QVERIFY(rig.rec.frames.first().startsWith("588:43782000"));
        rig.device.replyDelayMs = 0;

        // Frames of other ids during a wait are not reported.
        rig.rec.frames.clear();
        // A classic frame and a J1939 frame go out ahead of the answer.
        rig.device.beforeReply = {"181:e803000018fc", "18ff3408:000800000000f8"};
        QVERIFY(rig.parser.sdoUpload(kNode, 0x2078, 0, out, 300));
        QTest::qWait(20);
        QVERIFY(rig.rec.frames.isEmpty());

        // The late answer to an earlier read or write of another object (same id) is not this
        // request's answer, whether a value or an abort.
        for (const char *stale : {"588:4379200001000000", "588:8079200000000206"}) {
            // The stale answers are for 0x2079 on the same id 0x588, one a value and one an abort.
            // Each is ignored, and the real answer, 123 for register 120, completes the request.
            rig.device.beforeReply = {stale};
            QVERIFY2(rig.parser.sdoUpload(kNode, 0x2078, 0, out, 300), stale);
            QCOMPARE(le32(out, 0), 123u);
            rig.device.beforeReply = {stale};
            QVERIFY2(rig.parser.sdoDownload(kNode, 0x2000 + 154, 0, 3, 300), stale);
        }

        // A second request started while one waits is refused; the first still completes.
        rig.device.replyDelayMs = 60;
        bool inner = true;
        QString innerError;
        // At 20 ms the first upload is still waiting for its answer, delayed 60 ms. The timer
        // fires while that wait is in progress, and the second request is refused at once.
        QTimer::singleShot(20, [&] {
            QByteArray o;
            inner = rig.parser.sdoUpload(kNode, 0x2079, 0, o, 300);
            innerError = rig.parser.lastError();
        });
        QTest::ignoreMessage(QtWarningMsg,
                             "[CanParser] another CAN request is still waiting for its reply");
        QVERIFY(rig.parser.sdoUpload(kNode, 0x2078, 0, out, 500));
        QCOMPARE(le32(out, 0), 123u);
        QVERIFY(!inner);
        QVERIFY(innerError.endsWith("another CAN request is still waiting for its reply"));
        rig.device.replyDelayMs = 0;

        // A request made while a received frame is being handled still gets its answer.
        bool nested = false;
        // The handler runs while the parser is delivering frame 0x181; the nested read of register
        // 121 must still get 101 (0x65).
        auto c = connect(&rig.parser, &CanParser::onCANFrameReceivedEx,
                         [&](uint32_t id, QByteArray &, bool, bool) {
                             if (id != 0x181) return;
                             QByteArray o;
                             nested = rig.parser.j9ReadReg(kNode, 3, 121, o, 500) &&
                                      o == hex("65000000");
                         });
        rig.device.send(0x181, hex("e803000018fc"));
        QTRY_VERIFY_WITH_TIMEOUT(nested, 2000);
        // Disconnected so that later frames cannot trigger another read.
        disconnect(c);
    }

    void bridgeMissingOrGone()
    {
        quint16 port = 0;
        {
            // The probe's port is free and is released when the probe leaves scope, so nothing
            // listens there.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        // The constructor fails to connect and logs the warning ignored above.
        CanParser lonely(port);
        QElapsedTimer t;
        t.start();
        QByteArray out;
        QVERIFY(!lonely.sdoUpload(kNode, 0x2078, 0, out, 2000));
        // The call fails at once instead of waiting out its 2 s time-out.
        QVERIFY(t.elapsed() < 500);
        QCOMPARE(lonely.lastError(),
                 QString("SDO read 0x2078.0 of node 8: not connected to the CAN bridge on port %1")
                     .arg(port));

        Rig rig;
        // The device closes the connection on the first request, so the read fails well before its
        // 3 s time-out.
        rig.device.dropOnRequest = true;
        t.restart();
        QVERIFY(!rig.parser.j9ReadReg(kNode, 3, 120, out, 3000));
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(rig.parser.lastError().endsWith("the CAN bridge closed the connection"));
    }
};

// Runs a core application without GUI, whose event loop the sockets and timers need; the moc
// include supplies the Q_OBJECT code for a class defined in this .cpp.
QTEST_GUILESS_MAIN(TestCanParser)
#include "tst_can_parser.moc"
