// The spectrum: segment lengths, sines of known amplitude read back in every window and mode,
// the dB floor, the five strongest peaks, the sample rate estimate; the spectrum window on
// a real history store (window lengths, axes, peak labels, too little data); and the window fed
// by the simulated device through the decoders, with one signal in two packet kinds.
#include <qcustomplot.h>

#include <QComboBox>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <vector>

#include "data_bus.h"
#include "decode_pipeline.h"
#include "devsim_process.h"
#include "fft_window.h"
#include "signal_history_store.h"
#include "test_main.h"
#include "welch_average.h"

namespace {

const QString kKey = QStringLiteral("uart_0:");

struct Series {
    QVector<double> times, values;
};

Series sine(int count, double fs, double frequency, double amplitude, double offset = 0)
{
    Series s;
    for (int i = 0; i < count; ++i) {
        s.times << i / fs;
        s.values << offset + amplitude * std::sin(2 * M_PI * frequency * i / fs);
    }
    return s;
}

// The spectrum of acc_x in `unit` (empty: plain "Amplitude"), with an optional label.
FftSpec accX(const QString &unit, const QString &label = QString())
{
    FftSpec fft;
    fft.signal = "acc_x";
    fft.label = label;
    fft.unit = unit;
    return fft;
}

DataSelection source(const QString &sourceKey)
{
    DataSelection selection;
    selection.sourceKey = sourceKey;
    return selection;
}

// The peak labels the plot shows (one that would cover a stronger peak's label is hidden).
QList<QCPItemText *> shownLabels(QCustomPlot *plot)
{
    QList<QCPItemText *> shown;
    for (QCPItemText *label : plot->findChildren<QCPItemText *>())
        if (label->visible()) shown << label;
    return shown;
}

QRectF labelBox(QCPItemText *label)
{
    return QRectF(label->topLeft->pixelPosition(), label->bottomRight->pixelPosition());
}

// Arrival times of a 100 Hz stream: `backlog` samples that arrived at once, then `steps` more
// 0.01 s apart.
QVector<double> backlogThenSteps(int backlog, int steps)
{
    QVector<double> times(backlog, 0.0);
    for (int i = 1; i <= steps; ++i) times << i * 0.01;
    return times;
}

double maxOf(const QVector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

// A history of the series' samples of acc_x, stamped from an instant in 2023 on.
void fill(SignalHistoryStore *store, const Series &s)
{
    DataFrame f;
    f.sessionId = "uart_0";
    f.type = "KR91";
    f.header = QStringList{"acc_x"};
    for (int i = 0; i < s.values.size(); ++i) {
        f.timestampUs = 1700000000000000ull + quint64(std::llround(s.times[i] * 1e6));
        f.data = QJsonArray{s.values[i]};
        store->append(kKey, f);
    }
}

struct Curve {
    QVector<double> keys, values;
    double upperFrequency = 0;
};

// One tick of the window as its own 1000 ms timer gives it: the timer's timeout. False when the
// window has no such timer or its timeout cannot be invoked.
bool fireTick(FftWindow *window)
{
    QTimer *tick = nullptr;
    for (QTimer *timer : window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->interval() == 1000) tick = timer;
    return tick && QMetaObject::invokeMethod(tick, "timeout");
}

// What one tick of the window draws over all of its history, in a window function and mode.
Curve tick(FftWindow *window, int windowFunction, int display)
{
    window->findChild<QComboBox *>("windowCombo")->setCurrentIndex(3);  // All
    window->findChild<QComboBox *>("fnCombo")->setCurrentIndex(windowFunction);
    window->findChild<QComboBox *>("displayCombo")->setCurrentIndex(display);
    Curve curve;
    if (!QTest::qVerify(fireTick(window), "fireTick(window)", "", __FILE__, __LINE__)) return curve;
    auto *plot = window->findChild<QCustomPlot *>();
    for (const QCPGraphData &point : *plot->graph(0)->data()) {
        curve.keys << point.key;
        curve.values << point.value;
    }
    curve.upperFrequency = plot->xAxis->range().upper;
    return curve;
}

// The curve a new window draws from a new history of the series.
Curve spectrumOf(const Series &s, int windowFunction, int display)
{
    SignalHistoryStore store(s.values.size() + 1);
    FftWindow window(accX("G"), source(kKey), &store);
    fill(&store, s);
    return tick(&window, windowFunction, display);
}

}  // namespace

class TestSpectrum : public QObject {
    Q_OBJECT
private slots:
    // Segments of a quarter of the samples rounded up to a power of two, from 8 to 65536: the
    // curve has half a segment's bins.
    void segmentLength_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("points");  // N/2
        QTest::newRow("8: the minimum") << 8 << 4;
        QTest::newRow("15") << 15 << 4;
        QTest::newRow("1000") << 1000 << 128;
        QTest::newRow("131072") << 131072 << 16384;
        QTest::newRow("131076: the maximum") << 131076 << 32768;
        QTest::newRow("180000 (a full history)") << 180000 << 32768;
    }

