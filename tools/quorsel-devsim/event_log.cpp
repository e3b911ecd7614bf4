#include "event_log.h"

#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>

EventLog::EventLog()
{
    m_clock.start();
}

EventLog::~EventLog()
{
    if (m_file != stderr) std::fclose(m_file);
}

bool EventLog::open(const QString &path, QString *error)
{
    if (path.isEmpty()) return true;
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!f) {
        *error = QStringLiteral("cannot write the log %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (m_file != stderr) std::fclose(m_file);
    m_file = f;
    return true;
}

double EventLog::elapsedMs() const
{
    return double(m_clock.nsecsElapsed() / 1000) / 1000.0;
}

void EventLog::write(const QString &event, const QJsonObject &fields)
{
    // Time and event first, for people reading the log; QJsonObject would sort the keys.
    QByteArray line = "{\"t_ms\":" + QByteArray::number(elapsedMs(), 'f', 3) + ",\"event\":\"" +
                      event.toUtf8() + '"';
    const QByteArray rest = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    if (rest.size() > 2) line += ',' + rest.mid(1, rest.size() - 2);
    line += "}\n";
    if (std::fwrite(line.constData(), 1, size_t(line.size()), m_file) != size_t(line.size()) ||
        std::fflush(m_file) != 0) {
        // Nothing else can be told about a log that cannot be written; stderr is the last resort.
        if (m_file != stderr) std::fprintf(stderr, "quorsel-devsim: log write failed\n");
    }
}
