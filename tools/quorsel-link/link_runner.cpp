#include "link_runner.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSocketNotifier>
#include <QTimer>
#include <utility>

#include "connection_manager.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "event_output.h"
#include "json_api_server.h"
#include "log_recorder.h"
#include "service_registry.h"
#include "stderr_log.h"

namespace {

// Samples per signal in the history store, as the program keeps them.
constexpr int kHistoryCapacity = 180000;

const char *stateName(ConnectionManager::State state)
{
    switch (state) {
        case ConnectionManager::Disconnected: return "Disconnected";
        case ConnectionManager::Connecting: return "Connecting";
        case ConnectionManager::Connected: return "Connected";
        case ConnectionManager::Replay: return "Replay";
    }
    return "Unknown";
}

}  // namespace

LinkRunner::LinkRunner(const TransportConfig &config, quint16 jsonPort, QObject *parent)
    : QObject(parent),
      m_config(config),
      m_registry(new ServiceRegistry(jsonPort, kHistoryCapacity, this)),
      m_connection(m_registry->connectionManager()),
      m_bus(m_registry->dataBus()),
      m_pipeline(m_registry->decodePipeline()),
      m_jsonApi(m_registry->jsonApiServer()),
      m_recorder(m_registry->logRecorder())
{
    // What the main window does on a state change: name the session when a link comes up,
    // forget the statistics and the latest values when it goes.
    connect(m_connection, &ConnectionManager::stateChanged, this,
            [this](ConnectionManager::State state) {
                printEvent("state", {{"state", QString::fromLatin1(stateName(state))},
                                     {"value", int(state)}});
                // The recorder keeps the link and the identity as the device context; leaving
                // the link ends a recording, once the decoder has handed over the frames of the
                // bytes the link read.
                if (state == ConnectionManager::Connected) {
                    const QString session = transportSessionId(m_connection->config().type);
                    if (!session.isEmpty()) m_pipeline->setSessionId(session);
                    m_recorder->setDeviceContext(m_connection->config(), m_connection->identity());
                    // The recording waits for the device's identity, keeping the frames that
                    // come meanwhile, so that its device information is complete.
                    if (!m_recordPath.isEmpty() && !m_recordingStarted) {
                        if (m_connection->isIdentityProbePending())
                            m_recorder->holdFramesUntilStart();
                        else
                            startRecording();
                    }
                } else if (state == ConnectionManager::Disconnected) {
                    m_pipeline->resetStats();
                    m_bus->clear();
                    m_endRecordingAfterDrain = true;
                    m_pipeline->drain();
                }
            });
    connect(m_pipeline, &DecodePipeline::drained, this, [this] {
        if (std::exchange(m_endRecordingAfterDrain, false) &&
            m_connection->state() == ConnectionManager::Disconnected)
            m_recorder->clearDeviceContext();
    });
    connect(m_connection, &ConnectionManager::configChanged, this, [](const TransportConfig &c) {
        printEvent("config", {{"type", c.type},
                              {"name", c.name},
                              {"value", c.value},
                              {"node_id", c.nodeId},
                              {"text", c.toString()}});
    });
    connect(m_connection, &ConnectionManager::identityUpdated, this,
            [this](const DeviceIdentity &id) {
                printEvent("identity", {{"product_name", id.productName},
                                        {"serial_number", id.serialNumber},
                                        {"firmware_version", id.firmwareVersion},
                                        {"bootloader_version", id.bootloaderVersion},
                                        {"build_time", id.buildTime}});
                if (m_connection->state() == ConnectionManager::Connected)
                    m_recorder->setDeviceContext(m_connection->config(), id);
            });
    connect(m_connection, &ConnectionManager::identityProbeFinished, this, [this] {
        if (!m_recordPath.isEmpty() && !m_recordingStarted &&
            m_connection->state() == ConnectionManager::Connected)
            startRecording();
    });
    connect(m_recorder, &LogRecorder::recordingStateChanged, this, [this](bool recording) {
        if (recording)
            printEvent("recording", {{"recording", true},
                                     {"mcap", m_recorder->mcapPath()},
                                     {"csv", m_recorder->csvPath()}});
        else
            printEvent("recording", {{"recording", false}});
    });
    connect(m_recorder, &LogRecorder::recordingError, this, [](const QString &reason) {
        printEvent("recording_error", {{"message", reason}});
    });
    connect(m_connection, &ConnectionManager::fatalErrorOccurred, this, [](const QString &message) {
        printEvent("fatal", {{"message", message}});
    });
    connect(m_connection, &ConnectionManager::warningOccurred, this, [](const QString &message) {
        printEvent("warning", {{"message", message}});
    });
}

