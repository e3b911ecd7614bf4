// CanOpenDecoder: which CAN frames become frames, their fields, scales and node ids, and how
// frames are counted per identifier.
#include <QtTest>
#include <initializer_list>
#include <utility>

#include "canopen_decoder.h"
#include "decoder_feed.h"

namespace {

// Little-endian fields of the given sizes, e.g. pack({{2, -1000}, {4, 7}}).
QByteArray pack(std::initializer_list<std::pair<int, qint64>> fields)
{
    // Each value is cast to quint64 and written low byte first, so a negative value gives two's
    // complement bytes: {2, -1000} gives 18 FC.
    QByteArray out;
    for (const auto &f : fields)
        for (int k = 0; k < f.first; ++k) out.append(char((quint64(f.second) >> (8 * k)) & 0xFF));
    return out;
}

// fromHex skips characters that are not hex digits, so the spaced byte strings in the rows read as
// intended.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Places the priority at bit 26, the group at bit 8 and the source in the low byte: j1939(6,
// 0xFF34, 5) gives 0x18FF3405.
uint j1939(uint priority, uint group, uint source)
{
    return priority << 26 | group << 8 | source;
}

// The first data column is pc_counter, the decoder's count for the frame's type text.
int counterOf(const DataFrame &f)
{
    return f.data.at(0).toInt();
}

// The FULL group: 48 bytes, every field set to a value that shows its type and scale.
QByteArray fullGroup()
{
    // Twenty fields adding up to 48 bytes; the second is skipped by the decoder, so 19 values come
    // out.
    return pack({{2, 0xBEEF},     {2, 0x1234} /* not read */,
                 {4, 0xFFFFFFF0}, {2, 2048},
                 {2, -2048},      {2, 0},
                 {2, 1000},       {2, -1000},
                 {2, 16384},      {2, 100},
                 {2, -100},       {2, 32767},
                 {4, -45000},     {4, 12345},
                 {4, 359999},     {2, 10000},
                 {2, -5000},      {2, 0},
                 {2, 1},          {2, 2537}});
}

// The header expected after pc_counter, in the order of fullGroup's fields, leaving out the one
// that is not read.
const QStringList kFullHeader{"main_status", "sys_time", "acc_x",  "acc_y",      "acc_z",
                              "gyr_x",       "gyr_y",    "gyr_z",  "mag_x",      "mag_y",
                              "mag_z",       "roll",     "pitch",  "imu_yaw",    "quat_w",
                              "quat_x",      "quat_y",   "quat_z", "temperature"};
// sys_time 0xFFFFFFF0 reads as unsigned 4294967280, 2048 × 0.00048828 is close to 1.0, quaternions
// are divided by 10000, so 1 gives 0.0001, and the temperature 2537 × 0.01 gives 25.37.
const QList<double> kFullValues{0xBEEF,
                                4294967280.0,
                                2048 * 0.00048828,
                                -2048 * 0.00048828,
                                0,
                                1000 * 0.061035,
                                -1000 * 0.061035,
                                16384 * 0.061035,
                                100 * 0.030517,
                                -100 * 0.030517,
                                32767 * 0.030517,
                                -45000 * 0.001,
                                12345 * 0.001,
                                359999 * 0.001,
                                1.0,
                                -0.5,
                                0,
                                1 / 10000.0,
                                2537 * 0.01};

// Seconds since the epoch in UTC, with milliseconds as the fraction, the form the decoder's utc
// field is compared in.
double utcOf(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch() / 1000.0;
}

}  // namespace

