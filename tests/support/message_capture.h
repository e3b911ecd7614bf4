// Collects the log messages of a test's scope: all of them, or those a filter keeps (a category,
// a level). With forwarding on, warnings and worse still reach the handler that was in place, so
// a failing test shows them.
#ifndef QUORSEL_TEST_MESSAGE_CAPTURE_H
#define QUORSEL_TEST_MESSAGE_CAPTURE_H

#include <QStringList>
#include <QtGlobal>
#include <functional>

class MessageCapture {
public:
    using Filter = std::function<bool(QtMsgType, const QMessageLogContext &)>;

    explicit MessageCapture(Filter keep = {}, bool forwardWarnings = false);
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    // Messages of one logging category; with `warningsOnly`, of its warnings alone.
    static Filter category(const char *name, bool warningsOnly = false);
    // Everything but debug output.
    static Filter notDebug();

    QStringList messages;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

    Filter m_keep;
    bool m_forward;
    QtMessageHandler m_previous = nullptr;
    MessageCapture *m_outer = nullptr;
};

#endif
