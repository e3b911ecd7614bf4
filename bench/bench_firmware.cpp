// Serial firmware programming through the whole road the update dialog takes: the bootloader
// client on the raw bridge, the connection manager's serial link on a pseudo-terminal, and
// quorsel-devsim's bootloader at the other end. One iteration erases and programs a 256 KiB
// image in data packets of the bootloader's maximum packet size (the argument; the simulator,
// like the device, reports 32 bytes by default).
//
// A pseudo-terminal does not pace bytes at the baud rate, so the figure is what the program and
// the packet exchange cost; "line_ratio" compares it with the time the same payload needs on a
// real 921600 baud line (10 bits per byte, packet framing and answers not counted).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "connection_manager.h"
#include "devsim_process.h"
#include "kboot_programmer.h"

namespace {

constexpr quint32 kBase = 0x08000000;
constexpr int kImageBytes = 256 * 1024;
constexpr int kLineBaud = 921600;
constexpr int kPacketTimeoutMs = 1500;

bool waitFor(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void BM_SerialProgram256KiB(benchmark::State &state)
{
    const int maxPacket = int(state.range(0));
    QTemporaryDir dir;
    const QString pty = dir.filePath(QStringLiteral("device"));
    DevsimProcess devsim({QStringLiteral("--pty"), pty, QStringLiteral("--bootloader"),
                          QStringLiteral("--flash-base"), QStringLiteral("0x8000000"),
                          QStringLiteral("--flash-size"), QStringLiteral("0x80000"),
                          QStringLiteral("--bl-max-packet"), QString::number(maxPacket)});
    if (!devsim.start()) {
        state.SkipWithError(qPrintable(QStringLiteral("simulator: ") + devsim.error()));
        return;
    }
    ConnectionManager manager;
    manager.setIdentityQuery({});
    TransportConfig link;
    link.type = TransportSerial;
    link.name = pty;
    link.value = kLineBaud;
    manager.connectDevice(link);
    if (!waitFor([&] { return manager.state() == ConnectionManager::Connected; }, 5000)) {
        state.SkipWithError("the serial link did not come up");
        return;
    }
    KBootProgrammer programmer(quint16(manager.rawProxyPort()));
    if (!waitFor([&] { return programmer.ping(); }, 5000)) {
        state.SkipWithError(qPrintable(programmer.lastError()));
        return;
    }
    QByteArray image(kImageBytes, Qt::Uninitialized);
    QRandomGenerator random(22);
    random.fillRange(reinterpret_cast<quint32 *>(image.data()), kImageBytes / 4);

    for (auto _ : state) {
        if (!programmer.flashEraseRegion(kBase, kImageBytes) ||
            !programmer.writeMemory(kBase, image, kPacketTimeoutMs, {})) {
            state.SkipWithError(qPrintable(programmer.lastError()));
            return;
        }
    }
    const double kib = kImageBytes / 1024.0;
    const double lineSecondsPerKiB = 1024.0 * 10 / kLineBaud;
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
    // Inverted rates: elapsed time / (value x iterations).
    const auto perIteration =
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["ms_per_KiB"] = benchmark::Counter(kib / 1000.0, perIteration);
    state.counters["line_ratio"] = benchmark::Counter(kib * lineSecondsPerKiB, perIteration);
}

BENCHMARK(BM_SerialProgram256KiB)
    ->Arg(32)
    ->Arg(512)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
