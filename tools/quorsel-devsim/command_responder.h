// The device's ASCII command interpreter: takes one received command line, finds its handler
// by the command's leading words and answers with the handler's lines followed by "OK", or
// with an error line when the handler refused. Handlers are registered per command, so each
// module adds its own commands (see ascii_commands.h). The fault switches make it behave like
// a device that misbehaves: silent, slow, forgetting the "OK", refusing or ignoring chosen
// commands, or answering a command with a canned reply.
#ifndef QUORSEL_DEVSIM_COMMAND_RESPONDER_H
#define QUORSEL_DEVSIM_COMMAND_RESPONDER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QQueue>
#include <QStringList>
#include <functional>
#include <vector>

class EventLog;
class QTimer;

struct ResponderFaults {
    bool silent = false;   // no command is answered or acted on
    int replyDelayMs = 0;  // each command is handled this long after it arrived
    bool noOk = false;     // replies lack their final "OK" line (the command still acts)
    QStringList refuse;    // commands beginning with one of these get an error reply
    QStringList ignore;    // commands beginning with one of these get no reply at all
    // Command (normalised, see normalise()) to the exact bytes sent back instead of the reply.
    QMap<QString, QByteArray> cannedReplies;
};

class CommandResponder : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QStringList lines;
        bool ok = true;
        QString error;  // why a refused command was refused

        static Reply failure(const QString &why)
        {
            Reply r;
            r.ok = false;
            r.error = why;
            return r;
        }
    };
    // Gets the rest of the line after the command's words, simplified (single spaces).
    using Handler = std::function<Reply(const QString &arguments)>;

    explicit CommandResponder(EventLog *log, QObject *parent = nullptr);

    // `words`: the command's leading words, such as "LOG VERSION" or "FCAL". The longest
    // registered match wins; words are compared without regard to case.
    void addCommand(const QString &words, Handler handler);
    void setFaults(const ResponderFaults &faults) { m_faults = faults; }

    // One received line without its line end.
    void handleLine(const QString &line);

    // Upper case, surrounding white space dropped, inner runs of white space as one space.
    static QString normalise(const QString &line);

signals:
    // Bytes to send to the host.
    void reply(QByteArray bytes);

private:
    struct Pending {
        qint64 dueMs;
        QString line;
    };
    struct Command {
        QString words;
        Handler handler;
    };

    void process(const QString &line);
    void runDue();
    static bool startsWithAny(const QString &normalised, const QStringList &prefixes);

    EventLog *m_log;
    ResponderFaults m_faults;
    std::vector<Command> m_commands;
    QQueue<Pending> m_pending;
    QElapsedTimer m_clock;
    QTimer *m_delayTimer;
};

#endif
