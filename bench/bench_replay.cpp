// The replay player on long recordings: opening an hour at 1 kHz (3.6 million frames, written
// by the recorder into a temporary folder on first use) from the page cache and from the disk,
// the memory that takes, the time from a seek to the first frame handed out, and how late frames
// reach the data bus at 4x.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "data_bus.h"
#include "decode_pipeline.h"
#include "log_recorder.h"
#include "replay_controller.h"

namespace {

constexpr quint64 kT0Us = 1700000000000000ull;

// An IMU frame as the device sends it at 1 kHz: 26 numbers, most with many digits.
DataFrame imuFrame(int i)
{
    static const QStringList header{
        "pc_counter",  "sys_time", "main_status", "acc_x",    "acc_y",   "acc_z",  "gyr_x",
        "gyr_y",       "gyr_z",    "mag_x",       "mag_y",    "mag_z",   "roll",   "pitch",
        "imu_yaw",     "incli_x",  "incli_y",     "quat_w",   "quat_x",  "quat_y", "quat_z",
        "temperature", "pressure", "acc_norm",    "gyr_norm", "mag_norm"};
    DataFrame f;
    f.sessionId = QStringLiteral("uart_0");
    f.type = QStringLiteral("KR91");
    f.timestampUs = kT0Us + quint64(i) * 1000u;
    f.header = header;
    const double t = i * 0.001;
    f.data.append(i + 1);
    f.data.append(i);
    f.data.append(1);
    for (int k = 3; k < header.size(); ++k)
        f.data.append(std::sin(t * (k + 1)) * (k + 0.123456789));
    return f;
}

// A recording of `frames` frames at 1 kHz, made once per run.
struct Recording {
    explicit Recording(int frames)
    {
        path = dir.filePath(QStringLiteral("replay-bench.mcap"));
        LogRecorder recorder;
        ok = recorder.start(path, false);
        for (int i = 0; ok && i < frames; ++i) recorder.recordFrame(imuFrame(i));
        recorder.stop();
        ok = ok && QFileInfo(path).size() > 0;
        // On the disk, so that the page cache can let it go.
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
        ok = ok && fd >= 0 && ::fdatasync(fd) == 0;
        if (fd >= 0) ::close(fd);
    }
    QTemporaryDir dir;
    QString path;
    bool ok = false;
};

const Recording &hourRecording()
{
    static const Recording recording(3600 * 1000);
    return recording;
}

double residentMiB()
{
    long pages = 0, resident = 0;
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_OpenHourRecording(benchmark::State &state)
{
    const Recording &rec = hourRecording();
    if (!rec.ok) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    ReplayController player;
    double growth = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        if (!player.open(rec.path)) {
            state.SkipWithError("cannot open the recording");
            return;
        }
        growth = residentMiB() - before;
        state.PauseTiming();
        player.close();
        state.ResumeTiming();
    }
    player.open(rec.path);
    state.counters["file_MiB"] = double(QFileInfo(rec.path).size()) / (1024.0 * 1024.0);
    state.counters["duration_s"] = double(player.durationNs()) / 1e9;
    state.counters["memory_growth_MiB"] = growth;
    state.counters["resident_after_open_MiB"] = residentMiB();
}

// As after a reboot or for a file not read for long: the page cache holds none of it.
bool dropFromPageCache(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0) return false;
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

void BM_OpenHourRecordingCold(benchmark::State &state)
{
    const Recording &rec = hourRecording();
    if (!rec.ok) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    ReplayController player;
    for (auto _ : state) {
        state.PauseTiming();
        if (!dropFromPageCache(rec.path)) {
            state.SkipWithError("cannot drop the recording from the page cache");
            return;
        }
        state.ResumeTiming();
        if (!player.open(rec.path)) {
            state.SkipWithError("cannot open the recording");
            return;
        }
        state.PauseTiming();
        player.close();
        state.ResumeTiming();
    }
}

// Paused: seek to a random place, then step hands out the first frame at or after it.
void BM_SeekThenFirstFrame(benchmark::State &state)
{
    const Recording &rec = hourRecording();
    ReplayController player;
    if (!rec.ok || !player.open(rec.path)) {
        state.SkipWithError("cannot open the recording");
        return;
    }
    int frames = 0;
    QObject::connect(&player, &ReplayController::frameReady, [&frames] { ++frames; });
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<qulonglong> where(0, player.durationNs());
    for (auto _ : state) {
        player.seek(where(rng));
        player.step();
    }
    if (frames != state.iterations()) state.SkipWithError("a seek handed out no frame");
}

// Playing: from the seek to the first frame the next playback tick hands out (the ticks come
// every 10 ms, so this includes the wait for the next one).
void BM_SeekWhilePlayingThenFirstFrame(benchmark::State &state)
{
    const Recording &rec = hourRecording();
    ReplayController player;
    if (!rec.ok || !player.open(rec.path) || !player.play()) {
        state.SkipWithError("cannot play the recording");
        return;
    }
    QEventLoop loop;
    QObject::connect(&player, &ReplayController::frameReady, &loop, &QEventLoop::quit);
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<qulonglong> where(0, player.durationNs() - 60000000000ull);
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        player.seek(where(rng));
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// Frames of a 1 kHz recording played at 4x, as the program plays them: each through the pipeline
// onto the data bus; lateness is the time a frame reaches the bus after the play clock made it
// due.
void BM_ReplayLatenessAt4x(benchmark::State &state)
{
    static const Recording rec(int(state.range(0)) * 1000);
    const double rate = 4.0;
    DataBus bus;
    DecodePipeline pipeline(&bus);
    ReplayController player;
    QObject::connect(&player, &ReplayController::frameReady, &pipeline,
                     &DecodePipeline::injectFrame);
    QElapsedTimer clock;
    std::vector<double> lateMs;
    lateMs.reserve(size_t(state.range(0)) * 1000);
    QObject::connect(&bus, &DataBus::frameReceived, [&](const DataFrame &f) {
        const double dueNs = double(f.timestampUs - kT0Us) * 1000.0 / rate;
        lateMs.push_back((double(clock.nsecsElapsed()) - dueNs) / 1e6);
    });
    QEventLoop loop;
    QObject::connect(&player, &ReplayController::finished, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        if (!rec.ok || !player.open(rec.path)) {
            state.SkipWithError("cannot open the recording");
            return;
        }
        player.setRate(rate);
        clock.start();
        player.play();
        loop.exec();
        player.close();
    }
    std::sort(lateMs.begin(), lateMs.end());
    const auto at = [&lateMs](double q) { return lateMs[size_t(q * double(lateMs.size() - 1))]; };
    state.counters["frames"] = double(lateMs.size());
    state.counters["late_median_ms"] = at(0.5);
    state.counters["late_p99_ms"] = at(0.99);
    state.counters["late_max_ms"] = lateMs.back();
    state.counters["early_min_ms"] = lateMs.front();
}

}  // namespace

BENCHMARK(BM_OpenHourRecording)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SeekThenFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekWhilePlayingThenFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK(BM_ReplayLatenessAt4x)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1);
// Last: it leaves the recording out of the page cache.
BENCHMARK(BM_OpenHourRecordingCold)->Unit(benchmark::kMillisecond)->Iterations(10);
