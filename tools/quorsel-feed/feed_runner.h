// Feeds an input stream (device bytes, or CAN frames of a candump log) through a DecodePipeline
// and prints every published frame as a JSON line, in the order the pipeline emits them.
#ifndef QUORSEL_FEED_RUNNER_H
#define QUORSEL_FEED_RUNNER_H

#include <QObject>
#include <cstdio>
#include <string>

#include "compact_json.h"

class DataBus;
class DecodePipeline;
class QIODevice;

class FeedRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString sessionId;
        int chunkSize = 4096;
        bool stats = false;
        bool candump = false;  // the input is a candump log of CAN frames, not device bytes
    };

    FeedRunner(QIODevice *input, const Options &options, QObject *parent = nullptr);

    void start();

signals:
    void finished(int exitCode);

private:
    void feedSome();
    void feedCanLines();
    void reportCanLine(const QString &problem);
    void onDrained();
    void writeFrame(const DataFrame &frame);
    void flushOutput();

    QIODevice *m_input;
    Options m_options;
    DataBus *m_bus;
    DecodePipeline *m_pipeline;
    FrameJsonWriter m_writer;
    std::string m_output;  // JSON lines not yet written to stdout
    int m_windowsInFlight = 0;
    bool m_inputDone = false;
    bool m_outputFailed = false;
    qint64 m_lineNumber = 0;
    qint64 m_canFrames = 0;
    qint64 m_badLines = 0;
};

#endif
