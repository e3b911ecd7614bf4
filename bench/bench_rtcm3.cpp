// RTCM 3 decoding speed: the plain framer and Rtcm3Decoder on RTKLIB's GMSD7 capture (MSM7,
// ephemerides, antenna messages; counted, not decoded), Rtcm3Decoder on MSM4 messages, and the
// whole road from bytes to JSON lines as quorsel-feed runs it.
#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compact_json.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "protocol/rtcm3.h"
#include "rtcm3_decoder.h"

namespace {

// Reads a whole capture into memory from the test-data directory, which QUORSEL_TESTDATA_DIR
// overrides at run time. A file that cannot be read ends the whole process rather than skipping
// one benchmark, so a missing capture stops every run.
QByteArray capture(const char *relative)
{
    const QString root =
        qEnvironmentVariable("QUORSEL_TESTDATA_DIR", QStringLiteral(QUORSEL_TESTDATA_DIR));
    QFile f(root + QLatin1Char('/') + QLatin1String(relative));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
    return f.readAll();
}

// Counts only frames that carry at least one number, since the bool adds 0 or 1. The count runs
// across all iterations, and kIsRate divides it by the elapsed time to report frames per second.
void runRtcm3Decoder(benchmark::State &state, const QByteArray &stream)
{
    Rtcm3Decoder decoder;
    int64_t frames = 0;
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded,
                     [&frames](const DataFrame &f) { frames += f.data.size() > 0; });
    // Hands the decoder 4096-byte slices, as reads from a port would. For a 10000-byte stream the
    // slices start at 0, 4096 and 8192, and the last holds 1808 bytes because mid stops at the
    // end.
    for (auto _ : state)
        for (int i = 0; i < stream.size(); i += 4096) decoder.feedBytes(stream.mid(i, 4096));
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_Rtcm3Framer(benchmark::State &state)
{
    const QByteArray stream = capture("rtcm/rtklib/GMSD7_20121014.rtcm3");
    const auto *p = reinterpret_cast<const uint8_t *>(stream.constData());
    // The framer state is zeroed once and then kept across iterations, so each pass over the
    // capture continues from where the last one left it.
    rtcm3_dec_state s{};
    int good = 0;
    for (auto _ : state) {
        // Each byte goes through the framer on its own, and the return values are summed into
        // good.
        for (int i = 0; i < stream.size(); ++i) good += rtcm3_dec_input(&s, p[i]);
        // Keeps the sum observable so the compiler cannot drop the loop.
        benchmark::DoNotOptimize(good);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}
BENCHMARK(BM_Rtcm3Framer);

void BM_Rtcm3DecoderRtklib(benchmark::State &state)
{
    runRtcm3Decoder(state, capture("rtcm/rtklib/GMSD7_20121014.rtcm3"));
}
BENCHMARK(BM_Rtcm3DecoderRtklib);

void BM_Rtcm3DecoderMsm4(benchmark::State &state)
{
    // Three MSM4 frames repeated 200 times give 600 messages per iteration.
    const QByteArray one = capture("rtcm/frames/1074_frame.bin") +
                           capture("rtcm/frames/1094_frame.bin") +
                           capture("rtcm/frames/1124_frame.bin");
    QByteArray stream;
    for (int i = 0; i < 200; ++i) stream += one;
    runRtcm3Decoder(state, stream);
}
BENCHMARK(BM_Rtcm3DecoderMsm4);

// Every shared RTCM 3 capture once, in name order: the input of the side-by-side comparison
// with gpsdecode (bench/rtcm_side_by_side.sh repeats it to 20 MB).
QByteArray allCaptures()
{
    const QString root =
        qEnvironmentVariable("QUORSEL_TESTDATA_DIR", QStringLiteral(QUORSEL_TESTDATA_DIR));
    QStringList names;
    QDirIterator it(root + QStringLiteral("/rtcm"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) names << it.next().mid(root.size() + 1);
    names.sort();
    QByteArray all;
    for (const QString &name : qAsConst(names)) all += capture(qPrintable(name));
    return all;
}

QByteArray msm4Stream()
{
    // Adds frame 1005 to the three MSM4 frames; repeated 500 times, this gives 2000 messages.
    const QByteArray one =
        capture("rtcm/frames/1074_frame.bin") + capture("rtcm/frames/1094_frame.bin") +
        capture("rtcm/frames/1124_frame.bin") + capture("rtcm/frames/1005_frame.bin");
    QByteArray stream;
    for (int i = 0; i < 500; ++i) stream += one;
    return stream;
}

// Bytes in, JSON lines out: the decoder thread, its batches, the data bus and the frame writer,
// with the output gathered in blocks as quorsel-feed writes it.
void runFeedToJson(benchmark::State &state, const QByteArray &stream)
{
    DataBus bus;
    DecodePipeline pipeline(&bus);
    pipeline.setSessionId(QStringLiteral("uart_0"));
    FrameJsonWriter writer;
    std::string out;
    int64_t frames = 0, jsonBytes = 0;
    // Once the gathered output reaches 256 KiB, its size is counted and the buffer is emptied.
    // What remains at the end is counted after the loop.
    QObject::connect(&pipeline, &DecodePipeline::frameDecoded, [&](const DataFrame &f) {
        writer.append(&out, f);
        out.push_back('\n');
        ++frames;
        if (out.size() >= 256 * 1024) {
            jsonBytes += int64_t(out.size());
            out.clear();
        }
    });
    QEventLoop loop;
    // drain followed by exec waits for the drained signal, so each iteration includes every frame
    // that the decoder thread finishes.
    QObject::connect(&pipeline, &DecodePipeline::drained, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        for (int i = 0; i < stream.size(); i += 4096) pipeline.feedBytes(stream.mid(i, 4096));
        pipeline.drain();
        loop.exec();
    }
    jsonBytes += int64_t(out.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["json_bytes/s"] =
        benchmark::Counter(double(jsonBytes), benchmark::Counter::kIsRate);
}

void BM_Rtcm3FeedToJsonAllCaptures(benchmark::State &state)
{
    runFeedToJson(state, allCaptures());
}
// Decoding runs on another thread, so wall time is reported instead of the CPU time of this
// thread.
BENCHMARK(BM_Rtcm3FeedToJsonAllCaptures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rtcm3FeedToJsonMsm4(benchmark::State &state)
{
    runFeedToJson(state, msm4Stream());
}
BENCHMARK(BM_Rtcm3FeedToJsonMsm4)->Unit(benchmark::kMillisecond)->UseRealTime();

// One decoded MSM4 frame (about a hundred numbers), by the frame writer and by the framework.
DataFrame msm4Frame()
{
    Rtcm3Decoder decoder;
    decoder.sessionId = QStringLiteral("uart_0");
    DataFrame out;
    // out keeps the last frame emitted while feedBytes runs. If none is emitted, an empty frame is
    // returned.
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded,
                     [&out](const DataFrame &f) { out = f; });
    decoder.feedBytes(capture("rtcm/frames/1074_frame.bin"));
    return out;
}

void BM_FrameJsonWriterMsm4(benchmark::State &state)
{
    const DataFrame f = msm4Frame();
    FrameJsonWriter writer;
    std::string out;
    for (auto _ : state) {
        out.clear();
        writer.append(&out, f);
        benchmark::DoNotOptimize(out.data());
    }
    // Values per second: the numbers in the frame times the iterations, divided by the elapsed
    // time.
    state.counters["values/s"] = benchmark::Counter(
        double(f.data.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameJsonWriterMsm4);

void BM_FrameworkJsonMsm4(benchmark::State &state)
{
    const DataFrame f = msm4Frame();
    // Handing the result to DoNotOptimize keeps the call from being discarded.
    for (auto _ : state) benchmark::DoNotOptimize(FrameJsonWriter::frameworkJson(f));
    state.counters["values/s"] = benchmark::Counter(
        double(f.data.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameworkJsonMsm4);

}  // namespace