class TestCanOpenDecoder : public QObject {
    Q_OBJECT
private slots:
    // One row per layout and per edge of a layout; an empty node means "no frame".
    void frames_data()
    {
        // Each row gives the CAN input as id, payload and flags, and the frame expected from it.
        QTest::addColumn<uint>("id");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("fd");
        QTest::addColumn<bool>("brs");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QList<double>>("values");

        // 1000, 0 and -1000 as int16, which TPDO1 reads as 1.0, 0.0 and -1.0.
        const QByteArray acc = hex("E8 03 00 00 18 FC");
        const QStringList accNames{"acc_x", "acc_y", "acc_z"};
        // The node id is the id less 0x180: 0x181 gives node 1.
        QTest::newRow("TPDO1 node 1") << 0x181u << acc << false << false << "CAN:0X00000181"
                                      << "1" << accNames << QList<double>{1.0, 0.0, -1.0};
        // 0x1C1 is 0x180 + 0x41, node 65.
        QTest::newRow("TPDO1 node 65") << 0x1C1u << acc << false << false << "CAN:0X000001C1"
                                       << "65" << accNames << QList<double>{1.0, 0.0, -1.0};
        // 32767 / 10 gives 3276.7, showing the int16 is not clipped.
        QTest::newRow("TPDO2 gyroscope / 10")
            << 0x285u << pack({{2, 10}, {2, -10}, {2, 32767}}) << false << false << "CAN:0X00000285"
            << "5" << QStringList{"gyr_x", "gyr_y", "gyr_z"} << QList<double>{1.0, -1.0, 3276.7};
        // 0x3FF is 0x380 + 0x7F, node 127.
        QTest::newRow("TPDO3 angles / 100, node 127")
            << 0x3FFu << pack({{2, -18000}, {2, 4500}, {2, 17999}}) << false << false
            << "CAN:0X000003FF"
            << "127" << QStringList{"roll", "pitch", "imu_yaw"}
            << QList<double>{-180.0, 45.0, 179.99};
        // -32768, the lowest int16, gives -3.2768.
        QTest::newRow("TPDO4 quaternion / 10000")
            << 0x481u << pack({{2, 10000}, {2, -5000}, {2, 1}, {2, -32768}}) << false << false
            << "CAN:0X00000481"
            << "1" << QStringList{"quat_w", "quat_x", "quat_y", "quat_z"}
            << QList<double>{1.0, -0.5, 0.0001, -3.2768};
        // The pressure PDO's one int32 is passed through unscaled.
        QTest::newRow("pressure PDO unscaled int32")
            << 0x681u << pack({{4, -101325}}) << false << false << "CAN:0X00000681"
            << "1" << QStringList{"pressure"} << QList<double>{-101325};
        // 123456789 / 100 gives 1234567.89, so the int32 is not truncated to 16 bits.
        QTest::newRow("inclination PDO int32 / 100")
            << 0x782u << pack({{4, -9000}, {4, 123456789}}) << false << false << "CAN:0X00000782"
            << "2" << QStringList{"incli_x", "incli_y"} << QList<double>{-90.0, 1234567.89};
        // NMT and SDO ids give no frame even with a payload that would fit a PDO.
        QTest::newRow("NMT id 0x100 is not a PDO") << 0x100u << acc << false << false << ""
                                                   << "" << QStringList{} << QList<double>{};
        QTest::newRow("SDO reply is not a PDO")
            << 0x581u << hex("4B00100000000000") << false << false << ""
            << "" << QStringList{} << QList<double>{};
        // TPDO1 needs six bytes, TPDO4 eight and the pressure PDO four; one byte short gives no
        // frame.
        QTest::newRow("TPDO1 of 5 bytes is too short")
            << 0x181u << acc.left(5) << false << false << ""
            << "" << QStringList{} << QList<double>{};
        QTest::newRow("TPDO4 of 7 bytes is too short")
            << 0x481u << QByteArray(7, '\0') << false << false << ""
            << "" << QStringList{} << QList<double>{};
        QTest::newRow("pressure PDO of 3 bytes is too short")
            << 0x681u << QByteArray(3, '\0') << false << false << ""
            << "" << QStringList{} << QList<double>{};
        QTest::newRow("empty payload") << 0x181u << QByteArray() << false << false << ""
                                       << "" << QStringList{} << QList<double>{};

        // 00 08 is 2048, and 2048 × 0.00048828 gives 0.99999744; 00 F8 is -2048.
        QTest::newRow("J1939 ACC priority 6 source 5")
            << j1939(6, 0xFF34, 5) << hex("00 08 00 00 00 F8") << false << false << "CAN:0X18FF3405"
            << "5" << accNames << QList<double>{0.99999744, 0.0, -0.99999744};
        // The FD flags change only the type text suffix, not the values or node.
        QTest::newRow("ACC as FD with bit-rate switch")
            << j1939(6, 0xFF34, 5) << hex("00 08 00 00 00 F8") << true << true
            << "CAN:0X18FF3405[FD][BRS]"
            << "5" << accNames << QList<double>{0.99999744, 0.0, -0.99999744};
        QTest::newRow("ACC as FD without bit-rate switch")
            << j1939(6, 0xFF34, 5) << hex("00 08 00 00 00 F8") << true << false
            << "CAN:0X18FF3405[FD]"
            << "5" << accNames << QList<double>{0.99999744, 0.0, -0.99999744};
        // Priority 3 puts 0x0C in the top byte, and source 0x80 gives node "128".
        QTest::newRow("POS x 1e-7")
            << j1939(3, 0xFF10, 0x80) << pack({{4, 473977418}, {4, -1220800000}}) << false << false
            << "CAN:0X0CFF1080"
            << "128" << QStringList{"ins_lat", "ins_lon"}
            << QList<double>{473977418 * 1e-7, -1220800000 * 1e-7};
        // undulation is read signed and diff_age unsigned: 65535 gives 655.35, not -0.01.
        QTest::newRow("ALT, diff_age unsigned")
            << j1939(6, 0xFF14, 1) << pack({{4, -4250}, {2, -1234}, {2, 65535}}) << false << false
            << "CAN:0X18FF1401"
            << "1" << QStringList{"ins_msl", "undulation", "diff_age"}
            << QList<double>{-4250 * 0.01, -1234 * 0.01, 65535 * 0.01};
        // STATUS needs five bytes.
        QTest::newRow("STATUS of 4 bytes gives nothing")
            << j1939(6, 0xFF18, 1) << hex("04 05 14 10") << false << false << ""
            << "" << QStringList{} << QList<double>{};
        // The five status bytes are unsigned, so FF gives 255.
        QTest::newRow("STATUS of 5 bytes, unsigned")
            << j1939(6, 0xFF18, 1) << hex("04 05 14 10 FF") << false << false << "CAN:0X18FF1801"
            << "1" << QStringList{"solq_pos", "solq_heading", "nv", "nv_heading", "ins_status"}
            << QList<double>{4, 5, 20, 16, 255};
        QTest::newRow("VEL x 0.01") << j1939(6, 0xFF26, 1) << pack({{2, 150}, {2, -150}, {2, 0}})
                                    << false << false << "CAN:0X18FF2601"
                                    << "1" << QStringList{"ins_vel_e", "ins_vel_n", "ins_vel_u"}
                                    << QList<double>{1.5, -1.5, 0};
        // Year 0x18 is 24 after 2000, then month 5, day 1, hour 12, minute 0x22 = 34, second 0x38
        // = 56, and little-endian 0F 00 = 15 ms.
        QTest::newRow("UTC 2024-05-01 12:34:56.015")
            << j1939(6, 0xFF2F, 1) << hex("18 05 01 0C 22 38 0F 00") << false << false
            << "CAN:0X18FF2F01"
            << "1" << QStringList{"utc"} << QList<double>{utcOf(2024, 5, 1, 12, 34, 56, 15)};
        // UTC needs all eight bytes, including the milliseconds.
        QTest::newRow("UTC of 7 bytes gives nothing")
            << j1939(6, 0xFF2F, 1) << hex("18 05 01 0C 22 38 0F") << false << false << ""
            << "" << QStringList{} << QList<double>{};
        QTest::newRow("GYR x 0.061035") << j1939(6, 0xFF37, 1) << pack({{2, 1000}, {2, -1}, {2, 0}})
                                        << false << false << "CAN:0X18FF3701"
                                        << "1" << QStringList{"gyr_x", "gyr_y", "gyr_z"}
                                        << QList<double>{1000 * 0.061035, -0.061035, 0};
        // Bit 24, the data page, is set in the id yet the group still reads as MAG; source 0x7F
        // gives node 127.
        QTest::newRow("MAG x 0.030517, data page ignored")
            << (j1939(3, 0xFF3A, 0x7F) | 1u << 24) << pack({{2, 100}, {2, -100}, {2, 32767}})
            << false << false << "CAN:0X0DFF3A7F"
            << "127" << QStringList{"mag_x", "mag_y", "mag_z"}
            << QList<double>{100 * 0.030517, -100 * 0.030517, 32767 * 0.030517};
        QTest::newRow("RPY int32 x 0.001")
            << j1939(6, 0xFF3D, 1) << pack({{4, -179999}, {4, 89000}}) << false << false
            << "CAN:0X18FF3D01"
            << "1" << QStringList{"roll", "pitch"} << QList<double>{-179.999, 89.0};
        // Source 0xFE gives node 254.
        QTest::newRow("YAW int32 x 0.001")
            << j1939(6, 0xFF41, 0xFE) << pack({{4, 359999}, {4, -1}}) << false << false
            << "CAN:0X18FF41FE"
            << "254" << QStringList{"ins_yaw", "imu_yaw"} << QList<double>{359.999, -0.001};
        // temperature -2537 × 0.01 gives -25.37; bytes 2 and 3 are skipped; pressure 10132550 ×
        // 0.01 gives 101325.5.
        QTest::newRow("TP skips bytes 2 and 3")
            << j1939(6, 0xFF43, 1) << pack({{2, -2537}, {2, 0x7777}, {4, 10132550}}) << false
            << false << "CAN:0X18FF4301"
            << "1" << QStringList{"temperature", "pressure"} << QList<double>{-25.37, 101325.5};
        QTest::newRow("QUAT / 10000")
            << j1939(6, 0xFF46, 1) << pack({{2, 7071}, {2, 0}, {2, 0}, {2, -7071}}) << false
            << false << "CAN:0X18FF4601"
            << "1" << QStringList{"quat_w", "quat_x", "quat_y", "quat_z"}
            << QList<double>{0.7071, 0, 0, -0.7071};
        QTest::newRow("INCLI int32 x 0.001")
            << j1939(6, 0xFF4A, 1) << pack({{4, 1500}, {4, -90000}}) << false << false
            << "CAN:0X18FF4A01"
            << "1" << QStringList{"incli_x", "incli_y"} << QList<double>{1.5, -90.0};
        QTest::newRow("VEL of 5 bytes is too short")
            << j1939(6, 0xFF26, 1) << QByteArray(5, '\0') << false << false << ""
            << "" << QStringList{} << QList<double>{};
        QTest::newRow("POS of 7 bytes is too short")
            << j1939(6, 0xFF10, 1) << QByteArray(7, '\0') << false << false << ""
            << "" << QStringList{} << QList<double>{};
        // FULL needs all 48 bytes; 47 give nothing.
        QTest::newRow("FULL of 47 bytes gives nothing")
            << j1939(6, 0xFF5A, 1) << fullGroup().left(47) << true << true << ""
            << "" << QStringList{} << QList<double>{};
        QTest::newRow("FULL of 48 bytes: 19 fields")
            << j1939(6, 0xFF5A, 1) << fullGroup() << true << true << "CAN:0X18FF5A01[FD][BRS]"
            << "1" << kFullHeader << kFullValues;
        // Bytes past the 48th are ignored.
        QTest::newRow("FULL of 64 bytes reads the first 48")
            << j1939(6, 0xFF5A, 1) << fullGroup() + QByteArray(16, '\xFF') << true << false
            << "CAN:0X18FF5A01[FD]"
            << "1" << kFullHeader << kFullValues;
        // Unknown proprietary groups and standard J1939 groups such as 0xFEE0 give no frame.
        QTest::newRow("other proprietary group")
            << j1939(6, 0xFF11, 1) << QByteArray(8, '\0') << false << false << ""
            << "" << QStringList{} << QList<double>{};
        QTest::newRow("standard J1939 group from a real capture")
            << 0x18FEE000u << hex("FFFFFFFFB05C6800") << false << false << ""
            << "" << QStringList{} << QList<double>{};
    }

