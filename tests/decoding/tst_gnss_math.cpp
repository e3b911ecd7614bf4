// GNSS time, geodesy and vector helpers of the protocol library, checked against Qt's calendar,
// tzdata's leap-second list and PROJ's cs2cs.
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

#include "protocol/geodesy.h"
#include "protocol/gnss_time.h"
#include "protocol/tavrel_port.h"
#include "protocol/vec.h"

namespace {

// Qt Test suite that runs fixed and seeded-random inputs through the library's calendar, GPS-week,
// leap-second, angle, ECEF/LLH, ENU and float-vector routines, and compares the results with exact
// values or with external references. The helpers in the anonymous namespace build those
// references. calendarOf turns a QDateTime into calendar_t, and gpsSeconds flattens a gps_time_t
// to whole seconds. readLeapSecondList and gpsMinusUtcAt give GPS − UTC at any Unix second, and
// runCs2cs pipes coordinates through an external process. Each slot builds its own inputs, and
// every random generator has a fixed seed, so failures repeat.
const double kPi = 3.14159265358979323846;

// Copies each field as a float and folds milliseconds into the seconds field. For example,
// 12:34:56.750 gives second 56.75, which the leap-second test relies on for its sub-second checks.
calendar_t calendarOf(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    return calendar_t{float(d.year()), float(d.month()),  float(d.day()),
                      float(c.hour()), float(c.minute()), float(c.second() + c.msec() / 1000.0)};
}

// Integer division drops the milliseconds of tow_ms, so week 1 with tow 1500 ms gives
// GPS_WEEK_SECONDS + 1.
qint64 gpsSeconds(gps_time_t t)
{
    return qint64(t.week) * GPS_WEEK_SECONDS + t.tow_ms / 1000;
}

// tzdata's list: NTP seconds of each change and TAI - UTC from then on.
struct LeapChange {
    // Instant of the change, already converted to Unix seconds.
    qint64 unix;
    // TAI − UTC in whole seconds from that instant on.
    int taiMinusUtc;
};

// Returns an empty list when the file cannot be opened, and the size check in
// leapSecondsAgreeWithTzdata reports that. simplified() collapses tabs and runs of spaces so that
// split(' ') yields the fields, and only the first two are used.
QList<LeapChange> readLeapSecondList()
{
    QFile f(QStringLiteral("/usr/share/zoneinfo/leap-seconds.list"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<LeapChange> changes;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        // 2208988800 is the number of seconds from 1900-01-01 to 1970-01-01, so subtracting it
        // turns NTP seconds into Unix seconds.
        changes.append({parts[0].toLongLong() - 2208988800LL, parts[1].toInt()});
    }
    return changes;
}

// Keeps the last entry at or before `unix`, so the list must be ascending, as the file is. An
// entry that takes effect exactly at `unix` already counts, so if a change raises TAI − UTC from
// 36 to 37, that very second returns 37 − 19 = 18.
int gpsMinusUtcAt(const QList<LeapChange> &changes, qint64 unix)
{
    int tai = 0;
    for (const LeapChange &c : changes)
        if (c.unix <= unix) tai = c.taiMinusUtc;
    return tai - 19;  // GPS time runs 19 s behind TAI
}

// Runs cs2cs with `args` on the lines of `input` and returns its output lines split in numbers.
QList<QList<double>> runCs2cs(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(QStringLiteral("cs2cs"), args);
    // The function returns an empty list if cs2cs cannot start within 5 s, runs longer than 20 s
    // or exits non-zero. geodeticAgreesWithCs2cs then fails on the row count.
    if (!p.waitForStarted(5000)) return {};
    p.write(input);
    // Closing stdin signals end of input; without it cs2cs keeps waiting and waitForFinished times
    // out.
    p.closeWriteChannel();
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
    QList<QList<double>> rows;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        QList<double> row;
        for (const QByteArray &v : line.simplified().split(' ')) row.append(v.toDouble());
        rows.append(row);
    }
    return rows;
}

}  // namespace

// The class holds no state, so any slot can be run alone by naming it on the test command line.
class TestGnssMath : public QObject {
    Q_OBJECT
private slots:
    // --- time ------------------------------------------------------------------------

