/*
 * Turns each received command line into reply bytes. handleLine logs the line, drops it when the
 * responder is silent, and otherwise processes it at once or queues it with a due time; runDue
 * drains that queue from a single-shot timer. process normalises the line and applies the ignore,
 * canned-reply and refuse faults in that order. Otherwise it picks the registered command whose
 * words are the longest match and formats the handler's lines with a final OK or an ERROR line.
 * m_clock, started in the constructor, is the time base for every due time.
 */
#include "command_responder.h"

#include <QJsonObject>
#include <QTimer>

#include "event_log.h"

CommandResponder::CommandResponder(EventLog *log, QObject *parent)
    : QObject(parent), m_log(log), m_delayTimer(new QTimer(this))
{
    m_clock.start();
    m_delayTimer->setSingleShot(true);
    m_delayTimer->setTimerType(Qt::PreciseTimer);
    // A single shot is enough because runDue rearms the timer for the next queued line; the
    // precise timer type keeps the delay close to replyDelayMs.
    connect(m_delayTimer, &QTimer::timeout, this, &CommandResponder::runDue);
}

QString CommandResponder::normalise(const QString &line)
{
    return line.simplified().toUpper();
}

void CommandResponder::addCommand(const QString &words, Handler handler)
{
    m_commands.push_back(Command{normalise(words), std::move(handler)});
}

bool CommandResponder::startsWithAny(const QString &normalised, const QStringList &prefixes)
{
    // An empty prefix would match every command, so it is skipped; prefixes are normalised too, so
    // the fault lists may use any case or spacing.
    for (const QString &p : prefixes)
        if (!p.isEmpty() && normalised.startsWith(normalise(p))) return true;
    return false;
}

void CommandResponder::handleLine(const QString &line)
{
    m_log->write(QStringLiteral("command"), {{QStringLiteral("line"), line}});
    if (m_faults.silent) {
        m_log->write(QStringLiteral("dropped"),
                     {{QStringLiteral("line"), line}, {QStringLiteral("reason"), "silent"}});
        return;
    }
    if (m_faults.replyDelayMs <= 0) {
        process(line);
        return;
    }
    // In arrival order, each one the same delay after it came in.
    m_pending.enqueue(Pending{m_clock.elapsed() + m_faults.replyDelayMs, line});
    // Only the first queued line starts the timer; later ones wait for runDue to rearm it. With a
    // 200 ms delay, lines arriving at 0 and 50 ms fall due at 200 and 250 ms.
    if (!m_delayTimer->isActive()) m_delayTimer->start(m_faults.replyDelayMs);
}

void CommandResponder::runDue()
{
    // Several lines can fall due in one timeout, and all are handled in arrival order before the
    // timer is rearmed for the new head, with the wait clamped at zero if it is already late.
    while (!m_pending.isEmpty() && m_pending.head().dueMs <= m_clock.elapsed())
        process(m_pending.dequeue().line);
    if (!m_pending.isEmpty())
        m_delayTimer->start(int(qMax<qint64>(0, m_pending.head().dueMs - m_clock.elapsed())));
}

void CommandResponder::process(const QString &line)
{
    const QString command = normalise(line);
    // Blank lines get no reply at all, not even an error.
    if (command.isEmpty()) return;
    if (startsWithAny(command, m_faults.ignore)) {
        m_log->write(QStringLiteral("dropped"),
                     {{QStringLiteral("line"), line}, {QStringLiteral("reason"), "ignored"}});
        return;
    }

    QByteArray bytes;
    // A canned reply bypasses the refuse list and the handlers and is sent exactly as stored,
    // whatever noOk says.
    const auto canned = m_faults.cannedReplies.constFind(command);
    if (canned != m_faults.cannedReplies.constEnd()) {
        bytes = canned.value();
    } else {
        Reply r;
        if (startsWithAny(command, m_faults.refuse)) {
            r = Reply::failure(QStringLiteral("command refused"));
        } else {
            const Command *best = nullptr;
            for (const Command &c : m_commands) {
                // Words must match whole: "LOG VERSION" matches "LOG VERSION" and "LOG VERSION X"
                // but not "LOG VERSIONS". Longer words beat shorter ones, and on equal length the
                // first registered wins.
                const bool matches =
                    command == c.words || command.startsWith(c.words + QLatin1Char(' '));
                if (matches && (!best || c.words.size() > best->words.size())) best = &c;
            }
            // Arguments keep their case: the handler decides what case means to it.
            const QString simplified = line.simplified();
            // The arguments are cut from the simplified original line at the length of the
            // normalised words, which lines up because normalising changes only the case.
            r = best ? best->handler(simplified.mid(best->words.size()).trimmed())
                     : Reply::failure(QStringLiteral("unknown command"));
        }
        QStringList lines = r.lines;
        if (!r.ok)
            lines << QStringLiteral("ERROR: ") + r.error;
        else if (!m_faults.noOk)
            lines << QStringLiteral("OK");
        // With no lines, as when a handler returns none and noOk is set, nothing is sent;
        // otherwise every line ends in CR LF.
        bytes =
            lines.isEmpty() ? QByteArray() : (lines.join(QStringLiteral("\r\n")) + "\r\n").toUtf8();
    }
    m_log->write(QStringLiteral("reply"), {{QStringLiteral("command"), line},
                                           {QStringLiteral("text"), QString::fromUtf8(bytes)}});
    if (!bytes.isEmpty()) emit reply(bytes);
}