void LinkRunner::start()
{
    printEvent("ports", {{"raw", m_connection->rawProxyPort()},
                         {"can", m_connection->canProxyPort()},
                         {"json", m_jsonApi->serverPort()}});
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &LinkRunner::readStdin);
    m_connection->connectDevice(m_config);
}

void LinkRunner::disableIdentityProbe()
{
    m_connection->setIdentityQuery({});
}

void LinkRunner::recordTo(const QString &mcapPath, bool csv)
{
    m_recordPath = mcapPath;
    m_recordCsv = csv;
}

void LinkRunner::startRecording()
{
    m_recordingStarted = true;
    QString error;
    if (!m_recorder->start(m_recordPath, m_recordCsv, &error)) {
        printEvent("recording_error", {{"message", error}});
        quit(1);
    }
}

void LinkRunner::quit(int exitCode)
{
    if (m_stdin) m_stdin->setEnabled(false);
    // Ended while the identity is still being read: the frames kept meanwhile are recorded with
    // what is known of the device.
    if (!m_recordPath.isEmpty() && !m_recordingStarted &&
        m_connection->state() == ConnectionManager::Connected) {
        startRecording();
        if (!m_recorder->isRecording()) return;  // it could not start, and said so
    }
    if (m_quitting) return;
    m_quitting = true;
    if (!m_recorder->isRecording()) {
        // Ended before the link was up (end of input at once, as under nohup or a service
        // manager): no recording was made, and a caller that asked for one must not take the
        // quiet exit for one that was.
        if (!m_recordPath.isEmpty() && !m_recordingStarted) {
            printEvent("recording_error",
                       {{"message", QStringLiteral("the recording to %1 never started: the link "
                                                   "was not up when quorsel-link ended")
                                        .arg(m_recordPath)}});
            if (exitCode == 0) exitCode = 1;
        }
        emit finished(exitCode);
        return;
    }
    // The bytes the link has already read are still being decoded: their frames belong in the
    // recording. The decoder says when it has published them (a bounded wait: a decoder that
    // never answers must not keep the program alive).
    auto finish = [this, exitCode] {
        if (m_finished) return;
        m_finished = true;
        // Frames already published reach the recorder one event-loop turn later; take them in.
        QCoreApplication::sendPostedEvents(m_recorder);
        m_recorder->stop();
        emit finished(exitCode);
    };
    connect(m_pipeline, &DecodePipeline::drained, this, finish);
    QTimer::singleShot(kDrainTimeoutMs, this, finish);
    m_pipeline->drain();
}

void LinkRunner::readStdin()
{
    char buf[64 * 1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        // End of input (or a broken one): the same as "quit", after a last unterminated line.
        m_stdin->setEnabled(false);
        const QByteArray rest = m_commands.takeRest();
        if (!rest.trimmed().isEmpty() && !runCommand(rest)) return;
        quit(0);
        return;
    }
    m_commands.append(buf, int(n));
    QByteArray line;
    for (;;) {
        switch (m_commands.next(&line)) {
            case LineSplitter::Next::None: return;
            case LineSplitter::Next::TooLong:
                printEvent("command_refused",
                           {{"message", QStringLiteral("a command line longer than %1 bytes; "
                                                       "skipped up to its line end")
                                            .arg(kMaxCommandBytes)}});
                break;
            case LineSplitter::Next::Line:
                if (!runCommand(line)) return;
                break;
        }
    }
}

bool LinkRunner::runCommand(const QByteArray &raw)
{
    const QByteArray line = raw.trimmed();
    if (line.isEmpty()) return true;
    const int space = line.indexOf(' ');
    const QByteArray verb = space < 0 ? line : line.left(space);
    const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
    if (verb == "quit") {
        quit(0);
        return false;
    }
    if (verb == "disconnect" && arg.isEmpty()) {
        m_connection->disconnectDevice();
        return true;
    }
    if (verb == "write") {
        QByteArray hex = arg;
        hex.replace(' ', QByteArray());
        static const QByteArray kHexDigits = "0123456789abcdefABCDEF";
        bool valid = !hex.isEmpty() && hex.size() % 2 == 0;
        for (char c : hex) valid = valid && kHexDigits.contains(c);
        if (valid) {
            // An internal writer: refused, not paused, while the device's queue is full.
            const DeviceWriteResult result = m_connection->writeToDevice(
                QByteArray::fromHex(hex), DeviceWriter{DeviceWriter::Internal, this});
            if (!result.ok()) printEvent("write_refused", {{"message", result.error}});
            return true;
        }
        StderrLog::write("quorsel-link: write needs an even number of hex digits\n");
        return true;
    }
    StderrLog::write("quorsel-link: unknown command '" + line +
                     "' (write HEX, disconnect, quit)\n");
    return true;
}
