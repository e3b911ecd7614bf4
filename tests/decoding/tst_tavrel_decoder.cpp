// TavrelDecoder: which frames come out of a binary frame, their fields and their scaling.
#include <QtTest>

#include "decoder_feed.h"
#include "message_capture.h"
#include "tavrel_decoder.h"
#include "tavrel_frame_builder.h"

using namespace testframes;

class TestTavrelDecoder : public QObject {
    Q_OBJECT
private slots:
    // One KR91 packet gives exactly one frame. Its 26 header names line up one to one with 26
    // values, starting at pc_counter and ending at mag_norm. The frame takes the decoder's
    // sessionId, and its nodeId stays empty.
    void kr91Fields()
    {
        TavrelDecoder d;
        d.sessionId = "uart_0";
        const QList<DataFrame> frames = decode(d, frame(kr91Packet()));
        QCOMPARE(frames.size(), 1);
        const DataFrame &f = frames.first();
        QCOMPARE(f.type, QString("KR91"));
        QCOMPARE(f.sessionId, QString("uart_0"));
        QVERIFY(f.nodeId.isEmpty());
        // The timestamp only has to be positive here, because this test sets no clock.
        QVERIFY(f.timestampUs > 0);
        QCOMPARE(f.header.size(), 26);
        QCOMPARE(f.data.size(), 26);
        QCOMPARE(f.header.first(), QString("pc_counter"));
        QCOMPARE(value(f, "pc_counter"), 1.0);
        QCOMPARE(value(f, "sys_time"), 123456.0);
        QCOMPARE(value(f, "main_status"), double(0x1234));
        QCOMPARE(value(f, "temperature"), -7.0);
        QCOMPARE(value(f, "pressure"), double(101325.5f));
        QCOMPARE(value(f, "imu_yaw"), 270.25);
        QCOMPARE(value(f, "incli_x"), 1.5);
        QCOMPARE(value(f, "incli_y"), -2.5);
        QCOMPARE(value(f, "gyr_norm"), 13.0);
        // mag_norm is the Euclidean length of three components whose squares are 100, 400 and
        // 1600, so it is sqrt(2100).
        QCOMPARE(value(f, "mag_norm"), std::sqrt(100.0 + 400.0 + 1600.0));
        QCOMPARE(f.header.last(), QString("mag_norm"));
    }

