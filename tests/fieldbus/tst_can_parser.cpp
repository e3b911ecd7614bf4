// CanParser against a device behind the CAN bridge: a TCP peer on 127.0.0.1 that speaks the
// bridge's JSON lines and answers like the device (CANopen SDO server with segmented download,
// J1939 register server, address claim, UART console tunnel).
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "can_parser.h"

namespace {

uint32_t le32(const QByteArray &b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

QByteArray le32Bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int k = 0; k < 4; ++k) b[k] = char((v >> (8 * k)) & 0xFF);
    return b;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

struct Frame {
    uint32_t id = 0;
    QByteArray payload;
    bool fd = false;
    bool brs = false;
    QString text() const
    {
        return QStringLiteral("%1:%2:%3%4")
            .arg(id, 0, 16)
            .arg(QString::fromLatin1(payload.toHex()))
            .arg(fd ? "F" : "-")
            .arg(brs ? "B" : "-");
    }
};

// Register map of the simulated device, values as a unit fresh from the factory would hold.
QMap<uint16_t, int32_t> factoryRegisters(uint8_t node)
{
    QMap<uint16_t, int32_t> r;
    const int32_t name[8] = {0x5445, 0x5354, 0, 0, 0, 0, 0, 0};  // "TEST"
    for (int i = 0; i < 8; ++i) r[uint16_t(112 + i)] = name[i];
    r[6] = 1;      // 9-axis
    r[120] = 123;  // firmware V1.2.3
    r[121] = 101;
    r[122] = 2405;
    r[123] = 1500;
    r[127] = 0x1234;
    r[154] = 2;  // 500 kbit/s
    r[156] = node;
    r[158] = 0;
    r[159] = 1;
    r[166] = 24;
    return r;
}

class FakeDevice : public QObject {
    Q_OBJECT
public:
    explicit FakeDevice(uint8_t node = 8) : regs(factoryRegisters(node)), m_node(node)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            connect(m_client, &QTcpSocket::readyRead, this, &FakeDevice::onReadyRead);
        });
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        objects[{0x1017, 0}] = 1000;
        for (int n = 0; n < 6; ++n) {
            objects[{uint16_t(0x1800 + n), 2}] = 254;
            objects[{uint16_t(0x1800 + n), 5}] = 100;
        }
    }

    quint16 port() const { return m_server.serverPort(); }
    bool connected() const
    {
        return m_client && m_client->state() == QAbstractSocket::ConnectedState;
    }

    // A frame as the bridge writes it.
    void send(uint32_t id, const QByteArray &payload, bool fd = false, bool brs = false)
    {
        const QJsonObject o{{"brs", brs},
                            {"data", QJsonArray{qint64(id), QString::fromLatin1(payload.toHex())}},
                            {"fd", fd},
                            {"type", "CAN"}};
        writeRaw(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    }
    void writeRaw(const QByteArray &bytes)
    {
        QVERIFY(m_client);
        m_client->write(bytes);
        m_client->flush();
    }
    void dropConnection() { m_client->abort(); }

    QList<QByteArray> lines;       // every line the parser wrote
    QList<Frame> received;         // the frames in them
    QMap<uint16_t, int32_t> regs;  // registers, also SDO objects 0x2000 + register
    QMap<QPair<uint16_t, uint8_t>, int32_t> objects;  // other SDO objects
    int silent = 0;                                   // requests still to leave unanswered
    int answerLimit = -1;        // when >= 0: requests still answered, then silence
    bool dropOnRequest = false;  // close the connection instead of answering
    QList<QByteArray> scripted;  // replies given instead of the model's, in order
    int replyDelayMs = 0;
    int abortAtSegment = -1;         // abort the n-th segment (from 1) of a segmented download
    QList<uint8_t> segmentCommands;  // command bytes of the segments received
    QByteArray downloaded;           // data of the last segmented download
    bool downloadComplete = false;
    QByteArray console;             // bytes received through the UART tunnel
    QList<QByteArray> beforeReply;  // frames (id:hex) sent ahead of the next reply

private:
    void onReadyRead()
    {
        m_buffer += m_client->readAll();
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 1);
            lines.append(line);
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            Frame f;
            f.id = uint32_t(o.value("data").toArray().at(0).toDouble());
            f.payload = QByteArray::fromHex(o.value("data").toArray().at(1).toString().toLatin1());
            received.append(f);
            handle(f);
        }
    }

    void reply(uint32_t id, const QByteArray &payload)
    {
        if (dropOnRequest) {
            dropConnection();
            return;
        }
        if (silent > 0) {
            --silent;
            return;
        }
        if (answerLimit == 0) return;
        if (answerLimit > 0) --answerLimit;
        const QByteArray answer = scripted.isEmpty() ? payload : scripted.takeFirst();
        const QList<QByteArray> ahead = beforeReply;
        beforeReply.clear();
        auto go = [this, id, answer, ahead] {
            for (const QByteArray &f : ahead) {
                const QList<QByteArray> parts = f.split(':');
                send(parts[0].toUInt(nullptr, 16), QByteArray::fromHex(parts[1]));
            }
            send(id, answer);
        };
        if (replyDelayMs > 0)
            QTimer::singleShot(replyDelayMs, this, go);
        else
            go();
    }

    void handle(const Frame &f)
    {
        if (f.id == 0x600u + m_node && f.payload.size() == 8) {
            handleSdo(f.payload);
        } else if (f.id > 0x7FF && (f.id & 0xFF) == CanParser::kToolAddress) {
            const uint8_t pf = (f.id >> 16) & 0xFF;
            const uint8_t ps = (f.id >> 8) & 0xFF;
            const uint8_t priority = (f.id >> 26) & 0x7;
            if (pf == 0xEF && ps == m_node && f.payload.size() == 8)
                handleRegister(priority, f.payload);
            if (pf == 0xEA && (ps == 0xFF || ps == m_node) && f.payload.left(3) == hex("00EE00"))
                send(CanParser::makeJ1939Id(6, 0xEE, 0xFF, m_node),
                     le32Bytes(0x1234567) + le32Bytes(0x80A0B0C0));
        }
    }

    void sdoReply(uint8_t command, uint16_t index, uint8_t sub, uint32_t value)
    {
        QByteArray p(8, '\0');
        p[0] = char(command);
        p[1] = char(index & 0xFF);
        p[2] = char(index >> 8);
        p[3] = char(sub);
        p.replace(4, 4, le32Bytes(value));
        reply(0x580u + m_node, p);
    }

    void handleSdo(const QByteArray &p)
    {
        const uint8_t cmd = uint8_t(p[0]);
        const uint16_t index = uint16_t(uint8_t(p[1]) | uint8_t(p[2]) << 8);
        const uint8_t sub = uint8_t(p[3]);
        const auto abort = [&](uint32_t code) { sdoReply(0x80, index, sub, code); };
        if (index == 0x1F51 && sub == 0x10) {  // console input, never answered
            const int n = 4 - ((cmd >> 2) & 3);
            console += p.mid(4, n);
            if (console.endsWith("\r\n")) {
                const QByteArray out = "OK\r\n";
                send(0x580u + m_node,
                     QByteArray("\x2B\x51\x1F\x11", 4) + out.left(2) + QByteArray(2, '\0'));
                send(0x580u + m_node,
                     QByteArray("\x2B\x51\x1F\x11", 4) + out.mid(2) + QByteArray(2, '\0'));
            }
            return;
        }
        if (m_segmented && (cmd & 0xE0) == 0x00) {
            const int toggle = (cmd >> 4) & 1;
            segmentCommands.append(cmd);
            if (toggle != m_toggle) {
                m_segmented = false;
                return abort(0x05030000);
            }
            if (segmentCommands.size() == abortAtSegment) {
                m_segmented = false;
                return abort(0x08000020);
            }
            // This device reads the count of a last segment as 8 - n (see the parser).
            const bool last = cmd & 1;
            const int count = last ? 8 - ((cmd >> 1) & 7) : 7;
            downloaded += p.mid(1, count);
            m_toggle ^= 1;
            if (last) {
                m_segmented = false;
                downloadComplete = uint32_t(downloaded.size()) == m_segmentedLength;
            }
            return sdoReply(uint8_t(0x20 | toggle << 4), 0, 0, 0);
        }
        const bool isRegister = index >= 0x2000 && index < 0x2200 && sub == 0;
        const uint16_t reg = uint16_t(index - 0x2000);
        const bool exists =
            isRegister ? (regs.contains(reg) || reg == 0) : objects.contains({index, sub});
        switch (cmd) {
            case 0x40:
                if (!exists) return abort(0x06020000);
                if (isRegister && reg == 0) return abort(0x06010001);
                return sdoReply(0x43, index, sub,
                                uint32_t(isRegister ? regs[reg] : objects[{index, sub}]));
            case 0x23: {
                const int32_t value = int32_t(le32(p, 4));
                if (!exists) return abort(0x06020000);
                if (isRegister && reg >= 112 && reg <= 130) return abort(0x06010002);
                if (isRegister && reg == 154 && value != 0 && (value < 2 || value > 4))
                    return abort(0x06090030);
                if (isRegister)
                    regs[reg] = value;
                else
                    objects[{index, sub}] = value;
                return sdoReply(0x60, index, sub, 0);
            }
            case 0x21:
                if (index != 0x1F50 || sub != 1) return abort(0x06020000);
                m_segmented = true;
                m_toggle = 0;
                m_segmentedLength = le32(p, 4);
                downloaded.clear();
                segmentCommands.clear();
                downloadComplete = false;
                return sdoReply(0x60, index, sub, 0);
            default: return abort(0x05040001);
        }
    }

    void handleRegister(uint8_t priority, const QByteArray &p)
    {
        const uint16_t reg = uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
        const uint8_t op = uint8_t(p[2]);
        const int32_t value = int32_t(le32(p, 4));
        const uint32_t answerId =
            CanParser::makeJ1939Id(priority, 0xEF, CanParser::kToolAddress, m_node);
        QByteArray answer = p.left(4);
        if (op == 6) {
            if (reg == 0x96) {  // send the group with that PGN once
                send(CanParser::makeJ1939Id(6, uint8_t(value >> 8), uint8_t(value), m_node),
                     hex("000800000000F8"));
                return;
            }
            regs[reg] = value;
            reply(answerId, answer + le32Bytes(uint32_t(value)));
        } else if (op == 3 && regs.contains(reg)) {
            reply(answerId, answer + le32Bytes(uint32_t(regs[reg])));
        }
    }

    uint8_t m_node;
    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    QByteArray m_buffer;
    bool m_segmented = false;
    int m_toggle = 0;
    uint32_t m_segmentedLength = 0;
};

