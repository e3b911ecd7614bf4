// How long a UI-scale step keeps the window's thread from everything else: the zoom action
// itself (font, style sheet, the sizes of every widget and window) and then the layout and
// repaint it leaves behind, until the event loop is idle again. The serial link is read on the
// same thread, so a device at a high rate can fill its port meanwhile. The main window with four
// tool windows open (Serial Terminal, NTRIP Client, Data Record, Magnetometer Calibration), as a
// user who zooms with a few tools around, and the same with the Device Information window open
// as a connection that named its device leaves it (placed beside the main window, and placed
// again at each step): what a step does to that window is counted too (resizes, moves, layout
// requests per step). Runs on the offscreen platform unless QT_QPA_PLATFORM names another (xcb
// under Xvfb, with a window manager when one runs).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMap>
#include <QTimer>

#include "link_fixtures.h"
#include "loopback_peers.h"
#include "mainwindow.h"
#include "quorsel_resources.h"
#include "service_registry.h"
#include "temp_settings.h"

namespace {

// Counts the events of a few kinds that a window gets.
class EventCount : public QObject {
public:
    explicit EventCount(QWidget *window) : QObject(window) { window->installEventFilter(this); }
    QMap<QEvent::Type, qint64> counts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::LayoutRequest)
            ++counts[type];
        return QObject::eventFilter(watched, event);
    }
};

// The Device Information window as a connection that named its device shows it; null when it
// did not come within 10 s.
QWidget *connectNamedDevice(mainwindow &main, LoopbackDevice &device)
{
    ConnectionManager *manager = main.findChild<ServiceRegistry *>()->connectionManager();
    manager->connectDevice(tcpConfig(device.port()), namedIdentity(QStringLiteral("KR69-232")));
    auto *information = main.findChild<QWidget *>(QStringLiteral("dialog_dev_information"));
    QElapsedTimer waited;
    waited.start();
    while (!(information && information->isVisible()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return information && information->isVisible() ? information : nullptr;
}

const char *const kToolWindows[] = {"dialog_shell", "dialog_ntrip_client", "dialog_record",
                                    "dialog_magcal"};

// Wall time until nothing is left to do: the user waits for all of it.
qint64 stepNs(QAction *action)
{
    QElapsedTimer timer;
    timer.start();
    action->trigger();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return timer.nsecsElapsed();
}

// One step up and one back down per iteration, each timed; `tools` tool windows are shown
// beside the main window, and with `information` the Device Information window of a connected
// device. The steps start at `from` (1.0, or 1.9 for the steps to and from 2.0).
void zoomSteps(benchmark::State &state, bool tools, double from, bool information = false)
{
    TempSettings settings;
    settings.settings->setValue(QStringLiteral("mainwindow/auto_update"), false);
    settings.settings->setValue(QStringLiteral("mainwindow/scale"), from);
    settings.publish();
    {
        LoopbackDevice device;
        mainwindow main;
        main.show();
        if (tools)
            for (const char *name : kToolWindows)
                if (auto *window = main.findChild<QWidget *>(QLatin1String(name))) window->show();
        EventCount *told = nullptr;
        if (information) {
            QWidget *window = connectNamedDevice(main, device);
            if (!window) {
                state.SkipWithError("the Device Information window did not open");
                return;
            }
            told = new EventCount(window);
        }
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        if (told) told->counts.clear();
        auto *in = main.findChild<QAction *>(QStringLiteral("action_zoom_in"));
        auto *out = main.findChild<QAction *>(QStringLiteral("action_zoom_out"));
        qint64 upNs = 0;
        qint64 downNs = 0;
        for (auto _ : state) {
            const qint64 up = stepNs(in);
            const qint64 down = stepNs(out);
            upNs += up;
            downNs += down;
            state.SetIterationTime(double(up + down) / 2e9);
        }
        const double n = std::max<double>(1, state.iterations());
        state.counters["in_ms"] = double(upNs) / n / 1e6;
        state.counters["out_ms"] = double(downNs) / n / 1e6;
        if (told) {
            // Per step: each iteration takes two.
            state.counters["info_resizes"] = double(told->counts.value(QEvent::Resize)) / n / 2;
            state.counters["info_moves"] = double(told->counts.value(QEvent::Move)) / n / 2;
            state.counters["info_layouts"] =
                double(told->counts.value(QEvent::LayoutRequest)) / n / 2;
        }
    }
    QCoreApplication::processEvents();
}

void BM_ZoomStep_MainWindowAlone(benchmark::State &state)
{
    zoomSteps(state, false, 1.0);
}
void BM_ZoomStep_FourToolWindows(benchmark::State &state)
{
    zoomSteps(state, true, 1.0);
}
void BM_ZoomStep_FourToolWindowsAt2(benchmark::State &state)
{
    zoomSteps(state, true, 1.9);
}
void BM_ZoomStep_FourToolWindowsAndDeviceInformation(benchmark::State &state)
{
    zoomSteps(state, true, 1.0, true);
}

}  // namespace

BENCHMARK(BM_ZoomStep_MainWindowAlone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_ZoomStep_FourToolWindows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_ZoomStep_FourToolWindowsAt2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_ZoomStep_FourToolWindowsAndDeviceInformation)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initQuorselResources();
    benchmark::Initialize(&argc, argv);
    // Inside the event loop, as in the program: only a running application hands a new font to
    // its windows.
    QTimer::singleShot(0, [] {
        benchmark::RunSpecifiedBenchmarks();
        QCoreApplication::quit();
    });
    return app.exec();
}
