// Per-frame cost on the GUI thread of what every published frame goes through besides the
// views: the recorder (MCAP only and MCAP with CSV) and the history store, whose appends must
// not allocate (counted by the operator new below).
// The replay player's benchmarks are in bench_replay.cpp.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <new>

#include "log_recorder.h"
#include "signal_history_store.h"

namespace {

std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};

}  // namespace

void *operator new(std::size_t size)
{
    if (g_countAllocations.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// A KR91-sized frame: 30 numeric fields.
DataFrame kr91Like(int i)
{
    DataFrame f;
    f.sessionId = QStringLiteral("uart_0");
    f.type = QStringLiteral("KR91");
    f.timestampUs = 1700000000000000ull + quint64(i) * 1000u;
    for (int k = 0; k < 30; ++k) {
        f.header << QStringLiteral("field_%1").arg(k);
        f.data.append(k == 0 ? double(i) : 0.001 * (i % 1000) * k - 3.25);
    }
    return f;
}

void recordFrames(benchmark::State &state, bool csv)
{
    QTemporaryDir tmp;
    LogRecorder recorder;
    if (!recorder.start(tmp.filePath("bench.mcap"), csv)) {
        state.SkipWithError("cannot start a recording");
        return;
    }
    std::vector<DataFrame> frames;
    for (int i = 0; i < 1000; ++i) frames.push_back(kr91Like(i));
    size_t i = 0;
    for (auto _ : state) {
        DataFrame f = frames[i++ % frames.size()];  // the queued connection hands over a copy
        recorder.recordFrame(std::move(f));
    }
    recorder.stop();
    state.SetItemsProcessed(state.iterations());
}

void BM_RecordMcap(benchmark::State &state)
{
    recordFrames(state, false);
}
void BM_RecordMcapAndCsv(benchmark::State &state)
{
    recordFrames(state, true);
}

// Every frame is appended; here 4 of its 30 fields are plotted.
void BM_HistoryAppend(benchmark::State &state)
{
    SignalHistoryStore store(180000);
    const QString key = QStringLiteral("uart_0:");
    for (int k : {1, 5, 9, 13}) store.subscribe(key, QStringLiteral("field_%1").arg(k));
    std::vector<DataFrame> frames;
    for (int i = 0; i < 1000; ++i) frames.push_back(kr91Like(i));
    size_t i = 0;
    g_allocations = 0;
    g_countAllocations = true;
    for (auto _ : state) {
        DataFrame &f = frames[i++ % frames.size()];
        f.timestampUs += 1000000u;  // keep time moving forward
        store.append(key, f);
    }
    g_countAllocations = false;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_append"] =
        benchmark::Counter(double(g_allocations.load()) / double(state.iterations()));
}

}  // namespace

BENCHMARK(BM_RecordMcap);
BENCHMARK(BM_RecordMcapAndCsv);
BENCHMARK(BM_HistoryAppend);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