    void calendarToTimestamp_data()
    {
        // Calendar fields travel as a list of doubles, so NaN and fractional seconds can be
        // written, and the test narrows them to float.
        QTest::addColumn<QList<double>>("cal");
        QTest::addColumn<qint64>("sec");
        QTest::addColumn<double>("frac");
        QTest::newRow("epoch") << QList<double>{1970, 1, 1, 0, 0, 0} << qint64(0) << 0.0;
        // The 1969, month 13, month 0 and 2100 rows all expect the zero timestamp, the same result
        // as the epoch row.
        QTest::newRow("1969 is out of range")
            << QList<double>{1969, 12, 31, 0, 0, 0} << qint64(0) << 0.0;
        QTest::newRow("month 13") << QList<double>{2020, 13, 1, 0, 0, 0} << qint64(0) << 0.0;
        QTest::newRow("month 0") << QList<double>{2020, 0, 1, 0, 0, 0} << qint64(0) << 0.0;
        QTest::newRow("2100 is out of range")
            << QList<double>{2100, 1, 1, 0, 0, 0} << qint64(0) << 0.0;
        // 2024-05-01 00:00 UTC is 1714521600, and adding 12 h 34 min 56 s gives 1714566896. 56.75
        // is exact in float, so frac must be exactly 0.75.
        QTest::newRow("fraction of a second")
            << QList<double>{2024, 5, 1, 12, 34, 56.75} << qint64(1714566896) << 0.75;
        // 4102444799 is larger than INT32_MAX, so this row needs a seconds field wider than 32
        // bits.
        QTest::newRow("past 2038")
            << QList<double>{2099, 12, 31, 23, 59, 59} << qint64(4102444799LL) << 0.0;
        QTest::newRow("not a number") << QList<double>{qQNaN(), 1, 1, 0, 0, 0} << qint64(0) << 0.0;
    }

    void calendarToTimestamp()
    {
        QFETCH(QList<double>, cal);
        // Positional order is year, month, day, hour, minute, second, the same order calendarOf
        // uses.
        const calendar_t c{float(cal[0]), float(cal[1]), float(cal[2]),
                           float(cal[3]), float(cal[4]), float(cal[5])};
        QFETCH(qint64, sec);
        QFETCH(double, frac);
        const tstamp_t t = cal_to_tstamp(c);
        QCOMPARE(qint64(t.sec), sec);
        QCOMPARE(t.frac, frac);
    }

    void calendarAgreesWithQtOverTheWholeRange()
    {
        QRandomGenerator rng(5);
        const qint64 first = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        const qint64 last =
            QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();
        for (int i = 0; i < 20000; ++i) {
            // bounded(double) returns a value in [0, last − first), and truncating it gives whole
            // seconds, so calendarOf's millisecond part is 0 here.
            const qint64 s = first + qint64(rng.bounded(double(last - first)));
            const QDateTime t = QDateTime::fromSecsSinceEpoch(s, Qt::UTC);
            QCOMPARE(qint64(cal_to_tstamp(calendarOf(t)).sec), s);
        }
        // The leap day of 2000 lies between these two dates.
        const tstamp_t feb28 = cal_to_tstamp({2000, 2, 28, 0, 0, 0});
        const tstamp_t mar1 = cal_to_tstamp({2000, 3, 1, 0, 0, 0});
        QCOMPARE(qint64(mar1.sec - feb28.sec), qint64(2 * 86400));
    }

    void gpsTimeOfAKnownInstant()
    {
        const gps_time_t g = utc_cal_to_gps_time({2024, 5, 1, 12, 34, 56});
        // The week that began on Sunday 2024-04-28; Wednesday, 18 leap seconds added.
        QCOMPARE(int(g.week), int(QDate(1980, 1, 6).daysTo(QDate(2024, 4, 28)) / 7));
        // Wednesday is day 3 counting from Sunday. UTC 12:34:56 plus 18 s is GPS 12:35:14, which
        // gives 3 days, 12 h, 35 min and 14 s, expressed in milliseconds.
        QCOMPARE(g.tow_ms, quint32(((3 * 24 + 12) * 3600 + 35 * 60 + 14) * 1000));
        // Converting back must remove the same 18 s and give the original calendar fields exactly.
        const calendar_t back = gps_time_to_utc_cal(g);
        QCOMPARE(
            QList<float>({back.year, back.month, back.day, back.hour, back.minute, back.second}),
            QList<float>({2024, 5, 1, 12, 34, 56}));
        QCOMPARE(int(gps_leap_seconds(g)), 18);
    }