// Collects what a parser reports.
struct Recorder {
    explicit Recorder(CanParser &p)
    {
        QObject::connect(&p, &CanParser::onCANFrameReceivedEx, [this](const CanFrame &f) {
            frames.append(Frame{f.id, f.payload, f.isFd, f.isBrs}.text());
        });
        QObject::connect(&p, &CanParser::onJsonParseError,
                         [this](const QString &msg) { parseErrors.append(msg); });
        QObject::connect(&p, &CanParser::onCANopen2UARTReceived,
                         [this](uint32_t, QByteArray &bytes) { console += bytes; });
        QObject::connect(&p, &CanParser::sdo_progress_changed,
                         [this](int progress) { progress_.append(progress); });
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

constexpr uint8_t kNode = 8;

}  // namespace

class TestCanParser : public QObject {
    Q_OBJECT

    // A parser connected to a fresh device; the device has seen the connection when it returns.
    struct Rig {
        FakeDevice device;
        CanParser parser{device.port()};
        Recorder rec{parser};
        Rig() { QTRY_VERIFY_WITH_TIMEOUT(device.connected(), 2000); }
    };

private slots:
    void writesCompactLinesAndRefusesBadIds()
    {
        Rig rig;
        QList<uint32_t> announced;
        connect(&rig.parser, &CanParser::onCANFrameSent,
                [&announced](uint32_t id, QByteArray &) { announced.append(id); });
        QVERIFY(rig.parser.sendFrame(0x181, hex("01020a")));
        QVERIFY(rig.parser.sendFrame(0x1FFFFFFF, QByteArray()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.lines.size(), 2, 2000);
        QCOMPARE(rig.device.lines[0], QByteArray(R"({"data":[385,"01020a"],"type":"CAN"})"));
        QCOMPARE(rig.device.lines[1], QByteArray(R"({"data":[536870911,""],"type":"CAN"})"));

        // An id above 29 bits would reach the bus as 0, the NMT broadcast: never sent.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame not sent.*29 bits"));
        QVERIFY(!rig.parser.sendFrame(0x20000000, hex("01")));
        QVERIFY(rig.parser.lastError().contains("0x20000000"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame not sent.*29 bits"));
        QByteArray out;
        QVERIFY(!rig.parser.j9ReadReg(kNode, 8, 120, out, 100));  // priority 8 does not fit
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame not sent.*64 bytes"));
        QVERIFY(!rig.parser.sendFrame(0x181, QByteArray(65, '\0')));
        QTest::qWait(30);
        QCOMPARE(rig.device.lines.size(), 2);
        QCOMPARE(announced, (QList<uint32_t>{0x181, 0x1FFFFFFF}));
    }

    void receivedLines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("frames");  // id:hex:F/-:B/- in hex
        QTest::addColumn<int>("parseErrors");
        QTest::addColumn<int>("malformed");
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
        QTest::newRow("upper-case hex and CR LF") << QByteArray(R"({ "data" : [ 385, "0A0B" ] })"
                                                                "\r\n")
                                                  << QStringList{"181:0a0b:--"} << 0 << 0;
        QTest::newRow("missing payload is empty") << QByteArray(R"({"data":[0]})"
                                                                "\n")
                                                  << QStringList{"0::--"} << 0 << 0;
        QTest::newRow("invalid JSON, then a line in the same read")
            << QByteArray("{\"data\":[385,\n") + good << QStringList{"181:0102:--"} << 1 << 0;
        QTest::newRow("array, empty line, two objects")
            << QByteArray("[385,\"01\"]\n\n{\"data\":[1,\"\"]}{\"data\":[2,\"\"]}\n") + good
            << QStringList{"181:0102:--"} << 3 << 0;
        QTest::newRow("id as a string") << QByteArray(R"({"data":["385","0102"]})"
                                                      "\n") +
                                               good
                                        << QStringList{"181:0102:--"} << 0 << 1;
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
        for (int i = 0; i < malformed; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\[CanParser\\] malformed"));
        rig.device.writeRaw(input);
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames.size(), frames.size(), 2000);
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
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("without a line end"));
        rig.device.writeRaw(QByteArray(524289, 'x'));
        QTest::qWait(50);
        rig.device.writeRaw("\n{\"data\":[385,\"01\"]}\n");
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames, QStringList{"181:01:--"}, 2000);
    }

