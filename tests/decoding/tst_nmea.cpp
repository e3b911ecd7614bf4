// NMEA: the byte-wise sentence parser, the sentence writers and NmeaDecoder.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "decoder_feed.h"
#include "decoder_worker.h"
#include "framer_take_check.h"
#include "nmea_decoder.h"
#include "protocol/geodesy.h"
#include "protocol/nmea_dec.h"
#include "protocol/nmea_writer.h"
#include "tavrel_frame_builder.h"

namespace {

// "$" + body + "*" + checksum + CR LF.
QByteArray sentence(const QByteArray &body, bool lowerCaseChecksum = false)
{
    // The checksum is the XOR of every body byte between '$' and '*'. QByteArray::number gives
    // lower-case hex without padding, so a sum of 0x07 becomes "7" and is padded to "07". It is
    // then upper-cased, or lower-cased when the parser's tolerance of lower-case digits is under
    // test.
    quint8 sum = 0;
    for (char c : body) sum ^= quint8(c);
    QByteArray hex = QByteArray::number(sum, 16).rightJustified(2, '0');
    hex = lowerCaseChecksum ? hex.toLower() : hex.toUpper();
    return '$' + body + '*' + hex + "\r\n";
}

// Every non-zero return of the parser for the bytes, in order.
QList<int> parse(nmea_dec_state &state, const QByteArray &bytes)
{
    // Bytes that complete nothing return 0 and are dropped. In these tests 1 marks a parsed
    // sentence of interest and -1 an over-long line, so a result list reads as the sequence of
    // finished lines.
    QList<int> results;
    for (char c : bytes) {
        const int r = nmea_dec_input(&state, quint8(c));
        if (r) results.append(r);
    }
    return results;
}

// Reads the writer's output up to its terminating NUL as Latin-1, so a QString compare prints the
// whole sentence when it fails.
QString written(const char *buf)
{
    return QString::fromLatin1(buf);
}

// Seconds since the epoch with a millisecond fraction, the date and time both taken as UTC.
// NmeaDecoder's "utc" column is compared against this value.
double utcOf(const QDate &date, const QTime &time)
{
    return double(QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch()) / 1000.0;
}

// Builds a complete GSV group from satellites given as field lists (prn, elevation, azimuth, snr),
// four to a sentence, each sentence numbered 1..total with the same in-view count.
QByteArray gsvGroup(const char *talker, const QList<QList<QByteArray>> &sats, int inView)
{
    QByteArray out;
    // Rounds up, so 10 satellites give 3 sentences of 4, 4 and 2, and 36 give 9. An empty list
    // gives no sentences and an empty result.
    const int total = (sats.size() + 3) / 4;
    for (int s = 0; s < total; ++s) {
        QByteArray body = QByteArray(talker) + "GSV," + QByteArray::number(total) + ',' +
                          QByteArray::number(s + 1) + ',' + QByteArray::number(inView);
        for (int j = 4 * s; j < qMin(4 * s + 4, sats.size()); ++j) body += ',' + sats[j].join(',');
        out += sentence(body);
    }
    return out;
}

}  // namespace

