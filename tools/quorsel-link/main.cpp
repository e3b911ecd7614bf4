// quorsel-link [--json-port N] [--no-probe] [--record PATH.mcap [--csv]]
//              serial PATH BAUD | tcp HOST PORT
//              | can IFACE BITRATE [--fd] [--brs] [--data-bitrate N] [--node N]
//              [--ntrip HOST:PORT/MOUNT [--ntrip-user NAME] [--ntrip-password-file FILE]]
// Opens one device link wired as in the program and prints one JSON object per event on
// stdout: {"event":"ports",...} first, then state and configuration changes, the identity the
// probe read, fatal errors and warnings, and with --record the recorder's state changes and
// errors. Commands on stdin, one per line: "write HEX" (a write the link refuses gives
// {"event":"write_refused","message":...}), "disconnect", "quit"; a line over 1 MiB gives
// {"event":"command_refused","message":...} and is skipped. Exits 0 on "quit", at the end of
// input or on SIGTERM/SIGINT/SIGHUP (a recording is finished first); 1 when the recording
// cannot start, or never started because the link was not up before the end (with a
// {"event":"recording_error"} saying so). With --ntrip the NTRIP client runs on the link as in the
// program and reports as "ntrip_*" events.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>

#include "descriptor_limit.h"
#include "link_runner.h"
#include "ntrip_runner.h"
#include "stderr_log.h"