    // Each row writes one raw count at a byte offset of an otherwise default KR81 packet and names
    // the field that must come out scaled to the expected value.
    void kr81Scaling_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("expected");
        // 65535 gives 655.35 rather than a negative angle, so the yaw count is read unsigned and
        // multiplied by 0.01.
        QTest::newRow("unsigned yaw") << 46 << qint64(65535) << "ins_yaw" << 655.35;
        QTest::newRow("negative pressure count") << 30 << qint64(-200) << "pressure" << 99800.0;
        // Acceleration divides by 9.8 rounded to float, not by the double 9.8, so the expected
        // value mirrors that rounding.
        QTest::newRow("acc x") << 18 << qint64(2007) << "acc_x" << 2007 * 0.0048828 / double(9.8f);
        QTest::newRow("gyr z") << 16 << qint64(-1000) << "gyr_z"
                               << -1000 * 0.001 * double(57.29578f);
        QTest::newRow("mag y") << 26 << qint64(100) << "mag_y" << 100 * 0.030517;
        // A count of 10000 gives 1.0, so quaternion counts scale by 1e-4.
        QTest::newRow("quat w") << 48 << qint64(10000) << "quat_w" << 1.0;
        QTest::newRow("undulation") << 75 << qint64(-1234) << "undulation" << -12.34;
        QTest::newRow("velocity up") << 82 << qint64(150) << "ins_vel_u" << 1.5;
        QTest::newRow("acc north, divided like body acc")
            << 86 << qint64(-300) << "acc_n" << -300 * 0.0048828 / double(9.8f);
    }

    // The header stays 41 names whichever field the row changed, so no raw value can add or drop a
    // column.
    void kr81Scaling()
    {
        QFETCH(int, offset);
        QFETCH(qint64, count);
        QFETCH(QString, field);
        QFETCH(double, expected);
        TavrelDecoder d;
        const QList<DataFrame> frames = decode(d, frame(kr81Packet({{offset, count}})));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().header.size(), 41);
        // value() takes a C string, so the field name is converted to Latin-1 first.
        QCOMPARE(value(frames.first(), field.toLatin1().constData()), expected);
    }

    void kr81PositionAndTime()
    {
        QByteArray p = kr81Packet();
        // Writes a 32-bit value least significant byte first, matching how the packet is read.
        auto put32 = [&p](int off, qint32 v) {
            for (int k = 0; k < 4; ++k) p[off + k] = char((quint32(v) >> (8 * k)) & 0xFF);
        };
        put32(56, 1163000000);  // longitude 116.3
        put32(60, -399000000);  // latitude -39.9
        put32(64, 52250);       // 52.25 m
        // The tow count 345678 is expected back as 345.678, so it is taken as milliseconds.
        put32(6, 345678);       // tow
        // The UTC bytes are year 24, month 2, day 29, hour 23, minute 59, then milliseconds 59999
        // as a little-endian 16-bit value. Together they give 2024-02-29 23:59:59.999, which also
        // checks the leap day.
        p[35] = 24;
        p[36] = 2;
        p[37] = 29;
        p[38] = 23;
        p[39] = 59;
        p[40] = char(59999 & 0xFF);
        p[41] = char(59999 >> 8);
        // The bytes at 70..73 hold solq_pos 4, nv 21, solq_heading 5 and nv_heading 17 in that
        // wire order. The header lists them in a different order at positions 24..27.
        p[70] = 4;
        p[71] = 21;
        p[72] = 5;
        p[73] = 17;
        TavrelDecoder d;
        const DataFrame f = decode(d, frame(p)).first();
        QCOMPARE(value(f, "ins_lat"), -399000000 * 1e-7);
        QCOMPARE(value(f, "ins_lon"), 1163000000 * 1e-7);
        // Longitude sits before latitude on the wire (offset 56 before 60), but the header puts
        // ins_lat first.
        QVERIFY(f.header.indexOf("ins_lat") < f.header.indexOf("ins_lon"));
        QCOMPARE(value(f, "ins_msl"), 52.25);
        QCOMPARE(value(f, "gps_tow"), 345.678);
        const QDateTime t(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC);
        // utc is seconds since the epoch, with the milliseconds kept as a fraction.
        QCOMPARE(value(f, "utc"), t.toMSecsSinceEpoch() / 1000.0);
        QCOMPARE(f.header.mid(24, 4),
                 (QStringList{"solq_pos", "solq_heading", "nv", "nv_heading"}));
        QCOMPARE(value(f, "solq_pos"), 4.0);
        QCOMPARE(value(f, "solq_heading"), 5.0);
        QCOMPARE(value(f, "nv"), 21.0);
        QCOMPARE(value(f, "nv_heading"), 17.0);
    }

    // Every KR83 header starts with the three fixed names, and each set bitmap bit appends its own
    // names. Header order need not follow bit order: bit 5 (sys_time) comes before bit 0 (acc),
    // and bit 28 (std) comes before bit 30 (position).
    void kr83Headers_data()
    {
        QTest::addColumn<quint32>("bitmap");
        QTest::addColumn<QStringList>("header");
        const QStringList head{"pc_counter", "main_status", "ins_status"};
        QTest::newRow("empty") << quint32(0) << head;
        QTest::newRow("acc and sys_time")
            << quint32((1u << 0) | (1u << 5))
            << head + QStringList{"sys_time", "acc_x", "acc_y", "acc_z"};
        QTest::newRow("std before gnss position")
            << quint32((1u << 28) | (1u << 30))
            << head + QStringList{"gnss_pos_std_n", "gnss_vel_std_n", "gnss_std_resv",
                                  "gnss_lon",       "gnss_lat",       "gnss_msl"};
        // Bits 20..24 add no names even when set, while bit 19 alone adds node_id.
        QTest::newRow("bits 20..24 add nothing")
            << quint32(0x01F00000 | (1u << 19)) << head + QStringList{"node_id"};
    }

    void kr83Headers()
    {
        QFETCH(quint32, bitmap);
        QFETCH(QStringList, header);
        // Sums the block size of every set bit, so the zero-filled payload is exactly long enough
        // and the packet is not rejected as cut off.
        int length = 0;
        for (int bit = 0; bit < 32; ++bit)
            if (bitmap & (1u << bit)) length += tavrel_kr83_block_size(bit);
        TavrelDecoder d;
        const QList<DataFrame> frames =
            decode(d, frame(kr83Head(bitmap) + QByteArray(length, '\0')));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().type, QString("KR83"));
        QCOMPARE(frames.first().header, header);
        QCOMPARE(frames.first().data.size(), header.size());
    }

    void kr83Values()
    {
        // Blocks are appended in ascending bit order: acc (0), gyr (1), sys_time (5), the three
        // position doubles (14) and sixteen 32-bit event words (25).
        QByteArray p = kr83Head((1u << 0) | (1u << 1) | (1u << 5) | (1u << 14) | (1u << 25));
        for (float v : {9.8f, -19.6f, 0.f}) putF(p, v);    // acc, m/s^2
        for (float v : {1.f, 0.f, -0.5f}) putF(p, v);      // gyr, rad/s
        put<quint64>(p, 1234567);                          // sys_time
        for (double v : {116.5, 39.75, 48.5}) putD(p, v);  // lon, lat, msl
        for (quint32 k = 0; k < 16; ++k) put<quint32>(p, 100 + k);
        TavrelDecoder d;
        const DataFrame f = decode(d, frame(p)).first();
        // KR83 acceleration arrives in m/s^2 and is divided by float 9.8, so 9.8 gives 1 and -19.6
        // gives -2.
        QCOMPARE(value(f, "acc_x"), double(9.8f) / double(9.8f));
        QCOMPARE(value(f, "acc_y"), double(-19.6f) / double(9.8f));
        QCOMPARE(value(f, "gyr_x"), double(57.29578f));
        // sys_time 1234567 is divided by 1000.
        QCOMPARE(value(f, "sys_time"), 1234.567);
        QCOMPARE(value(f, "ins_lon"), 116.5);
        QCOMPARE(value(f, "ins_lat"), 39.75);
        QCOMPARE(value(f, "evt_gravity"), 100.0);
        // evt_od is read from the tenth event word (100 + 9), and it ends the header.
        QCOMPARE(value(f, "evt_od"), 109.0);
        QCOMPARE(f.header.last(), QString("evt_od"));
    }

    void onePerPacketKindInFixedOrder()
    {
        // KR81 first on the wire; KR91 comes out first and each kind has its own counter.
        TavrelDecoder d;
        // kr83Head(0) is a KR83 packet with an empty bitmap, so it yields a frame with only the
        // fixed names.
        QList<DataFrame> frames = decode(d, frame(kr81Packet() + kr83Head(0) + kr91Packet()));
        QStringList types;
        for (const DataFrame &f : frames) types << f.type;
        QCOMPARE(types, (QStringList{"KR91", "KR83", "KR81"}));
        frames = decode(d, frame(kr91Packet()) + frame(kr81Packet()) + frame(kr91Packet()));
        QCOMPARE(frames.size(), 3);
        // The first call already emitted one KR91 and one KR81. In this call the KR91 frames count
        // 2 and 3, and the KR81 frame counts 2 on its own, separate counter.
        QCOMPARE(value(frames[0], "pc_counter"), 2.0);
        QCOMPARE(value(frames[1], "pc_counter"), 2.0);
        QCOMPARE(value(frames[2], "pc_counter"), 3.0);
    }

    void rejectedFramesGiveNothing()
    {
        TavrelDecoder d;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[W/tavrel_dec\\] vz checksum error"));
        // The second argument corrupts the checksum. The warning is expected once, so the frame
        // must produce it and nothing else.
        QVERIFY(decode(d, frame(kr91Packet(), true)).isEmpty());
        // Seventy bytes are too few for a KR91 packet, so the frame is dropped as cut off.
        QVERIFY(decode(d, frame(kr91Packet().left(70))).isEmpty());
        // After both rejections the decoder still decodes a good frame.
        QCOMPARE(decode(d, frame(kr91Packet())).size(), 1);
    }

    // Bad frames are an episode: the first one's warning as one line, then nothing per frame;
    // their counts once none came for the quiet time, every report interval while they go
    // on, and when the decoder goes. Good frames among them still come out.
    void badFramesAreLoggedAsEpisodes_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("kind");
        const QByteArray badCrc = frame(kr91Packet(), true);
        // The checksum covers every frame byte except the two stored at 4..5. The builder stores
        // crc ^ 1, so the two hex values in the warning differ in their lowest bit.
        const quint16 crc = crc16Xmodem(badCrc.left(4) + badCrc.mid(6));
        QTest::newRow("bad checksum")
            << badCrc
            << QString("[W/tavrel_dec] vz checksum error: frame:0x%1 calcuate:0x%2, len:76")
                   .arg(QString::number(crc ^ 1, 16).toUpper(), QString::number(crc, 16).toUpper())
            << int(BadFrameLog::BadChecksum);
        QTest::newRow("bad length")
            << frame(QByteArray(4, '\0'), false, 600)
            << QString("[W/tavrel_dec] vz length error: len=600") << int(BadFrameLog::BadLength);
        QTest::newRow("cut-off packet")
            << frame(kr91Packet().left(70))
            << QString("[TavrelDecoder] a frame with a cut-off packet was rejected")
            << int(BadFrameLog::CutOffPacket);
    }
    void badFramesAreLoggedAsEpisodes()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, first);
        QFETCH(int, kind);
        MessageCapture log;
        qint64 now = 1000;
        auto *d = new TavrelDecoder;
        // The injected clock lets the test set time in milliseconds without waiting.
        d->setClock([&now] { return now; });
        QSignalSpy frames(d, &IFrameDecoder::frameDecoded);
        // Builds the expected summary line. Only the slot of the row's kind holds n, and the span
        // is printed with one decimal.
        const auto counts = [&](qint64 n, double seconds, bool goesOn) {
            qint64 byKind[3] = {};
            byKind[kind] = n;
            return QString(
                       "[TavrelDecoder] %1 bad frames in %2 s: %3 with a bad length, %4 with "
                       "a bad checksum, %5 with a cut-off packet%6")
                .arg(n)
                .arg(seconds, 0, 'f', 1)
                .arg(byKind[BadFrameLog::BadLength])
                .arg(byKind[BadFrameLog::BadChecksum])
                .arg(byKind[BadFrameLog::CutOffPacket])
                .arg(goesOn ? "; they go on" : "");
        };

        // 3 000 a second for 2 s, a good frame after every hundredth.
        for (int i = 0; i < 6000; ++i) {
            // Adds 10 ms every 30 bad frames, so 6000 frames take 200 steps. The first bad frame
            // is at 1010 and the last at 3000.
            if (i % 30 == 0) now += 10;
            d->feedBytes(bad);
            if (i % 100 == 99) d->feedBytes(frame(kr91Packet()));
        }
        // One good frame follows every hundredth bad one: 6000 / 100 = 60 good frames, none lost
        // among the bad.
        QCOMPARE(frames.size(), 60);
        // Only the first bad frame's warning is logged during the run.
        QCOMPARE(log.messages, QStringList{first});
        QCOMPARE(d->rejectedFrames().byKind[kind], 6000);
        QCOMPARE(d->rejectedFrames().total(), 6000);

        // Quiet for less than the quiet time: still the same episode.
        now += BadFrameLog::kQuietMs - 1;
        d->feedBytes(frame(kr91Packet()));
        // This bad frame falls within the quiet time, so it joins the episode and brings the count
        // to 6001 at time 3000 + kQuietMs - 1.
        d->feedBytes(bad);
        QCOMPARE(log.messages.size(), 1);
        // Then quiet for the quiet time: its counts, once.
        now += BadFrameLog::kQuietMs;
        // Only once a full quiet time has passed since the last bad frame does the next feed log
        // the summary. The second good frame logs nothing more.
        d->feedBytes(frame(kr91Packet()));
        d->feedBytes(frame(kr91Packet()));
        // From the first bad frame (at 1010) to the last (at 12999).
        QCOMPARE(log.messages, (QStringList{first, counts(6001, (12999 - 1010) / 1000.0, false)}));

        // A long episode reports every interval, and its rest when the decoder goes.
        log.messages.clear();
        // Sixty-one bad frames, one a second. They start a new episode with its first warning
        // again, give one interval report of 60 marked as going on, and leave one frame for the
        // end.
        for (int s = 0; s < 61; ++s) {
            d->feedBytes(bad);
            now += 1000;
        }
        QCOMPARE(log.messages, (QStringList{first, counts(60, 60.0, true)}));
        // Deleting the decoder reports the remaining single frame, whose span is 0.0 s.
        delete d;
        QCOMPARE(log.messages.last(), counts(1, 0.0, false));
        QCOMPARE(log.messages.size(), 3);
    }

    void splitAnywhereDecodesOnce()
    {
        const QByteArray bytes = frame(kr91Packet()) + frame(kr81Packet({{46, 500}}));
        TavrelDecoder whole;
        const QList<DataFrame> reference = decode(whole, bytes);
        QCOMPARE(reference.size(), 2);
        // Splitting the two-frame stream at every byte position must give the same types and
        // values as feeding it whole, so no state is lost across feedBytes calls.
        for (int cut = 1; cut < bytes.size(); ++cut) {
            TavrelDecoder d;
            QList<DataFrame> frames = decode(d, bytes.left(cut));
            frames += decode(d, bytes.mid(cut));
            QCOMPARE(frames.size(), 2);
            for (int i = 0; i < 2; ++i) {
                QCOMPARE(frames[i].type, reference[i].type);
                QCOMPARE(frames[i].data, reference[i].data);
            }
        }
    }

    void ignoresCanAndReportsItself()
    {
        TavrelDecoder d;
        QSignalSpy spy(&d, &IFrameDecoder::frameDecoded);
        // CAN input is ignored and emits nothing.
        d.feedCanFrame(0x181, QByteArray(8, '\x5a'), false, false);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(d.name(), QString("TavrelDecoder"));
        QCOMPARE(d.supportedTypes(), (QStringList{"KR90", "KR91", "KR83", "KR81"}));
        const DataFrame f = decode(d, frame(kr91Packet())).first();
        // Without setting sessionId, the frame's sessionId is empty.
        QVERIFY(f.sessionId.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTavrelDecoder)
#include "tst_tavrel_decoder.moc"
