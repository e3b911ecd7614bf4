// The GNSS signal view: bars from the decoders' MSM4 and GSV frames (real captures), the
// merging of one GSV report, the expiry of stale constellations, the bar order and colours as
// painted, and the chart's size.
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QtTest>
#include <cmath>

#include "data_bus.h"
#include "form_satellite_signals.h"
#include "nmea_decoder.h"
#include "rtcm3_decoder.h"
#include "sat_bar_widget.h"
#include "sat_bars.h"
#include "test_main.h"

namespace {

using Fields = QList<QPair<QString, QJsonValue>>;

// Builds a frame whose header names and data values are appended in the same order, so that each
// field name lines up with its value.
DataFrame frame(const QString &type, const Fields &fields)
{
    DataFrame f;
    f.sessionId = QStringLiteral("uart_0");
    f.type = type;
    f.timestampUs = 1;
    for (const auto &[name, value] : fields) {
        f.header << name;
        f.data.append(value);
    }
    return f;
}

// Bars are written as system, two-digit PRN, optional "/signal" and "=C/N0". For example, ('G', 5,
// "1C", 45) gives "G05/1C=45". A GSV bar with no signal code gives "R03=28", and a three-digit PRN
// stays "C123".
QString describe(const QVector<SatBar> &bars)
{
    QStringList out;
    for (const SatBar &b : bars)
        out << QStringLiteral("%1%2%3=%4")
                   .arg(QLatin1Char(b.system))
                   .arg(b.prn, 2, 10, QLatin1Char('0'))
                   .arg(b.signal.isEmpty() ? QString() : QLatin1Char('/') + b.signal)
                   .arg(double(b.cn0));
    return out.join(QLatin1Char(' '));
}

// The view shown on a bus of its own, on a clock the test sets; refresh() runs when the view's
// refresh timer fires, as every second in the program.
struct View {
    DataBus bus;
    // Declared after bus, so the bus is built before the form that takes it and is destroyed after
    // it.
    form_satellite_signals form{&bus};
    // The clock is advanced by hand; mergeExpiryAndSource counts its steps as milliseconds against
    // the 500 ms and 5 s limits.
    qint64 now = 1000000;

    View()
    {
        // Replacing the clock keeps merging and expiry independent of real time.
        form.setClock([this] { return now; });
        // The form is shown because frames published while it is hidden are not gathered.
        form.show();
    }
    void send(const DataFrame &f) { bus.publish(f); }
    void refresh()
    {
        int refreshed = 0;
        // The refresh timer is the direct child timer with the refresh interval. Invoking its
        // timeout signal runs the refresh at once, without waiting. If no timer matches, or more
        // than one does, the check below fails.
        for (QTimer *timer : form.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->interval() == form_satellite_signals::kRefreshIntervalMs)
                refreshed += QMetaObject::invokeMethod(timer, "timeout");
        QVERIFY2(refreshed == 1, "no refresh timer found");
    }
    // The chart's bars after a refresh.
    QString bars()
    {
        // Refreshing first applies expiry at the current clock time before the bars are read.
        refresh();
        return describe(form.barWidget()->bars());
    }
    QString status()
    {
        refresh();
        return form.statusText();
    }
};

// Every frame the decoder emits while it is fed the whole file is collected. A file that cannot be
// opened gives an empty list, which the caller reports as a failure.
QList<DataFrame> decodeFile(IFrameDecoder &decoder, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<DataFrame> frames;
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded,
                     [&frames](const DataFrame &f) { frames.append(f); });
    decoder.feedBytes(file.readAll());
    return frames;
}

}  // namespace

class TestSatSignals : public QObject {
    Q_OBJECT
private slots:
    // Every signal the decoders report in MSM4 and GSV frames of real receivers becomes one
    // bar, whatever the constellation; the other RTCM messages give none.
    void decodedCapturesGiveOneBarPerSignal_data()
    {
        QTest::addColumn<QString>("capture");
        // These are the letters of the constellations, sorted. Empty means the capture must give
        // no bars at all.
        QTest::addColumn<QString>("system");  // the constellations expected among the bars
        const QString data = QStringLiteral(QUORSEL_TESTDATA_DIR);
        QTest::newRow("GPS MSM4") << data + "/rtcm/frames/1074_frame.bin"
                                  << "G";
        QTest::newRow("Galileo MSM4") << data + "/rtcm/frames/1094_frame.bin"
                                      << "E";
        QTest::newRow("BeiDou MSM4") << data + "/rtcm/frames/1124_frame.bin"
                                     << "C";
        QTest::newRow("GPS MSM7: no bars") << data + "/rtcm/frames/1077_frame.bin"
                                           << "";
        QTest::newRow("station 1005: no bars") << data + "/rtcm/frames/1005_frame.bin"
                                               << "";
        QTest::newRow("u-blox F9P GSV") << data + "/nmea/ublox-zed-f9p-nmea.log"
                                        << "CEGR";
        QTest::newRow("Quectel L76K GSV") << data + "/nmea/quectel-l76k-nmea.log"
                                          << "GR";
    }