class TestNmea : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs cleanup after every test function. This resets the talker that talker()
    // changes, so later writer tests still expect "$GP".
    void cleanup() { nmea_set_talker("GP"); }

    // --- parser: lines -----------------------------------------------------------------

    void lineAssembly_data()
    {
        // Each row is fed to the parser, and the list of its non-zero returns must match exactly.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<int>>("results");
        const QByteArray gga =
            sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
        QTest::newRow("GGA") << gga << QList<int>{1};
        // Binary bytes and stray '$' signs before the sentence must not stop the GGA from parsing
        // once its own '$' arrives.
        QTest::newRow("noise and binary before")
            << QByteArray("\x5a\xa5$$\x00$P") + gga << QList<int>{1};
        // Only some talkers are accepted, and a valid BD sentence still yields nothing.
        QTest::newRow("BeiDou talker never parsed")
            << sentence("BDGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
            << QList<int>{};
        // A "$P" start is proprietary and is never parsed, even when its type letters read GGA.
        QTest::newRow("proprietary never parsed") << sentence("PQGGA,1,2") << QList<int>{};
        QTest::newRow("lower-case checksum")
            << sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K", true) << QList<int>{1};
        // Without the "*hh" trailer the line is refused, not accepted unchecked.
        QTest::newRow("no checksum")
            << QByteArray("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K\r\n") << QList<int>{};
        // Index 10 of "$GPGGA,123519" is the '5' of the time. Changing it to '9' leaves the stored
        // checksum wrong for the body.
        QByteArray bad = gga;
        bad[10] = '9';
        QTest::newRow("bad checksum") << bad << QList<int>{};
        QTest::newRow("GSA is no sentence of interest")
            << sentence("GPGSA,A,3,04,05,,09,12") << QList<int>{};
        // A talker with no three-letter type behind it yields nothing, whatever the checksum.
        QTest::newRow("no type after the talker") << QByteArray("$GP*17\n$G*47\n") << QList<int>{};
        // "$" .. "*hh\r" is 255 characters: still a line.
        QByteArray longBody = "GPVTG,1.0," + QByteArray(255 - 10 - 5, '0');
        // The body is "GPVTG,1.0," (10 bytes) plus 240 zeros. With '$', '*', two hex digits and CR
        // (5 more) that makes 255.
        QTest::newRow("255 characters") << sentence(longBody) << QList<int>{1};
        // One more zero makes 256 characters. The parser reports -1 once, and the GGA that follows
        // still parses.
        QTest::newRow("256 characters, then a good line")
            << sentence(longBody + '0') + gga << QList<int>{-1, 1};
        // A "$G", "$H" or "$V" inside an open line starts the line again: binary data that
        // holds one must not swallow the sentence behind it.
        QTest::newRow("binary holding $V, then a sentence")
            << QByteArray("\x5a\xa5\x10\x00$V\x01\x83\xff\x00", 10) + gga << QList<int>{1};
        // The '$' of the GGA directly after "$G" restarts the line again, so the partial "$G"
        // costs nothing.
        QTest::newRow("binary holding $G at its end, then a sentence")
            << QByteArray("\x5a\xa5$G") + gga << QList<int>{1};
        // Each '$H' or '$V' opens a new line that binary bytes then break. Both GGAs, each after
        // its own binary run, must still come out.
        QTest::newRow("binary holding $H and $V, then two sentences")
            << QByteArray("$H\x02$V\x03") + gga + QByteArray("$V\x9c") + gga << QList<int>{1, 1};
        // The second sentence's "$G" restarts the half-read line, so only the complete copy is
        // parsed.
        QTest::newRow("cut sentence, then a whole one") << gga.left(30) + gga << QList<int>{1};
        // "$GP" plus 252 bytes is 255 characters before the GGA's '$' cuts it: still within the
        // limit, so no -1.
        QTest::newRow("line of 255 characters cut by a sentence")
            << "$GP" + QByteArray(252, 'x') + gga << QList<int>{1};
        // One byte more reaches 256, so the cut line reports -1 before the GGA parses.
        QTest::newRow("line of 256 characters cut by a sentence")
            << "$GP" + QByteArray(253, 'x') + gga << QList<int>{-1, 1};
        // A "$P" does not restart the open line. The proprietary sentence is taken in as part of
        // the cut GGA line, and nothing is parsed.
        QTest::newRow("$P in an open line starts nothing")
            << gga.left(30) + sentence("PQGGA,1,2") << QList<int>{};
    }

    // The same bytes are fed whole and one byte per call into two separate states. Equal results
    // show that all progress lives in nmea_dec_state and not in the call boundaries.
    void lineAssembly()
    {
        QFETCH(QByteArray, input);
        QFETCH(QList<int>, results);
        // Value-initialised states are zeroed, which is the starting state the parser is given
        // everywhere in these tests.
        nmea_dec_state whole{}, bytewise{};
        QCOMPARE(parse(whole, input), results);
        QList<int> one;
        for (char c : input) one += parse(bytewise, QByteArray(1, c));
        QCOMPARE(one, results);
    }

    // --- parser: records ---------------------------------------------------------------

    void gga_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<double>>("expected");  // h m s lat lon alt quality nv hdop und age
        // Latitude "ddmm.mmmmmmm" becomes degrees plus minutes / 60, for example 4404.1271062 ->
        // 44 + 4.1271062 / 60. W makes the longitude negative. hdop and undulation are expected as
        // floats because they are stored as float.
        QTest::newRow("full")
            << QByteArray(
                   "GPGGA,003832.000,4404.1271062,N,12118.8438377,W,5,14,0.8,1127.630,M,-20.300,M,"
                   "1.000,0000")
            << QList<double>{
                   0,    38,     32, 44 + 4.1271062 / 60, -(121 + 18.8438377 / 60), 1127.63, 5, 14,
                   0.8f, -20.3f, 1.0};
        QTest::newRow("south and west")
            << QByteArray("GNGGA,003956.00,4552.65403,S,17030.00668,W,1,12,0.64,14.2,M,1.8,M,,")
            << QList<double>{
                   0,     39,   56, -(45 + 52.65403 / 60), -(170 + 30.00668 / 60), 14.2, 1, 12,
                   0.64f, 1.8f, 0};
        // Empty hemisphere fields are treated like S and W, so both coordinates come out negative.
        QTest::newRow("empty hemispheres count as south and west")
            << QByteArray("GPGGA,010203,4807.038,,01131.000,,0,00,,,M,,M,,")
            << QList<double>{1, 2, 3, -(48 + 7.038 / 60), -(11 + 31.0 / 60), 0, 0, 0, 0, 0, 0};
        // The body "GPGGA" alone still parses, and every field is zero even after the full GGA fed
        // first.
        QTest::newRow("no fields")
            << QByteArray("GPGGA") << QList<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }

    void gga()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<double>, expected);
        // The first sentence fills every field with 9s and 1s. A row with fewer fields then shows
        // whether old values are cleared.
        nmea_dec_state s{};
        // A previous GGA must not leak into one with fewer fields.
        parse(s, sentence("GPGGA,111111,1111.1,N,1111.1,E,4,09,9.9,999.9,M,9.9,M,9.9,"));
        // Exactly one result: the setup sentence was already consumed, so only this sentence
        // counts.
        QCOMPARE(parse(s, sentence(body)), QList<int>{1});
        // type holds the three letters after the talker, without a terminating NUL, so exactly
        // three bytes are compared.
        QCOMPARE(QByteArray(s.type, 3), QByteArray("GGA"));
        const nmea_gga_t &g = s.gga;
        const QList<double> got{g.hour, g.minute,     g.second,          g.lat,
                                g.lon,  g.alt,        double(g.quality), double(g.nv),
                                g.hdop, g.undulation, g.diff_age};
        // Tolerance 1e-9 absorbs rounding in the minutes-to-degrees conversion; the float fields
        // compare equal because the expected values are floats too.
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(std::fabs(got[i] - expected[i]) < 1e-9,
                     qPrintable(QString("item %1: %2 != %3")
                                    .arg(i)
                                    .arg(got[i], 0, 'g', 17)
                                    .arg(expected[i], 0, 'g', 17)));
    }

    void rmc_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<char>("mode");
        QTest::addColumn<QList<double>>("expected");  // year month day h m s lat lon knots course
        // Date "290322" is day, month, two-digit year, giving 2022-03-29. The mode letter F is
        // taken from the mode field.
        QTest::newRow("valid")
            << QByteArray(
                   "GNRMC,003832.000,A,4404.1271062,N,12118.8438377,W,001.5,171.0,290322,,,F,V")
            << 'F'
            << QList<double>{2022, 3,  29, 0, 38, 32, 44 + 4.1271062 / 60, -(121 + 18.8438377 / 60),
                             1.5,  171};
        // Status V overrides the mode field's 'A' and yields 'N'.
        QTest::newRow("status V gives mode N")
            << QByteArray("GPRMC,235948.00,V,0000.0000,N,00000.0000,E,,,161206,,,A") << 'N'
            << QList<double>{2006, 12, 16, 23, 59, 48, 0, 0, 0, 0};
        // Two-digit years pivot here: 80 reads as 1980, and 79 in the next row as 2079.
        QTest::newRow("year 80 is 1980")
            << QByteArray("GPRMC,120000,A,0000.0,N,00000.0,E,0,0,010180,,") << 'A'
            << QList<double>{1980, 1, 1, 12, 0, 0, 0, 0, 0, 0};
        QTest::newRow("year 79 is 2079")
            << QByteArray("GPRMC,120000,A,0000.0,N,00000.0,E,0,0,010179,,") << 'A'
            << QList<double>{2079, 1, 1, 12, 0, 0, 0, 0, 0, 0};
        // With no fields the year is 2000, the pivot applied to 00, and the mode defaults to 'A'.
        QTest::newRow("no fields")
            << QByteArray("GPRMC") << 'A' << QList<double>{2000, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }

    // The tolerance is looser than in gga(): 1e-6.
    void rmc()
    {
        QFETCH(QByteArray, body);
        QFETCH(char, mode);
        QFETCH(QList<double>, expected);
        nmea_dec_state s{};
        QCOMPARE(parse(s, sentence(body)), QList<int>{1});
        const nmea_rmc_t &r = s.rmc;
        QCOMPARE(r.mode, mode);
        const QList<double> got{r.year,   r.month, r.day, r.hour,  r.minute,
                                r.second, r.lat,   r.lon, r.speed, r.course};
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(std::fabs(got[i] - expected[i]) < 1e-6,
                     qPrintable(QString("item %1: %2 != %3")
                                    .arg(i)
                                    .arg(got[i], 0, 'g', 17)
                                    .arg(expected[i], 0, 'g', 17)));
    }

    // Sentence k of a group fills slots 4(k-1) to 4(k-1)+3, so sentence 3 writes slots 8 and 9.
    void gsvGroups()
    {
        nmea_dec_state s{};
        const QByteArray s1 =
            sentence("GPGSV,3,1,10,01,10,100,41,02,20,200,42,03,30,300,43,04,40,040,44");
        const QByteArray s2 =
            sentence("GPGSV,3,2,10,05,10,100,45,06,20,200,,07,30,300,47,08,40,040,");
        const QByteArray s3 = sentence("GPGSV,3,3,10,09,10,100,49,10,20,200,50");
        // The group is incomplete after 1/3 and 2/3, so nothing is reported yet.
        QCOMPARE(parse(s, s1 + s2), QList<int>{});
        // 3/3 completes the group in sequence, and the parser reports it once.
        QCOMPARE(parse(s, s3), QList<int>{1});
        QCOMPARE(s.gsv.in_view, 10);
        QCOMPARE(s.gsv.system, int(NMEA_SYS_GPS));
        // Slots follow sentence order, so slot i holds PRN i+1 here.
        for (int slot = 0; slot < 10; ++slot) QCOMPARE(s.gsv.sats[slot].prn, slot + 1);
        // Slot 5 is PRN 6, whose SNR field was empty and reads as 0.
        QCOMPARE(s.gsv.sats[5].snr, 0);
        QCOMPARE(s.gsv.sats[9].snr, 50);
        // Slot 10 was never written in this group and stays zero.
        QCOMPARE(s.gsv.sats[10].prn, 0);

        // 1/3 followed by 3/3: out of sequence, so the slots start empty again.
        QCOMPARE(parse(s, s1 + s3), QList<int>{1});
        // s1's satellites were cleared when 3/3 arrived out of sequence, so slot 0 is empty while
        // slots 8 and 9 come from s3.
        QCOMPARE(s.gsv.sats[0].prn, 0);
        QCOMPARE(s.gsv.sats[8].prn, 9);
        QCOMPARE(s.gsv.sats[9].prn, 10);

        // A trailing signal id (n = 4 + 4k + 1 fields) still leaves k satellites.
        QCOMPARE(parse(s, sentence("GAGSV,1,1,02,05,10,100,30,07,20,200,31,1")), QList<int>{1});
        // Eight satellite fields plus one trailing field: the extra field becomes signal_id, and
        // the two satellites are still read.
        QCOMPARE(s.gsv.signal_id, 1);
        // The GA talker maps to Galileo.
        QCOMPARE(s.gsv.system, int(NMEA_SYS_GALILEO));
        QCOMPARE(s.gsv.sats[1].snr, 31);
        // The one-sentence group cleared the slots past its two satellites.
        QCOMPARE(s.gsv.sats[2].prn, 0);

        // GN and other talkers keep only the satellites of their latest sentence.
        QCOMPARE(parse(s, sentence("GNGSV,2,2,05,21,10,100,30")), QList<int>{1});
        // The GN talker maps to NMEA_SYS_OTHER.
        QCOMPARE(s.gsv.system, int(NMEA_SYS_OTHER));
        // Sentence 2/2 places its single satellite at slot 4, and slot 0 is empty because slots
        // are not kept across sentences for this talker.
        QCOMPARE(s.gsv.sats[4].prn, 21);
        QCOMPARE(s.gsv.sats[0].prn, 0);
    }

    // 36 satellites in 9 sentences. Slot 31 must keep PRN 32 with SNR 20 + 32 = 52 while the last
    // four satellites go nowhere.
    void gsvKeepsTheFirst32Satellites()
    {
        QList<QList<QByteArray>> sats;
        for (int prn = 1; prn <= 36; ++prn)
            sats.append({QByteArray::number(prn), "10", "100", QByteArray::number(20 + prn)});
        nmea_dec_state s{};
        QCOMPARE(parse(s, gsvGroup("GL", sats, 36)), QList<int>{1});
        QCOMPARE(s.gsv.sats[31].prn, 32);
        QCOMPARE(s.gsv.sats[31].snr, 52);
    }

    // The sentence number picks the slots: anything but a plain 1 <= index <= total <= 99 is
    // dropped and touches nothing. Device bytes can come from the network.
    void gsvRejectsBadCounters_data()
    {
        // Each row must be rejected without changing the GSV state built by the sentence before
        // it.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("index 0") << QByteArray("GPGSV,3,0,10,01,10,100,41");
        QTest::newRow("negative index") << QByteArray("GPGSV,3,-1,10,01,10,100,41");
        QTest::newRow("index above total") << QByteArray("GPGSV,3,4,10,01,10,100,41");
        QTest::newRow("total 100") << QByteArray("GPGSV,100,100,10,01,10,100,41");
        // 4294967297 is 2^32 + 1. A 32-bit truncation would read it as the valid index 1.
        QTest::newRow("huge index") << QByteArray("GPGSV,3,4294967297,10,01,10,100,41");
        QTest::newRow("trailing junk") << QByteArray("GPGSV,3,2x,10,01,10,100,41");
        // A leading '+' counts as invalid, not as a positive number.
        QTest::newRow("sign") << QByteArray("GPGSV,+3,2,10,01,10,100,41");
        QTest::newRow("empty") << QByteArray("GPGSV,,,10,01,10,100,41");
        // Only the total is present, with no index.
        QTest::newRow("counters missing") << QByteArray("GPGSV,1");
    }

    void gsvRejectsBadCounters()
    {
        QFETCH(QByteArray, body);
        nmea_dec_state s{};
        // Opens a two-sentence group of 7 satellites with its first sentence, which reports
        // nothing yet.
        parse(s, sentence("GPGSV,2,1,07,01,10,100,41,02,20,200,42,03,30,300,43,04,40,040,44"));
        const nmea_gsv_t before = s.gsv;
        QCOMPARE(parse(s, sentence(body)), QList<int>{});
        // Compares the raw bytes of the whole GSV struct before and after, so any touched field
        // fails.
        QVERIFY(std::memcmp(&before, &s.gsv, sizeof before) == 0);
        // The group goes on as if the bad sentence had not been there.
        QCOMPARE(parse(s, sentence("GPGSV,2,2,07,05,10,100,45")), QList<int>{1});
        QCOMPARE(s.gsv.sats[0].prn, 1);
        QCOMPARE(s.gsv.sats[4].prn, 5);
    }

    void gsvWithoutSatellitesKeepsInView()
    {
        nmea_dec_state s{};
        parse(s, sentence("GPGSV,1,1,07,01,10,100,41"));
        // The sentence counts as parsed, but the missing in-view field leaves the earlier 7.
        QCOMPARE(parse(s, sentence("GPGSV,1,1")), QList<int>{1});  // no in-view field
        QCOMPARE(s.gsv.in_view, 7);
        // A non-numeric in-view field also leaves the earlier value.
        QCOMPARE(parse(s, sentence("GPGSV,1,1,xx")), QList<int>{1});
        QCOMPARE(s.gsv.in_view, 7);
    }

    void sxtAndVtg()
    {
        nmea_dec_state s{};
        // Field order: time yyyymmddhhmmss.ss, lon, lat, alt, yaw, pitch, velocity heading, speed,
        // roll, the four counts, gyro x/y/z, velocity e/n/u, status, reserved.
        const QByteArray full = sentence(
            "GPSXT,20240501123456.79,121.250000000,31.500000000,12.3456,271.50,-1.25,90.00,1.500,"
            "0.75,4,5,21,18,0.100,-0.200,0.300,1.000,-2.000,0.500,3,7");
        QCOMPARE(parse(s, full), QList<int>{1});
        const nmea_sxt_t &x = s.sxt;
        QCOMPARE(QList<double>({x.year, x.month, x.day, x.hour, x.minute}),
                 QList<double>({2024, 5, 1, 12, 34}));
        // The seconds 56.79 are checked with a tolerance, not compared exactly.
        QVERIFY(std::fabs(x.second - 56.79) < 0.005);
        QCOMPARE(
            QList<double>({x.lon, x.lat, x.alt, x.yaw, x.pitch, x.vel_heading, x.speed, x.roll}),
            QList<double>({121.25, 31.5, 12.3456, 271.5, -1.25, 90, 1.5, 0.75}));
        QCOMPARE(QList<int>({x.solq_pos, x.solq_heading, x.nv, x.nv_heading, x.status, x.reserved}),
                 QList<int>({4, 5, 21, 18, 3, 7}));
        QCOMPARE(QList<double>({x.gyr_x, x.gyr_y, x.gyr_z, x.vel_e, x.vel_n, x.vel_u}),
                 QList<double>({0.1, -0.2, 0.3, 1, -2, 0.5}));
        // 21 data fields: the reserved value stays, the rest is new.
        QCOMPARE(
            parse(s, sentence("GPSXT,20240501123457.00,1,2,3,4,5,6,7,8,1,1,1,1,0,0,0,0,0,0,2")),
            QList<int>{1});
        QCOMPARE(int(s.sxt.status), 2);
        QCOMPARE(int(s.sxt.reserved), 7);
        // The new sentence replaces the values it carries, so lon is now 1 while status takes the
        // last value given, 2.
        QCOMPARE(s.sxt.lon, 1.0);

        // A VTG fills s.vtg and switches s.type to "VTG".
        QCOMPARE(parse(s, sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K")), QList<int>{1});
        QCOMPARE(s.vtg.course, 54.7);
        QCOMPARE(QByteArray(s.type, 3), QByteArray("VTG"));
    }

    // nmea_to_solution is called after each sentence and copies only what the latest sentence type
    // carries.
    void solutionFromParsedSentences()
    {
        nmea_dec_state s{};
        gnss_sol_t sol{};
        parse(s, sentence("GPGGA,123519,4807.038,N,01131.000,E,2,08,0.9,545.4,M,46.9,M,3.5,"));
        nmea_to_solution(&sol, &s);
        QCOMPARE(int(sol.solq_pos), 2);
        QCOMPARE(int(sol.nv), 8);
        // Height is altitude plus undulation, with the undulation held as float, so 545.4 + 46.9f.
        QCOMPARE(sol.height, 545.4 + double(46.9f));
        // Latitude is converted to radians.
        QCOMPARE(sol.lat, (48 + 7.038 / 60) * GEO_DEG_TO_RAD);
        parse(s, sentence("GPRMC,123456,A,4807.038,N,01131.000,E,022.4,084.4,010524,003.1,W,R"));
        nmea_to_solution(&sol, &s);
        // RMC mode 'R' gives position quality 4.
        QCOMPARE(int(sol.solq_pos), 4);
        // The knots value is stored as given, compared to 22.4f.
        QCOMPARE(sol.speed, 22.4f);
        // RMC date 010524 and time 123456 become 2024-05-01 12:34:56 UTC, and the expected GPS
        // week and time of week come from the same conversion.
        const gps_time_t expected = utc_cal_to_gps_time({2024, 5, 1, 12, 34, 56});
        QCOMPARE(int(sol.week), int(expected.week));
        QCOMPARE(sol.tow_ms, expected.tow_ms);
        QCOMPARE(sol.lat, (48 + 7.038 / 60) * GEO_DEG_TO_RAD);  // RMC leaves the position alone
    }

    // --- writers -----------------------------------------------------------------------

    void ggaForTheCaster_data()
    {
        QTest::addColumn<QList<double>>("fix");  // y m d h min s lat lon height
        QTest::addColumn<QByteArray>("expected");
        // Writing the row's full sentence, with the checksum and CR LF spelled out, pins the exact
        // bytes and not only the fields.
        QTest::newRow("31.5 N 121.25 E at height 0, whole: checksum *7A and CR LF")
            << QList<double>{2024, 5, 1, 12, 34, 56, 31.5, 121.25, 0}
            << QByteArray(
                   "$GPGGA,123456.00,3130.00000742,N,12115.00002856,E,1,00,0.0,0.000,M,"
                   "0.000,M,0.0,0000*7A\r\n");
        QTest::newRow("south and west print absolute values")
            << QList<double>{2024, 5, 1, 12, 34, 56, -31.5, -121.25, 12.5}
            << sentence(
                   "GPGGA,123456.00,3130.00000742,S,12115.00002856,W,1,00,0.0,12.500,M,"
                   "0.000,M,0.0,0000");
        // Seconds print with two decimals. 59.995 would round to 60.00, so the writer carries into
        // the next minute: 12:35:00.00.
        QTest::newRow("995 ms prints the next second")
            << QList<double>{2024, 5, 1, 12, 34, 59.995, 0, 0, 0}
            << sentence(
                   "GPGGA,123500.00,0000.00000000,N,00000.00000000,E,1,00,0.0,0.000,M,"
                   "0.000,M,0.0,0000");
        // 59.994 rounds down to 59.99, and the second stays.
        QTest::newRow("994 ms keeps its second")
            << QList<double>{2024, 5, 1, 23, 59, 59.994, 0, 0, 0}
            << sentence(
                   "GPGGA,235959.99,0000.00000000,N,00000.00000000,E,1,00,0.0,0.000,M,"
                   "0.000,M,0.0,0000");
        // The carry runs through the hour and the day: 23:59:59.999 prints as 000000.00.
        QTest::newRow("999 ms at the end of the day")
            << QList<double>{2024, 5, 1, 23, 59, 59.999, 0, 0, 0}
            << sentence(
                   "GPGGA,000000.00,0000.00000000,N,00000.00000000,E,1,00,0.0,0.000,M,"
                   "0.000,M,0.0,0000");
    }

    void ggaForTheCaster()
    {
        QFETCH(QList<double>, fix);
        QFETCH(QByteArray, expected);
        char buf[NMEA_WRITE_MAX];
        const calendar_t utc{float(fix[0]), float(fix[1]), float(fix[2]),
                             float(fix[3]), float(fix[4]), float(fix[5])};
        // The argument order is longitude, then latitude, then height, so the row's fix[7] comes
        // before fix[6].
        const int n = nmea_make_gga(utc, fix[7], fix[6], fix[8], buf);
        QCOMPARE(QByteArray(buf), expected);
        // The return value is the number of bytes written, without the terminating NUL.
        QCOMPARE(n, expected.size());
    }

    // A latitude just under 11 degrees would print as 10 degrees and 60.00000000 minutes if the
    // rounded minutes did not carry. The expected "1100.00000000" checks the carry.
    void ggaSecondsCarryIntoDegrees()
    {
        gnss_sol_t gnss{};
        gnss.solq_pos = 2;
        gnss.nv = 7;
        gnss.hdop = 1.25f;
        gnss.lat = (11.0 - 1e-12) / GEO_RAD_TO_DEG;
        // A longitude of -1e-15 rad prints as zero but keeps its W hemisphere.
        gnss.lon = -1e-15;
        gnss.height = 30.0;
        gnss.undulation = -20.5f;
        gnss.diff_age = 3.0f;
        ins_sol_t ins{};
        char buf[NMEA_WRITE_MAX];
        // The time of week is 304514 s, which is 3 days and 12:35:14. The sentence shows 12:34:56,
        // 18 s earlier, from the GPS-to-UTC conversion.
        nmea_write_gga(2312, 304514000, &gnss, &ins, buf);
        // MSL height is 30 - (-20.5) = 50.5. hdop 1.25 prints with one decimal as 1.2, and the
        // satellite count is zero-padded to "07".
        QCOMPARE(QByteArray(buf), sentence("GPGGA,123456.00,1100.00000000,N,00000.00000000,W,2,07,"
                                           "1.2,50.500,M,-20.500,M,3.0,0000"));
    }

    // Qt applications run with the user's C locale; a comma as decimal point must not reach
    // the caster or confuse the parser.
    void numbersIgnoreTheCLocale()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess localedef;
        // Builds a German locale, which uses a comma as decimal point, into the temporary
        // directory, because the system may not have it installed.
        localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", dir.filePath("de_DE.UTF-8")});
        QVERIFY2(localedef.waitForFinished(30000), "localedef did not finish");
        // LOCPATH makes the C library look for locales in that directory.
        qputenv("LOCPATH", QFile::encodeName(dir.path()));
        // The name returned by setlocale can be overwritten by the next call, so it is copied
        // before the locale is switched.
        const QByteArray previous = std::setlocale(LC_NUMERIC, nullptr);
        QVERIFY2(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"),
                 "cannot build the de_DE locale with localedef (Debian package locales)");
        // Formats 1.5 under the switched locale, which proves later that the locale really took
        // effect.
        char check[16];
        std::snprintf(check, sizeof check, "%.1f", 1.5);
        const QString localised = QString::fromLatin1(check);

        char buf[NMEA_WRITE_MAX];
        nmea_make_gga({2024, 5, 1, 12, 34, 56}, 121.25, 31.5, 0, buf);
        nmea_dec_state s{};
        const QList<int> results =
            parse(s, sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
        // Restores the locale before any QCOMPARE. A failing compare returns from the test and
        // would otherwise leave the comma locale in place for every later test.
        std::setlocale(LC_NUMERIC, previous.constData());
        qunsetenv("LOCPATH");

        QCOMPARE(localised, QString("1,5"));  // the locale really is in effect
        QCOMPARE(written(buf), QString("$GPGGA,123456.00,3130.00000742,N,12115.00002856,E,1,00,"
                                       "0.0,0.000,M,0.000,M,0.0,0000*7A\r\n"));
        QCOMPARE(results, QList<int>{1});
        QCOMPARE(s.gga.alt, 545.4);
        // Exact equality shows that "545.4" and "4807.038" were read with '.' as the decimal point
        // despite the comma locale.
        QCOMPARE(s.gga.lat, 48 + 7.038 / 60);
    }

    void emptyAndInsSentences()
    {
        gnss_sol_t gnss{};
        ins_sol_t ins{};
        char buf[NMEA_WRITE_MAX];
        nmea_write_gga(2312, 304514000, &gnss, &ins, buf);
        // A zero GNSS solution and a zero INS status give a sentence with every field empty but a
        // valid checksum.
        QCOMPARE(written(buf), QString(sentence("GPGGA,,,,,,,,,,,,,,")));
        nmea_write_rmc(2312, 304514000, &gnss, &ins, buf);
        QCOMPARE(written(buf), QString(sentence("GPRMC,,,,,,,,,,,,,")));
        nmea_write_vtg(&ins, &gnss, buf);
        QCOMPARE(written(buf), QString(sentence("GPVTG,,,,,,,,,")));

        // INS status 3: the INS position is written even without a GNSS solution.
        ins.status = 3;
        ins.lat = -0.5;
        ins.lon = 2.0;
        ins.height = 100.0;
        gnss.undulation = 20.0f;
        nmea_write_gga(2312, 304514000, &gnss, &ins, buf);
        nmea_dec_state s{};
        QCOMPARE(parse(s, buf), QList<int>{1});
        // Quality is 0 because the GNSS solution is empty, though the position comes from the INS.
        QCOMPARE(int(s.gga.quality), 0);
        QVERIFY(std::fabs(s.gga.lat - -0.5 * GEO_RAD_TO_DEG) < 1e-9);
        QVERIFY(std::fabs(s.gga.lon - 2.0 * GEO_RAD_TO_DEG) < 1e-9);
        // Altitude is the INS height minus the undulation: 100 - 20 = 80.
        QCOMPARE(s.gga.alt, 80.0);
        QCOMPARE(s.gga.undulation, 20.0f);
        // Week 2312 and time of week 304514000 ms are 12:34:56 UTC.
        QCOMPARE(s.gga.hour * 3600 + s.gga.minute * 60 + s.gga.second, 12 * 3600 + 34 * 60 + 56.0);
    }

    void rmcCourseAndMode_data()
    {
        QTest::addColumn<float>("east");
        QTest::addColumn<float>("north");
        QTest::addColumn<int>("quality");
        // The first tail value is a placeholder that the test replaces with the speed it computes.
        QTest::addColumn<QString>("tail");  // speed, course, date, variation, mode, status
        // The course follows the velocity direction: east -2 gives 270, (1, 1) gives 45 and (0,
        // -1) gives 180. Quality 1 gives mode P, 4 gives R, 5 gives F and 7 gives A.
        QTest::newRow("west") << -2.0f << 0.0f << 1 << "3.89,270.00,010524,0.0,E,P,V";
        QTest::newRow("at rest") << 0.0f << 0.0f << 4 << "0.00,0.00,010524,0.0,E,R,V";
        QTest::newRow("north-east") << 1.0f << 1.0f << 5 << "2.75,45.00,010524,0.0,E,F,V";
        QTest::newRow("unknown quality") << 0.0f << -1.0f << 7 << "1.94,180.00,010524,0.0,E,A,V";
    }

    void rmcCourseAndMode()
    {
        QFETCH(float, east);
        QFETCH(float, north);
        QFETCH(int, quality);
        QFETCH(QString, tail);
        gnss_sol_t gnss{};
        gnss.solq_pos = quint8(quality);
        // The up component of 0.5 m/s is non-zero on purpose, to show it is part of the speed.
        gnss.vel_enu = {east, north, 0.5f};
        gnss.lat = 0.1;
        gnss.lon = -0.2;
        ins_sol_t ins{};
        char buf[NMEA_WRITE_MAX];
        const gps_time_t t = utc_cal_to_gps_time({2024, 5, 1, 12, 34, 56});
        nmea_write_rmc(t.week, t.tow_ms, &gnss, &ins, buf);
        const QString s = written(buf);
        // 0.1 rad = 5.729578 degrees, -0.2 rad = 11.459156 degrees west (seconds to 7 decimals).
        QVERIFY2(s.startsWith("$GPRMC,123456.00,A,0543.77468109,N,01127.54936218,W,"),
                 qPrintable(s));
        // The up component counts in the speed too (a three-axis norm).
        const double knots = std::sqrt(east * east + north * north + 0.25) / 0.514444444;
        // Replaces everything before the first comma with the computed knots. For "west", sqrt(4 +
        // 0.25) = 2.062 m/s / 0.514444 = 4.01, while the row's 3.89 is the horizontal-only value.
        QString expectedTail = tail;
        expectedTail.replace(0, tail.indexOf(','), QString::number(knots, 'f', 2));
        // ",W," anchors the tail right after the longitude hemisphere, and "*" its end before the
        // checksum.
        QVERIFY2(s.contains(",W," + expectedTail + "*"), qPrintable(s + " / " + expectedTail));
        nmea_dec_state st{};
        // The writer's RMC must also be accepted by the parser.
        QCOMPARE(parse(st, buf), QList<int>{1});
    }

    void vtgTraAndSxt()
    {
        gnss_sol_t gnss{};
        gnss.solq_pos = 4;
        gnss.nv = 17;
        gnss.diff_age = 1.5f;
        gnss.undulation = 10.0f;
        const gps_time_t t = utc_cal_to_gps_time({2024, 5, 1, 12, 34, 56});
        gnss.week = t.week;
        gnss.tow_ms = t.tow_ms + 250;
        ins_sol_t ins{};
        ins.yaw = float(3.14159265358979 / 2);  // pointing west
        ins.pitch = 0.1f;
        ins.roll = -0.2f;
        ins.vel_enu = {-3.0f, 4.0f, 0.0f};
        ins.lat = 31.5 * GEO_DEG_TO_RAD;
        ins.lon = 121.25 * GEO_DEG_TO_RAD;
        ins.height = 60.0;
        ins.status = 3;
        char buf[NMEA_WRITE_MAX];

        nmea_write_vtg(&ins, &gnss, buf);
        // The true course 270 comes from the yaw, not the velocity direction (323.13). The speed
        // of 5 m/s is 9.72 knots and 18.00 km/h.
        QCOMPARE(written(buf), QString(sentence("GPVTG,270.00,T,90.00,M,9.72,N,18.00,K,A")));
        nmea_dec_state s{};
        QCOMPARE(parse(s, buf), QList<int>{1});
        QCOMPARE(s.vtg.course, 270.0);

        nmea_write_tra(&ins, &gnss, buf);
        // The time of week's extra 250 ms gives 56.25. Pitch 0.1 rad and roll -0.2 rad print as
        // 5.73 and -11.46 degrees, followed by quality 4, 17 satellites and diff age 1.50.
        QCOMPARE(written(buf),
                 QString(sentence("GPTRA,123456.25,270.00,5.73,-11.46,4,17,1.50,0000")));

        const vec3_t rate{0.01f, -0.02f, 0.03f};
        // Adding 789 ms gives a seconds value near 56.79, which the parser checks to within 0.006.
        nmea_write_sxt(t.week, t.tow_ms + 789, &ins, &rate, &gnss, buf);
        QCOMPARE(parse(s, buf), QList<int>{1});
        const nmea_sxt_t &x = s.sxt;
        QCOMPARE(QList<double>({x.year, x.month, x.day, x.hour, x.minute}),
                 QList<double>({2024, 5, 1, 12, 34}));
        QVERIFY(std::fabs(x.second - 56.79) < 0.006);
        QVERIFY(std::fabs(x.lat - 31.5) < 1e-6 && std::fabs(x.lon - 121.25) < 1e-6);
        // The altitude is the INS height 60 minus the undulation 10.
        QCOMPARE(x.alt, 50.0);
        QCOMPARE(x.yaw, 270.0);
        QCOMPARE(x.vel_heading, 323.13);  // atan2(-3, 4) from north
        QCOMPARE(x.speed, 5.0);
        // Reserved is written as 0, and status as the INS status 3.
        QCOMPARE(QList<int>({x.solq_pos, x.nv, x.status, x.reserved}), QList<int>({4, 17, 3, 0}));
        // The z rate of 0.03 rad/s is 1.719 degrees per second.
        QCOMPARE(x.gyr_z, 1.719);

        // At rest the direction of the last movement is kept.
        ins.vel_enu = {0.05f, -0.1f, 0.0f};
        // The speed sqrt(0.05^2 + 0.1^2) = 0.11 m/s counts as at rest. Pointing this way would
        // give about 153 degrees, so 323.13 must be the heading kept from the previous call.
        nmea_write_sxt(t.week, t.tow_ms, &ins, &rate, &gnss, buf);
        QCOMPARE(parse(s, buf), QList<int>{1});
        QCOMPARE(s.sxt.vel_heading, 323.13);
    }

    void talker()
    {
        char buf[NMEA_WRITE_MAX];
        // Only the first two letters are used, so "GNSS" sets the talker GN.
        nmea_set_talker("GNSS");
        nmea_make_gga({2024, 5, 1, 0, 0, 0}, 0, 0, 0, buf);
        QVERIFY(written(buf).startsWith("$GNGGA,"));
        // Each of these values, and the null pointer next, must be ignored and leave GN in place.
        for (const char *bad : {"G", "G*", ",X", "\r\n"}) nmea_set_talker(bad);
        nmea_set_talker(nullptr);
        nmea_make_gga({2024, 5, 1, 0, 0, 0}, 0, 0, 0, buf);
        QVERIFY(written(buf).startsWith("$GNGGA,"));
    }

    // No value can make a writer run past NMEA_WRITE_MAX bytes.
    void writersStayBounded()
    {
        gnss_sol_t gnss{};
        gnss.solq_pos = 1;
        gnss.height = 1e300;
        gnss.hdop = 3e38f;
        gnss.lat = 1e300;
        ins_sol_t ins{};
        ins.height = -1e300;
        ins.vel_enu = {3e38f, 3e38f, 3e38f};
        const vec3_t rate{3e38f, -3e38f, std::nanf("")};
        char buf[NMEA_WRITE_MAX + 16];
        // Filling the buffer with 'x' shows whether any writer touches bytes past NMEA_WRITE_MAX.
        std::memset(buf, 'x', sizeof buf);
        // An unprintable value makes the writer return 0 and leave an empty string, not a
        // truncated sentence.
        QCOMPARE(nmea_write_gga(1, 2, &gnss, &ins, buf), 0);
        QCOMPARE(buf[0], '\0');
        QCOMPARE(nmea_write_sxt(1, 2, &ins, &rate, &gnss, buf), 0);
        QCOMPARE(nmea_write_rmc(1, 2, &gnss, &ins, buf), 0);
        // The 16 guard bytes past NMEA_WRITE_MAX must still be 'x' after every call.
        for (int i = NMEA_WRITE_MAX; i < int(sizeof buf); ++i) QCOMPARE(buf[i], 'x');
        QCOMPARE(nmea_make_gga({2024, 5, 1, 0, 0, 0}, 0, 0, 1e300, buf), 0);
        // A null GNSS solution and a null output buffer are also answered with 0.
        QCOMPARE(nmea_write_gga(1, 2, nullptr, &ins, buf), 0);
        QCOMPARE(nmea_make_gga({2024, 5, 1, 0, 0, 0}, 0, 0, 0, nullptr), 0);
    }

    // --- NmeaDecoder --------------------------------------------------------------------

    void ggaFrameByteByByte()
    {
        NmeaDecoder d;
        // The session id set on the decoder is copied into every frame it emits.
        d.sessionId = "uart_0";
        const QByteArray gga =
            sentence("GPGGA,235959.70,4807.038,N,01131.000,W,4,08,0.9,545.4,M,46.9,M,2.5,0001");
        // The UTC date is read before and after decoding, so the check holds even if midnight
        // passes in between.
        const QDate before = QDateTime::currentDateTimeUtc().date();
        // The third argument feeds the sentence one byte per chunk.
        QList<DataFrame> frames = decode(d, gga, 1);
        const QDate after = QDateTime::currentDateTimeUtc().date();
        QCOMPARE(frames.size(), 1);
        const DataFrame &f = frames.first();
        QCOMPARE(f.type, QString("GGA"));
        QCOMPARE(f.sessionId, QString("uart_0"));
        QVERIFY(f.nodeId.isEmpty() && f.timestampUs > 0);
        QCOMPARE(f.header, QStringList({"pc_counter", "utc", "ins_lat", "ins_lon", "solq_pos", "nv",
                                        "hdop", "ins_msl", "diff_age"}));
        // pc_counter starts at 1 and rises with each frame; the second decode of the same sentence
        // gives 2.
        QCOMPARE(value(f, "pc_counter"), 1.0);
        // The host's UTC date (not its local one) with the fix's whole second.
        const double utc = value(f, "utc");
        // The host's UTC date plus the fix's time of day, with the .70 fraction dropped.
        QVERIFY2(utc == utcOf(before, QTime(23, 59, 59)) || utc == utcOf(after, QTime(23, 59, 59)),
                 qPrintable(QString::number(utc, 'f', 3)));
        QCOMPARE(value(f, "ins_lat"), 48 + 7.038 / 60);
        // W makes the longitude negative in degrees.
        QCOMPARE(value(f, "ins_lon"), -(11 + 31.0 / 60));
        QCOMPARE(value(f, "solq_pos"), 4.0);
        QCOMPARE(value(f, "nv"), 8.0);
        // hdop passes through float, so it is compared with 0.9f widened to double.
        QCOMPARE(value(f, "hdop"), double(0.9f));
        QCOMPARE(value(f, "ins_msl"), 545.4);
        QCOMPARE(value(f, "diff_age"), 2.5);
        frames = decode(d, gga);
        QCOMPARE(value(frames.first(), "pc_counter"), 2.0);
    }

    void rmcAndSxtFrames()
    {
        NmeaDecoder d;
        const QList<DataFrame> frames = decode(
            d,
            sentence("GNRMC,003832.000,A,4404.1271062,N,12118.8438377,W,010.0,171.0,290322,,,D,V") +
                sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K") +
                sentence("GPSXT,20240501123456.789,121.25,31.5,12.5,271.5,-1.25,90,1.5,0.75,4,5,"
                         "21,18,0.1,-0.2,0.3,1,-2,0.5,3,7"));
        // Three sentences give two frames, because VTG produces none.
        QCOMPARE(frames.size(), 2);  // VTG gives none
        const DataFrame &rmc = frames[0];
        QCOMPARE(rmc.type, QString("RMC"));
        QCOMPARE(rmc.header, QStringList({"pc_counter", "utc", "ins_lat", "ins_lon", "rmc_mode",
                                          "ground_speed", "course_over_ground"}));
        QCOMPARE(value(rmc, "utc"), utcOf(QDate(2022, 3, 29), QTime(0, 38, 32)));
        // 68 is the character code of the mode letter 'D'.
        QCOMPARE(value(rmc, "rmc_mode"), 68.0);
        // Published in metres per second like every other speed.
        QCOMPARE(value(rmc, "ground_speed"), 10.0 * 1852.0 / 3600.0);
        QCOMPARE(value(rmc, "course_over_ground"), 171.0);

        const DataFrame &sxt = frames[1];
        QCOMPARE(sxt.type, QString("SXT"));
        QCOMPARE(sxt.header.size(), 21);
        // The column name is "spped_yaw" exactly as the decoder spells it.
        QCOMPARE(sxt.header.at(7), QString("spped_yaw"));
        QCOMPARE(sxt.header.last(), QString("ins_status"));
        // The SXT time keeps its milliseconds: ".789" becomes 56.789 s.
        QCOMPARE(value(sxt, "utc"), utcOf(QDate(2024, 5, 1), QTime(12, 34, 56, 789)));
        QCOMPARE(value(sxt, "ins_lat"), 31.5);
        QCOMPARE(value(sxt, "ins_lon"), 121.25);
        QCOMPARE(value(sxt, "ins_yaw"), 271.5);
        QCOMPARE(value(sxt, "spped_yaw"), 90.0);
        QCOMPARE(value(sxt, "nv_heading"), 18.0);
        QCOMPARE(value(sxt, "ins_vel_n"), -2.0);
        QCOMPARE(value(sxt, "ins_status"), 3.0);
    }

    // A date no integer holds (the year 9999999999999 here) is as impossible as 31 February:
    // converted to an integer as it comes, it would be undefined behaviour.
    void impossibleDatesPassQtsInvalidValue()
    {
        NmeaDecoder d;
        const QList<DataFrame> frames =
            decode(d, sentence("GPRMC,256161,A,0000.0,N,00000.0,E,0,0,") +
                          sentence("GPSXT,99999999999999999999999,1,2"));
        QCOMPARE(frames.size(), 2);
        // Both frames are still emitted, with utc set to whatever an invalid QDateTime gives, not
        // a converted overflow.
        const double invalid = double(QDateTime().toMSecsSinceEpoch()) / 1000.0;
        QCOMPARE(value(frames[0], "utc"), invalid);
        QCOMPARE(value(frames[1], "utc"), invalid);
    }

    void gsvFrames()
    {
        NmeaDecoder d;
        QList<QList<QByteArray>> sats;
        for (int prn : {2, 5, 7, 12, 13, 15, 18, 24, 29, 120})
            sats.append({QByteArray::number(prn), "10", "100", prn == 7 || prn == 15 ? "" : "40"});
        QList<DataFrame> frames = decode(d, gsvGroup("GP", sats, 10));
        QCOMPARE(frames.size(), 1);
        // The frame type includes the talker, for example "GPGSV".
        QCOMPARE(frames[0].type, QString("GPGSV"));
        QCOMPARE(frames[0].header,
                 QStringList({"pc_counter", "nv", "G02_snr", "G05_snr", "G12_snr", "G13_snr",
                              "G18_snr", "G24_snr", "G29_snr", "G120_snr"}));
        // nv is the group's in-view count, 10.
        QCOMPARE(value(frames[0], "nv"), 10.0);
        QCOMPARE(value(frames[0], "G29_snr"), 40.0);

        // GN groups count but give no frame; each system has its own type and letter.
        frames = decode(d, gsvGroup("GN", {{"5", "1", "2", "30"}}, 1) +
                               gsvGroup("GL", {{"65", "1", "2", "31"}}, 1) +
                               gsvGroup("GA", {{"3", "1", "2", "32"}}, 1) +
                               gsvGroup("GB", {{"14", "1", "2", "33"}}, 1) +
                               gsvGroup("GQ", {{"193", "1", "2", "34"}}, 1) +
                               gsvGroup("GP", {{"9", "1", "2", "0"}}, 1));
        // Collects each frame's type and last column name to check the per-system naming.
        QStringList types, names;
        for (const DataFrame &f : frames) {
            types << f.type;
            names << f.header.last();
        }
        // No frame is produced for GN, nor for the GP group whose only satellite has SNR 0.
        QCOMPARE(types, QStringList({"GLGSV", "GAGSV", "GBGSV", "GQGSV"}));
        // Each system has its own prefix: GL gives R, GA gives E, GB gives C and GQ gives Q. The
        // PRN 3 is still padded to "E03".
        QCOMPARE(names, QStringList({"R65_snr", "E03_snr", "C14_snr", "Q193_snr"}));
        // The counter rises with every completed group, even one without a frame. The earlier GP
        // group was 1, GN is 2 and GL is 3.
        QCOMPARE(value(frames[0], "pc_counter"), 3.0);  // the GN group counted as 2
        frames = decode(d, gsvGroup("GP", {{"9", "1", "2", "35"}}, 1));
        // GA, GB and GQ took 4 to 6, and the silent GP group took 7, so this group is 8.
        QCOMPARE(value(frames[0], "pc_counter"), 8.0);  // the silent GP group counted too
    }

    void nothingFromCanFrames()
    {
        NmeaDecoder d;
        QSignalSpy spy(&d, &IFrameDecoder::frameDecoded);
        // CAN payloads are ignored even when they hold a valid sentence, and no frameDecoded
        // signal is sent.
        d.feedCanFrame(0x181, sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"), false, false);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(d.name(), QString("NmeaDecoder"));
        QCOMPARE(d.supportedTypes(),
                 QStringList({"GGA", "RMC", "SXT", "GPGSV", "GLGSV", "GAGSV", "GBGSV", "GQGSV"}));
    }

    // The bulk take passes over hunted bytes and line characters exactly as the byte input
    // does: a real log, binary noise with false starts, and a line too long to keep.
    void takeMatchesByteInput()
    {
        // An environment variable can redirect the test data; the compiled-in directory is the
        // default.
        QString dir =
            qEnvironmentVariable("QUORSEL_TESTDATA_DIR", QStringLiteral(QUORSEL_TESTDATA_DIR));
        QFile f(QDir(dir).filePath("nmea/ublox-zed-f9p-nmea.log"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        // The fixed seed makes the noise the same on every run.
        QRandomGenerator rng(8);
        QByteArray noise(2000, '\0');
        for (char &c : noise) c = char(rng.bounded(256));
        // A '$' every 53 bytes plants false starts throughout the noise.
        for (int i = 0; i < noise.size(); i += 53) noise[i] = '$';
        const QByteArray gga =
            sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
        // The stream holds the log, noise, a GGA, a "$GP" line of over 300 bytes, a GGA, a stray
        // '$' directly before a GGA, noise, then a GGA.
        const QByteArray stream = f.readAll() + noise + gga + "$GP" + QByteArray(300, 'x') + "\n" +
                                  gga + "$" + gga + noise + gga;
        // Pairs the byte-at-a-time input with the bulk take function, plus a text dump of the
        // state used to compare the two paths event by event.
        const FramerUnderTest<nmea_dec_state> framer{
            nmea_dec_input, nmea_dec_take, [](const nmea_dec_state &s) {
                // The dump shows the first pos bytes of the buffer when a line is open, and
                // otherwise at least two bytes, so leftover hunt bytes are compared too.
                const int held = s.pos > 0 ? s.pos : qMax(s.len, 2);
                return QStringLiteral("pos=%1 len=%2 type=%3 %4")
                    .arg(s.pos)
                    .arg(s.len)
                    .arg(QString::fromLatin1(s.type, 3))
                    .arg(QString::fromLatin1(QByteArray(s.buf, held).toHex()));
            }};
        // The call with no pieces gives the reference events, which every split from takePieces
        // must reproduce exactly.
        const QStringList expected = framerEvents(framer, stream, {});
        // More than 100 events confirms that the log was actually read and processed.
        QVERIFY(expected.size() > 100);
        for (const QList<int> &pieces : takePieces())
            QCOMPARE(framerEvents(framer, stream, pieces), expected);
    }

    // A real receiver log fed one byte per chunk gives the frames of the whole file at once.
    void realLogInAnyChunking()
    {
        QString dir =
            qEnvironmentVariable("QUORSEL_TESTDATA_DIR", QStringLiteral(QUORSEL_TESTDATA_DIR));
        QFile f(QDir(dir).filePath("nmea/ublox-zed-f9p-nmea.log"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QByteArray log = f.readAll();
        // Each chunking gets its own decoder, so counters and parser state do not mix.
        NmeaDecoder whole, bytewise, sevens;
        auto strip = [](QList<DataFrame> frames) {
            for (DataFrame &fr : frames) {
                // timestampUs is host time at decode, which differs between runs, so it is zeroed
                // before comparing.
                fr.timestampUs = 0;
                // A GGA's date is today's: keep only its time of day.
                if (fr.type == "GGA") fr.data[1] = std::fmod(fr.data[1].toDouble(), 86400.0);
            }
            return frames;
        };
        const QList<DataFrame> a = strip(decode(whole, log));
        // The whole log gives 261 frames, which fixes the count the chunked runs must match.
        QCOMPARE(a.size(), 261);
        const QList<DataFrame> b = strip(decode(bytewise, log, 1));
        const QList<DataFrame> c = strip(decode(sevens, log, 7));
        QCOMPARE(b.size(), a.size());
        QCOMPARE(c.size(), a.size());
        for (int i = 0; i < a.size(); ++i) {
            // JSON compares every field of the frames, not only their count.
            QCOMPARE(DataFrameUtils::toJson(b[i]), DataFrameUtils::toJson(a[i]));
            QCOMPARE(DataFrameUtils::toJson(c[i]), DataFrameUtils::toJson(a[i]));
        }
    }

    // A binary frame whose bytes hold "$V", right before a GGA: both come out, in the process
    // (any chunking) and from quorsel-feed, which decodes a file as the program does.
    void binaryFrameHoldingADollarThenSentence()
    {
        QByteArray payload = testframes::kr83Head(1u << 5);        // sys_time, 8 bytes
        testframes::put<quint64>(payload, 0x0102035624050607ull);  // "$V" in the middle
        const QByteArray frame = testframes::frame(payload);
        // Makes sure the binary frame really carries the "$V" that could restart an NMEA line.
        QVERIFY(frame.contains("$V"));
        const QByteArray stream =
            frame + sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");

        // NmeaDecoder alone sees only the GGA in every chunking. The binary bytes before it must
        // not eat the sentence.
        for (int chunk : {1, 7, int(stream.size())}) {
            NmeaDecoder nmea;
            const QList<DataFrame> frames = decode(nmea, stream, chunk);
            QCOMPARE(frames.size(), 1);
            QCOMPARE(frames.first().type, QString("GGA"));
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath("kr83-then-gga.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file holds exactly the same stream that was checked in-process above.
        QCOMPARE(file.write(stream), qint64(stream.size()));
        file.close();
        QProcess feed;
        feed.start(QStringLiteral(QUORSEL_BIN_DIR "/quorsel-feed"), {file.fileName()});
        // quorsel-feed runs as a separate process and must finish within 30 seconds.
        QVERIFY2(feed.waitForFinished(30000), "quorsel-feed did not finish");
        QCOMPARE(feed.exitCode(), 0);
        QStringList types;
        // Each non-empty output line is one frame as JSON, and only its type is kept.
        for (const QByteArray &line : feed.readAllStandardOutput().split('\n')) {
            if (line.isEmpty()) continue;
            DataFrame f;
            QVERIFY2(DataFrameUtils::fromJson(line, {}, {}, {}, &f, nullptr), line.constData());
            types << f.type;
        }
        // The binary frame comes first, then the sentence, in stream order.
        QCOMPARE(types, QStringList({"KR83", "GGA"}));
    }

    // The worker hands every chunk to the binary frame decoder first.
    void binaryFrameBeforeSentenceInOneChunk()
    {
        DecoderWorker worker;
        QSignalSpy batches(&worker, &DecoderWorker::framesBatched);
        // Called directly, so the worker's setup runs on the test thread without a separate
        // thread.
        worker.onThreadStarted();
        // The sentence comes first in the chunk and the binary frame second.
        worker.feedBytes(sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
                         testframes::frame(testframes::kr91Packet()));
        // Waits up to 500 ms for the single batch the chunk produces.
        QTRY_COMPARE_WITH_TIMEOUT(batches.count(), 1, 500);
        const auto frames = batches.first().first().value<QList<DataFrame>>();
        QCOMPARE(frames.size(), 2);
        // KR91 comes out before GGA although it comes second in the bytes.
        QCOMPARE(frames[0].type, QString("KR91"));
        QCOMPARE(frames[1].type, QString("GGA"));
    }
};

// A QCoreApplication is needed here, unlike the line splitter test, because the tests run QProcess
// and wait on queued signals with QTRY.
QTEST_GUILESS_MAIN(TestNmea)
#include "tst_nmea.moc"