    // A new decoder per row, so the counter of the one frame expected is 1.
    void frames()
    {
        QFETCH(uint, id);
        QFETCH(QByteArray, payload);
        QFETCH(bool, fd);
        QFETCH(bool, brs);
        QFETCH(QString, type);
        QFETCH(QString, node);
        QFETCH(QStringList, header);
        QFETCH(QList<double>, values);

        CanOpenDecoder d;
        d.sessionId = "can_0";
        // decodeCan collects what frameDecoded emits during this one call.
        const QList<DataFrame> frames = decodeCan(d, id, payload, fd, brs);
        if (node.isEmpty()) {
            QVERIFY(frames.isEmpty());
            return;
        }
        QCOMPARE(frames.size(), 1);
        const DataFrame &f = frames.first();
        QCOMPARE(f.type, type);
        QCOMPARE(f.nodeId, node);
        QCOMPARE(f.sessionId, QString("can_0"));
        QVERIFY(f.timestampUs > 0);
        // Every frame starts with pc_counter, followed by the layout's fields.
        QCOMPARE(f.header, QStringList{"pc_counter"} + header);
        QCOMPARE(f.data.size(), f.header.size());
        QCOMPARE(counterOf(f), 1);
        for (int i = 0; i < values.size(); ++i) {
            // Each field must be a double; the header name is shown on failure.
            QVERIFY2(f.data.at(i + 1).isDouble(), qPrintable(header.at(i)));
            // QCOMPARE compares doubles with qFuzzyCompare, so products such as 2048 × 0.00048828
            // match.
            QCOMPARE(f.data.at(i + 1).toDouble(), values.at(i));
        }
    }

