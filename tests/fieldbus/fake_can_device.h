// A CAN device behind the CAN bridge, for tests of the bridge's clients: a TCP peer on
// 127.0.0.1 that speaks the bridge's JSON lines and answers like the device (CANopen SDO server
// with segmented download, J1939 register server, address claim, UART console tunnel), with
// switches for silence, scripted answers and delays.
#ifndef QUORSEL_TEST_FAKE_CAN_DEVICE_H
#define QUORSEL_TEST_FAKE_CAN_DEVICE_H

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "can_parser.h"

// Reads four bytes starting at `at` as a little-endian unsigned value, so the caller must keep at
// + 3 inside b; for example, bytes 7b 00 00 00 give 123.
inline uint32_t le32(const QByteArray &b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// Does the reverse of le32: 123 becomes 7b 00 00 00. A negative int32 cast to uint32_t keeps its
// two's-complement bytes, so -1 gives ff ff ff ff.
inline QByteArray le32Bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int k = 0; k < 4; ++k) b[k] = char((v >> (8 * k)) & 0xFF);
    return b;
}

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A frame as either side sees it. text() builds the string the tests compare: the id in lower-case
// hex without padding, the payload hex, then F or - for fd and B or - for brs. For example, 0x181
// carrying 01 02 0a as a classic frame gives "181:01020a:--".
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
inline QMap<uint16_t, int32_t> factoryRegisters(uint8_t node)
{
    QMap<uint16_t, int32_t> r;
    const int32_t name[8] = {0x5445, 0x5354, 0, 0, 0, 0, 0, 0};  // "TEST"
    // Registers 112 to 119 hold the eight name words. The SDO write check refuses registers 112 to
    // 130, so these, and 120 to 127, can change only through J1939 writes, which check nothing.
    for (int i = 0; i < 8; ++i) r[uint16_t(112 + i)] = name[i];
    r[6] = 1;      // 9-axis
    r[120] = 123;  // firmware V1.2.3
    r[121] = 101;
    r[122] = 2405;
    r[123] = 1500;
    r[127] = 0x1234;
    r[154] = 2;  // 500 kbit/s
    // Register 156 starts as the node number, but changing it does not move the device: handle()
    // keeps using m_node.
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
        // Connected before listen() so that no incoming connection is missed. Each new connection
        // replaces m_client, so only the latest peer is read and written.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            connect(m_client, &QTcpSocket::readyRead, this, &FakeDevice::onReadyRead);
        });
        // Port 0 lets the system pick a free loopback port, which port() reads back; if listening
        // fails, QVERIFY records the failure and returns from the constructor.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        // These are the default CANopen objects outside the register window; only objects listed
        // in this map can be read or written by SDO.
        objects[{0x1017, 0}] = 1000;
        for (int n = 0; n < 6; ++n) {
            objects[{uint16_t(0x1800 + n), 2}] = 254;
            objects[{uint16_t(0x1800 + n), 5}] = 100;
        }
    }

    quint16 port() const { return m_server.serverPort(); }
    bool connected() const
    {
        // False before any peer has connected, and after dropConnection() or a close by the peer.
        return m_client && m_client->state() == QAbstractSocket::ConnectedState;
    }

    // A frame as the bridge writes it.
    void send(uint32_t id, const QByteArray &payload, bool fd = false, bool brs = false)
    {
        // QJsonObject keeps its keys sorted, so the compact line always comes out as brs, data,
        // fd, type, matching the bridge's own lines. The id goes as a 64-bit integer so a 29-bit
        // id stays an exact JSON number.
        const QJsonObject o{{"brs", brs},
                            {"data", QJsonArray{qint64(id), QString::fromLatin1(payload.toHex())}},
                            {"fd", fd},
                            {"type", "CAN"}};
        // The newline ends the record, because the parser splits its input into lines.
        writeRaw(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    }
    void writeRaw(const QByteArray &bytes)
    {
        // Fails the test and returns without writing when no peer has connected yet. flush()
        // pushes the bytes out now instead of at the next event loop pass.
        QVERIFY(m_client);
        m_client->write(bytes);
        m_client->flush();
    }
    // Closes the socket at once and drops anything not yet written; a connected peer is required.
    void dropConnection() { m_client->abort(); }

    QList<QByteArray> lines;       // every line the parser wrote
    QList<Frame> received;         // the frames in them
    QMap<uint16_t, int32_t> regs;  // registers, also SDO objects 0x2000 + register
    QMap<QPair<uint16_t, uint8_t>, int32_t> objects;  // other SDO objects
    int silent = 0;                                   // requests still to leave unanswered
    int answerLimit = -1;        // when >= 0: requests still answered, then silence
    bool dropOnRequest = false;  // close the connection instead of answering
    QList<QByteArray> scripted;  // replies given instead of the model's, in order
    // Milliseconds by which each answer given through reply() is held back on a timer; 0 answers
    // at once, still inside the read handler.
    int replyDelayMs = 0;
    int abortAtSegment = -1;         // abort the n-th segment (from 1) of a segmented download
    QList<uint8_t> segmentCommands;  // command bytes of the segments received
    QByteArray downloaded;           // data of the last segmented download
    // Set when the last segment arrives and the number of bytes gathered equals the length
    // announced by the initiate.
    bool downloadComplete = false;
    QByteArray console;             // bytes received through the UART tunnel
    QList<QByteArray> beforeReply;  // frames (id:hex) sent ahead of the next reply
    QSet<uint16_t> mutedRegisters;  // registers whose requests (SDO or J1939) go unanswered

private:
    void onReadyRead()
    {
        // m_buffer keeps an unfinished line between reads, so a record split across TCP reads is
        // handled once its newline arrives.
        m_buffer += m_client->readAll();
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 1);
            lines.append(line);
            // No validity check is made: an unparseable line gives an empty object, hence id 0 and
            // an empty payload, which handle() ignores. fd and brs are not read, so received
            // frames always show them as false.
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
        // The switches apply in this order: dropOnRequest wins over all; a request swallowed by
        // silent does not count against answerLimit; answerLimit -1 never limits. While a request
        // is swallowed, scripted and beforeReply stay for the next answer. For example,
        // answerLimit 2 answers a segmented initiate and its first segment, then nothing more.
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
        // A scripted answer replaces only the payload; the id stays the one the model chose.
        const QByteArray answer = scripted.isEmpty() ? payload : scripted.takeFirst();
        // Copied and cleared now, so a delayed reply still carries the frames set for it, and
        // entries set afterwards go ahead of the following reply.
        const QList<QByteArray> ahead = beforeReply;
        beforeReply.clear();
        // Each entry is "id:hex" with the id in hex, for example "181:e803000018fc"; the extra
        // frames go out before the answer, in list order.
        auto go = [this, id, answer, ahead] {
            for (const QByteArray &f : ahead) {
                const QList<QByteArray> parts = f.split(':');
                send(parts[0].toUInt(nullptr, 16), QByteArray::fromHex(parts[1]));
            }
            send(id, answer);
        };
        // The timer is bound to this object, so a pending answer is dropped if the device is
        // destroyed first.
        if (replyDelayMs > 0)
            QTimer::singleShot(replyDelayMs, this, go);
        else
            go();
    }

    void handle(const Frame &f)
    {
        // SDO requests come on 0x600 + node and must be exactly 8 bytes; requests of any other
        // length are ignored.
        if (f.id == 0x600u + m_node && f.payload.size() == 8) {
            handleSdo(f.payload);
        } else if (f.id > 0x7FF && (f.id & 0xFF) == CanParser::kToolAddress) {
            const uint8_t pf = (f.id >> 16) & 0xFF;
            const uint8_t ps = (f.id >> 8) & 0xFF;
            const uint8_t priority = (f.id >> 26) & 0x7;
            if (pf == 0xEF && ps == m_node && f.payload.size() == 8)
                handleRegister(priority, f.payload);
            // A request for PGN 0xEE00 (its first three bytes, little-endian), sent globally or to
            // this node, makes the device claim with its 8-byte NAME, low word first, which the
            // parser reports as 80a0b0c001234567. The claim is sent directly, so silence, scripts,
            // delays and drops do not apply to it.
            if (pf == 0xEA && (ps == 0xFF || ps == m_node) && f.payload.left(3) == hex("00EE00"))
                send(CanParser::makeJ1939Id(6, 0xEE, 0xFF, m_node),
                     le32Bytes(0x1234567) + le32Bytes(0x80A0B0C0));
        }
    }

    void sdoReply(uint8_t command, uint16_t index, uint8_t sub, uint32_t value)
    {
        // Builds an 8-byte SDO answer: command, index little-endian, sub-index, then the value
        // little-endian in bytes 4 to 7. It goes through reply(), so the test switches apply.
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
        // Every abort echoes the request's index and sub-index and carries the code in bytes 4 to
        // 7.
        const auto abort = [&](uint32_t code) { sdoReply(0x80, index, sub, code); };
        // Muted registers get no answer at all; this check runs before the console and segment
        // handling.
        if (index >= 0x2000 && mutedRegisters.contains(uint16_t(index - 0x2000))) return;
        if (index == 0x1F51 && sub == 0x10) {  // console input, never answered
            // Bits 2-3 of an expedited command give the number of unused bytes: 0x23 carries 4,
            // 0x27 carries 3 and 0x2B carries 2. "HELLO\r\n" therefore arrives as 0x23 with
            // "HELL", then 0x27 with "O\r\n".
            const int n = 4 - ((cmd >> 2) & 3);
            console += p.mid(4, n);
            // console is never cleared, so every later write that ends in CR LF answers again. The
            // answer "OK\r\n" goes in two 0x2B frames on sub-index 0x11, sent directly rather than
            // through reply().
            if (console.endsWith("\r\n")) {
                const QByteArray out = "OK\r\n";
                send(0x580u + m_node,
                     QByteArray("\x2B\x51\x1F\x11", 4) + out.left(2) + QByteArray(2, '\0'));
                send(0x580u + m_node,
                     QByteArray("\x2B\x51\x1F\x11", 4) + out.mid(2) + QByteArray(2, '\0'));
            }
            return;
        }
        // During a download, any command whose top three bits are clear is a segment. Outside a
        // download such commands fall through to the switch and get abort 0x05040001.
        if (m_segmented && (cmd & 0xE0) == 0x00) {
            const int toggle = (cmd >> 4) & 1;
            segmentCommands.append(cmd);
            // The expected toggle starts at 0 and flips with each accepted segment; a segment is
            // recorded in segmentCommands even when it is refused.
            if (toggle != m_toggle) {
                m_segmented = false;
                return abort(0x05030000);
            }
            // abortAtSegment counts recorded segments from 1, so a value of 3 aborts the segment
            // that starts at byte 14.
            if (segmentCommands.size() == abortAtSegment) {
                m_segmented = false;
                return abort(0x08000020);
            }
            // This device reads the count of a last segment as 8 - n (see the parser).
            const bool last = cmd & 1;
            // For example, 0x0F is last with n = 7, so it carries 1 byte; 0x13 has toggle 1, is
            // last with n = 1, so it carries 7 bytes. A segment that is not last always carries 7.
            const int count = last ? 8 - ((cmd >> 1) & 7) : 7;
            downloaded += p.mid(1, count);
            m_toggle ^= 1;
            if (last) {
                m_segmented = false;
                downloadComplete = uint32_t(downloaded.size()) == m_segmentedLength;
            }
            // The answer echoes the segment's toggle, with index and sub-index set to zero.
            return sdoReply(uint8_t(0x20 | toggle << 4), 0, 0, 0);
        }
        // Index 0x2000 to 0x21FF with sub-index 0 maps to register index - 0x2000. Register 0
        // always exists here: a read of it aborts, while a write stores regs[0].
        const bool isRegister = index >= 0x2000 && index < 0x2200 && sub == 0;
        const uint16_t reg = uint16_t(index - 0x2000);
        const bool exists =
            isRegister ? (regs.contains(reg) || reg == 0) : objects.contains({index, sub});
        // Only upload 0x40, 4-byte expedited download 0x23 and segmented initiate 0x21 are served.
        // Anything else, including 1- to 3-byte downloads outside the console object, aborts with
        // 0x05040001.
        switch (cmd) {
            case 0x40:
                if (!exists) return abort(0x06020000);
                if (isRegister && reg == 0) return abort(0x06010001);
                return sdoReply(0x43, index, sub,
                                uint32_t(isRegister ? regs[reg] : objects[{index, sub}]));
            case 0x23: {
                const int32_t value = int32_t(le32(p, 4));
                if (!exists) return abort(0x06020000);
                // Existence is checked before the read-only range. Register 154 accepts only 0, 2,
                // 3 or 4, so writing 1 aborts with 0x06090030 and leaves the value as it was.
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
                // Only 0x1F50.1 accepts segmented data. Bytes 4-7 give the announced length, and
                // any state left by an earlier or broken transfer is reset.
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
        // The request holds the register in bytes 0-1 (little-endian), the op in byte 2 and the
        // value in bytes 4-7, and the answer echoes bytes 0-3. For example, a read of 120 sent as
        // 78 00 03 00 is answered with 78 00 03 00 7b 00 00 00.
        const uint16_t reg = uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
        const uint8_t op = uint8_t(p[2]);
        const int32_t value = int32_t(le32(p, 4));
        if (mutedRegisters.contains(reg)) return;
        // The answer keeps the request's priority and is addressed to the tool with the node as
        // source, for example 0x0CEF5508 at priority 3.
        const uint32_t answerId =
            CanParser::makeJ1939Id(priority, 0xEF, CanParser::kToolAddress, m_node);
        QByteArray answer = p.left(4);
        if (op == 6) {
            if (reg == 0x96) {  // send the group with that PGN once
                // Bits 8-15 and 0-7 of the value become PF and PS at priority 6, so 0xFF34 from
                // node 8 gives 0x18FF3408; nothing is stored and nothing is answered.
                send(CanParser::makeJ1939Id(6, uint8_t(value >> 8), uint8_t(value), m_node),
                     hex("000800000000F8"));
                return;
            }
            // A write stores any register, including new ones, without the SDO range checks, and
            // is answered with the value written.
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
    // True from an accepted initiate until the last segment or an abort.
    bool m_segmented = false;
    // The toggle the next segment must carry.
    int m_toggle = 0;
    uint32_t m_segmentedLength = 0;
};

#endif
