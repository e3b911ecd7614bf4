/*
 * Routes Qt's process-wide message handler to the most recently constructed capture. Captures nest
 * like a stack when destroyed in reverse order, each restoring the handler and capture it
 * replaced.
 */
#include "message_capture.h"

#include <cstring>

namespace {
MessageCapture *g_current = nullptr;
}

MessageCapture::MessageCapture(Filter keep, bool forwardWarnings)
    : m_keep(std::move(keep)), m_forward(forwardWarnings), m_outer(g_current)
{
    g_current = this;
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    g_current = m_outer;
}

MessageCapture::Filter MessageCapture::category(const char *name, bool warningsOnly)
{
    return [name, warningsOnly](QtMsgType type, const QMessageLogContext &context) {
        return (!warningsOnly || type == QtWarningMsg) && context.category &&
               std::strcmp(context.category, name) == 0;
    };
}

MessageCapture::Filter MessageCapture::notDebug()
{
    return [](QtMsgType type, const QMessageLogContext &) { return type != QtDebugMsg; };
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    // Only the innermost capture collects; an outer one sees nothing while an inner one lives.
    MessageCapture *self = g_current;
    if (!self) return;
    if (!self->m_keep || self->m_keep(type, context)) self->messages.append(msg);
    // Debug and info messages are never forwarded, and forwarding happens even when the filter
    // drops the message.
    if (self->m_forward && self->m_previous && type != QtDebugMsg && type != QtInfoMsg)
        self->m_previous(type, context, msg);
}