    // Counters are kept per type text, and every CAN frame counts, even one that gives no frame.
    void countsEveryFramePerTypeText()
    {
        CanOpenDecoder d;
        const QByteArray acc = hex("E8 03 00 00 18 FC");
        // A short PDO gives no frame but still counts.
        QVERIFY(decodeCan(d, 0x181, acc.left(2)).isEmpty());
        // The short PDO before it took count 1, so this full one gets 2.
        QCOMPARE(counterOf(decodeCan(d, 0x181, acc).first()), 2);
        // The FD and FD+BRS forms of one id count apart from the classic one.
        QCOMPARE(counterOf(decodeCan(d, 0x181, acc, true, true).first()), 1);
        // FD without a switch has its own type text, separate from FD+BRS, so it also starts at 1.
        QCOMPARE(counterOf(decodeCan(d, 0x181, acc, true, false).first()), 1);
        QCOMPARE(counterOf(decodeCan(d, 0x181, acc).first()), 3);
        QCOMPARE(counterOf(decodeCan(d, 0x181, acc, true, true).first()), 2);
        // Unrecognised identifiers count too, without touching the others.
        for (int i = 0; i < 5; ++i) QVERIFY(decodeCan(d, 0x100, acc).isEmpty());
        // Five frames of 0x100 leave 0x181's count at 4.
        QCOMPARE(counterOf(decodeCan(d, 0x181, acc).first()), 4);
        // Bytes are not CAN input.
        d.feedBytes(acc);
        // feedBytes counts nothing for CAN ids, so the next 0x181 frame gets 5.
        QCOMPARE(counterOf(decodeCan(d, 0x181, acc).first()), 5);
    }

