// RTCM 3: the framer and message decoder of the protocol library, and Rtcm3Decoder's frames.
// Messages are built bit by bit by rtcm3_frame_builder.h; real frames come from the shared
// captures (the script test compares whole captures with gpsdecode and convbin).
#include <QtTest>
#include <cmath>
#include <cstring>

#include "decoder_feed.h"
#include "framer_take_check.h"
#include "protocol/rtcm3.h"
#include "rtcm3_decoder.h"
#include "rtcm3_frame_builder.h"

using namespace rtcmframes;

// Checks the RTCM 3 byte framer, bit readers, 24-bit CRC and message decoder directly through the
// rtcm3_dec_* and rtcm3_get_* functions, then the Rtcm3Decoder object through decode(). Each
// direct test builds bytes with the frame builder or reads a capture. It pushes them one byte at a
// time into a value-initialised rtcm3_dec_state and decodes whenever the framer reports a
// completed message. The framer state is plain data, so every test or row starts from a fresh
// state and nothing carries over between rows. Registering Msm4 as a metatype lets whole synthetic
// MSM4 messages travel as QTest data columns.
Q_DECLARE_METATYPE(rtcmframes::Msm4)

namespace {

QString testdataPath(const QString &relative)
{
    // The environment variable overrides the compiled-in default, so the same binary can run
    // against another copy of the shared test data.
    const QString root =
        qEnvironmentVariable("QUORSEL_TESTDATA_DIR", QStringLiteral(QUORSEL_TESTDATA_DIR));
    return root + QLatin1Char('/') + relative;
}

QByteArray readTestdata(const QString &relative)
{
    QFile f(testdataPath(relative));
    // A missing file aborts the whole test run through qFatal instead of failing a single row.
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(f.fileName()));
    return f.readAll();
}

// Types of the messages the framer completes, in order.
QList<int> framedTypes(rtcm3_dec_state *s, const QByteArray &bytes)
{
    QList<int> types;
    for (char ch : bytes)
        if (rtcm3_dec_input(s, quint8(ch)) == 1) types.append(s->type);
    return types;
}

// Frames one message and decodes it; -99 when the framer did not complete it.
int frameAndDecode(const QByteArray &bytes, rtcm3_obs_t *out)
{
    rtcm3_dec_state s{};
    // -99 lies outside the results the tests expect from decoding (1, 5 and -1), so it marks that
    // no message was framed; when several messages complete, the last one's result is returned.
    int result = -99;
    for (char ch : bytes)
        if (rtcm3_dec_input(&s, quint8(ch)) == 1) result = rtcm3_dec_decode(&s, out);
    return result;
}

// One line per kept signal: "G05 1C pr=... cp=... cnr=40 lock=3 half=1".
QStringList describe(const rtcm3_obs_t &obs)
{
    QStringList out;
    for (int i = 0; i < obs.nobs; ++i) {
        const rtcm3_sat_obs_t &sat = obs.obs[i];
        // A satellite with no kept signals still gets one line ending in '-', so a test can tell
        // it was listed.
        if (sat.nsig == 0) out << QString::asprintf("%c%02d -", sat.sys, sat.prn);
        for (int k = 0; k < sat.nsig; ++k) {
            const rtcm3_sig_obs_t &g = sat.sig[k];
            out << QString::asprintf("%c%02d %s pr=%.4f cp=%.4f cnr=%g lock=%d half=%d", sat.sys,
                                     sat.prn, g.code, g.pr, g.cp, double(g.cnr), g.lock, g.half);
        }
    }
    return out;
}

QString line(const char *sat, const char *code, double pr, double cp, int cnr = 40, int lock = 0,
             int half = 0)
{
    // Mirrors describe()'s format so expected and decoded lines compare as strings; cnr=40 is what
    // the rows expect from cells built without a C/N0 value.
    return QString::asprintf("%s %s pr=%.4f cp=%.4f cnr=%d lock=%d half=%d", sat, code, pr, cp, cnr,
                             lock, half);
}

// The same payload under another message type.
QByteArray withType(QByteArray payload, int type)
{
    // The type fills the first 12 bits: its high eight bits become byte 0 and its low four the top
    // nibble of byte 1, whose low nibble belongs to the next field and is kept. For 1006 (0x3EE),
    // byte 0 becomes 0x3E and byte 1's top nibble becomes 0xE.
    payload[0] = char(type >> 4);
    payload[1] = char((quint8(payload[1]) & 0x0F) | ((type & 0x0F) << 4));
    return payload;
}

