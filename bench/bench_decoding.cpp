// Decoding speed: the plain frame decoder, TavrelDecoder per packet kind, and the whole
// pipeline with JSON output as quorsel-feed runs it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include "data_bus.h"
#include "decode_pipeline.h"
#include "nmea_decoder.h"
#include "protocol/nmea_dec.h"
#include "protocol/tavrel_dec.h"
#include "tavrel_decoder.h"
#include "tavrel_frame_builder.h"

using namespace testframes;

namespace {

QByteArray repeated(const QByteArray &one, int count)
{
    QByteArray out;
    out.reserve(one.size() * count);
    for (int i = 0; i < count; ++i) out += one;
    return out;
}

QByteArray kr83Frame()
{
    // A typical INS configuration: acc, gyr, euler, sys_time, utc, velocity, position, solution.
    const quint32 bitmap = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 5) | (1u << 6) | (1u << 12) |
                           (1u << 14) | (1u << 15);
    // The body is as long as the blocks its bitmap announces: each of the eight set bits adds its
    // block's size, so the frame's length agrees with its head.
    int length = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (bitmap & (1u << bit)) length += tavrel_kr83_block_size(bit);
    QByteArray body(length, '\x01');
    return frame(kr83Head(bitmap) + body);
}

// Feeds the plain state machine one byte at a time. A return of 1 marks a completed frame, and
// counting those into `good` under DoNotOptimize keeps the loop from being optimised away.
void BM_FrameDecoder(benchmark::State &state)
{
    const QByteArray stream = repeated(frame(kr91Packet()), 4096);
    const auto *p = reinterpret_cast<const uint8_t *>(stream.constData());
    // Zero-initialised once and carried across iterations. This holds together because the stream
    // is whole frames, so each pass starts at a frame boundary.
    tavrel_dec_state s{};
    int good = 0;
    for (auto _ : state) {
        for (int i = 0; i < stream.size(); ++i) good += tavrel_dec_input(&s, p[i]) == 1;
        benchmark::DoNotOptimize(good);
    }
    // Bytes per iteration times iterations lets the library report throughput in bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}
BENCHMARK(BM_FrameDecoder);

// Each iteration feeds one chunk of 1024 frames in a single call. Frames are counted only when
// they carry data, and kIsRate divides the total by elapsed time to give frames/s.
void runDecoder(benchmark::State &state, const QByteArray &oneFrame)
{
    const int perChunk = 1024;
    const QByteArray chunk = repeated(oneFrame, perChunk);
    TavrelDecoder decoder;
    int64_t frames = 0;
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded,
                     [&frames](const DataFrame &f) { frames += f.data.size() > 0; });
    for (auto _ : state) decoder.feedBytes(chunk);
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_TavrelDecoderKr91(benchmark::State &state)
{
    runDecoder(state, frame(kr91Packet()));
}
void BM_TavrelDecoderKr81(benchmark::State &state)
{
    runDecoder(state, frame(kr81Packet()));
}
void BM_TavrelDecoderKr83(benchmark::State &state)
{
    runDecoder(state, kr83Frame());
}
BENCHMARK(BM_TavrelDecoderKr91);
BENCHMARK(BM_TavrelDecoderKr81);
BENCHMARK(BM_TavrelDecoderKr83);

// Bytes in, JSON lines out, through the decoder thread, the batches and the data bus.
void BM_PipelineToJson(benchmark::State &state)
{
    // Each JSON line is counted with one extra byte for its newline, as written to output.
    const int framesPerRound = 20000;
    const QByteArray input = repeated(frame(kr91Packet()), framesPerRound);
    DataBus bus;
    DecodePipeline pipeline(&bus);
    int64_t frames = 0, bytes = 0;
    QObject::connect(&pipeline, &DecodePipeline::frameDecoded, [&](const DataFrame &f) {
        bytes += DataFrameUtils::toJson(f).size() + 1;
        ++frames;
    });
    QEventLoop loop;
    QObject::connect(&pipeline, &DecodePipeline::drained, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        // Slices of 4096 bytes; the last is shorter. For example, 100000 bytes give 24 full slices
        // and one of 1696 bytes.
        for (int i = 0; i < input.size(); i += 4096) pipeline.feedBytes(input.mid(i, 4096));
        pipeline.drain();
        // Runs until `drained` quits the loop, which lets the decoder thread's queued frameDecoded
        // deliveries reach the lambda.
        loop.exec();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PipelineToJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// A real receiver log (GGA, RMC, GSA, GSV of three constellations, VTG, ZDA at 5 Hz).
QByteArray nmeaLog()
{
    // The environment variable, when set, overrides the directory compiled in.
    const QByteArray dir = qEnvironmentVariableIsSet("QUORSEL_TESTDATA_DIR")
                               ? qgetenv("QUORSEL_TESTDATA_DIR")
                               : QByteArray(QUORSEL_TESTDATA_DIR);
    QFile f(QString::fromLocal8Bit(dir) + QStringLiteral("/nmea/quectel-l76k-nmea.log"));
    // Stops the whole run rather than timing an empty log.
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(f.fileName()));
    return f.readAll();
}

// Counts lines starting with '$'. A trailing newline leaves an empty last piece, which does not
// count.
int64_t sentencesIn(const QByteArray &log)
{
    int64_t n = 0;
    for (const QByteArray &line : log.split('\n')) n += line.startsWith('$');
    return n;
}

void BM_NmeaParser(benchmark::State &state)
{
    const QByteArray log = nmeaLog();
    const auto *p = reinterpret_cast<const uint8_t *>(log.constData());
    nmea_dec_state s{};
    int complete = 0;
    for (auto _ : state) {
        for (int i = 0; i < log.size(); ++i) complete += nmea_dec_input(&s, p[i]) == 1;
        benchmark::DoNotOptimize(complete);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * log.size());
    // Sentences in the log times iterations, divided by elapsed time through kIsRate.
    state.counters["sentences/s"] = benchmark::Counter(
        double(sentencesIn(log) * int64_t(state.iterations())), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NmeaParser);

// Sentences through NmeaDecoder, frames built and emitted, in the worker's 4 KiB-ish chunks.
void BM_NmeaDecoderLog(benchmark::State &state)
{
    const QByteArray log = nmeaLog();
    QList<QByteArray> chunks;
    // Sliced before timing starts, so slicing is not measured.
    for (int i = 0; i < log.size(); i += 4096) chunks.append(log.mid(i, 4096));
    NmeaDecoder decoder;
    int64_t frames = 0;
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded,
                     [&frames](const DataFrame &f) { frames += f.data.size() > 0; });
    for (auto _ : state)
        for (const QByteArray &c : chunks) decoder.feedBytes(c);
    state.SetBytesProcessed(int64_t(state.iterations()) * log.size());
    state.counters["sentences/s"] = benchmark::Counter(
        double(sentencesIn(log) * int64_t(state.iterations())), benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NmeaDecoderLog);

}  // namespace

int main(int argc, char **argv)
{
    // Needed for the signal connections and the QEventLoop the pipeline benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

namespace {
// Decodes one KR91 frame and keeps the last emitted copy. If nothing is emitted, a default
// DataFrame comes back. sessionId is set before feeding so the frame carries it.
DataFrame sampleKr91()
{
    TavrelDecoder decoder;
    DataFrame out;
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded,
                     [&out](const DataFrame &f) { out = f; });
    decoder.sessionId = QStringLiteral("uart_0");
    decoder.feedBytes(frame(kr91Packet()));
    return out;
}

void BM_ToJsonKr91(benchmark::State &state)
{
    const DataFrame f = sampleKr91();
    for (auto _ : state) benchmark::DoNotOptimize(DataFrameUtils::toJson(f));
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToJsonKr91);

void BM_DataBusPublishKr91(benchmark::State &state)
{
    const DataFrame f = sampleKr91();
    DataBus bus;
    // No event loop runs here, so this times publish alone and not the bus's timed flush.
    for (auto _ : state) bus.publish(f);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DataBusPublishKr91);
}  // namespace