    // With 0x181 the map holds 1 + otherTypes type texts: 512 stay, and a 513th empties the map.
    void counterMapEmptiedAfter512Types_data()
    {
        QTest::addColumn<int>("otherTypes");
        QTest::addColumn<int>("expected");
        QTest::newRow("512 types kept") << 511 << 2;
        QTest::newRow("513 types emptied") << 512 << 1;
    }

    void counterMapEmptiedAfter512Types()
    {
        QFETCH(int, otherTypes);
        QFETCH(int, expected);
        CanOpenDecoder d;
        const QByteArray acc = hex("E8 03 00 00 18 FC");
        QCOMPARE(counterOf(decodeCan(d, 0x181, acc).first()), 1);
        // Each id gives a new type text; an empty payload is enough because unrecognised frames
        // still count.
        for (int i = 0; i < otherTypes; ++i) decodeCan(d, 0x10000000u + uint(i), QByteArray());
        // After emptying, 0x181 starts again at 1; otherwise its count continues to 2.
        QCOMPARE(counterOf(decodeCan(d, 0x181, acc).first()), expected);
    }

    void describesItself()
    {
        CanOpenDecoder d;
        QCOMPARE(d.name(), QString("CanOpenDecoder"));
        const QStringList types = d.supportedTypes();
        // 18 type names, in a fixed order: indices 10 to 13 are GYR, QUAT, MAG and RPY.
        QCOMPARE(types.size(), 18);
        QCOMPARE(types.first(), QString("CANOPEN_TPDO1"));
        QCOMPARE(types.mid(10, 4),
                 (QStringList{"J1939_GYR", "J1939_QUAT", "J1939_MAG", "J1939_RPY"}));
        QCOMPARE(types.last(), QString("J1939_FULL"));
        // typeText pads the id to eight upper-case hex digits after "0X", and adds [BRS] alone
        // when the frame is not FD.
        QCOMPARE(CanOpenDecoder::typeText(0xABCDEF, false, true), QString("CAN:0X00ABCDEF[BRS]"));
    }
};

// Creates a QCoreApplication without a GUI and runs every slot of the test class.
QTEST_GUILESS_MAIN(TestCanOpenDecoder)
#include "tst_canopen_decoder.moc"
