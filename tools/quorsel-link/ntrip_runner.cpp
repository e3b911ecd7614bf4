/*
 * Turns the --ntrip options into an NTRIP connection config and runs an NtripClientController on
 * the registry's data bus, with the connection manager as its device link. The constructor only
 * wires the controller's signals to JSON event lines, so nothing reaches the caster until start()
 * hands the stored config to the controller. The events carry only state, byte counts and the
 * controller's own messages, never config fields.
 */
#include "ntrip_runner.h"

#include <QFile>

#include "connection_manager.h"
#include "event_output.h"
#include "ntrip_client_controller.h"
#include "service_registry.h"

namespace {

const char *stateName(NtripState state)
{
    // Each enum value gets its own name, so "value" in the event still identifies the state if
    // this text ever falls through.
    switch (state) {
        case NtripIdle: return "Idle";
        case NtripConnecting: return "Connecting";
        case NtripAuthenticating: return "Authenticating";
        case NtripStreaming: return "Streaming";
        case NtripError: return "Error";
    }
    // Reached only for a number outside the listed enum values, such as a cast integer.
    return "Unknown";
}

}  // namespace

bool ntripConfigFromOptions(const QString &target, const QString &user, const QString &passwordFile,
                            NtripConnectionConfig *config, QString *error)
{
    // The first slash splits the target, so "h:2101/a/b" gives the mount point "a/b".
    const int slash = target.indexOf(QLatin1Char('/'));
    const QString hostPort = slash < 0 ? QString() : target.left(slash);
    // The last colon is used, so in "a:b:2101/M" the host is "a:b" and the port is 2101.
    const int colon = hostPort.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = colon < 0 ? 0 : hostPort.mid(colon + 1).toUInt(&ok);
    if (slash < 0 || colon <= 0 || !ok || port == 0 || port > 65535) {
        *error = QStringLiteral("--ntrip needs HOST:PORT/MOUNT, such as 127.0.0.1:2101/MOUNT");
        return false;
    }
    config->host = hostPort.left(colon);
    config->port = quint16(port);
    config->mountPoint = target.mid(slash + 1);
    config->user = user;
    // Cleared so that, without a file, a config passed in holds an empty password rather than an
    // earlier one.
    config->password.clear();
    if (passwordFile.isEmpty()) return true;
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the password file %1: %2")
                     .arg(passwordFile, file.errorString());
        return false;
    }
    // Only the first line, and only that much of it: a file without end (/dev/zero) or a
    // large one named by mistake must not be read whole.
    // Room for the longest line and its CR LF.
    const int readAtMost = kMaxPasswordFileLine + 2;
    QByteArray password;
    bool lineEnded = false;
    // Trace a 4096-byte line ending in CR LF: 4098 bytes are read, the newline at 4097 cuts it to
    // 4097 bytes, and chopping the CR leaves 4096, which passes.
    while (!lineEnded && password.size() < readAtMost) {
        QByteArray piece = file.read(readAtMost - password.size());
        // An empty piece is either the end of the file or a read error; the error is told apart
        // after the loop.
        if (piece.isEmpty()) break;
        const int lineEnd = piece.indexOf('\n');
        if (lineEnd >= 0) {
            piece.truncate(lineEnd);
            lineEnded = true;
        }
        password += piece;
    }
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read the password file %1: %2")
                     .arg(passwordFile, file.errorString());
        return false;
    }
    if (password.endsWith('\r')) password.chop(1);
    // A first line with no newline in the first 4098 bytes stays 4098 bytes (or 4097 after the CR
    // chop) and is refused here.
    if (password.size() > kMaxPasswordFileLine) {
        *error = QStringLiteral("the first line of the password file %1 is longer than %2 bytes")
                     .arg(passwordFile)
                     .arg(kMaxPasswordFileLine);
        return false;
    }
    config->password = QString::fromUtf8(password);
    return true;
}

NtripRunner::NtripRunner(ServiceRegistry *registry, const NtripConnectionConfig &config,
                         QObject *parent)
    : QObject(parent),
      m_client(new NtripClientController(registry->dataBus(), 0, this)),
      m_config(config)
{
    m_client->setDeviceLink(registry->connectionManager());
    connect(m_client, &NtripClientController::stateChanged, this,
            [](NtripState state, const QString &message) {
                printEvent("ntrip_state", {{"state", QString::fromLatin1(stateName(state))},
                                           {"value", int(state)},
                                           {"message", message}});
            });
    connect(m_client, &NtripClientController::statsUpdated, this,
            [](int bytesPerSec, qlonglong totalBytes) {
                printEvent("ntrip_stats",
                           {{"bytes_per_sec", bytesPerSec}, {"total_bytes", totalBytes}});
            });
    connect(m_client, &NtripClientController::logMessage, this, [](const QString &message) {
        printEvent("ntrip_log", {{"message", message}});
    });
    connect(m_client, &NtripClientController::errorOccurred, this, [](const QString &message) {
        printEvent("ntrip_error", {{"message", message}});
    });
}

void NtripRunner::start()
{
    // main schedules this on the event loop after the link runner's start, which is queued first.
    m_client->start(m_config);
}
