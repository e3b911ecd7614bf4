// The simulator's log: one compact JSON object per line, each with "t_ms", the milliseconds
// since the simulator started (monotonic, microsecond resolution), and "event". Every command
// line received and every reply sent is logged, so tests can check what a program sent, in
// which order and with which gaps. Written to stderr or a file and flushed line by line.
#ifndef QUORSEL_DEVSIM_EVENT_LOG_H
#define QUORSEL_DEVSIM_EVENT_LOG_H

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <cstdio>

class EventLog {
public:
    EventLog();
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    // An empty path keeps stderr. False with `error` set when the file cannot be opened.
    bool open(const QString &path, QString *error);

    // Writes {"t_ms":..., "event": event, ...fields}.
    void write(const QString &event, const QJsonObject &fields = QJsonObject());

    double elapsedMs() const;

private:
    QElapsedTimer m_clock;
    FILE *m_file = stderr;
};

#endif