    void leapSecondBoundary_data()
    {
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<int>("leap");
        QTest::newRow("first second of 2017")
            << QDateTime(QDate(2017, 1, 1), QTime(0, 0), Qt::UTC) << 18;
        // One second before 2017 the offset is still 17, so the step is expected exactly at
        // midnight.
        QTest::newRow("last second of 2016")
            << QDateTime(QDate(2016, 12, 31), QTime(23, 59, 59), Qt::UTC) << 17;
        QTest::newRow("before the first leap second")
            << QDateTime(QDate(1981, 6, 30), QTime(12, 0), Qt::UTC) << 0;
    }

    void leapSecondBoundary()
    {
        QFETCH(QDateTime, utc);
        QFETCH(int, leap);
        const gps_time_t g = utc_cal_to_gps_time(calendarOf(utc));
        // Both sides count seconds since the GPS epoch, and GPS is ahead of UTC by `leap` seconds.
        QCOMPARE(gpsSeconds(g), utc.toSecsSinceEpoch() - GPS_EPOCH_UNIX + leap);
    }

    // tzdata's leap-second list is the reference for both directions, over many instants and
    // around every change.
    void leapSecondsAgreeWithTzdata()
    {
        const QList<LeapChange> changes = readLeapSecondList();
        QVERIFY2(changes.size() > 20, "cannot read /usr/share/zoneinfo/leap-seconds.list");
        QList<qint64> instants;
        QRandomGenerator rng(17);
        const qint64 from = GPS_EPOCH_UNIX, to = 1900000000;  // 1980 .. 2030
        for (int i = 0; i < 20000; ++i)
            instants.append(from + qint64(rng.bounded(double(to - from))));
        for (const LeapChange &c : changes) {
            // Instants from two seconds before to two seconds after each change test both sides of
            // every step. Entries before the GPS epoch are dropped.
            for (int d = -2; d <= 2; ++d)
                if (c.unix + d >= from) instants.append(c.unix + d);
        }
        for (qint64 unix : instants) {
            const int leap = gpsMinusUtcAt(changes, unix);
            // unix % 4 picks 0, 250, 500 or 750 ms. These quarters are exact in a float seconds
            // field, so the millisecond comparisons below can be exact.
            const qint64 ms = 250 * (unix % 4);
            const QDateTime utc = QDateTime::fromMSecsSinceEpoch(unix * 1000 + ms, Qt::UTC);
            const gps_time_t g = utc_cal_to_gps_time(calendarOf(utc));
            const qint64 expected = (unix - GPS_EPOCH_UNIX + leap) * 1000 + ms;
            // Comparing the whole time in milliseconds checks week and tow together, including the
            // carry between them.
            QCOMPARE(qint64(g.week) * GPS_WEEK_MS + g.tow_ms, expected);
            QCOMPARE(int(gps_leap_seconds(g)), leap);
            const calendar_t back = gps_time_to_utc_cal(g);
            // Round trip from GPS time to a UTC calendar and then to a Unix timestamp must recover
            // the original second and millisecond.
            const tstamp_t t = cal_to_tstamp(back);
            QCOMPARE(qint64(t.sec), unix);
            // qRound absorbs float error in frac, so 0.75 becomes 750.
            QCOMPARE(qRound(t.frac * 1000), int(ms));
        }
    }