    void sdoUploadReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("error");
        QTest::newRow("four bytes") << hex("430020002a000000") << true << hex("2a000000") << "";
        QTest::newRow("three bytes") << hex("4700200001020300") << true << hex("010203") << "";
        QTest::newRow("two bytes") << hex("4b00200001020000") << true << hex("0102") << "";
        QTest::newRow("one byte") << hex("4f00200005000000") << true << hex("05") << "";
        QTest::newRow("expedited, size not indicated")
            << hex("4200200001020304") << true << hex("01020304") << "";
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
        rig.device.scripted.append(reply);
        if (error.startsWith("SDO abort") || error.startsWith("Segmented"))
            QTest::ignoreMessage(QtWarningMsg, qPrintable("[CanParser] " + error));
        QByteArray value = "unchanged";
        QCOMPARE(rig.parser.sdoUpload(kNode, 0x2000, 0, value, 300), ok);
        QCOMPARE(rig.device.received.last().id, 0x608u);
        QCOMPARE(rig.device.received.last().payload, hex("4000200000000000"));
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
        QVERIFY(rig.parser.sdoUpload(kNode, 0x2000 + 120, 0, out, 300));
        QCOMPARE(le32(out, 0), 123u);  // firmware V1.2.3
        QVERIFY(rig.parser.sdoUpload(kNode, 0x1800, 5, out, 300));
        QCOMPARE(le32(out, 0), 100u);

