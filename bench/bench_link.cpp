// JSON API throughput: KR91 frames delivered as lines to two clients that read as fast as they
// can (other programs, so their own threads), with and without a third client that never
// reads. The server publishes in batches, as the decode pipeline does every 33 ms.
// CAN bridge: a client that trickles one long line in small pieces; the bridge's work per line
// grows with the line's length, not with its square.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "can_proxy_server.h"
#include "json_api_server.h"
#include "loopback_peers.h"
#include "tavrel_decoder.h"
#include "tavrel_frame_builder.h"

using namespace testframes;

namespace {

// Frames per publishing batch: 33 ms at 50 000 frames per second.
constexpr int kBatch = 1650;
constexpr int kBatchesPerIteration = 20;

// A client that reads as fast as it can and counts lines.
class FastReader {
public:
    explicit FastReader(quint16 port) : m_fd(loopbackSocket(port))
    {
        m_thread = std::thread([this] {
            std::vector<char> buf(1 << 16);
            for (;;) {
                const ssize_t n = ::read(m_fd, buf.data(), buf.size());
                if (n <= 0) return;
                long lines = 0;
                for (ssize_t i = 0; i < n; ++i) lines += buf[size_t(i)] == '\n';
                m_lines.fetch_add(lines, std::memory_order_relaxed);
            }
        });
    }
    ~FastReader()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    long lines() const { return m_lines.load(std::memory_order_relaxed); }

private:
    int m_fd;
    std::atomic<long> m_lines{0};
    std::thread m_thread;
};

// KR91 frames with varied values, so the lines have their real length.
QVector<DataFrame> sampleFrames()
{
    QVector<DataFrame> frames;
    TavrelDecoder decoder;
    decoder.sessionId = QStringLiteral("uart_0");
    QObject::connect(&decoder, &IFrameDecoder::frameDecoded, [&frames](DataFrame f) {
        f.timestampUs = 1700000000000000ull + quint64(frames.size()) * 1000;
        frames.append(f);
    });
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> any(-300.0f, 300.0f);
    for (int i = 0; i < 256; ++i) {
        Kr91Values v;
        v.sysTime = rng();
        for (float &x : v.acc) x = any(rng) / 100.0f;
        for (float &x : v.gyr) x = any(rng);
        for (float &x : v.mag) x = any(rng) / 5.0f;
        for (float &x : v.eul) x = any(rng) / 2.0f;
        for (float &x : v.quat) x = any(rng) / 300.0f;
        decoder.feedBytes(frame(kr91Packet(v)));
    }
    return frames;
}

// Resident memory now, in KiB.
long rssKiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

void BM_JsonApiKr91(benchmark::State &state)
{
    const bool withStalledClient = state.range(0) != 0;
    const QVector<DataFrame> frames = sampleFrames();
    JsonApiServer api(0);
    FastReader a(api.serverPort());
    FastReader b(api.serverPort());
    const int stalled = withStalledClient ? loopbackSocket(api.serverPort(), 4096) : -1;
    const int clients = withStalledClient ? 3 : 2;
    if (!pumpUntil([&] { return api.clientCount() == clients; }, 5000)) {
        state.SkipWithError("clients not accepted");
        return;
    }
    const long rssBefore = rssKiB();
    long rssMax = rssBefore;

    long published = 0;
    int next = 0;
    for (auto _ : state) {
        for (int batch = 0; batch < kBatchesPerIteration; ++batch) {
            for (int i = 0; i < kBatch; ++i) {
                api.onFrameDecoded(frames[next]);
                next = (next + 1) % frames.size();
            }
            published += kBatch;
            // One batch may be in flight while the next is built, as in the program.
            const long behind = published - kBatch;
            pumpUntil([&] { return a.lines() >= behind && b.lines() >= behind; }, 10000);
            rssMax = std::max(rssMax, rssKiB());
        }
        if (!pumpUntil([&] { return a.lines() >= published && b.lines() >= published; }, 10000)) {
            state.SkipWithError("fast clients did not receive every line");
            break;
        }
    }
    state.SetItemsProcessed(published);
    state.counters["frames/s"] = benchmark::Counter(double(published), benchmark::Counter::kIsRate);
    state.counters["clients_left"] = api.clientCount();
    state.counters["rss_growth_MiB"] = double(rssMax - rssBefore) / 1024.0;
    if (stalled >= 0) ::close(stalled);
}
BENCHMARK(BM_JsonApiKr91)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_CanBridgeTrickledLine(benchmark::State &state)
{
    const int lineBytes = int(state.range(0));
    CanProxyServer bridge(0);
    const int client = loopbackSocket(bridge.serverPort());
    QTcpSocket *accepted = nullptr;
    if (client < 0 || !pumpUntil(
                          [&] {
                              const auto sockets = bridge.findChildren<QTcpSocket *>();
                              accepted = sockets.isEmpty() ? nullptr : sockets.first();
                              return accepted != nullptr;
                          },
                          5000)) {
        state.SkipWithError("client not accepted");
        return;
    }
    // Until the bridge has read everything sent so far: each piece is a read of its own.
    const auto taken = [&] {
        int waiting = 0;
        ::ioctl(int(accepted->socketDescriptor()), FIONREAD, &waiting);
        return waiting == 0 && accepted->bytesAvailable() == 0;
    };
    const QByteArray piece(64, 'x');
    for (auto _ : state) {
        for (int sent = 0; sent < lineBytes; sent += piece.size()) {
            if (::write(client, piece.constData(), size_t(piece.size())) != piece.size()) {
                state.SkipWithError("write failed");
                break;
            }
            pumpUntil(taken, 5000);
        }
        if (::write(client, "\n", 1) != 1) state.SkipWithError("write failed");
        pumpUntil(taken, 5000);
    }
    state.SetComplexityN(lineBytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * lineBytes);
    ::close(client);
}
BENCHMARK(BM_CanBridgeTrickledLine)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 256 << 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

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
