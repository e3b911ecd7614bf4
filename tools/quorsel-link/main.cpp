// quorsel-link [--json-port N] [--no-probe] serial PATH BAUD | tcp HOST PORT
//              | can IFACE BITRATE [--fd] [--brs] [--data-bitrate N] [--node N]
// Opens one device link wired as in the program and prints one JSON object per event on
// stdout: {"event":"ports",...} first, then state and configuration changes, the identity the
// probe read, fatal errors and warnings. Commands on stdin, one per line: "write HEX" (a
// write the link refuses gives {"event":"write_refused","message":...}), "disconnect",
// "quit". Exits 0 on "quit" or at the end of input.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "link_runner.h"

namespace {

int usage(const char *why)
{
    std::fprintf(stderr,
                 "quorsel-link: %s\nusage: quorsel-link [--json-port N] [--no-probe] serial PATH "
                 "BAUD | tcp HOST PORT\n       | can IFACE BITRATE [--fd] [--brs] "
                 "[--data-bitrate N] [--node N]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char *argv[])
{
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
    parser.addOptions({jsonPortOpt, noProbeOpt, fdOpt, brsOpt, dataBitrateOpt, nodeOpt});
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

    LinkRunner runner(config, quint16(jsonPort));
    if (parser.isSet(noProbeOpt)) runner.disableIdentityProbe();
    QObject::connect(&runner, &LinkRunner::finished, &app, &QCoreApplication::exit);
    QTimer::singleShot(0, &runner, &LinkRunner::start);
    return app.exec();
}