    void decodedCapturesGiveOneBarPerSignal()
    {
        QFETCH(QString, capture);
        QFETCH(QString, system);
        Rtcm3Decoder rtcm;
        NmeaDecoder nmea;
        QList<DataFrame> frames =
            capture.endsWith(".log") ? decodeFile(nmea, capture) : decodeFile(rtcm, capture);
        QVERIFY2(!frames.isEmpty(), qPrintable(capture));
        QSet<QChar> systems;
        int framesWithSignals = 0;
        View view;
        for (const DataFrame &f : qAsConst(frames)) {
            // This prefix also catches 1077 and 1005. Those frames are still sent to the view, but
            // they are expected to give 0 bars.
            const bool msm = f.type.startsWith("RTCM3(10") || f.type.startsWith("RTCM3(11");
            const bool gsv = f.type.endsWith("GSV");
            if (!msm && !gsv) continue;
            int expected = 0;
            // Only 1074, 1094 and 1124 MSM frames and GSV frames are expected to give bars: one
            // per header field ending "_cnr" or "_snr" respectively.
            if (QRegularExpression("^RTCM3\\((1074|1094|1124)\\)$").match(f.type).hasMatch() || gsv)
                for (const QString &name : f.header)
                    expected += name.endsWith(gsv ? "_snr" : "_cnr") ? 1 : 0;
            // Clearing the bus makes the form forget earlier frames, so each frame is checked on
            // its own.
            view.bus.clear();  // nothing of the frame before
            view.send(f);
            view.refresh();
            const QVector<SatBar> bars = view.form.barWidget()->bars();
            QCOMPARE(bars.size(), expected);
            framesWithSignals += bars.isEmpty() ? 0 : 1;
            for (const SatBar &b : bars) {
                systems.insert(QLatin1Char(b.system));
                QVERIFY(b.prn > 0);
                QVERIFY2(b.cn0 > 0 && b.cn0 < 70, qPrintable(describe(bars)));
                // GSV bars carry no signal code, while MSM bars always carry one.
                QCOMPARE(b.signal.isEmpty(), gsv);
            }
        }
        // At least one frame must give bars exactly when constellations are expected.
        QCOMPARE(framesWithSignals > 0, !system.isEmpty());
        QStringList seen;
        for (QChar c : qAsConst(systems)) seen << c;
        seen.sort();
        QCOMPARE(seen.join(QString()), system);
    }

