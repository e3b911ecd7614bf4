// The plain binary frame decoder: framing, CRC, packet walk and the KR83 block layout.
#include <QtTest>

#include "framer_take_check.h"
#include "message_capture.h"
#include "protocol/tavrel_dec.h"
#include "tavrel_frame_builder.h"

using namespace testframes;

namespace {

// Feeds all bytes; returns the results that were not 0, in order.
QList<int> feedAll(tavrel_dec_state *s, const QByteArray &bytes)
{
    // Non-zero results are 1 for an accepted frame and -1 for a rejected one. Zero means the byte
    // was consumed without finishing a frame, so it is not recorded.
    QList<int> results;
    for (char ch : bytes) {
        const int r = tavrel_dec_input(s, quint8(ch));
        if (r != 0) results.append(r);
    }
    return results;
}

}  // namespace

class TestTavrelProtocol : public QObject {
    Q_OBJECT
private slots:
    void crcMatchesXmodemCheckValue()
    {
        const QByteArray check("123456789");
        // 0x31C3 is the standard CRC-16/XMODEM check value for "123456789" with initial value 0.
        QCOMPARE(tavrel_crc16(0, reinterpret_cast<const uint8_t *>(check.constData()), 9), 0x31C3);
    }

    // For each row: the results feedAll must return, and whether the KR91 and KR81 slots hold
    // their tag afterwards.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<bool>("kr91");
        QTest::addColumn<bool>("kr81");
        const QByteArray p91 = kr91Packet();
        const QByteArray p81 = kr81Packet();