    void gpsTimeArithmetic()
    {
        const gps_time_t lastMs{2000, GPS_WEEK_MS - 1};
        const gps_time_t next = gps_time_add_ms(lastMs, 1);
        QCOMPARE(int(next.week), 2001);
        QCOMPARE(next.tow_ms, 0u);
        // The floor variant stops at week 0, tow 0, where 10 − 20 ms would otherwise be −10.
        const gps_time_t floored = gps_time_add_ms_floor({0, 10}, -20);
        QCOMPARE(int(floored.week), 0);
        QCOMPARE(floored.tow_ms, 0u);
        // A borrow across a week boundary: 5 − 10 ms gives tow GPS_WEEK_MS − 5 in week 2000.
        const gps_time_t back = gps_time_add_ms_floor({2001, 5}, -10);
        QCOMPARE(int(back.week), 2000);
        QCOMPARE(back.tow_ms, quint32(GPS_WEEK_MS - 5));
        // 4000 weeks of milliseconds overflow 32 bits, so the difference saturates at INT32_MAX
        // one way and INT32_MIN the other.
        QCOMPARE(gps_time_diff_ms({4100, 0}, {100, 0}), INT32_MAX);
        QCOMPARE(gps_time_diff_ms({100, 0}, {4100, 0}), INT32_MIN);
        // The last 500 ms of week 99 plus 1500 ms into week 100 makes 2000 ms.
        QCOMPARE(gps_time_diff_ms({100, 1500}, {99, GPS_WEEK_MS - 500}), 2000);
        // Far past 2038: week 65535 still converts (64-bit seconds).
        QCOMPARE(int(gps_to_tstamp(65535, 0).sec > 0), 1);
        // Negative seconds are floored: −0.25 becomes second GPS_EPOCH_UNIX − 1 with frac 0.75.
        const tstamp_t negative = gps_to_tstamp(0, -0.25);
        QCOMPARE(qint64(negative.sec), qint64(GPS_EPOCH_UNIX - 1));
        QCOMPARE(negative.frac, 0.75);
        // Seconds that are no number count as 0, like those out of range.
        for (double seconds : {qQNaN(), 2e9}) {
            const tstamp_t t = gps_to_tstamp(1, seconds);
            QCOMPARE(qint64(t.sec), qint64(GPS_EPOCH_UNIX + GPS_WEEK_SECONDS));
            QCOMPARE(t.frac, 0.0);
        }
        // A calendar time before the GPS epoch has no GPS time.
        const gps_time_t early = utc_cal_to_gps_time({1979, 1, 1, 0, 0, 0});
        QCOMPARE(int(early.week) + int(early.tow_ms), 0);
    }

    // --- angles and coordinates ------------------------------------------------------