    // Which frames and field names count, how bars are ordered and what a frame replaces.
    void barsFromFrames_data()
    {
        QTest::addColumn<QList<DataFrame>>("frames");
        QTest::addColumn<QString>("bars");
        QTest::addColumn<QString>("status");
        const auto msm = [](int message, const Fields &fields) {
            return frame(QStringLiteral("RTCM3(%1)").arg(message), fields);
        };
        // Several things are shown here. The station id 17.9 appears as 17. Bars are ordered by
        // signal code, not field order. The "_pr" field is ignored. "Sats" counts satellites, so
        // two bars give 1.
        QTest::newRow("two signals of one satellite, station id truncated")
            << QList<DataFrame>{msm(1074, {{"staid", 17.9},
                                           {"G05_L2W_cnr", 38},
                                           {"G05_L1C_pr", 2.1e7},
                                           {"G05_L1C_cnr", 45}})}
            << "G05/1C=45 G05/2W=38"
            << "Station: 17  |  Sats: 1";
        // Only an exact "Gnn_Lxx_cnr" name counts: one-digit and three-digit PRNs and trailing
        // text are refused. With no "staid" field, the station shows 0.
        QTest::newRow("field names the patterns refuse")
            << QList<DataFrame>{msm(1074, {{"G5_L1C_cnr", 40},
                                           {"G123_L1C_cnr", 40},
                                           {"G07_L1C_cnr_x", 40},
                                           {"G07_L5Q_cnr", 41}})}
            << "G07/5Q=41"
            << "Station: 0  |  Sats: 1";
        // Neither message gives bars, and their station ids are not taken either.
        QTest::newRow("MSM7 and station messages are ignored")
            << QList<DataFrame>{msm(1077, {{"staid", 3}, {"G01_L1C_cnr", 40}}),
                                msm(1005, {{"staid", 4}})}
            << ""
            << "No GNSS signal data";
        // Text and null values become bars of 0, while NaN and infinity give no bar. Sats: 3
        // counts E11, E12 and C22, and the GSV frame adds "+ NMEA".
        QTest::newRow("missing, text and non-finite values")
            << QList<DataFrame>{msm(1094, {{"E11_L1C_cnr", "x"},
                                           {"E12_L1C_cnr", QJsonValue()},
                                           {"E13_L1C_cnr", std::nan("")}}),
                                frame("GBGSV",
                                      {{"C21_snr", std::numeric_limits<double>::infinity()},
                                       {"C22_snr", 33}})}
            << "E11/1C=0 E12/1C=0 C22=33"
            << "Station: 0 + NMEA  |  Sats: 3";
        // The second 1124 frame removes C10 even though it has no bars of its own, and its station
        // id 2 is the one shown.
        QTest::newRow("a newer MSM frame replaces its constellation, even with no bars")
            << QList<DataFrame>{msm(1124, {{"C10_L2I_cnr", 40}}), msm(1124, {{"staid", 2}}),
                                msm(1074, {{"G02_L1C_cnr", 39}})}
            << "G02/1C=39"
            << "Station: 2  |  Sats: 1";
        // The "nv" field is ignored. With only NMEA data, the status has no station part.
        QTest::newRow("GSV: three-digit PRN matches, four digits do not")
            << QList<DataFrame>{frame("GBGSV", {{"nv", 3}, {"C123_snr", 30}, {"C1234_snr", 31}})}
            << "C123=30"
            << "NMEA  |  Sats: 1";
        // The arrival order is the reverse of the expected order, so the sorting comes from the
        // view. Sats: 6 counts G09, G10, E04, C03, Q02 and R01.
        QTest::newRow("order: GPS, Galileo, BeiDou, QZSS, GLONASS; PRN; signal code")
            << QList<DataFrame>{frame("GLGSV", {{"R01_snr", 30}}),
                                frame("GQGSV", {{"Q02_snr", 31}}), msm(1124, {{"C03_L2I_cnr", 32}}),
                                msm(1094, {{"E04_L5Q_cnr", 33}, {"E04_L1C_cnr", 34}}),
                                msm(1074, {{"G10_L1C_cnr", 35},
                                           {"G09_L2W_cnr", 36},
                                           {"G09_L1C_cnr", 37}})}
            << "G09/1C=37 G09/2W=36 G10/1C=35 E04/1C=34 E04/5Q=33 C03/2I=32 Q02=31 R01=30"
            << "Station: 0 + NMEA  |  Sats: 6";
        // The GPGSV bars G01 and G02 are dropped once the GPS MSM frame arrives, while the GLONASS
        // GSV bars stay.
        QTest::newRow("MSM wins over GSV of the same constellation")
            << QList<DataFrame>{frame("GPGSV", {{"G01_snr", 20}, {"G02_snr", 21}}),
                                msm(1074, {{"G01_L1C_cnr", 44}}), frame("GLGSV", {{"R05_snr", 25}})}
            << "G01/1C=44 R05=25"
            << "Station: 0 + NMEA  |  Sats: 2";
    }

    void barsFromFrames()
    {
        QFETCH(QList<DataFrame>, frames);
        QFETCH(QString, bars);
        QFETCH(QString, status);
        View view;
        // All frames arrive at the same clock time, within one GSV report window.
        for (const DataFrame &f : frames) view.send(f);
        QCOMPARE(view.bars(), bars);
        // statusText is read after the refresh that bars() has just run.
        QCOMPARE(view.form.statusText(), status);
    }