double finePr(int v)
{
    // Scales a fine pseudorange count by kLightMs times 2^-24, so finePr(1000) is 1000 * kLightMs
    // / 16777216.
    return v * std::ldexp(kLightMs, -24);
}
double fineCp(int v)
{
    // The phase step is 2^-29 of kLightMs, 32 times finer than finePr's, so fineCp(2000) equals
    // finePr(62.5).
    return v * std::ldexp(kLightMs, -29);
}

// n satellites (PRN 1..n) on the given signals, every cell set.
Msm4 fullMsm(int nsat, const QVector<int> &sigIds)
{
    Msm4 m;
    for (int prn = 1; prn <= nsat; ++prn) {
        // Satellite n gets integer milliseconds 70 + n, so each PRN has its own rough range.
        m.sats.append({prn, 70 + prn, 3 * prn});
        // Each cell holds fine pr n*10, fine cp -n*100, lock 1, half 0 and cnr 30 + signal id. The
        // cnr therefore tells which mask slot a kept signal came from, for example 40 for id 10.
        for (int id : sigIds) m.cells.append({prn, id, prn * 10, -prn * 100, 1, 0, 30 + id});
    }
    m.sigIds = sigIds;
    return m;
}

// A complete NMEA sentence placed between frames; the framer has to pass over it while hunting for
// the next preamble.
const QByteArray kGga("$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n");

