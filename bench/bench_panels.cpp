// GUI-thread time of the device panels per 33 ms bus flush while a device sends 1000 frames a
// second: the 33 publishes, the flush's handlers (all three panels connected, one of them the
// visible tab), the layout and the repaint of what they changed, in the program's light theme.
// Runs on the offscreen platform unless QT_QPA_PLATFORM names another (xcb under Xvfb).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTabWidget>
#include <cmath>
#include <ctime>

#include "data_bus.h"
#include "form_imu_gauge.h"
#include "form_inclination.h"
#include "form_ins.h"
#include "gauge_compass.h"
#include "gauge_plane.h"
#include "gauge_simple.h"
#include "quorsel_resources.h"

namespace {

constexpr int kFramesPerFlush = 33;  // 1 kHz for 33 ms

const QStringList kKr91Fields = {
    "pc_counter",  "sys_time", "main_status", "acc_x",    "acc_y",   "acc_z",  "gyr_x",
    "gyr_y",       "gyr_z",    "mag_x",       "mag_y",    "mag_z",   "roll",   "pitch",
    "imu_yaw",     "incli_x",  "incli_y",     "quat_w",   "quat_x",  "quat_y", "quat_z",
    "temperature", "pressure", "acc_norm",    "gyr_norm", "mag_norm"};

const QStringList kKr81Fields = {
    "pc_counter",  "gps_wn",    "gps_tow",   "ins_status", "utc",          "acc_x",   "acc_y",
    "acc_z",       "gyr_x",     "gyr_y",     "gyr_z",      "mag_x",        "mag_y",   "mag_z",
    "temperature", "pressure",  "od_vel",    "roll",       "pitch",        "ins_yaw", "quat_w",
    "quat_x",      "quat_y",    "quat_z",    "solq_pos",   "solq_heading", "nv",      "nv_heading",
    "diff_age",    "pdop",      "hdop",      "undulation", "ins_lat",      "ins_lon", "ins_msl",
    "ins_vel_e",   "ins_vel_n", "ins_vel_u", "acc_e",      "acc_n",        "acc_u"};

// A device turning slowly: every field changes from frame to frame, the status word and the
// solution codes stay as a healthy device sends them.
DataFrame frameAt(const QString &type, const QStringList &fields, int i)
{
    DataFrame f;
    f.sessionId = QStringLiteral("uart_0");
    f.type = type;
    f.timestampUs = 1700000000000000ull + quint64(i) * 1000u;
    f.header = fields;
    const double t = i / 1000.0;
    for (int k = 0; k < fields.size(); ++k) {
        const QString &name = fields.at(k);
        double v = std::sin(t * 0.7 + k) * (10 + k);
        if (name == QLatin1String("main_status")) v = 0x0401;
        if (name == QLatin1String("ins_status")) v = 3;
        if (name.startsWith(QLatin1String("solq"))) v = 4;
        if (name == QLatin1String("sys_time")) v = 3600000 + i;
        if (name == QLatin1String("utc")) v = 1700000000 + t;
        if (name == QLatin1String("ins_lat")) v = 31.2 + t * 1e-6;
        if (name == QLatin1String("ins_lon")) v = 121.4 + t * 1e-6;
        f.data.append(v);
    }
    return f;
}

// CPU time of the calling (GUI) thread, in nanoseconds: waiting for the next flush costs none.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Each iteration is one flush period: 33 frames published, then the events up to and after
// the bus's own 33 ms flush (its handlers, the layout and repaint requests they post) until
// nothing is left. Its time is the GUI thread's CPU time over the whole period.
void flushWithVisiblePanel(benchmark::State &state, int visibleTab, const QString &type,
                           const QStringList &fields)
{
    DataBus bus;
    qint64 handlersStart = 0;
    qint64 handlersNs = 0;
    bool flushed = false;
    // Connected before the panels, so it runs first in the flush; the one after them, last.
    QObject::connect(&bus, &DataBus::nodeValuesUpdated, [&] { handlersStart = threadCpuNs(); });
    QTabWidget tabs;
    tabs.addTab(new form_imu_gauge(&bus), QStringLiteral("IMU/AHRS"));
    tabs.addTab(new form_ins(&bus), QStringLiteral("INS"));
    tabs.addTab(new form_inclination(&bus), QStringLiteral("Inclinometer"));
    tabs.setCurrentIndex(visibleTab);
    tabs.resize(1280, 800);
    tabs.show();
    QObject::connect(&bus, &DataBus::nodeValuesUpdated, [&] {
        handlersNs += threadCpuNs() - handlersStart;
        flushed = true;
    });
    QCoreApplication::processEvents();

    std::vector<DataFrame> frames;
    for (int i = 0; i < 1000; ++i) frames.push_back(frameAt(type, fields, i));
    size_t next = 0;
    qint64 publishNs = 0;
    for (auto _ : state) {
        const qint64 start = threadCpuNs();
        for (int i = 0; i < kFramesPerFlush; ++i) bus.publish(frames[next++ % frames.size()]);
        publishNs += threadCpuNs() - start;
        flushed = false;
        while (!flushed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();  // what the handlers asked for: layout, repaint
        state.SetIterationTime(double(threadCpuNs() - start) / 1e9);
    }
    // Parts of it, in microseconds per flush; the rest is the repaint and the event loop.
    const double n = std::max<double>(1, state.iterations());
    state.counters["publish_us"] = double(publishNs) / n / 1e3;
    state.counters["handlers_us"] = double(handlersNs) / n / 1e3;
}

void BM_PanelsFlush_ImuVisible_Kr91(benchmark::State &state)
{
    flushWithVisiblePanel(state, 0, QStringLiteral("KR91"), kKr91Fields);
}
void BM_PanelsFlush_InsVisible_Kr81(benchmark::State &state)
{
    flushWithVisiblePanel(state, 1, QStringLiteral("KR81"), kKr81Fields);
}
void BM_PanelsFlush_InclinometerVisible_Kr91(benchmark::State &state)
{
    flushWithVisiblePanel(state, 2, QStringLiteral("KR91"), kKr91Fields);
}

// One repaint of a gauge at a typical size, with the value changing every time.
template <typename Gauge, typename Setter>
void paintGauge(benchmark::State &state, Setter set)
{
    Gauge gauge;
    gauge.resize(int(state.range(0)), int(state.range(0)));
    QImage image(gauge.size(), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        set(gauge, i++);
        gauge.render(&image);
    }
}

void BM_PaintCompass(benchmark::State &state)
{
    paintGauge<GaugeCompass>(state, [](GaugeCompass &g, int i) { g.setValue(i % 360); });
}
void BM_PaintPlane(benchmark::State &state)
{
    paintGauge<GaugePlane>(state, [](GaugePlane &g, int i) {
        g.setDegValue(i % 60 - 30);
        g.setRollValue(i % 40 - 20);
    });
}
void BM_PaintDial(benchmark::State &state)
{
    paintGauge<GaugeSimple>(state, [](GaugeSimple &g, int i) {
        if (i == 0) {
            g.setScaleMajor(12);
            g.setPointerStyle(GaugeSimple::PointerStyle_Circle);
        }
        g.setValue(i % 100);
    });
}

}  // namespace

BENCHMARK(BM_PaintCompass)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintPlane)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintDial)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelsFlush_ImuVisible_Kr91)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(150);
BENCHMARK(BM_PanelsFlush_InsVisible_Kr81)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(150);
BENCHMARK(BM_PanelsFlush_InclinometerVisible_Kr91)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(150);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Dressed as the program is: its light theme at its default font size.
    initQuorselResources();
    QFile sheet(QStringLiteral(":/light/stylesheet.qss"));
    if (!sheet.open(QIODevice::ReadOnly)) qFatal("no theme style sheet");
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()) +
                      QStringLiteral("\nQWidget { font-size: 14px; }"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