    void segmentLength()
    {
        QFETCH(int, count);
        const Curve curve = spectrumOf(sine(count, 100, 10, 1.0), welch::Hann, welch::Amplitude);
        QTEST(curve.keys.size(), "points");
    }

    // Half-overlapping segments, as many as fit in whole: a unit impulse at one sample puts the
    // Hann weight it has in every segment that holds it into every bin, and the average is over
    // all the segments. So the flat curve tells which segments were taken and how many.
    void segmentsTaken_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("impulse");           // its sample index
        QTest::addColumn<QVector<int>>("holding");  // starts of the segments that hold it
        QTest::addColumn<int>("segments");          // segments averaged
        QTest::addColumn<int>("length");            // samples per segment
        // Segments of 8 at 0, 4 and 8: the last one ends at the last sample.
        QTest::newRow("16: the last segment ends at the last sample")
            << 16 << 12 << QVector<int>{8} << 3 << 8;
        // Segments of 8 at 0 and 4; one at 8 would need a 16th sample.
        QTest::newRow("15: samples past the last whole segment are left out")
            << 15 << 12 << QVector<int>{} << 2 << 8;
        // Segments of 256 at 0, 128, ... 640.
        QTest::newRow("1000: an impulse in two segments of six")
            << 1000 << 500 << QVector<int>{256, 384} << 6 << 256;
    }

    void segmentsTaken()
    {
        QFETCH(int, count);
        QFETCH(int, impulse);
        QFETCH(QVector<int>, holding);
        QFETCH(int, segments);
        QFETCH(int, length);
        Series s;
        for (int i = 0; i < count; ++i) {
            s.times << i / 100.0;
            s.values << (i == impulse ? 1.0 : 0.0);
        }
        double power = 0;
        for (int start : holding) {
            const double w =
                0.5 * (1 - std::cos(2 * M_PI * (impulse - start) / double(length - 1)));
            power += w * w;
        }
        // Scaled by N times the Hann gain 0.5, and doubled in every bin but the Nyquist one.
        const double level = 2 * std::sqrt(power / segments) / (length * 0.5);
        const Curve curve = spectrumOf(s, welch::Hann, welch::Amplitude);
        QCOMPARE(curve.values.size(), length / 2);
        for (int i = 0; i < curve.values.size(); ++i) {
            const double expected = i + 1 < curve.values.size() ? level : level / 2;
            QVERIFY2(
                std::abs(curve.values[i] - expected) <= 1e-6 * std::max(1.0, level),
                qPrintable(
                    QString("bin %1: %2, not %3").arg(i + 1).arg(curve.values[i]).arg(expected)));
        }
    }

    // A sine centred on a bin reads its amplitude (PSD: a² over the bin width) under either
    // window, on top of an offset that stays in the DC bin.
    void sineAmplitude_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("display");
        QTest::newRow("Hann, amplitude") << int(welch::Hann) << int(welch::Amplitude);
        QTest::newRow("Hann, PSD") << int(welch::Hann) << int(welch::Psd);
        QTest::newRow("flat-top, amplitude") << int(welch::FlatTop) << int(welch::Amplitude);
        QTest::newRow("flat-top, PSD") << int(welch::FlatTop) << int(welch::Psd);
    }

    void sineAmplitude()
    {
        QFETCH(int, window);
        QFETCH(int, display);
        const double fs = 100, a = 2.5;
        const int n = 256;                     // 1024 samples: segments of 256
        const double frequency = 40 * fs / n;  // bin 40, 15.625 Hz
        const Curve curve = spectrumOf(sine(1024, fs, frequency, a, 7.0), window, display);
        QCOMPARE(curve.keys.size(), n / 2);
        // Times in double seconds since the epoch carry steps of 0.01 s to within 3e-7.
        QVERIFY(std::abs(curve.upperFrequency - fs / 2) < 0.01);
        const QVector<welch::Peak> peaks = welch::strongestPeaks(curve.keys, curve.values);
        QVERIFY(!peaks.isEmpty());
        QVERIFY(std::abs(peaks.first().frequency - frequency) < 0.01);
        const double expected = display == welch::Psd ? a * a / (fs / n) : a;
        // The symmetric windows' true gain differs from the nominal one by (N-1)/N.
        QVERIFY2(std::abs(peaks.first().value / expected - 1) < 0.01,
                 qPrintable(QString::number(peaks.first().value)));
    }

    // dB: 0 at the largest bin, nothing below -120; an all-zero signal reads -120 everywhere.
    void decibelFloor()
    {
        const Curve curve = spectrumOf(sine(4096, 1000, 125, 1.0), welch::Hann, welch::Decibel);
        QVERIFY(std::abs(maxOf(curve.values)) < 1e-9);
        QCOMPARE(*std::min_element(curve.values.begin(), curve.values.end()), -120.0);

        const Curve zero = spectrumOf(sine(64, 100, 10, 0.0), welch::FlatTop, welch::Decibel);
        QVERIFY(!zero.values.isEmpty());
        for (double v : zero.values) QCOMPARE(v, -120.0);
    }

    // One window ticking on through changes of segment length, window function and mode: every
    // curve equals the one a new window draws.
    void windowReuse()
    {
        struct Step {
            int count, window, display;
        };
        const Step steps[] = {
            {1024, welch::Hann, welch::Amplitude}, {1024, welch::FlatTop, welch::Amplitude},
            {4096, welch::FlatTop, welch::Psd},    {64, welch::Hann, welch::Decibel},
            {4096, welch::Hann, welch::Amplitude}, {4096, welch::FlatTop, welch::Decibel}};
        SignalHistoryStore store(4097);
        FftWindow window(accX("G"), source(kKey), &store);
        for (const Step &step : steps) {
            const Series s = sine(step.count, 100, 12.5, 1.5, 0.3);
            store.clearSession(kKey);
            fill(&store, s);
            const Curve reused = tick(&window, step.window, step.display);
            const Curve fresh = spectrumOf(s, step.window, step.display);
            QVERIFY(!fresh.values.isEmpty());
            QCOMPARE(reused.keys, fresh.keys);
            QCOMPARE(reused.values, fresh.values);
        }
    }

    // The window's values (symmetric form).
    void windowValues_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QVector<double>>("coefficients");
        QTest::newRow("Hann, 5") << int(welch::Hann) << QVector<double>{0, 0.5, 1, 0.5, 0};
        QTest::newRow("flat-top, 5")
            << int(welch::FlatTop)
            << QVector<double>{-0.00042105, -0.05473684, 1.00000001, -0.05473684, -0.00042105};
        QTest::newRow("Hann, 3") << int(welch::Hann) << QVector<double>{0, 1, 0};
        QTest::newRow("unknown function: Hann") << 7 << QVector<double>{0, 0.5, 1, 0.5, 0};
    }

    void windowValues()
    {
        QFETCH(int, window);
        QFETCH(QVector<double>, coefficients);
        QVector<double> found(coefficients.size());
        welch::windowValues(coefficients.size(), window, 0, coefficients.size(), found.data());
        for (int i = 0; i < coefficients.size(); ++i)
            QVERIFY2(std::abs(found[i] - coefficients[i]) < 1e-7,
                     qPrintable(QString("%1: %2").arg(i).arg(found[i])));
    }

    // Every value of a segment, asked for in pieces as the spectrum window asks for them, is
    // the window's formula with a cosine of its own per multiple of the angle.
    void windowValuesFollowTheFormula_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("piece");  // values asked for at a time
        for (int window : {int(welch::Hann), int(welch::FlatTop)}) {
            const char *name = window == welch::Hann ? "Hann" : "flat-top";
            QTest::addRow("%s, 1", name) << window << 1 << 1;
            QTest::addRow("%s, 8", name) << window << 8 << 8;
            QTest::addRow("%s, 1000 in pieces of 100", name) << window << 1000 << 100;
            QTest::addRow("%s, 65536 in pieces of 256", name) << window << 65536 << 256;
            QTest::addRow("%s, 65536 at once", name) << window << 65536 << 65536;
        }
    }

    void windowValuesFollowTheFormula()
    {
        QFETCH(int, window);
        QFETCH(int, length);
        QFETCH(int, piece);
        std::vector<double> found(size_t(length), qQNaN());
        for (int first = 0; first < length; first += piece)
            welch::windowValues(length, window, first, qMin(piece, length - first),
                                found.data() + first);
        double worst = 0;
        int worstAt = 0;
        for (int i = 0; i < length; ++i) {
            const double x = 2 * M_PI * i / (length > 1 ? length - 1 : 1);
            const double formula =
                window == welch::Hann
                    ? 0.5 * (1 - std::cos(x))
                    : 0.21557895 - 0.41663158 * std::cos(x) + 0.27726316 * std::cos(2 * x) -
                          0.08357895 * std::cos(3 * x) + 0.00694737 * std::cos(4 * x);
            const double error = std::abs(found[size_t(i)] - formula);
            if (!(error <= worst)) {  // a value never written (NaN) is the worst of all
                worst = std::isnan(error) ? qInf() : error;
                worstAt = i;
            }
        }
        QVERIFY2(worst < 1e-9, qPrintable(QString("%1 off at %2").arg(worst).arg(worstAt)));
    }

    // A segment length the FFT cannot take is refused, and a spectrum of no segment is none.
    void segmentLengthRefused_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("below 8") << 4;
        QTest::newRow("no power of two") << 12;
        QTest::newRow("beyond 65536") << 131072;
    }

    void segmentLengthRefused()
    {
        QFETCH(int, length);
        welch::Accumulator accumulator;
        QVERIFY(!accumulator.begin(length));
        welch::Spectrum untouched;
        QVERIFY(!accumulator.finish(welch::Setup(), &untouched));
        QVERIFY(untouched.values.isEmpty());
        QVERIFY(accumulator.begin(16));
        QVERIFY(!accumulator.finish(welch::Setup(), &untouched));
        QVERIFY(untouched.values.isEmpty());
    }

    void peaks_data()
    {
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<QVector<double>>("peakKeys");  // keys are the indexes
        QTest::newRow("seven maxima: the five largest, highest first")
            << QVector<double>{0, 5, 0, 7, 0, 1, 0, 9, 0, 3, 0, 8, 0, 6, 0}
            << QVector<double>{7, 11, 3, 13, 1};
        QTest::newRow("monotonic: none") << QVector<double>{1, 2, 3, 4, 5} << QVector<double>{};
        QTest::newRow("ends never count") << QVector<double>{9, 1, 2, 1, 9} << QVector<double>{2};
        QTest::newRow("plateau is no peak") << QVector<double>{0, 2, 2, 0} << QVector<double>{};
        QTest::newRow("too short") << QVector<double>{0, 1} << QVector<double>{};
    }

    void peaks()
    {
        QFETCH(QVector<double>, values);
        QVector<double> keys;
        for (int i = 0; i < values.size(); ++i) keys << i;
        QVector<double> found;
        for (const welch::Peak &p : welch::strongestPeaks(keys, values)) found << p.frequency;
        QTEST(found, "peakKeys");
    }

    void sampleRate_data()
    {
        QTest::addColumn<QVector<double>>("times");
        QTest::addColumn<double>("rate");
        QTest::newRow("0.01 s steps") << QVector<double>{0, 0.01, 0.02, 0.03, 0.04} << 100.0;
        // Arrival stamps of a 200 Hz stream delivered three frames at a time.
        QTest::newRow("bursts of equal stamps")
            << QVector<double>{0,    0,    0,     0.015, 0.015, 0.015, 0.03,
                               0.03, 0.03, 0.045, 0.045, 0.045, 0.06}
            << 200.0;
        // 100 Hz with a backlog of ten frames that arrived at once.
        QTest::newRow("a backlog stays an outlier") << backlogThenSteps(10, 30) << 100.0;
        QTest::newRow("identical times") << QVector<double>{3, 3, 3} << 1.0;
        QTest::newRow("one sample") << QVector<double>{3} << 1.0;
        QTest::newRow("two samples") << QVector<double>{3, 3.5} << 2.0;
    }

    void sampleRate()
    {
        QFETCH(QVector<double>, times);
        QTEST(welch::sampleRateOfStep(welch::medianStep(times.data(), times.size())), "rate");
    }

    // Whether the times tell the rate: not while a backlog delivered at once (right after a
    // connect) is more than a quarter of them, since the estimate is then the backlog's.
    void sampleRateKnown_data()
    {
        QTest::addColumn<QVector<double>>("times");
        QTest::addColumn<bool>("known");
        QTest::newRow("0.01 s steps") << QVector<double>{0, 0.01, 0.02, 0.03, 0.04} << true;
        QTest::newRow("bursts of three")
            << QVector<double>{0,    0,    0,     0.015, 0.015, 0.015, 0.03,
                               0.03, 0.03, 0.045, 0.045, 0.045, 0.06}
            << true;
        QTest::newRow("a backlog of a quarter") << backlogThenSteps(10, 30) << true;
        QTest::newRow("a backlog of half: the estimate would be twice the rate")
            << backlogThenSteps(20, 20) << false;
        QTest::newRow("a backlog of most") << backlogThenSteps(30, 10) << false;
        QTest::newRow("identical times") << QVector<double>{3, 3, 3} << false;
        QTest::newRow("one sample") << QVector<double>{3} << false;
    }
    void sampleRateKnown()
    {
        QFETCH(QVector<double>, times);
        QTEST(welch::sampleRateKnown(times.data(), times.size(),
                                     welch::medianStep(times.data(), times.size())),
              "known");
    }

    // The window on a store holding 100 s of a sine at 100 Hz: each window length analyses its
    // own stretch, the axes follow the mode, and the strongest peak is labelled.
    void window_data()
    {
        QTest::addColumn<int>("windowIndex");
        QTest::addColumn<int>("display");
        QTest::addColumn<int>("points");  // N/2
        QTest::addColumn<QString>("yLabel");
        QTest::newRow("5 s") << 0 << 0 << 64 << "G";
        QTest::newRow("10 s") << 1 << 0 << 128 << "G";
        QTest::newRow("30 s") << 2 << 0 << 512 << "G";
        QTest::newRow("All (from 1 s)") << 3 << 0 << 2048 << "G";
        QTest::newRow("dB") << 1 << 1 << 128 << "dB (rel. peak)";
        QTest::newRow("PSD") << 1 << 2 << 128 << "G²/Hz";
    }

    void window()
    {
        QFETCH(int, windowIndex);
        QFETCH(int, display);
        SignalHistoryStore store(20000);
        FftWindow window(accX("G", "Acceleration (G)"), source(kKey), &store);
        QCOMPARE(window.windowTitle(), QString("FFT – acc_x  [uart_0]"));
        window.findChild<QComboBox *>("windowCombo")->setCurrentIndex(windowIndex);
        window.findChild<QComboBox *>("displayCombo")->setCurrentIndex(display);
        auto *plot = window.findChild<QCustomPlot *>();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // 1 s of another field first: the history of acc_x starts at 1 s.
        DataFrame f;
        f.sessionId = "uart_0";
        f.type = "KR91";
        f.header = QStringList{"gyr_x"};
        const double frequency = 26 * 100.0 / 256;
        for (int i = 0; i <= 10000; ++i) {
            f.timestampUs = 1700000000000000ull + quint64(i) * 10000;
            if (i == 100) f.header = QStringList{"acc_x"};
            f.data = QJsonArray{0.5 * std::sin(2 * M_PI * frequency * i / 100.0)};
            store.append(kKey, f);
        }
        QVERIFY(fireTick(&window));
        QTEST(plot->graph(0)->data()->size(), "points");
        QTEST(plot->yAxis->label(), "yLabel");
        QCOMPARE(plot->xAxis->range().lower, 0.0);
        // Times in double seconds since the epoch carry steps of 0.01 s to within 3e-7.
        QVERIFY(std::abs(plot->xAxis->range().upper - 50.0) < 0.01);
        if (display != 1) QCOMPARE(plot->yAxis->range().lower, 0.0);

        // At most five dashed lines; labels on the strongest peak and wherever they do not cover
        // a stronger peak's label. The top one fits below the upper end of the axis.
        plot->replot(QCustomPlot::rpImmediateRefresh);
        QList<QCPItemText *> labels = shownLabels(plot);
        QList<QCPItemLine *> lines = plot->findChildren<QCPItemLine *>();
        QVERIFY(!labels.isEmpty() && labels.size() <= lines.size() && lines.size() <= 5);
        for (int i = 0; i < labels.size(); ++i)
            for (int j = 0; j < i; ++j)
                QVERIFY(!labelBox(labels[i]).intersects(labelBox(labels[j])));
        const double top = lines.first()->end->coords().y();
        if (display != 1) QVERIFY(plot->yAxis->range().upper >= 1.1 * top);
        if (display == 0 && windowIndex == 1) {
            // 0.5 read through a symmetric Hann window of 256 points: 0.5 * 255/256.
            QCOMPARE(labels.first()->text(), QString("10.16 Hz\n0.498"));
            QCOMPARE(lines.first()->pen().style(), Qt::DashLine);
        }
    }

    // Peaks at the left and the right end of the axis, and in the middle, at UI scales 1 and
    // 2: every label shown lies inside the axes, the strongest one's included.
    void peakLabelsInsideThePlot_data()
    {
        QTest::addColumn<int>("bin");  // of 256 points at 100 Hz
        QTest::addColumn<int>("fontPixels");
        for (int pixels : {14, 28}) {
            const QByteArray scale = " at " + QByteArray::number(pixels / 14);
            QTest::newRow(("left end" + scale).constData()) << 2 << pixels;
            QTest::newRow(("middle" + scale).constData()) << 64 << pixels;
            QTest::newRow(("right end" + scale).constData()) << 126 << pixels;
        }
    }

    void peakLabelsInsideThePlot()
    {
        QFETCH(int, bin);
        QFETCH(int, fontPixels);
        SignalHistoryStore store(2000);
        FftWindow window(accX("G"), source(kKey), &store);
        QFont font = window.font();
        font.setPixelSize(fontPixels);
        window.setFont(font);
        window.resize(window.sizeHint());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DataFrame f;
        f.sessionId = "uart_0";
        f.type = "KR91";
        f.header = QStringList{"acc_x"};
        for (int i = 0; i < 1000; ++i) {  // 10 s: segments of 256
            f.timestampUs = 1700000000000000ull + quint64(i) * 10000;
            f.data = QJsonArray{0.5 * std::sin(2 * M_PI * bin * i / 256.0) +
                                0.05 * std::sin(2 * M_PI * 40 * i / 256.0)};
            store.append(kKey, f);
        }
        QVERIFY(fireTick(&window));
        auto *plot = window.findChild<QCustomPlot *>();
        plot->replot(QCustomPlot::rpImmediateRefresh);
        const QList<QCPItemText *> labels = shownLabels(plot);
        QVERIFY(labels.size() >= 2);
        QVERIFY2(labels.first()->text().startsWith(QString::number(bin * 100 / 256.0, 'f', 2)),
                 qPrintable(labels.first()->text()));
        const QRectF area = plot->axisRect()->rect();
        for (QCPItemText *label : labels)
            QVERIFY2(area.contains(labelBox(label)),
                     qPrintable(QString("%1 in %2,%3 %4x%5")
                                    .arg(label->text().section('\n', 0, 0))
                                    .arg(area.x())
                                    .arg(area.y())
                                    .arg(area.width())
                                    .arg(area.height())));
    }

    // A new UI scale (the window's font) or theme (its palette) restyles the plot, which paints
    // its own canvas: the title and the curve follow at once.
    void followsScaleAndTheme()
    {
        SignalHistoryStore store(100);
        FftWindow window(accX("G"), source(kKey), &store);
        auto *plot = window.findChild<QCustomPlot *>();
        auto *title = qobject_cast<QCPTextElement *>(plot->plotLayout()->element(0, 0));
        QVERIFY(title);
        QFont font = window.font();
        font.setPixelSize(14);
        window.setFont(font);
        QCOMPARE(title->font().pointSizeF(), 10.0);
        font.setPixelSize(28);
        window.setFont(font);
        QCOMPARE(title->font().pointSizeF(), 20.0);

        QCOMPARE(plot->graph(0)->pen().color(), QColor(41, 128, 185));
        QPalette dark = window.palette();
        dark.setColor(QPalette::Window, QColor(30, 34, 40));
        dark.setColor(QPalette::WindowText, QColor(220, 224, 230));
        window.setPalette(dark);
        QVERIFY(plot->graph(0)->pen().color().lightness() >= 150);  // lifted off the dark canvas
        QCOMPARE(plot->yAxis->labelColor(), QColor(220, 224, 230));
    }

    // Too few samples or none at all: an empty plot, markers gone.
    void tooLittleData()
    {
        SignalHistoryStore store(100);
        FftWindow window(accX(QString()), source(kKey), &store);
        auto *plot = window.findChild<QCustomPlot *>();
        QCOMPARE(plot->yAxis->label(), QString("Amplitude"));
        DataFrame f;
        f.sessionId = "uart_0";
        f.type = "KR91";
        f.header = QStringList{"acc_x"};
        for (int i = 0; i < 64; ++i) {
            f.timestampUs = 1700000000000000ull + quint64(i) * 10000;
            f.data = QJsonArray{std::sin(i * 0.7) + std::sin(i * 2.1)};
            store.append(kKey, f);
        }
        QVERIFY(fireTick(&window));
        QVERIFY(!plot->graph(0)->data()->isEmpty());
        QVERIFY(!plot->findChildren<QCPItemText *>().isEmpty());
        store.clearSession(kKey);
        for (int i = 0; i < 7; ++i) {
            f.timestampUs = 1700000100000000ull + quint64(i) * 10000;
            store.append(kKey, f);
        }
        QVERIFY(fireTick(&window));
        QVERIFY(plot->graph(0)->data()->isEmpty());
        QVERIFY(plot->findChildren<QCPItemText *>().isEmpty());
        store.clearSession(kKey);
        QVERIFY(fireTick(&window));
        QVERIFY(plot->graph(0)->data()->isEmpty());
    }

    // Right after a connect the link hands over a backlog of samples stamped at one instant,
    // which tells no rate: the window shows nothing (not a spectrum on a made-up rate, a 0 to
    // 0.5 Hz axis with a false peak or one at twice the frequency) until the stamps do.
    void nothingUntilTheRateIsKnown()
    {
        SignalHistoryStore store(1000);
        FftWindow window(accX("G"), source(kKey), &store);
        auto *plot = window.findChild<QCustomPlot *>();
        DataFrame f;
        f.sessionId = "uart_0";
        f.type = "KR91";
        f.header = QStringList{"acc_x"};
        int i = 0;
        // A 10 Hz sine sampled at 100 Hz.
        const auto send = [&](quint64 timestampUs) {
            f.timestampUs = timestampUs;
            f.data = QJsonArray{std::sin(2 * M_PI * 10 * i++ / 100.0)};
            store.append(kKey, f);
        };
        for (int k = 0; k < 64; ++k) send(1700000000000000ull + quint64(k) * 10000);
        QVERIFY(fireTick(&window));
        QVERIFY(!plot->graph(0)->data()->isEmpty());
        store.clearSession(kKey);  // a disconnect
        const quint64 origin = 1700000100000000ull;
        // A first frame, then a backlog of 39 that arrived 20 ms later.
        send(origin);
        for (int k = 0; k < 39; ++k) send(origin + 20000);
        QVERIFY(fireTick(&window));
        QVERIFY(plot->graph(0)->data()->isEmpty());
        QVERIFY(plot->findChildren<QCPItemText *>().isEmpty());
        // As many again as the stream goes on: the estimate would be twice the rate.
        for (int k = 1; k <= 40; ++k) send(origin + 20000 + quint64(k) * 10000);
        QVERIFY(fireTick(&window));
        QVERIFY2(plot->graph(0)->data()->isEmpty(),
                 qPrintable(QString("drawn up to %1 Hz").arg(plot->xAxis->range().upper)));
        // The backlog down to a quarter: 10 Hz on an axis up to 50 Hz.
        for (int k = 41; k <= 140; ++k) send(origin + 20000 + quint64(k) * 10000);
        QVERIFY(fireTick(&window));
        QVERIFY(!plot->graph(0)->data()->isEmpty());
        QVERIFY2(std::abs(plot->xAxis->range().upper - 50) < 1,
                 qPrintable(QString::number(plot->xAxis->range().upper)));
        QVector<double> keys, levels;
        for (const QCPGraphData &point : *plot->graph(0)->data()) {
            keys << point.key;
            levels << point.value;
        }
        const QVector<welch::Peak> peaks = welch::strongestPeaks(keys, levels, 1);
        QVERIFY(!peaks.isEmpty());
        QVERIFY2(std::abs(peaks[0].frequency - 10) < 1.5,
                 qPrintable(QString::number(peaks[0].frequency)));
    }

    // The device sends acc_x, a 50 Hz sine of 0.5 G, in KR91 and in KR81, both at 200 Hz: the
    // history holds one sample per instant, and the spectrum reads 0.5 G at 50 Hz with no other
    // peak above 1 % of it, on an axis up to 100 Hz (half of 200 samples a second).
    void simulatorWithTwoPacketKinds()
    {
        DevsimProcess devsim(
            {"--stream", "KR91,KR81", "--rate", "200", "--sine", "acc_x=50,0.5", "--still"});
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));
        DataBus bus;
        DecodePipeline pipeline(&bus);
        pipeline.setSessionId("tcp_0");
        SignalHistoryStore store(180000);
        QMap<QString, int> frames;
        connect(&bus, &DataBus::frameReceived, &store, [&](const DataFrame &frame) {
            ++frames[frame.type];
            store.append(DataFrameUtils::sessionNodeKey(frame.sessionId, frame.nodeId), frame);
        });
        FftWindow window(accX("G"), source("tcp_0:"), &store);
        window.findChild<QComboBox *>("windowCombo")->setCurrentIndex(0);  // 5 s
        QTcpSocket socket;
        connect(&socket, &QTcpSocket::readyRead, &pipeline,
                [&] { pipeline.feedBytes(socket.readAll()); });
        socket.connectToHost(QHostAddress::LocalHost, devsim.port());
        QVERIFY(socket.waitForConnected(5000));

        // 4.5 s of history: 900 samples, segments of 256, 50 Hz on bin 64.
        QTRY_VERIFY_WITH_TIMEOUT(store.latestTime("tcp_0:") >= 4.5, 20000);
        QVERIFY(frames.value("KR91") > 100 && frames.value("KR81") > 100);
        QVector<double> times, values;
        const int count = store.query("tcp_0:", "acc_x", 0, 1e9, times, values);
        const int expected = int(200 * times.last());
        QVERIFY2(std::abs(count - expected) <= expected / 20,
                 qPrintable(QString("%1 samples in %2 s").arg(count).arg(times.last())));

        QVERIFY(fireTick(&window));
        auto *plot = window.findChild<QCustomPlot *>();
        QVector<double> keys, levels;
        for (const QCPGraphData &point : *plot->graph(0)->data()) {
            keys << point.key;
            levels << point.value;
        }
        QCOMPARE(keys.size(), 128);
        QVERIFY(std::abs(plot->xAxis->range().upper - 100) < 2);
        const QVector<welch::Peak> peaks = welch::strongestPeaks(keys, levels, keys.size());
        QVERIFY(!peaks.isEmpty());
        const QString found = QString("%1 G at %2 Hz, next %3 G at %4 Hz")
                                  .arg(peaks[0].value)
                                  .arg(peaks[0].frequency)
                                  .arg(peaks.size() > 1 ? peaks[1].value : 0)
                                  .arg(peaks.size() > 1 ? peaks[1].frequency : 0);
        QVERIFY2(std::abs(peaks[0].frequency - 50) < 1, qPrintable(found));
        QVERIFY2(std::abs(peaks[0].value - 0.5) < 0.01, qPrintable(found));
        QVERIFY2(peaks.size() < 2 || peaks[1].value < 0.01 * peaks[0].value, qPrintable(found));
    }
};

QUORSEL_REGISTER_TEST(TestSpectrum)
#include "tst_fft_window.moc"