// GPS satellite 5 on 1C and 2W; the 2W pseudorange is marked invalid.
Msm4 g05TwoSignals()
{
    Msm4 m;
    m.staid = 77;
    m.epoch = 345600000;
    m.sats = {{5, 72, 512}};
    m.sigIds = {2, 10};
    // Cell fields run prn, signal id, fine pr, fine cp, lock, half, cnr, as the expected lines in
    // msm4_data show. -16384 is the lowest 15-bit value, which the decoder treats as an invalid
    // pseudorange.
    m.cells = {{5, 2, 1000, 2000, 15, 1, 47}, {5, 10, -16384, -3000, 7, 0, 39}};
    return m;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot with a _data partner runs once per row added
// there.
class TestRtcm3 : public QObject {
    Q_OBJECT
private slots:
    void bitReaders_data()
    {
        QTest::addColumn<QByteArray>("buf");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("count");  // 38: rtcm3_get_bits38; negative: signed of -count bits
        QTest::addColumn<double>("expected");
        // Skipping the first four bits of 0x12 0x34 leaves 0010 0011 0100, which is 0x234.
        QTest::newRow("12 bits across two bytes")
            << QByteArray("\x12\x34\x56", 3) << 4 << 12 << double(0x234);
        QTest::newRow("32 bits unaligned")
            << QByteArray("\x0f\xff\xff\xff\xf0", 5) << 4 << 32 << 4294967295.0;
        QTest::newRow("single bit") << QByteArray("\x02", 1) << 6 << 1 << 1.0;
        // The lowest 15-bit value must come back negative, which proves sign extension; it is also
        // the invalid marker the MSM4 decoder checks for.
        QTest::newRow("15-bit invalid marker")
            << BitWriter().put(0, 3).put(-16384, 15).bytes() << 3 << -15 << -16384.0;
        QTest::newRow("22-bit small negative")
            << BitWriter().put(1, 1).put(-5, 22).bytes() << 1 << -22 << -5.0;
        QTest::newRow("38-bit negative coordinate")
            << BitWriter().put(5, 3).put(-44723575368LL, 38).bytes() << 3 << 38 << -44723575368.0;
        QTest::newRow("38-bit largest")
            << BitWriter().put((1LL << 37) - 1, 38).bytes() << 0 << 38 << double((1LL << 37) - 1);
    }

    void bitReaders()
    {
        QFETCH(QByteArray, buf);
        QFETCH(int, pos);
        QFETCH(int, count);
        QFETCH(double, expected);
        // Eight zero bytes of padding keep any read beyond the written bits inside the buffer.
        buf.append(QByteArray(8, '\0'));
        const auto *p = reinterpret_cast<const uint8_t *>(buf.constData());
        // The count column picks the reader: 38 selects the 38-bit reader, a negative count the
        // signed reader with -count bits, and anything else the unsigned one.
        const double got = count == 38 ? rtcm3_get_bits38(p, pos)
                           : count < 0 ? double(rtcm3_get_sbits(p, pos, -count))
                                       : double(rtcm3_get_bits(p, pos, count));
        QCOMPARE(got, expected);
    }

    void crcCheckValues()
    {
        const QByteArray check("123456789");
        // The check string "123456789" pins the CRC's polynomial and start value independently of
        // the builder's own crc24q.
        QCOMPARE(rtcm3_crc24q(reinterpret_cast<const uint8_t *>(check.constData()), 9), 0xCDE703u);
        const QByteArray real = readTestdata("rtcm/frames/1074_frame.bin");
        // Every length, so each tail after the eight-byte steps is covered.
        for (int len = 0; len <= real.size(); ++len)
            QCOMPARE(rtcm3_crc24q(reinterpret_cast<const uint8_t *>(real.constData()), len),
                     rtcmframes::crc24q(real.left(len)));
    }

    void framing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("types");
        const QByteArray f1005 = frame(stationPayload(1, 1, 2, 3));
        const QByteArray f1074 = frame(msm4Payload(g05TwoSignals()));
        // 1023 is the largest length the 10-bit length field can hold. Padding a 1033 payload up
        // to it checks the framer at its maximum and that it frames the next message right after.
        QByteArray longest = payload(1033);
        longest.append(QByteArray(1023 - longest.size(), '\x5a'));

        QTest::newRow("one 1005") << f1005 << QList<int>{1005};
        QTest::newRow("text and binary junk before the first frame")
            << QByteArray("[USB1]\r\n<OK\r\n\x01\x02\xff", 16) + f1005 << QList<int>{1005};
        // 0x04 after the preamble sets a reserved bit, so the framer must drop this start and
        // still find the frame right behind it.
        QTest::newRow("preamble with a reserved bit set, then a frame")
            << QByteArray("\xd3\x04", 2) + f1005 << QList<int>{1005};
        QTest::newRow("NMEA between frames")
            << f1005 + kGga + f1074 + kGga << QList<int>{1005, 1074};
        QTest::newRow("bad CRC dropped, next frame kept")
            << frame(stationPayload(1, 1, 2, 3), true) + f1074 << QList<int>{1074};
        // 999, 1201 and 4094 are dropped while 1000 and 1200 pass, so the accepted type range is
        // inclusive at both ends.
        QTest::newRow("proprietary 4094 dropped")
            << frame(payload(4094)) + f1005 << QList<int>{1005};
        QTest::newRow("type 999 dropped") << frame(payload(999)) + f1005 << QList<int>{1005};
        QTest::newRow("type 1201 dropped") << frame(payload(1201)) + f1005 << QList<int>{1005};
        QTest::newRow("types 1000 and 1200 framed")
            << frame(payload(1000)) + frame(payload(1200)) << QList<int>{1000, 1200};
        QTest::newRow("1033 framed") << frame(payload(1033)) << QList<int>{1033};
        QTest::newRow("1023-byte payload") << frame(longest) + f1005 << QList<int>{1033, 1005};
    }

    void framing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, types);
        rtcm3_dec_state s{};
        QCOMPARE(framedTypes(&s, bytes), types);
        // After the last frame nothing may be held, so a trailing complete frame leaves the framer
        // hunting again.
        QCOMPARE(s.pos, 0);
    }

    // The bulk take passes over hunted bytes and message bodies exactly as the byte input does.
    void takeMatchesByteInput()
    {
        // A fixed seed keeps the noise, and so the expected events, the same on every run.
        QRandomGenerator rng(9);
        QByteArray noise(3000, '\0');
        for (char &c : noise) c = char(rng.bounded(256));
        for (int i = 0; i < noise.size(); i += 97) noise[i] = '\xd3';  // false starts
        const QByteArray f1074 = frame(msm4Payload(g05TwoSignals()));
        QByteArray longest = payload(1033);
        longest.append(QByteArray(1023 - longest.size(), '\xd3'));
        // The stream mixes a capture, noise with false preambles, a frame cut after 20 bytes, a
        // maximum-length frame, a bad-CRC frame and a zero-length start. Every hunting and
        // collecting path of the bulk take therefore has to agree with byte input.
        const QByteArray stream = readTestdata("rtcm/rtklib/testglo.rtcm3") + noise + f1074 +
                                  f1074.left(20) + frame(longest) + frame(payload(1005), true) +
                                  QByteArray("\xd3\x00", 2) + noise + f1074;
        const FramerUnderTest<rtcm3_dec_state> framer{
            rtcm3_dec_input, rtcm3_dec_take, [](const rtcm3_dec_state &s) {
                // Once a message completes, pos is back to 0, so the dump shows the held message
                // (len plus CRC bytes) instead of a partly collected one.
                const int held = s.pos > 0 ? s.pos : s.len + RTCM3_CRC_LEN;
                return QStringLiteral("pos=%1 len=%2 type=%3 %4")
                    .arg(s.pos)
                    .arg(s.len)
                    .arg(s.type)
                    .arg(QString::fromLatin1(
                        QByteArray(reinterpret_cast<const char *>(s.buf), held).toHex()));
            }};
        // An empty piece list gives the byte-by-byte reference; each split from takePieces() must
        // produce identical event strings.
        const QStringList expected = framerEvents(framer, stream, {});
        // The capture's 429 messages, the two whole 1074s (the cut one swallows the long 1033
        // as its body), the end.
        QCOMPARE(expected.size(), 429 + 2 + 1);
        for (const QList<int> &pieces : takePieces())
            QCOMPARE(framerEvents(framer, stream, pieces), expected);
    }

    void reservedBitsNeverLock()
    {
        for (int b = 4; b < 256; ++b) {
            if (!(b & 0xFC)) continue;
            rtcm3_dec_state s{};
            // Each start is the preamble followed by a byte with a reserved bit set; the framer
            // must drop it before collecting anything.
            rtcm3_dec_input(&s, 0xD3);
            rtcm3_dec_input(&s, quint8(b));
            QCOMPARE(s.pos, 0);
        }
        // Random bytes holding such pairs only: nothing is ever collected past the pair.
        QRandomGenerator rng(5);
        rtcm3_dec_state s{};
        for (int i = 0; i < 20000; ++i) {
            // Odd positions always carry 0x04, so no pair can be valid and the framer may hold at
            // most the preamble byte.
            const quint8 byte = (i % 2) ? quint8(0x04 | rng.bounded(256)) : 0xD3;
            QCOMPARE(rtcm3_dec_input(&s, byte), 0);
            QVERIFY(s.pos <= 1);
        }
    }

    void stationMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("staid");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::addColumn<double>("height");
        QTest::newRow("1005 standard test station")
            << frame(stationPayload(2003, 1114104.5999, -4850729.7108, 3975521.4643)) << 5 << 2003
            << 1114104.5999 << -4850729.7108 << 3975521.4643 << 0.0;
        // ant_height is a float, so the expected height is passed through float for an exact
        // comparison.
        QTest::newRow("1006 with antenna height")
            << frame(stationPayload(4095, -1.0001, 0.0001, -6378137.0, 6.5535)) << 5 << 4095
            << -1.0001 << 0.0001 << -6378137.0 << double(6.5535f);
        QTest::newRow("1005 capture, negative x and z")
            << readTestdata("rtcm/frames/1005_frame.bin") << 5 << 0 << -4472357.5368 << 2670485.1794
            << -3669374.4263 << 0.0;
        QTest::newRow("1006 capture") << readTestdata("rtcm/frames/1006_frame.bin") << 5 << 0
                                      << -4472357.5368 << 2670485.1794 << -3669374.4263 << 0.0;
        // A good CRC on a short message: its CRC bytes must not be read as coordinates.
        QTest::newRow("1005 one byte short")
            << frame(stationPayload(1, 1, 2, 3).left(18)) << -1 << 0 << 0.0 << 0.0 << 0.0 << 0.0;
        // The 19-byte 1005 body relabelled as 1006 lacks the two-byte antenna height, so its
        // length check must fail.
        QTest::newRow("1006 without its height field")
            << frame(withType(stationPayload(1, 1, 2, 3), 1006)) << -1 << 0 << 0.0 << 0.0 << 0.0
            << 0.0;
        QTest::newRow("1006 one byte short") << frame(stationPayload(1, 1, 2, 3, 1.5).left(20))
                                             << -1 << 0 << 0.0 << 0.0 << 0.0 << 0.0;
    }

    void stationMessages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(int, staid);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, z);
        QFETCH(double, height);
        rtcm3_obs_t obs;
        // The 0xAB fill exposes fields the decoder leaves untouched. Even the failing rows expect
        // staid, coordinates, height, nobs and tow_ms at zero, so decoding must clear the whole
        // output.
        std::memset(&obs, 0xAB, sizeof obs);
        QCOMPARE(frameAndDecode(bytes, &obs), result);
        QCOMPARE(int(obs.staid), staid);
        QVERIFY2(std::fabs(obs.pos_x - x) < 1e-5, qPrintable(QString::number(obs.pos_x, 'f', 5)));
        QVERIFY2(std::fabs(obs.pos_y - y) < 1e-5, qPrintable(QString::number(obs.pos_y, 'f', 5)));
        QVERIFY2(std::fabs(obs.pos_z - z) < 1e-5, qPrintable(QString::number(obs.pos_z, 'f', 5)));
        QCOMPARE(double(obs.ant_height), height);
        QCOMPARE(int(obs.nobs), 0);
        QCOMPARE(obs.tow_ms, 0u);
    }

    void msm4_data()
    {
        QTest::addColumn<Msm4>("msg");
        QTest::addColumn<int>("cutBytes");  // bytes removed from the end of the payload
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("nobs");
        QTest::addColumn<int>("signalCount");
        QTest::addColumn<QStringList>("lines");  // checked when not empty

        const Msm4 g05 = g05TwoSignals();
        // Each signal's pr and cp are this rough range plus their own fine parts.
        const double r05 = roughRange(g05.sats[0]);
        QTest::newRow("G05 on 1C and 2W, 2W pseudorange invalid")
            << g05 << 0 << 1 << 1 << 2
            << QStringList{line("G05", "1C", r05 + finePr(1000), r05 + fineCp(2000), 47, 15, 1),
                           line("G05", "2W", 0, r05 + fineCp(-3000), 39, 7, 0)};

        Msm4 noPhase = g05;
        // -2097152 is the lowest 22-bit value, the invalid phase marker; only 1C's cp drops to 0,
        // and its pr stays.
        noPhase.cells[0].fineCp = -2097152;
        QTest::newRow("invalid fine phase keeps the pseudorange")
            << noPhase << 0 << 1 << 1 << 2
            << QStringList{line("G05", "1C", r05 + finePr(1000), 0, 47, 15, 1),
                           line("G05", "2W", 0, r05 + fineCp(-3000), 39, 7, 0)};

        Msm4 noRough = g05;
        // Integer milliseconds of 255 mark a missing rough range, so every signal of this
        // satellite loses pr and cp but keeps cnr, lock and half.
        noRough.sats[0].intMs = 255;
        QTest::newRow("integer millisecond 255 clears pr and cp")
            << noRough << 0 << 1 << 1 << 2
            << QStringList{line("G05", "1C", 0, 0, 47, 15, 1), line("G05", "2W", 0, 0, 39, 7, 0)};

        QTest::newRow("12 satellites, 3 signals: 36 cells")
            << fullMsm(12, {2, 10, 23}) << 0 << 1 << 12 << 36 << QStringList{};
        // Each satellite keeps at most six signals, so 8 x 8 cells yield 8 x 6 = 48 signals.
        QTest::newRow("8 satellites, 8 signals: 64 cells")
            << fullMsm(8, {2, 3, 4, 8, 9, 10, 15, 16}) << 0 << 1 << 8 << 48 << QStringList{};
        // 72 cells exceed the 64 that 8 x 8 reaches, and the whole message fails with -1 and no
        // observations.
        QTest::newRow("9 satellites, 8 signals: 72 cells")
            << fullMsm(9, {2, 3, 4, 8, 9, 10, 15, 16}) << 0 << -1 << 0 << 0 << QStringList{};

        Msm4 seven = fullMsm(1, {2, 3, 4, 8, 9, 10, 15});
        QTest::newRow("seven signals of one satellite keep the first six")
            << seven << 0 << 1 << 1 << 6 << QStringList{};

        Msm4 sig5;
        sig5.sats = {{3, 80, 0}};
        sig5.sigIds = {2, 5};
        sig5.cells = {{3, 2}, {3, 5}};
        // With the third satellite field and both fine values at zero, pr and cp come to exactly
        // 80 * kLightMs.
        const double r3 = 80 * kLightMs;
        QTest::newRow("GPS signal id 5 keeps a slot without a code")
            << sig5 << 0 << 1 << 1 << 2
            << QStringList{line("G03", "1C", r3, r3), line("G03", "", r3, r3)};

        Msm4 sparse = fullMsm(2, {2, 10});
        sparse.cells.removeAt(1);  // G01 2W not tracked
        // 2 satellites x 2 signals, minus the removed cell, leaves 3 signals.
        QTest::newRow("cell mask with a gap") << sparse << 0 << 1 << 2 << 3 << QStringList{};

        Msm4 empty;
        empty.staid = 12;
        empty.epoch = 1000;
        QTest::newRow("no satellites") << empty << 0 << 1 << 0 << 0 << QStringList{};

        Msm4 noSignals;
        noSignals.sats = {{1, 70, 0}, {64, 75, 0}};
        // PRN 64 is the last satellite mask bit; satellites with no cells still count in nobs.
        QTest::newRow("satellites without signals")
            << noSignals << 0 << 1 << 2 << 0 << QStringList{"G01 -", "G64 -"};

        Msm4 galileo;
        galileo.type = 1094;
        galileo.sats = {{12, 90, 0}};
        galileo.sigIds = {15};
        galileo.cells = {{12, 15, 0, 0, 0, 0, 63}};
        QTest::newRow("Galileo 7Q")
            << galileo << 0 << 1 << 1 << 1
            << QStringList{line("E12", "7Q", 90 * kLightMs, 90 * kLightMs, 63)};

        Msm4 beidou = galileo;
        beidou.type = 1124;
        beidou.sigIds = {2};
        // -16383 is the lowest valid 15-bit fine pr, one above the marker, and 2097151 is the
        // highest 22-bit fine cp.
        beidou.cells = {{12, 2, -16383, 2097151}};
        QTest::newRow("BeiDou 2I, extreme fine values")
            << beidou << 0 << 1 << 1 << 1
            << QStringList{line("C12", "2I", 90 * kLightMs + finePr(-16383),
                                90 * kLightMs + fineCp(2097151))};

        QTest::newRow("signal data cut short")
            << fullMsm(3, {2}) << 1 << -1 << 0 << 0 << QStringList{};
        const Msm4 full = fullMsm(8, {2, 3, 4, 8, 9, 10, 15, 16});
        QTest::newRow("cell mask cut short")
            << full << int(msm4Payload(full).size()) - 25 << -1 << 0 << 0 << QStringList{};
    }

    void msm4()
    {
        QFETCH(Msm4, msg);
        QFETCH(int, cutBytes);
        QFETCH(int, result);
        QFETCH(int, nobs);
        QFETCH(int, signalCount);
        QFETCH(QStringList, lines);
        QByteArray p = msm4Payload(msg);
        // The payload is trimmed before framing, so the CRC stays valid and only the decoder sees
        // the shortage.
        p.chop(cutBytes);
        rtcm3_obs_t obs;
        QCOMPARE(frameAndDecode(frame(p), &obs), result);
        QCOMPARE(int(obs.nobs), nobs);
        int total = 0;
        for (int i = 0; i < obs.nobs; ++i) total += obs.obs[i].nsig;
        QCOMPARE(total, signalCount);
        // Station id and epoch are compared only on success, since a failed decode leaves them
        // cleared.
        if (result == 1) {
            QCOMPARE(int(obs.staid), msg.staid);
            QCOMPARE(obs.tow_ms, msg.epoch);
        }
        if (!lines.isEmpty()) QCOMPARE(describe(obs), lines);
    }

    void msm4HeaderLimits_data()
    {
        QTest::addColumn<int>("payloadBytes");
        QTest::addColumn<int>("result");
        // 193 bits of header: 24 bytes of message are one bit short, 25 hold an empty MSM4.
        QTest::newRow("192 bits") << 21 << -1;
        QTest::newRow("200 bits") << 22 << 1;
    }

    void msm4HeaderLimits()
    {
        QFETCH(int, payloadBytes);
        QFETCH(int, result);
        QByteArray p = msm4Payload(Msm4{});
        // resize truncates the empty-MSM4 payload; 21 payload bytes plus the three framing bytes
        // make 192 bits.
        p.resize(payloadBytes);
        rtcm3_obs_t obs;
        QCOMPARE(frameAndDecode(frame(p), &obs), result);
    }

    void sevenSignalsKeepMaskOrder()
    {
        rtcm3_obs_t obs;
        QCOMPARE(frameAndDecode(frame(msm4Payload(fullMsm(1, {2, 3, 4, 8, 9, 10, 15}))), &obs), 1);
        QStringList codes;
        for (int k = 0; k < obs.obs[0].nsig; ++k) codes << QLatin1String(obs.obs[0].sig[k].code);
        QCOMPARE(codes, (QStringList{"1C", "1P", "1W", "2C", "2P", "2W"}));
        // cnr is 30 + signal id, so 40 shows the sixth slot holds signal 10 and that the dropped
        // seventh is 15.
        QCOMPARE(double(obs.obs[0].sig[5].cnr), 40.0);
    }

    // Rtcm3Decoder

    void decoderCountsPerType()
    {
        Rtcm3Decoder d;
        d.sessionId = "tcp_0";
        const QByteArray f1074 = frame(msm4Payload(g05TwoSignals()));
        const QByteArray f1005 = frame(stationPayload(1, 1, 2, 3));
        const QList<DataFrame> frames = decode(d, f1074 + f1005 + f1074 + frame(payload(1033)));
        QCOMPARE(frames.size(), 4);
        const QStringList types{"RTCM3(1074)", "RTCM3(1005)", "RTCM3(1074)", "RTCM3(1033)"};
        // pc_counter counts per message type: the second 1074 reads 2, while 1005 and 1033 each
        // start at 1.
        const QList<double> counters{1, 1, 2, 1};
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].type, types[i]);
            QCOMPARE(value(frames[i], "pc_counter"), counters[i]);
            QCOMPARE(frames[i].sessionId, QString("tcp_0"));
            QVERIFY(frames[i].nodeId.isEmpty());
            QVERIFY(frames[i].timestampUs > 0);
            // Header and data stay the same length, one value per named field.
            QCOMPARE(frames[i].header.size(), frames[i].data.size());
            for (const QJsonValue &v : frames[i].data) QVERIFY(v.isDouble());
        }
    }

    void decoderFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QList<double>>("data");  // checked when not empty

        QTest::newRow("1005: five fields")
            << frame(stationPayload(2003, 1114104.5999, -4850729.7108, 3975521.4643))
            << "RTCM3(1005)" << QStringList{"pc_counter", "staid", "ecef_x", "ecef_y", "ecef_z"}
            << QList<double>{1, 2003, 1114104.5999, -4850729.7108, 3975521.4643};
        QTest::newRow("1006: six fields ending with the antenna height")
            << frame(stationPayload(7, 10, 20, 30, 2.5)) << "RTCM3(1006)"
            << QStringList{"pc_counter", "staid", "ecef_x", "ecef_y", "ecef_z", "ant_h"}
            << QList<double>{1, 7, 10, 20, 30, 2.5};
        QTest::newRow("1033: counter only") << frame(payload(1033)) << "RTCM3(1033)"
                                            << QStringList{"pc_counter"} << QList<double>{1};
        QTest::newRow("GLONASS MSM4: counter only")
            << readTestdata("rtcm/frames/1084_frame.bin") << "RTCM3(1084)"
            << QStringList{"pc_counter"} << QList<double>{1};
        QTest::newRow("truncated 1005: parse error")
            << frame(stationPayload(1, 1, 2, 3).left(18)) << "RTCM3(1005)"
            << QStringList{"pc_counter", "parse_error"} << QList<double>{1, 1};
        QTest::newRow("truncated MSM4: parse error")
            << frame(msm4Payload(g05TwoSignals()).left(24)) << "RTCM3(1074)"
            << QStringList{"pc_counter", "parse_error"} << QList<double>{1, 1};
        Msm4 empty;
        empty.staid = 99;
        empty.epoch = 604799999;
        QTest::newRow("MSM4 without satellites")
            << frame(msm4Payload(empty)) << "RTCM3(1074)"
            << QStringList{"pc_counter", "staid", "tow_ms", "nobs"}
            << QList<double>{1, 99, 604799999, 0};

        const Msm4 g05 = g05TwoSignals();
        const double r05 = roughRange(g05.sats[0]);
        QTest::newRow("G05 1C and 2W, 2W pseudorange invalid")
            << frame(msm4Payload(g05)) << "RTCM3(1074)"
            << QStringList{"pc_counter",  "staid",      "tow_ms",      "nobs",      "G05_L1C_pr",
                           "G05_L1C_cnr", "G05_L1C_cp", "G05_L2W_cnr", "G05_L2W_cp"}
            << QList<double>{1,
                             77,
                             345600000,
                             1,
                             r05 + finePr(1000),
                             47,
                             r05 + fineCp(2000),
                             39,
                             r05 + fineCp(-3000)};

        Msm4 mixed;
        mixed.type = 1124;
        mixed.sats = {{1, 255, 0}, {9, 100, 0}, {35, 110, 0}};
        mixed.sigIds = {2, 5};
        mixed.cells = {{1, 2, 0, 0, 0, 0, 20}, {35, 5, 0, 0, 0, 0, 21}, {35, 2, 0, 0, 0, 0, 22}};
        QTest::newRow("BeiDou: no rough range, no signals, signal without a code")
            << frame(msm4Payload(mixed)) << "RTCM3(1124)"
            << QStringList{"pc_counter",  "staid",      "tow_ms",      "nobs",
                           "C01_L2I_cnr", "C35_L2I_pr", "C35_L2I_cnr", "C35_L2I_cp"}
            << QList<double>{1, 0, 0, 3, 20, 110 * kLightMs, 22, 110 * kLightMs};
    }

    void decoderFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QFETCH(QStringList, header);
        QFETCH(QList<double>, data);
        Rtcm3Decoder d;
        const QList<DataFrame> frames = decode(d, bytes);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].type, type);
        QCOMPARE(frames[0].header, header);
        QCOMPARE(frames[0].data.size(), header.size());
        for (int i = 0; i < data.size(); ++i) {
            const double got = frames[0].data.at(i).toDouble();
            // The tolerance is relative (1e-6) for magnitudes above 1 and an absolute 1e-6 below.
            QVERIFY2(std::fabs(got - data[i]) <= 1e-6 * std::max(1.0, std::fabs(data[i])),
                     qPrintable(QString("%1: %2 != %3")
                                    .arg(header[i])
                                    .arg(got, 0, 'f', 6)
                                    .arg(data[i], 0, 'f', 6)));
        }
    }

    // Every shared single-frame file gives one frame of its own type, or none for a type
    // outside 1000..1200; signal field names are what the GNSS signal view parses.
    void sharedFrames()
    {
        const QDir dir(testdataPath("rtcm/frames"));
        const QStringList files = dir.entryList({"*_frame.bin"}, QDir::Files, QDir::Name);
        // Requiring at least 60 files stops a wrong data path from silently testing nothing.
        QVERIFY2(files.size() >= 60, qPrintable(dir.path()));
        const QRegularExpression field("^[GEC]\\d{2}_L[^_]+_(pr|cnr|cp)$");
        const QRegularExpression cnr("^([GECR])(\\d{2})_L([^_]+)_cnr$");
        for (const QString &name : files) {
            // The type is the file name up to its first underscore, for example 1074 from
            // 1074_frame.bin.
            const int type = name.section('_', 0, 0).toInt();
            Rtcm3Decoder d;
            const QList<DataFrame> frames = decode(d, readTestdata("rtcm/frames/" + name), 7);
            if (type > 1200) {
                QVERIFY2(frames.isEmpty(), qPrintable(name));
                continue;
            }
            QVERIFY2(frames.size() == 1, qPrintable(name));
            QCOMPARE(frames[0].type, QString("RTCM3(%1)").arg(type));
            QVERIFY2(!frames[0].header.contains("parse_error"), qPrintable(name));
            if (type != 1074 && type != 1094 && type != 1124) continue;
            int cnrFields = 0;
            // The first four fields are pc_counter, staid, tow_ms and nobs; every later one must
            // be a per-signal name.
            for (const QString &h : frames[0].header.mid(4)) {
                QVERIFY2(field.match(h).hasMatch(), qPrintable(h));
                cnrFields += cnr.match(h).hasMatch();
            }
            QVERIFY(cnrFields > 0);
        }
    }

    // One decoder keeps headers and value arrays per layout; each frame must still be what a
    // new decoder makes of that message alone, for repeated layouts, layouts that differ in a
    // single field, and more layouts than it keeps.
    void layoutsKeptApart()
    {
        QRandomGenerator rng(23);
        QList<QByteArray> messages;
        for (int i = 0; i < 150; ++i) messages << frame(msm4Payload(randomMsm4(rng)));
        Msm4 g05 = g05TwoSignals();
        const QByteArray a = frame(msm4Payload(g05));
        g05.cells[1].finePr = 5;  // G05 2W gets a pseudorange: one more field
        const QByteArray b = frame(msm4Payload(g05));
        g05.epoch += 1000;  // same layout as b, other values
        const QByteArray c = frame(msm4Payload(g05));
        // After the first 150, repeats of a, b and c and of earlier random messages follow, so
        // kept layouts recur both right away and after many others.
        for (int i = 0; i < 20; ++i) messages << a << b << c << messages.at(i);

        Rtcm3Decoder kept;
        for (const QByteArray &m : qAsConst(messages)) {
            QList<DataFrame> got = decode(kept, m);
            Rtcm3Decoder fresh;
            const QList<DataFrame> alone = decode(fresh, m);
            QCOMPARE(got.size(), 1);
            QCOMPARE(alone.size(), 1);
            QCOMPARE(got[0].header, alone[0].header);
            got[0].data[0] = 1;  // pc_counter counts on in the kept decoder
            QCOMPARE(got[0].data, alone[0].data);
        }
    }

    void byteByByteMatchesWholeStream()
    {
        const QByteArray stream = readTestdata("rtcm/rtklib/testglo.rtcm3");
        Rtcm3Decoder whole, single;
        const QList<DataFrame> a = decode(whole, stream);
        const QList<DataFrame> b = decode(single, stream, 1);
        // Both decoders must yield the same frames in the same order, whether fed the whole stream
        // or one byte at a time.
        QCOMPARE(a.size(), 429);  // 186 + 186 + 19 + 19 + 19; the 58 junk bytes give nothing
        QCOMPARE(b.size(), a.size());
        for (int i = 0; i < a.size(); ++i) {
            QCOMPARE(b[i].type, a[i].type);
            QCOMPARE(b[i].header, a[i].header);
            QCOMPARE(b[i].data, a[i].data);
        }
    }

    void interface()
    {
        Rtcm3Decoder d;
        QCOMPARE(d.name(), QString("Rtcm3Decoder"));
        QCOMPARE(d.supportedTypes(), QStringList{"RTCM3"});
        QList<DataFrame> frames;
        connect(&d, &IFrameDecoder::frameDecoded,
                [&frames](const DataFrame &f) { frames.append(f); });
        // Even a complete, valid RTCM frame handed over as a CAN payload must produce no frame.
        d.feedCanFrame(0x123, frame(payload(1033)), false, false);
        QVERIFY(frames.isEmpty());
    }
};

// Runs the tests with a core application object only, without a GUI.
QTEST_GUILESS_MAIN(TestRtcm3)
#include "tst_rtcm3.moc"
