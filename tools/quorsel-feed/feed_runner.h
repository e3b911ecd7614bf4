// Feeds an input stream through a DecodePipeline and prints every published frame as a JSON
// line, in the order the pipeline emits them.
#ifndef QUORSEL_FEED_RUNNER_H
#define QUORSEL_FEED_RUNNER_H

#include <QObject>

#include <cstdio>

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
    };

    FeedRunner(QIODevice *input, const Options &options, QObject *parent = nullptr);

    void start();

signals:
    void finished(int exitCode);

private:
    void feedSome();

    QIODevice *m_input;
    Options m_options;
    DataBus *m_bus;
    DecodePipeline *m_pipeline;
    bool m_inputDone = false;
};

#endif