    // The sentences of one GSV report (within 500 ms) add up; a later report starts anew.
    // Constellations not refreshed for more than 5 s go; the source text follows what is left.
    void mergeExpiryAndSource()
    {
        View view;
        const qint64 t0 = view.now;
        view.send(frame("GPGSV", {{"G01_snr", 30}, {"G02_snr", 40}}));
        view.now = t0 + 100;
        // This sentence joins the first one's report: G03 is added, while G02 still reads 40.
        view.send(frame("GPGSV", {{"G02_snr", 35}, {"G03_snr", 20}}));
        QCOMPARE(view.bars(), QString("G01=30 G02=40 G03=20"));
        QCOMPARE(view.form.statusText(), QString("NMEA  |  Sats: 3"));
        view.now = t0 + 600;  // 500 ms after the last
        // At exactly 500 ms the sentence still joins the report: G01 and G02 stay, and G03 now
        // reads 22.
        view.send(frame("GPGSV", {{"G03_snr", 22}}));
        QCOMPARE(view.bars(), QString("G01=30 G02=40 G03=22"));
        // This is 501 ms after the last sentence, so a new report replaces all GPS GSV bars.
        view.now = t0 + 1101;
        view.send(frame("GPGSV", {{"G04_snr", 25}}));
        QCOMPARE(view.bars(), QString("G04=25"));

        view.now = t0 + 2000;
        view.send(frame("RTCM3(1074)", {{"staid", 7}, {"G04_L1C_cnr", 41}}));
        QCOMPARE(view.status(), QString("Station: 7  |  Sats: 1"));  // same constellations
        view.now = t0 + 3000;
        view.send(frame("GLGSV", {{"R03_snr", 28}}));
        QCOMPARE(view.status(), QString("Station: 7 + NMEA  |  Sats: 2"));
        QCOMPARE(view.bars(), QString("G04/1C=41 R03=28"));

        view.now = t0 + 6101;  // the GPS GSV data is 5000 ms old: kept
        QCOMPARE(view.bars(), QString("G04/1C=41 R03=28"));
        view.now = t0 + 7001;  // the MSM data is 5001 ms old: gone
        QCOMPARE(view.bars(), QString("R03=28"));
        // The station part leaves the status once its MSM data has expired, even though the id is
        // still held.
        QCOMPARE(view.form.statusText(), QString("NMEA  |  Sats: 1"));
        view.now = t0 + 8001;
        // At t0 + 8001 the GLONASS data from t0 + 3000 is 5001 ms old, so nothing is left.
        QCOMPARE(view.status(), QString("No GNSS signal data"));
        // The station id outlives its data; a cleared bus forgets it.
        view.send(frame("RTCM3(1074)", {{"G01_L1C_cnr", 40}}));
        QCOMPARE(view.status(), QString("Station: 7  |  Sats: 1"));
        view.bus.clear();
        QCOMPARE(view.status(), QString("No GNSS signal data"));
        // After the bus is cleared, a frame without "staid" shows station 0 again.
        view.send(frame("RTCM3(1074)", {{"G01_L1C_cnr", 40}}));
        QCOMPARE(view.status(), QString("Station: 0  |  Sats: 1"));
    }

    // The chart's measures at UI scales 1, 1.5 and 2 (text of 14, 21 and 28 px): bars of a
    // satellite 14 px apart and satellites 10 px apart, times the scale, as long as the label
    // fits over the bars; a label wider than its bars (one bar, a three-digit PRN) gets its
    // room, so no two labels touch, also in the picture.
    void layout_data()
    {
        // Each entry is a label, a colon and a bar count. For example, "C123:3" gives three C123
        // bars with signals "1C", "2C" and "3C", all at 45.
        QTest::addColumn<QString>("satellites");  // label:bars, ...
        QTest::addColumn<int>("fontPixels");
        QTest::addColumn<int>("width");  // -1: not fixed (depends on the labels' font)
        QTest::newRow("two of three bars: 14 n + 8 g + 39")
            << "G01:3 G02:3" << 14 << 14 * 6 + 8 * 2 + 39;
        // An empty chart is 300 px wide at scale 1 and 450 at 1.5, which is also 300 times the
        // scale.
        QTest::newRow("no bars") << "" << 14 << 300;
        QTest::newRow("no bars at 1.5") << "" << 21 << 450;
        for (int pixels : {14, 21, 28}) {
            const QByteArray scale = QByteArray::number(pixels / 14.0);
            QTest::newRow(("one bar each, at " + scale).constData())
                << "C29:1 C35:1 Q193:1 R65:1 R07:1" << pixels << -1;
            QTest::newRow(("mixed, at " + scale).constData())
                << "G05:2 E11:1 C123:3 Q02:1" << pixels << -1;
        }
    }

