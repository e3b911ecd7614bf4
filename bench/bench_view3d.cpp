// CPU cost of one open 3D View with software OpenGL (Mesa llvmpipe, as on a machine without a
// GPU driver): the whole process's CPU time (every thread: the GUI thread, Qt 3D's aspect and
// render threads, llvmpipe's rasterizer threads) over 3 s of wall time, as a percentage of one
// core. Idle (no device), with attitude data at 10 Hz as a slow device sends it, and with the
// data at the bus's full 30 Hz flush rate. Needs an X display: run it under Xvfb, e.g.
//   xvfb-run -a build/bin/bench_view3d
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "form_3d.h"
#include "preview_window.h"

namespace {

constexpr int kRunMs = 3000;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Runs the event loop for `ms` milliseconds, sleeping while nothing happens, as the program's
// own loop does.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// With updateHz > 0, a device turning slowly sends roll, pitch and yaw that often.
void view3d(benchmark::State &state, int updateHz)
{
    form_3d window(nullptr);
    window.resize(640, 480);  // its designed size
    window.show();
    runFor(1500);  // the first frames and the scene's set-up are not what is measured
    QTimer feed;
    int sample = 0;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const double t = sample++ / double(updateHz);
        window.onNodeValuesUpdated({{QStringLiteral("roll"), 20 * std::sin(t)},
                                    {QStringLiteral("pitch"), 10 * std::cos(0.7 * t)},
                                    {QStringLiteral("imu_yaw"), std::fmod(15 * t, 360.0)}});
    });
    if (updateHz > 0) feed.start(1000 / updateHz);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        const double before = processCpuSeconds();
        clock.start();
        runFor(kRunMs);
        cpu += processCpuSeconds() - before;
        wall += clock.nsecsElapsed() / 1e9;
    }
    state.SetLabel(PreviewWindow::softwareOpenGL() ? "software OpenGL" : "hardware OpenGL");
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    state.counters["updates"] = sample;
}

void BM_View3dIdle(benchmark::State &state)
{
    view3d(state, 0);
}
void BM_View3dAttitudeAt10Hz(benchmark::State &state)
{
    view3d(state, 10);
}
void BM_View3dAttitudeAt30Hz(benchmark::State &state)
{
    view3d(state, 30);
}

}  // namespace

BENCHMARK(BM_View3dIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_View3dAttitudeAt10Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_View3dAttitudeAt30Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "bench_view3d needs an X display (Qt 3D draws only there): run it "
                     "under xvfb-run -a\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
