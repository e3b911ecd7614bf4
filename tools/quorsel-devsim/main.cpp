// quorsel-devsim (--tcp ADDRESS[:PORT] | --pty PATH [--baud N] | --can IFACE) [options]
// A stand-in for a Tavrel device for tests and bench work: streams the device's output and
// answers its ASCII commands (the magnetometer calibration among them; after "REBOOT BL" it is
// the device's serial bootloader), or (--can) is the device on a CAN bus with its TPDOs, J1939
// groups, SDO and J1939 register access, program download and its ASCII console through the
// UART tunnel. Prints one JSON line {"event":"ready",...} on stdout
// once the device can be reached, logs every command and reply (every CAN frame received) as
// JSON lines (stderr or --log FILE) and runs until SIGINT or SIGTERM. --help lists the options.
// With --modbus the serial or network device also answers Modbus RTU as an RS-485 device.
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>

#include "ascii_commands.h"
#include "can_device.h"
#include "command_responder.h"
#include "config_commands.h"
#include "correction_input.h"
#include "device_lifecycle.h"
#include "devsim_options.h"
#include "event_log.h"
#include "mag_calibration.h"
#include "modbus_slave.h"
#include "pty_endpoint.h"
#include "serial_bootloader.h"
#include "stream_device.h"
#include "stream_generator.h"
#include "tcp_endpoint.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Tells whoever started the simulator, on stdout, that the device can be reached; then runs
// until a stop signal.
int announceAndRun(QCoreApplication &app, QJsonObject ready, EventLog *log)
{
    ready.insert(QStringLiteral("event"), QStringLiteral("ready"));
    std::printf("%s\n", QJsonDocument(ready).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    const int rc = app.exec();
    log->write(QStringLiteral("stopped"));
    return rc;
}

// The CAN face: the CAN device, its UART console (the device's ASCII commands, the
// magnetometer calibration among them) behind the tunnel, its log into the simulator's log.
int runCanDevice(QCoreApplication &app, DevsimOptions &options, EventLog *log)
{
    CanDevice device(options.canDevice);
    QObject::connect(&device, &CanDevice::logEvent, [log](QJsonObject event) {
        const QString name = event.take(QStringLiteral("event")).toString();
        log->write(name, event);
    });
    CommandResponder console(log);
    addLinkCommands(&console, &options.state);
    MagCalibration magCal(options.magCal, log);
    addMagCalCommands(&console, &magCal);
    console.setFaults(options.faults);
    device.setConsoleHandler([&console](const QString &line) { console.handleLine(line); });
    QObject::connect(&console, &CommandResponder::reply, &device, &CanDevice::sendConsole);

    QString error;
    if (!device.start(&error)) {
        std::fprintf(stderr, "quorsel-devsim: %s\n", qPrintable(error));
        return 1;
    }
    const QJsonObject where{{QStringLiteral("can"), options.canDevice.interfaceName},
                            {QStringLiteral("node"), device.nodeId()}};
    return announceAndRun(app, where, log);
}

// Like the program, the simulator takes all the descriptors it may: every client of its TCP face
// takes one.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);  // a hard limit of "unlimited" may be refused
}

}  // namespace

int main(int argc, char *argv[])
{
    raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorsel-devsim"));
    std::signal(SIGPIPE, SIG_IGN);

    DevsimOptions options;
    QString error;
    if (!parseDevsimOptions(app.arguments(), &options, &error)) {
        std::fprintf(stderr, "quorsel-devsim: %s (see --help)\n", qPrintable(error));
        return 2;
    }
    EventLog log;
    if (!log.open(options.logPath, &error)) {
        std::fprintf(stderr, "quorsel-devsim: %s\n", qPrintable(error));
        return 1;
    }

    // SIGINT and SIGTERM end the event loop, so the pseudo-terminal's link is removed.
    if (::pipe(g_signalPipe) != 0) return 1;
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    if (options.can) return runCanDevice(app, options, &log);

    CommandResponder responder(&log);
    addLinkCommands(&responder, &options.state);
    MagCalibration magCal(options.magCal, &log);
    addMagCalCommands(&responder, &magCal);
    responder.setFaults(options.faults);
    StreamGenerator generator(&options.state);
    generator.setOkInOutput(options.okInOutput);

    std::unique_ptr<DeviceEndpoint> endpoint;
    if (options.tcp)
        endpoint = std::make_unique<TcpEndpoint>(options.tcpAddress, options.tcpPort);
    else
        endpoint = std::make_unique<PtyEndpoint>(options.ptyPath, options.requiredBaud);
    if (!endpoint->start(&error)) {
        std::fprintf(stderr, "quorsel-devsim: %s\n", qPrintable(error));
        return 1;
    }
    CorrectionInput corrections(&log);
    if (!options.correctionsPath.isEmpty() &&
        !corrections.openFile(options.correctionsPath, &error)) {
        std::fprintf(stderr, "quorsel-devsim: %s\n", qPrintable(error));
        return 1;
    }
    StreamDevice device(endpoint.get(), &responder, &generator, &log);
    device.setCorrectionInput(&corrections);
    device.setGarbageBetweenReplies(options.garbage);
    DeviceLifecycle lifecycle(&options.state, &log, options.bootMs);
    lifecycle.attach(&device, endpoint.get());
    addConfigCommands(&responder, &options.state, &lifecycle);
    std::unique_ptr<ModbusSlave> modbus;
    if (options.modbus.enabled) {
        modbus = std::make_unique<ModbusSlave>(options.modbus, &options.state, &device,
                                               endpoint.get(), &log, options.requiredBaud);
        modbus->attach();
    }
    SerialBootloader bootloader(options.bootloader, &device, &responder, &options.state, &log);
    bootloader.start();
    generator.start();

    for (const SineShape &sine : options.state.sines)
        log.write(QStringLiteral("sine"), {{QStringLiteral("signal"), sine.signal},
                                           {QStringLiteral("frequency_hz"), sine.frequencyHz},
                                           {QStringLiteral("amplitude"), sine.amplitude},
                                           {QStringLiteral("offset"), sine.offset}});
    QJsonObject where = endpoint->describe();
    if (modbus) where.insert(QStringLiteral("slave"), modbus->slaveId());
    log.write(QStringLiteral("ready"), where);
    return announceAndRun(app, where, &log);
}
