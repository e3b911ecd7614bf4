// Collects Qt log messages during a test scope.
#ifndef QUORSEL_TEST_MESSAGE_CAPTURE_H
#define QUORSEL_TEST_MESSAGE_CAPTURE_H

#include <QStringList>
#include <QtGlobal>

// Installs itself as the process-wide Qt message handler for its lifetime; only the newest
// instance is reachable through s_current, and destroying any instance clears it.
class MessageCapture {
public:
    // s_current is set before the handler is installed so that a message logged right after
    // installation already finds this instance; the previous handler is kept for the destructor to
    // restore.
    MessageCapture() { s_current = this; m_previous = qInstallMessageHandler(&MessageCapture::handler); }
    ~MessageCapture() { qInstallMessageHandler(m_previous); s_current = nullptr; }
    QStringList messages;

private:
    // Keeps only the text of messages of every type; nothing is passed on to the previous handler.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        if (s_current) s_current->messages.append(msg);
    }
    static inline MessageCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

#endif
