/*
 * Runs the simulator binary as a child process and treats its first standard-output line, a JSON
 * object whose "event" is "ready", as the sign it is up. After that, the simulator's behaviour is
 * read back from the JSON-lines log it writes to logPath(). Every query re-reads that whole log
 * through events() and filters it by the "event" field, so the results grow as the simulator keeps
 * running. DevsimPty builds a device path inside its own directory and passes it to the simulator
 * with --pty.
 */
#include "devsim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

#include "test_process.h"

DevsimProcess::DevsimProcess(const QStringList &options) : m_options(options) {}

DevsimProcess::~DevsimProcess()
{
    stop();
}

QString DevsimProcess::binary()
{
    return QStringLiteral(QUORSEL_BIN_DIR "/quorsel-devsim");
}

QString DevsimProcess::logPath() const
{
    return m_dir.filePath(QStringLiteral("devsim.log"));
}

bool DevsimProcess::start()
{
    QStringList args = m_options;
    if (!args.contains(QStringLiteral("--pty")) && !args.contains(QStringLiteral("--tcp")) &&
        !args.contains(QStringLiteral("--can")))
        args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:0");
    args << QStringLiteral("--log") << logPath();
    m_process.start(binary(), args);
    const QDeadlineTimer deadline(5000);
    // The loop ends on a complete line, on process exit, or after 5 s. Waiting in 100 ms slices
    // lets an early exit be noticed between waits.
    while (!deadline.hasExpired() && !m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning) break;
        m_process.waitForReadyRead(100);
    }
    if (!m_process.canReadLine()) {
        m_error =
            QStringLiteral("no ready line: ") + QString::fromUtf8(m_process.readAllStandardError());
        return false;
    }
    m_ready = QJsonDocument::fromJson(m_process.readLine()).object();
    // A first line that is not the ready event makes start() fail without setting m_error.
    return m_ready.value(QStringLiteral("event")).toString() == QLatin1String("ready");
}

void DevsimProcess::stop()
{
    stopProcess(m_process);
}

quint16 DevsimProcess::port() const
{
    // This gives 0 before start() or when the ready line carries no "port".
    return quint16(m_ready.value(QStringLiteral("port")).toInt());
}

QList<QJsonObject> DevsimProcess::events() const
{
    QList<QJsonObject> out;
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly)) return out;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        // Lines that do not parse as a JSON object, such as one still being written, are skipped.
        if (!o.isEmpty()) out << o;
    }
    return out;
}

QList<QJsonObject> DevsimProcess::events(const QString &name) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &o : events())
        if (o.value(QStringLiteral("event")).toString() == name) out << o;
    return out;
}

QStringList DevsimProcess::commands() const
{
    QStringList out;
    for (const QJsonObject &o : events(QStringLiteral("command")))
        out << o.value(QStringLiteral("line")).toString();
    return out;
}

QList<int> DevsimProcess::baudRates() const
{
    QList<int> out;
    for (const QJsonObject &o : events(QStringLiteral("baud")))
        out << o.value(QStringLiteral("baud")).toInt();
    return out;
}

QList<int> DevsimProcess::modbusInfoReads() const
{
    QList<int> out;
    for (const QJsonObject &o : events(QStringLiteral("modbus_request")))
        if (o.value(QStringLiteral("function")).toInt() == 3 &&
            o.value(QStringLiteral("start")).toInt() == 112)
            out << o.value(QStringLiteral("node")).toInt();
    return out;
}

double DevsimProcess::timeOf(const QString &event, const QString &line) const
{
    for (const QJsonObject &o : events()) {
        if (o.value(QStringLiteral("event")).toString() != event) continue;
        // Reply events are matched on their "command" field and all other events on "line". The
        // first match in log order wins, and -1 means there was none.
        const QString l = o.value(event == QLatin1String("reply") ? QStringLiteral("command")
                                                                  : QStringLiteral("line"))
                              .toString();
        if (l == line) return o.value(QStringLiteral("t_ms")).toDouble();
    }
    return -1;
}

DevsimPty::DevsimPty(const QStringList &options, const QString &name)
    : path(dir.filePath(name)), devsim(QStringList{QStringLiteral("--pty"), path} + options)
{
}

QByteArray DevsimPty::listing() const
{
    // A listing entry takes the form "<path>|USB Serial Port".
    return (path + QStringLiteral("|USB Serial Port")).toUtf8();
}
