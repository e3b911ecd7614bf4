// GUI-thread cost of the live plots: one plot tick (query, curve update, automatic value range,
// legend) for 6 signals with a full history of 18 000 and of 180 000 samples each (the
// benchmark's argument), in "All" and in the 10 s window at 1 kHz, alone and with the frame it
// draws; a tick costs what changed, so the tick alone at 180 000 stays within 3 times the tick
// at 18 000; and one spectrum update at N = 65536 (4 segments): the tick's computation alone
// (its median step and the Welch averaging, before and after a window painted) and the window's
// whole tick with its drawing.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "fft_window.h"
#include "plot_window.h"
#include "signal_history_store.h"
#include "view_fixtures.h"
#include "welch_average.h"

namespace {

constexpr int kCapacity = 180000;
const QString kKey = QStringLiteral("uart_0:");
const QStringList kSignals{"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z"};

// A 1 kHz frame of the six signals at sample i.
DataFrame frameAt(qint64 i)
{
    DataFrame f;
    f.sessionId = QStringLiteral("uart_0");
    f.type = QStringLiteral("KR91");
    f.timestampUs = 1700000000000000ull + quint64(i) * 1000u;
    f.header = kSignals;
    for (int k = 0; k < kSignals.size(); ++k)
        f.data.append(std::sin(0.001 * i * (k + 1)) + 0.01 * ((i * 7919 + k) % 100));
    return f;
}

// Ticks as the 33 ms timer does, with the 33 new frames of 1 kHz appended between ticks (not
// timed: their cost is the history append's), and with `draw` draws every tick at once. The
// history holds state.range(0) samples per signal, full from the start.
void plotTick(benchmark::State &state, bool all, bool draw)
{
    const int points = int(state.range(0));
    SignalHistoryStore store(points);
    FieldSpec field;
    field.label = QStringLiteral("Bench");
    field.unit = QStringLiteral("G");
    field.signalNames = kSignals;  // [0, 0]: automatic value range, the costlier path
    PlotWindow window(field, subgroupOf(kKey), &store);
    window.show();
    qint64 next = 0;
    for (; next < points; ++next) store.append(kKey, frameAt(next));
    auto *plot = window.findChild<QCustomPlot *>();
    auto *allButton = window.findChild<QPushButton *>(QStringLiteral("btn_All"));
    // Load everything once; in the window mode the curves then hold the whole history, as they
    // do after the window has run for as long as the history reaches back.
    allButton->setChecked(true);
    if (!QMetaObject::invokeMethod(&window, "onRenderTick")) {
        state.SkipWithError("the window has no slot onRenderTick");
        return;
    }
    if (!all) allButton->setChecked(false);
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 33; ++k) store.append(kKey, frameAt(next++));
        state.ResumeTiming();
        QMetaObject::invokeMethod(&window, "onRenderTick");
        if (draw) plot->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["points_per_curve"] = plot->graph(0)->data()->size();
}

void BM_PlotTickAll(benchmark::State &state)
{
    plotTick(state, true, false);
}
void BM_PlotTick10s(benchmark::State &state)
{
    plotTick(state, false, false);
}
void BM_PlotTickAndFrameAll(benchmark::State &state)
{
    plotTick(state, true, true);
}
void BM_PlotTickAndFrame10s(benchmark::State &state)
{
    plotTick(state, false, true);
}

std::vector<double> sineSamples(int n, double fs, std::vector<double> *times)
{
    std::vector<double> values(size_t(n), 0.0);
    times->resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        (*times)[size_t(i)] = i / fs;
        values[size_t(i)] = 0.5 * std::sin(2 * M_PI * 50 * i / fs) + 0.01 * (i % 17);
    }
    return values;
}

void BM_WelchCompute65536(benchmark::State &state)
{
    std::vector<double> times;
    const std::vector<double> values = sineSamples(kCapacity, 1000, &times);
    welch::Spectrum out;
    // What the window's tick computes between its query and its drawing: the median step,
    // whether it tells the rate, the FFT set-up and buffers (made per tick) and the Welch sum
    // of the segments, each windowed as the tick windows it (the window's values a block at a
    // time).
    constexpr int kBlock = 256;
    double window[kBlock];
    for (auto _ : state) {
        welch::Accumulator accumulator;
        const double step = welch::medianStep(times.data(), kCapacity);
        if (!welch::sampleRateKnown(times.data(), kCapacity, step)) {
            state.SkipWithError("the rate of the samples is not known");
            break;
        }
        const int n = std::min(welch::nextPowerOfTwo(kCapacity / 4), welch::kMaxSegment);
        if (!accumulator.begin(n)) {
            state.SkipWithError("no FFT set-up");
            break;
        }
        for (int start = 0; start + n <= kCapacity; start += n / 2) {
            float *segment = accumulator.segment();
            for (int i = 0; i < n; ++i) segment[i] = float(values[size_t(start + i)]);
            for (int first = 0; first < n; first += kBlock) {
                welch::windowValues(n, welch::Hann, first, kBlock, window);
                for (int i = 0; i < kBlock; ++i)
                    segment[first + i] = float(segment[first + i] * window[i]);
            }
            accumulator.add();
        }
        welch::Setup setup;
        setup.sampleRate = welch::sampleRateOfStep(step);
        setup.gain = welch::coherentGain(welch::Hann);
        setup.displayMode = welch::Amplitude;
        benchmark::DoNotOptimize(accumulator.finish(setup, &out));
    }
    state.counters["N"] = out.frequencies.size() * 2;
    state.counters["K"] = out.segments;
}

void BM_SpectrumWindowTick65536(benchmark::State &state)
{
    SignalHistoryStore store(kCapacity);
    FftSpec fft;
    fft.signal = QStringLiteral("acc_x");
    fft.unit = QStringLiteral("G");
    FftWindow window(fft, subgroupOf(kKey), &store);
    window.show();
    for (qint64 i = 0; i < kCapacity; ++i) store.append(kKey, frameAt(i));
    window.findChild<QComboBox *>(QStringLiteral("windowCombo"))->setCurrentIndex(3);  // All
    auto *plot = window.findChild<QCustomPlot *>();
    // The window's own tick: the timeout of its 1000 ms timer.
    QTimer *tick = nullptr;
    for (QTimer *timer : window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->interval() == 1000) tick = timer;
    if (!tick) {
        state.SkipWithError("the window has no 1000 ms timer");
        return;
    }
    for (auto _ : state) {
        if (!QMetaObject::invokeMethod(tick, "timeout")) {
            state.SkipWithError("the timer's timeout cannot be invoked");
            break;
        }
        plot->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["bins"] = plot->graph(0)->data()->size();
}

}  // namespace

BENCHMARK(BM_PlotTickAll)->Arg(18000)->Arg(kCapacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotTick10s)->Arg(18000)->Arg(kCapacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotTickAndFrameAll)->Arg(18000)->Arg(kCapacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotTickAndFrame10s)->Arg(18000)->Arg(kCapacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WelchCompute65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumWindowTick65536)->Unit(benchmark::kMillisecond);
// Once more after a window has painted: painting once made every later computation ten times
// slower, so the two figures must agree.
BENCHMARK(BM_WelchCompute65536)
    ->Name("BM_WelchCompute65536AfterPainting")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
