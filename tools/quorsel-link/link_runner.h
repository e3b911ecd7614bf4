// Runs one device link on the program's service registry without a window, reports what
// happens as JSON lines on stdout and takes commands from stdin.
#ifndef QUORSEL_LINK_RUNNER_H
#define QUORSEL_LINK_RUNNER_H

#include <QObject>

#include "line_splitter.h"
#include "transport_config.h"

class ConnectionManager;
class DataBus;
class DecodePipeline;
class JsonApiServer;
class LogRecorder;
class QSocketNotifier;
class ServiceRegistry;

class LinkRunner : public QObject {
    Q_OBJECT
public:
    // Longest command line taken from stdin; a longer one is refused with a "command_refused"
    // event and skipped up to its line end.
    static constexpr int kMaxCommandBytes = 1024 * 1024;
    // Longest wait, when quitting, for the decoder to publish what the link has read.
    static constexpr int kDrainTimeoutMs = 10000;

    LinkRunner(const TransportConfig &config, quint16 jsonPort, QObject *parent = nullptr);

    // Prints the ports, connects the device and starts reading commands from stdin.
    void start();

    ServiceRegistry *registry() const { return m_registry; }

    // Links come up without the identity probe, so only what the test writes reaches the
    // device.
    void disableIdentityProbe();

    // Records every frame the link publishes into `mcapPath` (with a CSV file beside it when
    // `csv`), from the moment the link is up, until the runner ends. The file is started once
    // the identity probe has ended (at once without one), with the link and the identity known
    // then, and the frames published meanwhile go into it first.
    void recordTo(const QString &mcapPath, bool csv);

    // Ends the runner: a recording is finished first, with the frames of every byte the link
    // has read (`finished` follows once the decoder has published them). A recording that was
    // asked for and never started (the link was not up) is reported, and the exit code is then
    // not 0. Called again while ending, it does nothing.
    void quit(int exitCode = 0);

signals:
    void finished(int exitCode);

private:
    void readStdin();
    void startRecording();
    // One stdin command: "write HEX", "disconnect" or "quit"; anything else is reported on
    // stderr. False once "quit" finished the runner.
    bool runCommand(const QByteArray &line);

    TransportConfig m_config;
    ServiceRegistry *m_registry;
    ConnectionManager *m_connection;
    DataBus *m_bus;
    DecodePipeline *m_pipeline;
    JsonApiServer *m_jsonApi;
    LogRecorder *m_recorder;
    QString m_recordPath;
    bool m_recordCsv = false;
    bool m_recordingStarted = false;
    bool m_quitting = false;
    bool m_finished = false;
    // Set when the link went until the decoder has handed over what it still read.
    bool m_endRecordingAfterDrain = false;
    QSocketNotifier *m_stdin = nullptr;
    // A command line is short: "write" with the hex of half a megabyte at most.
    LineSplitter m_commands{kMaxCommandBytes};
};

#endif