        QTest::newRow("empty payload") << frame({}) << QList<int>{1} << false << false;
        // 512 bytes is still an allowed payload, and tags with no packet layout leave every slot
        // empty.
        QTest::newRow("512 bytes of unknown tags")
            << frame(QByteArray(512, char(0x90))) << QList<int>{1} << false << false;
        QTest::newRow("kr91 then kr81 with a skipped zero")
            << frame(p91 + QByteArray(1, '\0') + p81) << QList<int>{1} << true << true;
        QTest::newRow("kr91 cut at 75 bytes")
            << frame(p91.left(75)) << QList<int>{-1} << false << false;
        // The frame is rejected, yet the KR91 decoded earlier in it stays in its slot. A CRC
        // mismatch, by contrast, clears it (see crcMismatchClearsEarlierPackets).
        QTest::newRow("kr81 cut off after a good kr91")
            << frame(p91 + p81.left(50)) << QList<int>{-1} << true << false;
        // Once a frame has started, sync bytes inside its payload are data and do not restart
        // framing.
        QTest::newRow("sync pair inside the payload")
            << frame(QByteArray("\x5a\xa5\x5a\xa5", 4) + p91) << QList<int>{1} << true << false;
        QTest::newRow("noise, then a frame")
            << QByteArray("\x5a\x00\xa5\xff\x5a", 5) + frame(p91) << QList<int>{1} << true << false;
        // Both frames are accepted, but afterwards only the second frame's KR91 is marked, so the
        // earlier frame's KR81 slot has been cleared.
        QTest::newRow("two frames back to back")
            << frame(p81) + frame(p91) << QList<int>{1, 1} << true << false;
    }

    void framing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, results);
        QFETCH(bool, kr91);
        QFETCH(bool, kr81);
        // Zero-initialising the state is the only setup the decoder gets.
        tavrel_dec_state s{};
        QCOMPARE(feedAll(&s, bytes), results);
        QCOMPARE(s.kr91[0] == 0x91, kr91);
        QCOMPARE(s.kr81[0] == 0x81, kr81);
    }

    // The bulk take passes over hunted bytes and payloads exactly as the byte input does.
    void takeMatchesByteInput()
    {
        MessageCapture capture;  // the rejected frames below warn
        QRandomGenerator rng(3);
        QByteArray noise(2000, '\0');
        for (char &c : noise) c = char(rng.bounded(256));
        // A 0x5a byte every 61 and a full sync pair every 250 make many false frame starts for
        // both paths to hunt through.
        for (int i = 0; i < noise.size(); i += 61) noise[i] = '\x5a';
        for (int i = 30; i + 1 < noise.size(); i += 250) noise.replace(i, 2, "\x5a\xa5", 2);
        const QByteArray f91 = frame(kr91Packet());
        const QByteArray stream = noise + f91 + frame(kr81Packet()) + f91.left(40) + noise +
                                  frame(QByteArray(513, '\x11')) + frame(kr91Packet(), true) +
                                  QByteArray("\x5a\x5a\xa5", 3) + f91 + frame({}) + noise + f91;
        const FramerUnderTest<tavrel_dec_state> framer{
            tavrel_dec_input, tavrel_dec_take, [](const tavrel_dec_state &s) {
                // At least two buffer bytes are shown, so the snapshot covers a pending sync pair
                // even when nbyte is smaller.
                const int held = qMax(s.nbyte, 2);
                return QStringLiteral("n=%1 len=%2 kr91=%3 kr81=%4 %5")
                    .arg(s.nbyte)
                    .arg(s.len)
                    .arg(s.kr91[0])
                    .arg(s.kr81[0])
                    .arg(QString::fromLatin1(
                        QByteArray(reinterpret_cast<const char *>(s.buf), held).toHex()));
            }};
        const QStringList expected = framerEvents(framer, stream, {});
        QVERIFY(expected.size() > 6);
        // Every chunking from takePieces must give the same event list as the byte-by-byte run.
        for (const QList<int> &pieces : takePieces())
            QCOMPARE(framerEvents(framer, stream, pieces), expected);
    }

    void lengthOver512IsRejectedWithWarning()
    {
        MessageCapture capture;
        tavrel_dec_state s{};
        QByteArray bytes = frame(QByteArray(513, '\x11'));
        // Six bytes are enough to read the declared length. 513 is over the limit, so the frame is
        // rejected at once, before any payload arrives. The warning comes as three separate
        // messages: prefix, text and newline.
        QCOMPARE(feedAll(&s, bytes.left(6)), QList<int>{-1});
        QCOMPARE(capture.messages,
                 (QStringList{"[W/tavrel_dec] ", "vz length error: len=513\n", "\n"}));
        // The rest of the announced frame is hunted through; a good frame after it decodes.
        QCOMPARE(feedAll(&s, bytes.mid(6) + frame(kr91Packet())), QList<int>{1});
    }

    void crcMismatchClearsEarlierPackets()
    {
        MessageCapture capture;
        tavrel_dec_state s{};
        QCOMPARE(feedAll(&s, frame(kr91Packet())), QList<int>{1});
        QCOMPARE(s.kr91[0], quint8(0x91));
        const QByteArray bad = frame(kr81Packet(), true);
        QCOMPARE(feedAll(&s, bad), QList<int>{-1});
        // A CRC failure wipes the KR91 slot filled by the previous, valid frame.
        QCOMPARE(s.kr91[0], quint8(0));
        QCOMPARE(capture.messages.size(), 3);
        // The received CRC is read little-endian from bytes 4..5. The builder flipped its lowest
        // bit, so the computed value is received ^ 1.
        const quint16 received = quint16(quint8(bad[4]) | (quint8(bad[5]) << 8));
        QCOMPARE(capture.messages.at(1),
                 QString::asprintf("vz checksum error: frame:0x%X calcuate:0x%X, len:%d\n",
                                   received, received ^ 1, 104));
    }

    void kr83BlockLayout_data()
    {
        QTest::addColumn<quint32>("bitmap");
        QTest::addColumn<int>("expectedLength");
        // The fixed KR83 head is 8 bytes.
        QTest::newRow("empty bitmap") << quint32(0) << 8;
        QTest::newRow("acc, gyr, gnss position")
            << quint32((1u << 0) | (1u << 1) | (1u << 30)) << 8 + 12 + 12 + 24;
        QTest::newRow("bits 20..24 carry nothing") << quint32(0x01F00000) << 8;
        QTest::newRow("everything") << quint32(0xFFFFFFFF) << 348;
    }

    void kr83BlockLayout()
    {
        QFETCH(quint32, bitmap);
        QFETCH(int, expectedLength);
        int length = 8;
        for (int bit = 0; bit < 32; ++bit)
            if (bitmap & (1u << bit)) length += tavrel_kr83_block_size(bit);
        QCOMPARE(length, expectedLength);

        // A packet exactly that long parses; one byte short is rejected.
        QByteArray packet = kr83Head(bitmap) + QByteArray(expectedLength - 8, '\0');
        tavrel_dec_state s{};
        // The parsed packet keeps its tag and bitmap in the kr83 slot.
        QCOMPARE(feedAll(&s, frame(packet)), QList<int>{1});
        QCOMPARE(s.kr83.tag, quint8(0x83));
        QCOMPARE(s.kr83.bitmap, bitmap);
        if (expectedLength > 8) {
            tavrel_dec_state t{};
            // Removing the last byte must make the block walk run past the packet and reject the
            // frame.
            QCOMPARE(feedAll(&t, frame(packet.left(packet.size() - 1))), QList<int>{-1});
        }
    }

    void kr83WireOrderPutsVelocityBeforeStdDev()
    {
        // Bits 28 and 31: on the wire the GNSS velocity (31) comes before the std-dev block (28).
        QByteArray packet = kr83Head((1u << 28) | (1u << 31) | (1u << 30) | (1u << 0));
        // The wire order is bit 0, bit 30, bit 31, then bit 28. Here the velocity block precedes
        // the std-dev block despite its higher bit.
        for (float v : {1.f, 2.f, 3.f}) putF(packet, v);      // bit 0
        for (double v : {10.0, 20.0, 30.0}) putD(packet, v);  // bit 30
        for (float v : {4.f, 5.f, 6.f}) putF(packet, v);      // bit 31
        for (float v : {7.f, 8.f, 9.f}) putF(packet, v);      // bit 28
        tavrel_dec_state s{};
        QCOMPARE(feedAll(&s, frame(packet)), QList<int>{1});
        QCOMPARE(s.kr83.acc[2], 3.f);
        QCOMPARE(s.kr83.gnss_pos[1], 20.0);
        QCOMPARE(s.kr83.gnss_vel[0], 4.f);
        QCOMPARE(s.kr83.gnss_std[2], 9.f);
    }

    void kr83SlotsKeepOldValuesWhenBitClear()
    {
        QByteArray first = kr83Head(1u << 7);
        putF(first, 990.5f);
        QByteArray second = kr83Head(1u << 8);
        putF(second, 21.0f);
        tavrel_dec_state s{};
        // Each packet fills only the field its bit selects. A clear bit leaves the value from the
        // earlier frame untouched.
        QCOMPARE(feedAll(&s, frame(first) + frame(second)), (QList<int>{1, 1}));
        QCOMPARE(s.kr83.pressure, 990.5f);
        QCOMPARE(s.kr83.temperature, 21.0f);
    }

    void anyChunkingNeverOverrunsOrHangs()
    {
        // Random bytes with frames mixed in: the state machine stays within its buffer.
        QRandomGenerator rng(42);
        tavrel_dec_state s{};
        int good = 0;
        for (int round = 0; round < 200; ++round) {
            QByteArray noise(int(rng.bounded(600)), '\0');
            for (char &c : noise) c = char(rng.bounded(256));
            const QList<int> r = feedAll(&s, noise + frame(kr91Packet()));
            // Noise that looks like a frame start can swallow the real frame, so only more than
            // half of the 200 frames must be decoded.
            good += r.count(1);
            // nbyte must stay between 0 and the header plus the largest payload after every round.
            QVERIFY(s.nbyte >= 0 && s.nbyte <= TAVREL_HEADER_LEN + TAVREL_MAX_PAYLOAD);
        }
        QVERIFY(good > 100);
    }
};

QTEST_GUILESS_MAIN(TestTavrelProtocol)
#include "tst_tavrel_protocol.moc"
