// quorsel-cansim --can IFACE [--can-node N] [--can-rate HZ] [--can-classic] [--can-no-brs]
//                [--can-log-sent] [--can-plugin NAME]
// Runs the simulated CAN device alone and prints its log, one JSON object per line, on stdout.
// Ends at "quit" or at the end of stdin.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "can_device.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorsel-cansim"));
    // With SIGPIPE ignored, a reader that closes the pipe makes writes to stdout fail instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The simulated device on a CAN bus."));
    parser.addHelpOption();
    addCanDeviceOptions(parser);
    parser.process(app);

    CanDeviceOptions options;
    QString error;
    // Bad options and a missing interface both exit with 2. An empty interface name counts as
    // missing even when parsing succeeded, and the fixed message stands in when
    // canDeviceOptionsFrom left no error text.
    if (!canDeviceOptionsFrom(parser, &options, &error) || options.interfaceName.isEmpty()) {
        std::fprintf(
            stderr, "quorsel-cansim: %s\n",
            qPrintable(error.isEmpty() ? QStringLiteral("--can IFACE is required") : error));
        return 2;
    }

    CanDevice device(options);
    // Each log event becomes one compact JSON object and a newline. Flushing after each one keeps
    // a pipe reader getting whole lines as they happen.
    QObject::connect(&device, &CanDevice::logEvent, [](const QJsonObject &event) {
        const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    });
    // A device that fails to start exits with 1, which keeps it apart from the option errors
    // above.
    if (!device.start(&error)) {
        std::fprintf(stderr, "quorsel-cansim: %s\n", qPrintable(error));
        return 1;
    }

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // A read of 0 (end of stdin) or an error ends the program. Disabling the notifier first
        // stops it firing again on a descriptor that stays readable at end of input.
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        // The search runs over all bytes gathered so far, so "quit" split across two reads still
        // matches.
        if (pending.contains("quit")) app.quit();
        // Clearing past 1024 bytes keeps the buffer from growing when the input never contains
        // "quit".
        if (pending.size() > 1024) pending.clear();
    });
    return app.exec();
}