namespace {

int usage(const char *why)
{
    std::fprintf(stderr,
                 "quorsel-link: %s\nusage: quorsel-link [--json-port N] [--no-probe] [--record "
                 "PATH.mcap [--csv]]\n       serial PATH BAUD | tcp HOST PORT\n"
                 "       | can IFACE BITRATE [--fd] [--brs] [--data-bitrate N] [--node N]\n"
                 "       [--ntrip HOST:PORT/MOUNT [--ntrip-user NAME] [--ntrip-password-file "
                 "FILE]]\n",
                 why);
    return 2;
}

// SIGTERM, SIGINT and SIGHUP (the terminal went away) end the link like "quit": the handler
// only writes to a pipe that the event loop watches.
int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char *argv[])
{
    // Log lines go to stderr from a thread of their own: an unread stderr must not stop the link.
    const StderrLog::Scope stderrLog;
    DescriptorLimit::raiseToHard();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorsel-link"));
    std::signal(SIGPIPE, SIG_IGN);  // a reader of stdout that goes away must not kill the link

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Run one device link as the program does."));
    parser.addHelpOption();
    const QCommandLineOption jsonPortOpt(QStringLiteral("json-port"),
                                         QStringLiteral("First port of the JSON API (5890)."),
                                         QStringLiteral("N"), QStringLiteral("5890"));
    const QCommandLineOption noProbeOpt(
        QStringLiteral("no-probe"),
        QStringLiteral("Do not read the device identity after connecting."));
    const QCommandLineOption fdOpt(QStringLiteral("fd"), QStringLiteral("CAN: request CAN FD."));
    const QCommandLineOption brsOpt(QStringLiteral("brs"),
                                    QStringLiteral("CAN: request bit-rate switch for FD frames."));
    const QCommandLineOption dataBitrateOpt(QStringLiteral("data-bitrate"),
                                            QStringLiteral("CAN FD data-phase bit rate (0)."),
                                            QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption nodeOpt(QStringLiteral("node"),
                                     QStringLiteral("CAN node id of the device (0: unknown)."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption recordOpt(
        QStringLiteral("record"),
        QStringLiteral("Record every frame into PATH (MCAP) from the moment the link is up."),
        QStringLiteral("PATH"));
    const QCommandLineOption csvOpt(QStringLiteral("csv"),
                                    QStringLiteral("With --record: a CSV file beside it too."));
    const QCommandLineOption ntripOpt(
        QStringLiteral("ntrip"),
        QStringLiteral("Run the NTRIP client on the link: caster and mount point."),
        QStringLiteral("HOST:PORT/MOUNT"));
    const QCommandLineOption ntripUserOpt(
        QStringLiteral("ntrip-user"), QStringLiteral("NTRIP user name."), QStringLiteral("NAME"));
    const QCommandLineOption ntripPasswordFileOpt(
        QStringLiteral("ntrip-password-file"),
        QStringLiteral("File whose first line (at most 4096 bytes) is the NTRIP password."),
        QStringLiteral("FILE"));
    parser.addOptions({jsonPortOpt, noProbeOpt, fdOpt, brsOpt, dataBitrateOpt, nodeOpt, recordOpt,
                       csvOpt, ntripOpt, ntripUserOpt, ntripPasswordFileOpt});
    parser.addPositionalArgument(
        QStringLiteral("link"),
        QStringLiteral("serial PATH BAUD, tcp HOST PORT, or can IFACE BITRATE"));
    parser.process(app);

    bool ok = false;
    const uint jsonPort = parser.value(jsonPortOpt).toUInt(&ok);
    if (!ok || jsonPort > 65535) return usage("--json-port needs a port number");

    const QStringList args = parser.positionalArguments();
    if (args.size() != 3) return usage("expected a link kind and two values");
    TransportConfig config;
    config.name = args.at(1);
    config.value = args.at(2).toInt(&ok);
    if (args.first() == QLatin1String("serial")) {
        config.type = TransportSerial;
        if (!ok || config.value <= 0) return usage("BAUD must be a positive number");
    } else if (args.first() == QLatin1String("tcp")) {
        config.type = TransportTcp;
        if (!ok || config.value < 0 || config.value > 65535)
            return usage("PORT must be a number from 0 to 65535");
    } else if (args.first() == QLatin1String("can")) {
        config.type = TransportCan;
        if (!ok || config.value <= 0) return usage("BITRATE must be a positive number");
        config.canFd = parser.isSet(fdOpt);
        config.brs = parser.isSet(brsOpt);
        config.dataBitrate = parser.value(dataBitrateOpt).toInt(&ok);
        if (!ok || config.dataBitrate < 0) return usage("--data-bitrate needs a bit rate");
        config.nodeId = parser.value(nodeOpt).toInt(&ok);
        if (!ok || config.nodeId < 0 || config.nodeId > 255)
            return usage("--node needs a node id from 0 to 255");
    } else {
        return usage("the link kind is serial, tcp or can");
    }
    const bool canOnly = parser.isSet(fdOpt) || parser.isSet(brsOpt) ||
                         parser.isSet(dataBitrateOpt) || parser.isSet(nodeOpt);
    if (canOnly && config.type != TransportCan)
        return usage("--fd, --brs, --data-bitrate and --node belong to a can link");

    if (parser.isSet(csvOpt) && !parser.isSet(recordOpt)) return usage("--csv belongs to --record");
    if (parser.isSet(recordOpt) && parser.value(recordOpt).trimmed().isEmpty())
        return usage("--record needs a file path");

    NtripConnectionConfig ntrip;
    const bool withNtrip = parser.isSet(ntripOpt);
    if (!withNtrip && (parser.isSet(ntripUserOpt) || parser.isSet(ntripPasswordFileOpt)))
        return usage("--ntrip-user and --ntrip-password-file belong to --ntrip");
    if (withNtrip) {
        QString error;
        if (!ntripConfigFromOptions(parser.value(ntripOpt), parser.value(ntripUserOpt),
                                    parser.value(ntripPasswordFileOpt), &ntrip, &error))
            return usage(qPrintable(error));
    }

    LinkRunner runner(config, quint16(jsonPort));
    if (parser.isSet(noProbeOpt)) runner.disableIdentityProbe();
    if (parser.isSet(recordOpt)) runner.recordTo(parser.value(recordOpt), parser.isSet(csvOpt));
    QObject::connect(&runner, &LinkRunner::finished, &app, &QCoreApplication::exit);
    if (::pipe(g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &runner, [&runner, notifier] {
            notifier->setEnabled(false);
            runner.quit(0);
        });
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }
    QTimer::singleShot(0, &runner, &LinkRunner::start);
    std::unique_ptr<NtripRunner> ntripRunner;
    if (withNtrip) {
        ntripRunner = std::make_unique<NtripRunner>(runner.registry(), ntrip);
        QTimer::singleShot(0, ntripRunner.get(), &NtripRunner::start);
    }
    return app.exec();
}