    void angleToDms_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<int>("ndec");
        QTest::addColumn<QList<double>>("dms");
        // At 2 decimals, 59.999964 s rounds to 60.00. That must carry through to 11° 0′ 0″ instead
        // of producing 10° 59′ 60″.
        QTest::newRow("carry into degrees") << 10.99999999 << 2 << QList<double>{11, 0, 0};
        // 0.99999999 degrees are 3599.999964 arc seconds.
        QTest::newRow("eight decimals") << 10.99999999 << 8 << QList<double>{10, 59, 59.999964};
        // Only the degree part carries the sign; minutes and seconds stay positive.
        QTest::newRow("negative keeps the sign on degrees")
            << -31.5 << 8 << QList<double>{-31, 30, 0};
        // 0.9999999 min is 59.999994 s, which rounds to 60 at 4 decimals and carries into 30 min.
        QTest::newRow("carry into minutes")
            << 1.0 + 29.9999999 / 60.0 << 4 << QList<double>{1, 30, 0};
        // 0.1499883° is 539.95788″, that is 8′ 59.95788″, which rounds to 59.958 at 3 decimals.
        QTest::newRow("plain") << 48.1499883 << 3 << QList<double>{48, 8, 59.958};
    }

    void angleToDms()
    {
        QFETCH(double, degrees);
        QFETCH(int, ndec);
        QFETCH(QList<double>, dms);
        double out[3];
        angle_to_dms(degrees, out, ndec);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(
                std::fabs(out[i] - dms[i]) < 1e-9,
                qPrintable(
                    QString("element %1: %2 != %3").arg(i).arg(out[i], 0, 'g', 17).arg(dms[i])));
    }

    void wrapping_data()
    {
        QTest::addColumn<int>("function");  // 0 wrap_pi, 1 wrap_2pi, 2 yaw_to_heading
        QTest::addColumn<float>("in");
        QTest::addColumn<float>("out");
        // wrap_pi maps into (−π, π], so 4 rad becomes 4 − 2π.
        QTest::newRow("wrap_pi 4") << 0 << 4.0f << float(4.0 - 2 * kPi);
        // −π lies outside the half-open range, so it maps to +π.
        QTest::newRow("wrap_pi -pi goes to pi") << 0 << float(-kPi) << float(kPi);
        QTest::newRow("wrap_pi inside") << 0 << 1.0f << 1.0f;
        // wrap_2pi maps into [0, 2π).
        QTest::newRow("wrap_2pi -1") << 1 << -1.0f << float(2 * kPi - 1.0);
        QTest::newRow("wrap_2pi 7") << 1 << 7.0f << float(7.0 - 2 * kPi);
        // The expected headings equal wrap_2pi(−yaw).
        QTest::newRow("yaw to the left") << 2 << float(kPi / 2) << float(3 * kPi / 2);
        QTest::newRow("yaw to the right") << 2 << float(-kPi / 2) << float(kPi / 2);
    }

    void wrapping()
    {
        QFETCH(int, function);
        QFETCH(float, in);
        QFETCH(float, out);
        // The 'function' column indexes this table.
        float (*const functions[])(float) = {wrap_pi, wrap_2pi, yaw_to_heading};
        const float got = functions[function](in);
        // A tolerance is needed because the expected values are computed in double and then
        // narrowed to float.
        QVERIFY2(std::fabs(got - out) < 2e-6f, qPrintable(QString::number(got)));
    }

    void wrappingEndsOnAbsurdAngles()
    {
        // Subtracting 2π from 1e30f leaves it unchanged in float, so these inputs also check that
        // the reduction returns at all.
        for (float a : {1e30f, -3e38f, 123456.7f}) {
            const float w = wrap_pi(a);
            QVERIFY2(w > -kPi - 1e-6 && w <= kPi + 1e-6, qPrintable(QString::number(w)));
            const float h = wrap_2pi(a);
            QVERIFY2(h >= 0 && h < 2 * kPi + 1e-6, qPrintable(QString::number(h)));
        }
        // Non-finite input passes through: infinity stays infinite and NaN stays NaN.
        QVERIFY(std::isinf(wrap_pi(INFINITY)));
        QVERIFY(std::isnan(wrap_2pi(NAN)));
    }

    void ecefSpecialPoints()
    {
        // The polar semi-axis is b = a(1 − f).
        const double b = GEO_SEMI_MAJOR * (1 - GEO_FLATTENING);
        double llh[3];
        const double pole[3] = {0, 0, b};
        ecef_to_llh(pole, llh);
        QCOMPARE(llh[0], kPi / 2);
        QCOMPARE(llh[1], 0.0);
        QVERIFY(std::fabs(llh[2]) < 1e-3);
        const double equator[3] = {6378137, 0, 0};
        ecef_to_llh(equator, llh);
        // Adding 1 before comparing is needed because QCOMPARE's fuzzy double comparison accepts
        // only an exact 0 against 0.
        QCOMPARE(llh[0] + 1, 1.0);
        QCOMPARE(llh[1] + 1, 1.0);
        QCOMPARE(llh[2] + 1, 1.0);
        const double garbage[3] = {qQNaN(), 1, 1};
        ecef_to_llh(garbage, llh);  // must return: the iteration is bounded
        // Null input pointers must be accepted and the calls must return.
        ecef_to_llh(nullptr, llh);
        llh_to_ecef(nullptr, llh);
    }

    // PROJ's cs2cs on the WGS-84 ellipsoid is the reference; the stored e^2 differs from it
    // by less than half a millimetre.
    void geodeticAgreesWithCs2cs()
    {
        QRandomGenerator rng(23);
        QList<QList<double>> points;
        QByteArray input;
        for (int i = 0; i < 400; ++i) {
            // Latitudes stay within ±89°, and heights run from −500 to 11500 m.
            const double lat = rng.bounded(178.0) - 89.0, lon = rng.bounded(360.0) - 180.0;
            const double h = rng.bounded(12000.0) - 500.0;
            points.append({lat, lon, h});
            // With +proj=longlat, cs2cs reads longitude first, so the order is swapped here.
            input += QByteArray::number(lon, 'f', 12) + ' ' + QByteArray::number(lat, 'f', 12) +
                     ' ' + QByteArray::number(h, 'f', 6) + '\n';
        }
        const QList<QList<double>> xyz = runCs2cs(
            {"-f", "%.6f", "+proj=longlat", "+ellps=WGS84", "+to", "+proj=geocent", "+ellps=WGS84"},
            input);
        QCOMPARE(xyz.size(), points.size());
        for (int i = 0; i < points.size(); ++i) {
            // The library takes latitude and longitude in radians and height in metres.
            const double llh[3] = {points[i][0] * kPi / 180, points[i][1] * kPi / 180,
                                   points[i][2]};
            double ecef[3];
            llh_to_ecef(llh, ecef);
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::fabs(ecef[k] - xyz[i][k]) < 1e-3,
                         qPrintable(QString("point %1 axis %2: %3 vs cs2cs %4")
                                        .arg(i)
                                        .arg(k)
                                        .arg(ecef[k], 0, 'f', 6)
                                        .arg(xyz[i][k], 0, 'f', 6)));
            // The inverse starts from cs2cs's coordinates rather than from llh_to_ecef's output,
            // so each direction is measured against the reference on its own.
            const double cartesian[3] = {xyz[i][0], xyz[i][1], xyz[i][2]};
            double back[3];
            ecef_to_llh(cartesian, back);
            // Angle errors are turned into metres, with longitude also scaled by cos(lat), so one
            // 1 mm limit applies to all three.
            const double north = (back[0] - llh[0]) * 6378137.0;
            const double east = (back[1] - llh[1]) * 6378137.0 * std::cos(llh[0]);
            QVERIFY2(std::fabs(north) < 1e-3 && std::fabs(east) < 1e-3 &&
                         std::fabs(back[2] - llh[2]) < 1e-3,
                     qPrintable(QString("point %1: %2 m north, %3 m east, %4 m up")
                                    .arg(i)
                                    .arg(north)
                                    .arg(east)
                                    .arg(back[2] - llh[2])));
        }
    }

    void distancesAgreeWithTheChord()
    {
        // Over a few hundred metres the first-order distances must match the ECEF chord.
        const double q[3] = {0.6, 2.0, 120.0};
        // 3e-5 rad of latitude is about 190 m on a 6.4e6 m radius.
        const double p[3] = {0.6 + 3e-5, 2.0 - 4e-5, 120.0};
        double a[3], b[3];
        llh_to_ecef(p, a);
        llh_to_ecef(q, b);
        const double chord =
            std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                      (a[2] - b[2]) * (a[2] - b[2]));
        // A 1% tolerance is used because the first-order formulas only approximate the
        // straight-line distance.
        QVERIFY2(std::fabs(llh_distance(p, q) - chord) < 0.01 * chord,
                 qPrintable(QString("%1 vs %2").arg(llh_distance(p, q)).arg(chord)));
        const float flat = flat_distance3(q[0], q[1], q[2], p[0], p[1], p[2]);
        QVERIFY2(std::fabs(flat - chord) < 0.01 * chord, qPrintable(QString::number(flat)));

        const local_ref_t ref{q[0], q[1], q[2], 5000000.0, 6300000.0};
        double enu[3], llh[3];
        llh_to_local(&ref, p, enu);
        // East must be exactly the longitude difference times the reference's fourth field, with
        // no cos(lat) applied by the test.
        QCOMPARE(enu[0], (p[1] - q[1]) * 5000000.0);
        local_to_llh(&ref, enu[0], enu[1], enu[2], llh);
        // local_to_llh must undo llh_to_local to within 1e-12 in every component.
        for (int k = 0; k < 3; ++k) QVERIFY(std::fabs(llh[k] - p[k]) < 1e-12);
    }

    void azimuthElevation()
    {
        float az, el, range;
        const vec3_t north{0, 1, 0}, east{1, 0, 0}, zero{0, 0, 0};
        // Azimuth is measured from north (+y) toward east (+x), so north gives 0 and east gives
        // π/2.
        enu_to_azel(&north, &az, &el, &range);
        QCOMPARE(az, 0.0f);
        enu_to_azel(&east, &az, &el, &range);
        QCOMPARE(az, float(kPi / 2));
        QCOMPARE(range, 1.0f);
        enu_to_azel(&zero, &az, &el, &range);
        QCOMPARE(QList<float>({az, el, range}), QList<float>({0, 0, 0}));
        vec3_t v;
        azel_to_enu(float(kPi / 4), 3.0f /* above the zenith: limited */, 2.0f, &v);
        // Elevation 3 rad is limited to π/2, so the vector points straight up with length 2
        // whatever the azimuth.
        QVERIFY(std::fabs(v.z - 2.0f) < 1e-6f && std::fabs(v.x) < 1e-6f);
        azel_to_enu(1.0f, 0.5f, 10.0f, &v);
        enu_to_azel(&v, &az, &el, &range);
        QVERIFY(std::fabs(az - 1.0f) < 1e-6f && std::fabs(el - 0.5f) < 1e-6f &&
                std::fabs(range - 10.0f) < 1e-5f);
    }

    // --- vectors ---------------------------------------------------------------------

    void vectors()
    {
        // The allocation comes back zero-filled and is released with tavrel_free; length 0 returns
        // null.
        float *a = vec_alloc(4);
        QVERIFY(a);
        QCOMPARE(vec_sum(a, 4), 0.0f);  // zeroed
        const float b[4] = {1, -2, 3, -4};
        vec_copy(a, b, 4);
        vec_add(a, b, 4);
        QCOMPARE(QList<float>({a[0], a[1], a[2], a[3]}), QList<float>({2, -4, 6, -8}));
        // The argument order is data, upper, lower, n, so 6 becomes 5 and −8 becomes −5.
        vec_clamp(a, 5, -5, 4);  // upper first, then lower
        QCOMPARE(QList<float>({a[0], a[1], a[2], a[3]}), QList<float>({2, -4, 5, -5}));
        // With upper 0 below lower 1, the lower bound is applied last: −4 becomes 0, then 1.
        vec_clamp(a, 0, 1, 4);  // crossed limits: the lower one wins
        QCOMPARE(a[1], 1.0f);
        QCOMPARE(vec_dot(b, b, 4), 30.0f);
        // Zero length gives a norm of 0 but a mean of NaN.
        QCOMPARE(vec_norm(b, 0), 0.0f);
        QCOMPARE(vec_mean(b, 4), -0.5f);
        QVERIFY(std::isnan(vec_mean(b, 0)));
        vec_fill(a, 0.0f, 4);
        // Normalising an all-zero vector must leave zeros.
        vec_normalize(a, 4);
        QCOMPARE(vec_sum(a, 4), 0.0f);
        tavrel_free(a);
        QVERIFY(!vec_alloc(0));

        vec3_t x{1, 0, 0}, y{0, 1, 0}, out;
        vec3_cross(&x, &y, &out);
        QCOMPARE(QList<float>({out.x, out.y, out.z}), QList<float>({0, 0, 1}));
        // The result must match the non-aliased call, so both inputs have to be read before x is
        // written.
        vec3_cross(&x, &y, &x);  // output aliasing an input
        QCOMPARE(QList<float>({x.x, x.y, x.z}), QList<float>({0, 0, 1}));
        vec3_t v{3, 0, 4};
        QCOMPARE(vec3_norm(&v), 5.0f);
        vec3_normalize(&v);
        // Dividing the 3-4-5 vector by its norm of 5 gives 0.6 and 0.8.
        QCOMPARE(QList<float>({v.x, v.y, v.z}), QList<float>({0.6f, 0, 0.8f}));
        vec3_t zero{0, 0, 0};
        vec3_normalize(&zero);
        QCOMPARE(vec3_norm(&zero), 0.0f);
        // In the *_to functions the output comes first; subtracting v from itself gives zero.
        vec3_sub_to(&out, &v, &v);
        QCOMPARE(vec3_norm(&out), 0.0f);
        vec3_scale_to(&out, &y, -2);
        QCOMPARE(out.y, -2.0f);
    }
};

// Uses QCoreApplication rather than a GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestGnssMath)
#include "tst_gnss_math.moc"
