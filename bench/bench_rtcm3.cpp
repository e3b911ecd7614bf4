// RTCM 3 decoding speed: the plain framer and Rtcm3Decoder on RTKLIB's GMSD7 capture (MSM7,
// ephemerides, antenna messages; counted, not decoded), and Rtcm3Decoder on MSM4 messages.
#include <benchmark/benchmark.h>

#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "protocol/rtcm3.h"
#include "rtcm3_decoder.h"

namespace {

QByteArray capture(const char *relative) {
    const QString root =
        qEnvironmentVariable("QUORSEL_TESTDATA_DIR", QStringLiteral(QUORSEL_TESTDATA_DIR));
    QFile f(root + QLatin1Char('/') + QLatin1String(relative));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
    return f.readAll();
}

void runRtcm3Decoder(benchmark::State &state, const QByteArray &stream) {
    Rtcm3Decoder decoder;
    int64_t frames = 0;
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded,
                     [&frames](const DataFrame &f) { frames += f.data.size() > 0; });
    for (auto _ : state)
        for (int i = 0; i < stream.size(); i += 4096) decoder.feedBytes(stream.mid(i, 4096));
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_Rtcm3Framer(benchmark::State &state) {
    const QByteArray stream = capture("rtcm/rtklib/GMSD7_20121014.rtcm3");
    const auto *p = reinterpret_cast<const uint8_t *>(stream.constData());
    rtcm3_dec_state s{};
    int good = 0;
    for (auto _ : state) {
        for (int i = 0; i < stream.size(); ++i) good += rtcm3_dec_input(&s, p[i]);
        benchmark::DoNotOptimize(good);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}
BENCHMARK(BM_Rtcm3Framer);

void BM_Rtcm3DecoderRtklib(benchmark::State &state) {
    runRtcm3Decoder(state, capture("rtcm/rtklib/GMSD7_20121014.rtcm3"));
}
BENCHMARK(BM_Rtcm3DecoderRtklib);

void BM_Rtcm3DecoderMsm4(benchmark::State &state) {
    const QByteArray one = capture("rtcm/frames/1074_frame.bin") +
                           capture("rtcm/frames/1094_frame.bin") +
                           capture("rtcm/frames/1124_frame.bin");
    QByteArray stream;
    for (int i = 0; i < 200; ++i) stream += one;
    runRtcm3Decoder(state, stream);
}
BENCHMARK(BM_Rtcm3DecoderMsm4);

}  // namespace
