// quorsel-devsim as a peer of a test: started with the test's options on a free loopback port
// (or where the options' --tcp, --pty or --can say), logging into a folder of its own, and
// stopped when the object goes. The log tells what the device received and answered, in order
// and with times.
#ifndef QUORSEL_TEST_DEVSIM_PROCESS_H
#define QUORSEL_TEST_DEVSIM_PROCESS_H

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "../test_process.h"

class DevsimProcess {
public:
    explicit DevsimProcess(const QStringList &options = {}) : m_options(options) {}
    ~DevsimProcess() { stop(); }

    static QString binary() { return QStringLiteral(QUORSEL_BIN_DIR "/quorsel-devsim"); }
    QString dir() const { return m_dir.path(); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("devsim.log")); }

    // Starts the simulator and waits (at most 5 s) for its "ready" line. False, with the
    // reason in error(), when it does not come.
    bool start()
    {
        QStringList args = m_options;
        if (!args.contains(QStringLiteral("--pty")) && !args.contains(QStringLiteral("--tcp")) &&
            !args.contains(QStringLiteral("--can")))
            args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:0");
        args << QStringLiteral("--log") << logPath();
        m_process.start(binary(), args);
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && !m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning) break;
            m_process.waitForReadyRead(100);
        }
        if (!m_process.canReadLine()) {
            m_error = QStringLiteral("no ready line: ") +
                      QString::fromUtf8(m_process.readAllStandardError());
            return false;
        }
        m_ready = QJsonDocument::fromJson(m_process.readLine()).object();
        return m_ready.value(QStringLiteral("event")).toString() == QLatin1String("ready");
    }

    void stop() { stopProcess(m_process); }

    quint16 port() const { return quint16(m_ready.value(QStringLiteral("port")).toInt()); }
    QString error() const { return m_error; }

    // Every log event so far, in order.
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> out;
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly)) return out;
        while (!f.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
            if (!o.isEmpty()) out << o;
        }
        return out;
    }

    // The command lines received so far, in order.
    QStringList commands() const
    {
        QStringList out;
        for (const QJsonObject &o : events())
            if (o.value(QStringLiteral("event")).toString() == QLatin1String("command"))
                out << o.value(QStringLiteral("line")).toString();
        return out;
    }

    // The baud rates set on the simulator's own terminal (--pty), in order.
    QList<int> baudRates() const
    {
        QList<int> out;
        for (const QJsonObject &o : events())
            if (o.value(QStringLiteral("event")).toString() == QLatin1String("baud"))
                out << o.value(QStringLiteral("baud")).toInt();
        return out;
    }

    // Log time (ms) of the first event of that kind whose "line" or "command" is `line`;
    // -1 when there is none.
    double timeOf(const QString &event, const QString &line) const
    {
        for (const QJsonObject &o : events()) {
            if (o.value(QStringLiteral("event")).toString() != event) continue;
            const QString l = o.value(event == QLatin1String("reply") ? QStringLiteral("command")
                                                                      : QStringLiteral("line"))
                                  .toString();
            if (l == line) return o.value(QStringLiteral("t_ms")).toDouble();
        }
        return -1;
    }

private:
    QStringList m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    QJsonObject m_ready;
    QString m_error;
};

#endif