        QVERIFY(rig.parser.sdoDownload(kNode, 0x2000 + 154, 0, 3, 300));
        QCOMPARE(rig.device.regs[154], 3);
        QCOMPARE(rig.device.received.last().payload, hex("239a200003000000"));
        QVERIFY(rig.parser.sdoDownload(kNode, 0x1017, 0, -1, 300));
        QCOMPARE(rig.device.objects[qMakePair(uint16_t(0x1017), uint8_t(0))], -1);

        // A refused write is a failure that names the abort code.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("SDO abort received, code: 0x06090030"));
        QVERIFY(!rig.parser.sdoDownload(kNode, 0x2000 + 154, 0, 1, 300));
        QCOMPARE(rig.parser.lastError(),
                 QString("SDO write 0x209a.0 of node 8: SDO abort received, code: 0x06090030 "
                         "(invalid value for parameter)"));
        QCOMPARE(rig.device.regs[154], 3);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("code: 0x06010002"));
        QVERIFY(!rig.parser.sdoDownload(kNode, 0x2000 + 120, 0, 200, 300));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("code: 0x06020000"));
        QVERIFY(!rig.parser.sdoDownload(kNode, 0x2FFF, 0, 1, 300));
        QVERIFY(rig.parser.lastError().contains("object does not exist"));

        // Silence: false after the time-out, with the id that never answered.
        rig.device.silent = 1;
        QElapsedTimer t;
        t.start();
        QVERIFY(!rig.parser.sdoDownload(kNode, 0x2000 + 154, 0, 4, 150));
        QVERIFY(t.elapsed() >= 140 && t.elapsed() < 1000);
        QCOMPARE(rig.parser.lastError(),
                 QString("SDO write 0x209a.0 of node 8: no reply (CAN id 0x588) within 150 ms"));
        QVERIFY(rig.parser.sdoDownload(kNode, 0x2000 + 154, 0, 4, 150));
        QVERIFY(rig.parser.lastError().isEmpty());

        // No-wait write: sent, not awaited.
        rig.parser.sdoDownloadNoWait(kNode, 0x2000, 0, 255);
        QCOMPARE(rig.device.received.last().payload, hex("23002000ff000000"));
    }

    void segmentedDownload_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("commands");  // empty: not checked
        QTest::addColumn<QList<int>>("progress");  // empty: checked for order and end only
        QTest::newRow("15 bytes") << 15 << QList<int>{0x00, 0x10, 0x0F} << QList<int>{46, 93, 100};
        QTest::newRow("14 bytes, last with toggle")
            << 14 << QList<int>{0x00, 0x13} << QList<int>{50, 100};
        QTest::newRow("7 bytes") << 7 << QList<int>{0x03} << QList<int>{100};
        QTest::newRow("1 byte") << 1 << QList<int>{0x0F} << QList<int>{100};
        QTest::newRow("nothing") << 0 << QList<int>{} << QList<int>{};
        QTest::newRow("firmware block of 4000 bytes") << 4000 << QList<int>{} << QList<int>{};
    }

    void segmentedDownload()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, commands);
        QFETCH(QList<int>, progress);
        Rig rig;
        QByteArray data(length, '\0');
        for (int i = 0; i < length; ++i) data[i] = char((i * 7 + 3) & 0xFF);
        QVERIFY2(rig.parser.sdoDownloadSegmented(kNode, 0x1F50, 1, data.constData(),
                                                 uint32_t(length), 300),
                 qPrintable(rig.parser.lastError()));
        QCOMPARE(rig.device.received.first().payload,
                 hex("21501f01") + le32Bytes(uint32_t(length)));
        QCOMPARE(rig.device.downloaded, data);
        QCOMPARE(rig.device.received.size(), 1 + (length + 6) / 7);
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
        QCOMPARE(rig.device.received.size(), sent + 1);

        // The second segment is never answered.
        rig.device.answerLimit = 2;
        QVERIFY(!rig.parser.sdoDownloadSegmented(kNode, 0x1F50, 1, data.constData(), 30, 150));
        QCOMPARE(rig.parser.lastError(),
                 QString("SDO segmented write 0x1f50.1 of node 8: segment "
                         "at byte 7: no reply (CAN id 0x588) within 150 ms"));

        // A reply with the wrong toggle ends the transfer.
        rig.device.answerLimit = -1;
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
        QCOMPARE(rig.device.received.last().id, 0x0CEF0855u);
        QCOMPARE(rig.device.received.last().payload, hex("9a00060002000000"));
        QCOMPARE(rig.device.regs[154], 2);
        QVERIFY(rig.parser.j9WriteReg(kNode, 6, 159, -2, 300));
        QCOMPARE(rig.device.received.last().id, 0x18EF0855u);
        QCOMPARE(rig.device.regs[159], -2);

        QByteArray out;
        QVERIFY(rig.parser.j9ReadReg(kNode, 3, 120, out, 300));
        QCOMPARE(rig.device.received.last().payload, hex("7800030000000000"));
        QCOMPARE(out, hex("7b000000"));
        QVERIFY(rig.parser.j9ReadReg(kNode, 3, 113, out, 300));
        QCOMPARE(out, hex("54530000"));

        // A register the device does not have is never answered.
        out = "stale";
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

        rig.parser.j9WriteRegNoWait(kNode, 3, 156, 9);
        QCOMPARE(rig.device.received.last().payload, hex("9c00060009000000"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.regs[156], 9, 1000);

        // The sync trigger makes the device send the group once.
        rig.parser.j9SendSyncTrigger(kNode, 3, 0xFF34);
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames.size(), 2,
                                  1000);  // the no-wait write's answer too
        QCOMPARE(rig.device.received.last().id, 0x0CEF0855u);
        QCOMPARE(rig.device.received.last().payload, hex("96000600"
                                                         "34ff0000"));
        QCOMPARE(rig.rec.frames.last(), QString("18ff3408:000800000000f8:--"));
    }

    void addressClaim()
    {
        Rig rig;
        rig.parser.requestAddressClaim(3);
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.nodes, QStringList{"8:80a0b0c001234567"}, 1000);
        QCOMPARE(rig.device.received.last().id, 0x0CEAFF55u);
        QCOMPARE(rig.device.received.last().payload, hex("00ee000000000000"));

        // Only 8-byte Address Claimed messages count; found also while a request waits.
        rig.device.send(0x18EEFF21, hex("01020304050607"));
        rig.device.beforeReply = {"18eeff22:0102030405060708"};
        QByteArray out;
        QVERIFY(rig.parser.j9ReadReg(kNode, 3, 120, out, 300));
        QCOMPARE(rig.rec.nodes.last(), QString("34:0807060504030201"));
        QCOMPARE(rig.rec.nodes.size(), 2);
        QCOMPARE(CanParser::pgnOf(0x18EEFF21), 0xEE00u);
        QCOMPARE(CanParser::pgnOf(0x18FF3405), 0xFF34u);
        QCOMPARE(CanParser::pgnOf(0x19EA0055), 0x1EA00u);
    }

    void uartTunnel()
    {
        Rig rig;
        rig.parser.sendUartText(kNode, "HELLO\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.console, QByteArray("HELLO\r\n"), 1000);
        QCOMPARE(rig.device.received.size(), 2);
        QCOMPARE(rig.device.received[0].id, 0x608u);
        QCOMPARE(rig.device.received[0].payload, hex("23511f1048454c4c"));
        QCOMPARE(rig.device.received[1].payload, hex("27511f104f0d0a00"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.console, QByteArray("OK\r\n"), 1000);
        rig.parser.sendUartText(kNode, QByteArray());
        QTest::qWait(20);
        QCOMPARE(rig.device.received.size(), 2);
    }

    void oneTransactionAtATime()
    {
        Rig rig;
        QByteArray out;
        // A late answer is not taken for the request; it arrives as a frame of its own.
        rig.device.replyDelayMs = 250;
        QVERIFY(!rig.parser.sdoUpload(kNode, 0x2078, 0, out, 80));
        QVERIFY(rig.rec.frames.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.frames.size(), 1, 2000);
        QVERIFY(rig.rec.frames.first().startsWith("588:43782000"));
        rig.device.replyDelayMs = 0;

        // Frames of other ids during a wait are not reported.
        rig.rec.frames.clear();
        rig.device.beforeReply = {"181:e803000018fc", "18ff3408:000800000000f8"};
        QVERIFY(rig.parser.sdoUpload(kNode, 0x2078, 0, out, 300));
        QTest::qWait(20);
        QVERIFY(rig.rec.frames.isEmpty());

        // The late answer to an earlier read or write of another object (same id) is not this
        // request's answer, whether a value or an abort.
        for (const char *stale : {"588:4379200001000000", "588:8079200000000206"}) {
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
        auto c = connect(&rig.parser, &CanParser::onCANFrameReceivedEx, [&](const CanFrame &f) {
            if (f.id != 0x181) return;
            QByteArray o;
            nested = rig.parser.j9ReadReg(kNode, 3, 121, o, 500) && o == hex("65000000");
        });
        rig.device.send(0x181, hex("e803000018fc"));
        QTRY_VERIFY_WITH_TIMEOUT(nested, 2000);
        disconnect(c);
    }

    void bridgeMissingOrGone()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot reach the CAN bridge"));
        CanParser lonely(port);
        QElapsedTimer t;
        t.start();
        QByteArray out;
        QVERIFY(!lonely.sdoUpload(kNode, 0x2078, 0, out, 2000));
        QVERIFY(t.elapsed() < 500);
        QCOMPARE(lonely.lastError(),
                 QString("SDO read 0x2078.0 of node 8: not connected to the CAN bridge on port %1")
                     .arg(port));

        Rig rig;
        rig.device.dropOnRequest = true;
        t.restart();
        QVERIFY(!rig.parser.j9ReadReg(kNode, 3, 120, out, 3000));
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(rig.parser.lastError().endsWith("the CAN bridge closed the connection"));
    }
};

QTEST_GUILESS_MAIN(TestCanParser)
#include "tst_can_parser.moc"
