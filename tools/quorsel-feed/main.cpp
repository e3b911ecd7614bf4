// quorsel-feed [--session ID] [--chunk N] [--stats] FILE|-
// quorsel-feed [--session ID] [--stats] --can FILE|-
// quorsel-feed --mcap FILE
// Decodes a recorded device byte stream, or the CAN frames of a candump log, through the
// program's decode pipeline and prints one JSON line per decoded frame. With --mcap it reads a
// recording as the replay player does and prints its device information as one event line,
// then its frames as the JSON API serves them; a recording that cannot be opened exits 1.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "feed_runner.h"
#include "mcap_feed.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorsel-feed"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Decode a device byte stream into JSON lines."));
    parser.addHelpOption();
    const QCommandLineOption sessionOpt(QStringLiteral("session"),
                                        QStringLiteral("Session id of the frames."),
                                        QStringLiteral("ID"));
    const QCommandLineOption chunkOpt(QStringLiteral("chunk"),
                                      QStringLiteral("Bytes per chunk (default 4096)."),
                                      QStringLiteral("N"), QStringLiteral("4096"));
    const QCommandLineOption statsOpt(QStringLiteral("stats"),
                                      QStringLiteral("Print the frame statistics every second."));
    const QCommandLineOption canOpt(
        QStringLiteral("can"),
        QStringLiteral("Read CAN frames from a candump log (candump -L) instead of bytes."),
        QStringLiteral("FILE"));
    const QCommandLineOption mcapOpt(
        QStringLiteral("mcap"),
        QStringLiteral("Read the frames of a recording (MCAP) as the replay player does."),
        QStringLiteral("FILE"));
    parser.addOptions({sessionOpt, chunkOpt, statsOpt, canOpt, mcapOpt});
    parser.addPositionalArgument(QStringLiteral("input"),
                                 QStringLiteral("File to decode, or - for stdin."));
    parser.process(app);

    QStringList args = parser.positionalArguments();
    if (parser.isSet(mcapOpt)) {
        const bool others = !args.isEmpty() || parser.isSet(canOpt) || parser.isSet(sessionOpt) ||
                            parser.isSet(chunkOpt) || parser.isSet(statsOpt);
        if (others) {
            std::fprintf(stderr, "quorsel-feed: --mcap takes the input and no other option\n");
            return 2;
        }
        return feedRecording(parser.value(mcapOpt));
    }
    if (parser.isSet(canOpt)) {
        if (!args.isEmpty()) {
            std::fprintf(stderr, "quorsel-feed: --can takes the input; no other input expected\n");
            return 2;
        }
        args = QStringList{parser.value(canOpt)};
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "quorsel-feed: expected one input (a file or -)\n");
        return 2;
    }
    FeedRunner::Options options;
    if (parser.isSet(sessionOpt)) options.sessionId = parser.value(sessionOpt);
    bool ok = false;
    options.chunkSize = parser.value(chunkOpt).toInt(&ok);
    if (!ok || options.chunkSize < 1) {
        std::fprintf(stderr, "quorsel-feed: --chunk needs a positive number\n");
        return 2;
    }
    options.stats = parser.isSet(statsOpt);
    options.candump = parser.isSet(canOpt);

    QFile input;
    // Standard input by its descriptor, not its stdio stream: the stream's line reading stops
    // at a NUL byte and took a line that begins with one for the end of the input.
    const bool opened = args.first() == QLatin1String("-")
                            ? input.open(STDIN_FILENO, QIODevice::ReadOnly)
                            : (input.setFileName(args.first()), input.open(QIODevice::ReadOnly));
    if (!opened) {
        std::fprintf(stderr, "quorsel-feed: cannot open %s: %s\n", qPrintable(args.first()),
                     qPrintable(input.errorString()));
        return 1;
    }

    FeedRunner runner(&input, options);
    QObject::connect(&runner, &FeedRunner::finished, &app, &QCoreApplication::exit);
    QTimer::singleShot(0, &runner, &FeedRunner::start);
    return app.exec();
}
