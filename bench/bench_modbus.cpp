// Modbus polling at 100 Hz for 60 s: the master polls quorsel-devsim's Modbus face on a
// pseudo-terminal at 115200 baud (the simulator understands the host only at that rate) through
// the program's connection manager, raw bridge and decode pipeline. Counted: polls sent, polls
// the device answered (its log), frames the master published, frames that reached the data bus,
// the polls whose answer came too late to publish, and the frames lost between the master and
// the bus. The interval runs from the end of one read to the next, so 100 Hz polls a little
// slower than 100 times a second. QUORSEL_MODBUS_BENCH_S shortens the run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include "connection_manager.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "devsim_process.h"
#include "modbus_master.h"

namespace {

void BM_ModbusPolling100Hz(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("QUORSEL_MODBUS_BENCH_S")
                            ? qEnvironmentVariableIntValue("QUORSEL_MODBUS_BENCH_S")
                            : 60;
    for (auto _ : state) {
        DevsimPty dev({"--modbus", "--baud", "115200", "--product", "KR69-485"});
        if (!dev.devsim.start()) {
            state.SkipWithError(qPrintable(dev.devsim.error()));
            return;
        }
        ConnectionManager manager;
        DataBus bus;
        DecodePipeline pipeline(&bus);
        TransportConfig config;
        config.type = TransportSerial;
        config.name = dev.path;
        config.value = 115200;
        DeviceIdentity identity;
        identity.productName = QStringLiteral("KR69-485");
        manager.connectDevice(config, identity);
        if (manager.state() != ConnectionManager::Connected) {
            state.SkipWithError("the pseudo-terminal did not open");
            return;
        }
        ModbusMaster master(manager.rawProxyPort());
        QObject::connect(&master, &ModbusMaster::frameDecoded, &pipeline,
                         &DecodePipeline::injectFrame);
        long polls = 0, published = 0, onBus = 0;
        QObject::connect(&master, &ModbusMaster::rawSent, [&polls](const QByteArray &request) {
            polls += request.size() > 1 && request.at(1) == 3;
        });
        QObject::connect(&master, &ModbusMaster::frameDecoded, [&published] { ++published; });
        QObject::connect(&bus, &DataBus::frameReceived, [&onBus](const DataFrame &frame) {
            onBus += frame.type == QLatin1String("Modbus");
        });

        master.startPolling(80, 10);  // 100 Hz
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        master.stopPolling();
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();

        long answered = 0;
        for (const QJsonObject &e : dev.devsim.events())
            answered += e.value(QStringLiteral("event")) == QLatin1String("modbus_reply");
        state.counters["seconds"] = seconds;
        state.counters["polls"] = double(polls);
        state.counters["answered"] = double(answered);
        state.counters["published"] = double(published);
        state.counters["on_bus"] = double(onBus);
        // Answers that came too late (after the 200 ms wait) or broken publish no frame; frames
        // published but missing on the bus were lost inside the program.
        state.counters["late_or_bad"] = double(answered - published);
        state.counters["lost"] = double(published - onBus);
        state.counters["polls_per_s"] = double(polls) / seconds;
    }
}
BENCHMARK(BM_ModbusPolling100Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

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