    void layout()
    {
        QFETCH(QString, satellites);
        QFETCH(int, fontPixels);
        QFETCH(int, width);
        QVector<SatBar> bars;
        QVector<int> firstBar;
        for (const QString &sat : satellites.split(' ', Qt::SkipEmptyParts)) {
            // Records the index of each satellite's first bar. Every other index continues the
            // same satellite.
            firstBar << bars.size();
            for (int i = 0; i < sat.section(':', 1).toInt(); ++i)
                bars.append({sat.at(0).toLatin1(), sat.mid(1).section(':', 0, 0).toInt(),
                             QString::number(i + 1) + "C", 45});
        }
        SatBarWidget widget;
        QFont font = widget.font();
        font.setPixelSize(fontPixels);
        widget.setFont(font);
        widget.setBars(bars);
        // The scale is the font's pixel size relative to 14: 21 gives 1.5.
        const double f = fontPixels / 14.0;
        QCOMPARE(widget.scaleFactor(), f);
        QCOMPARE(widget.sizeHint().height(), qRound(200 * f));
        // The minimum width equals the preferred width, so the chart never squeezes its bars.
        QCOMPARE(widget.minimumSizeHint(), QSize(widget.sizeHint().width(), qRound(80 * f)));
        if (width >= 0) QCOMPARE(widget.sizeHint().width(), width);
        if (bars.isEmpty()) return;

        const SatBarWidget::Layout layout = widget.layoutFor(bars);
        QCOMPARE(layout.barX.size(), bars.size());
        QCOMPARE(layout.labelLeft.size(), firstBar.size());
        QVERIFY(layout.barX.first() >= qRound(39 * f));
        for (int i = 1; i < bars.size(); ++i) {
            const bool sameSatellite = !firstBar.contains(i);
            if (sameSatellite)
                QCOMPARE(layout.barX[i] - layout.barX[i - 1], qRound(14 * f));
            else
                QVERIFY(layout.barX[i] - layout.barX[i - 1] >= qRound(22 * f));
        }
        // This rebuilds the label font (7 pt times the scale, weight 75) to measure text widths
        // that the layout must reserve.
        QFont labelFont(widget.font().family());
        labelFont.setPointSizeF(7 * f);
        labelFont.setWeight(75);
        const QFontMetrics metrics(labelFont);
        for (int s = 0; s < firstBar.size(); ++s) {
            const QString label = SatBarWidget::satelliteLabel(bars[firstBar[s]]);
            QVERIFY2(layout.labelWidth[s] >= metrics.horizontalAdvance(label), qPrintable(label));
            if (s > 0)
                QVERIFY2(layout.labelLeft[s] >= layout.labelLeft[s - 1] + layout.labelWidth[s - 1],
                         qPrintable(label));
        }
        QVERIFY(layout.labelLeft.last() + layout.labelWidth.last() <= layout.width);

        // In the picture: the label row's text falls into one cluster per satellite.
        widget.resize(widget.sizeHint());
        const QImage image = widget.grab().toImage();
        const QColor text = widget.palette().color(QPalette::Text);
        // The label row is taken as the bottom 13 px times the scale of the picture.
        const int top = widget.height() - qRound(13 * f), bottom = widget.height();
        // Starting blank at 1000 makes the first inked column count as a new cluster.
        int clusters = 0, blank = 1000;
        for (int x = 0; x < image.width(); ++x) {
            bool ink = false;
            for (int y = top; y < bottom && !ink; ++y) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as ink when its lightness is within 100 of the text colour.
                ink = std::abs(c.lightness() - text.lightness()) < 100;
            }
            // A new cluster starts only after at least 3 px times the scale of blank columns, so
            // gaps between the glyphs of one label do not split it.
            if (ink && blank >= qRound(3 * f)) ++clusters;
            blank = ink ? 0 : blank + 1;
        }
        QCOMPARE(clusters, firstBar.size());
    }

    // Bars stand where the layout puts them, as high as their C/N0, in their constellation's
    // colour; 60 dB-Hz and more fill the scale, nothing or less still shows one pixel.
    void paintedBars()
    {
        SatBarWidget widget;
        QFont font = widget.font();
        font.setPixelSize(14);
        widget.setFont(font);
        widget.resize(400, 240);  // B 239, zero line 210, scale 196 px
        const QVector<SatBar> bars{{'G', 5, "1C", 45},
                                   {'G', 5, "2W", 30},
                                   {'E', 11, "1C", 75},
                                   {'C', 7, "2I", -3},
                                   {'R', 2, QString(), 60}};
        widget.setBars(bars);
        const QImage image = widget.grab().toImage();
        const int base = 210, plotH = 196;
        const SatBarWidget::Layout layout = widget.layoutFor(bars);
        // The first bar stands at 39 px, the left margin.
        QCOMPARE(layout.barX.mid(0, 2), (QVector<int>{39, 53}));  // one satellite: 14 px apart
        for (int i = 0; i < bars.size(); ++i) {
            const int x = layout.barX[i];
            const float cn0 = bars[i].cn0;
            // The expected heights are int(45/60 × 196) = 147 and 98 for 30. Both 75 and 60 give
            // the full 196, and −3 gives 1.
            const int h = cn0 <= 0 ? 1 : cn0 >= 60 ? plotH : int(cn0 / 60 * plotH);
            const QColor colour = SatBarWidget::systemColour(bars[i].system);
            // rgb() drops any alpha from the darker shade, so the comparison is against an opaque
            // colour.
            const QColor outline = QColor(colour.darker(150).rgb());
            const QString where = QString("bar at x %1").arg(x);
            // Filled inside, outlined in the darker shade; a one-pixel bar is all outline.
            const QColor bottom = h > 1 ? colour : outline;
            QCOMPARE(QColor(image.pixel(x + 6, base - 1)), bottom);
            QCOMPARE(QColor(image.pixel(x + 6, base - h)), outline);  // top row
            if (h > 2) QCOMPARE(QColor(image.pixel(x + 6, base - h + 1)), colour);
            // Two rows above the top, and 13 px to the right, are no longer the bar's fill, since
            // the next bar of a satellite starts 14 px on.
            QVERIFY2(QColor(image.pixel(x + 6, base - h - 2)) != colour, qPrintable(where));
            QVERIFY2(QColor(image.pixel(x + 13, base - 1)) != colour, qPrintable(where));
        }
        QCOMPARE(SatBarWidget::systemColour('G'), QColor("#4A86D8"));
        QCOMPARE(SatBarWidget::systemColour('E'), QColor("#2E9E5B"));
        QCOMPARE(SatBarWidget::systemColour('C'), QColor("#D04030"));
        QCOMPARE(SatBarWidget::systemColour('Q'), QColor("#C07820"));
        QCOMPARE(SatBarWidget::systemColour('R'), QColor("#777777"));
    }

    // The dialog gathers frames from the bus only while shown, refreshes once a second and
    // forgets everything when the bus is cleared.
    void dialogFollowsTheBus()
    {
        DataBus bus;
        form_satellite_signals form(&bus);
        // Before the first refresh the status text differs from the one shown after a refresh with
        // no data.
        QCOMPARE(form.statusText(), QString("No RTCM3 data"));
        bus.publish(frame("RTCM3(1074)", {{"staid", 9}, {"G01_L1C_cnr", 40}}));  // hidden
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // There is no test clock here. The 2500 ms wait covers more than two refresh periods of
        // the real timer, and the hidden frame must not appear.
        QTRY_COMPARE_WITH_TIMEOUT(form.statusText(), QString("No GNSS signal data"), 2500);
        bus.publish(frame("RTCM3(1074)", {{"staid", 9}, {"G01_L1C_cnr", 40}, {"G02_L1C_cnr", 41}}));
        bus.publish(frame("GLGSV", {{"R04_snr", 33}}));
        // Two GPS signals and one GLONASS signal make 3 satellites, with station 9 taken from the
        // MSM frame.
        QTRY_COMPARE_WITH_TIMEOUT(form.statusText(), QString("Station: 9 + NMEA  |  Sats: 3"),
                                  2500);
        QCOMPARE(describe(form.barWidget()->bars()), QString("G01/1C=40 G02/1C=41 R04=33"));
        bus.clear();
        // Clearing the bus empties both the status and the bars at the next refresh.
        QTRY_COMPARE_WITH_TIMEOUT(form.statusText(), QString("No GNSS signal data"), 2500);
        QVERIFY(form.barWidget()->bars().isEmpty());
    }
};

QUORSEL_REGISTER_TEST(TestSatSignals)
#include "tst_sat_signals.moc"
