// Per-frame cost on the GUI thread of what every published frame goes through besides the
// views: the recorder (MCAP only and MCAP with CSV) and the history store.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include "log_recorder.h"
#include "signal_history_store.h"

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
    for (auto _ : state) {
        DataFrame &f = frames[i++ % frames.size()];
        f.timestampUs += 1000000u;  // keep time moving forward
        store.append(key, f);
    }
    state.SetItemsProcessed(state.iterations());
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
