// Host side of the protocol library's port layer.
#include "protocol/tavrel_port.h"

#include <QDateTime>
#include <QDebug>
#include <QMutex>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "tavrel_log_capture.h"

namespace {

// The sink of this thread and the piece of a line it has not yet been handed.
thread_local TavrelLogSink *t_sink = nullptr;
thread_local QByteArray t_partial;

// Appends the text to this thread's leftover, hands each complete line to the sink without its
// newline, and keeps the tail. Empty lines are dropped: with leftover "ab" and text "c\n\nde", the
// sink gets "abc" and "de" stays behind.
void handToSink(TavrelLogSink *sink, const char *text)
{
    t_partial.append(text);
    int start = 0;
    int end;
    while ((end = t_partial.indexOf('\n', start)) >= 0) {
        if (end > start) sink->tavrelLogLine(t_partial.mid(start, end - start));
        start = end + 1;
    }
    t_partial.remove(0, start);
}

}  // namespace

TavrelLogScope::TavrelLogScope(TavrelLogSink *sink) : m_previous(t_sink)
{
    t_sink = sink;
}

// Hands any text still lacking a newline to the sink before the replaced sink comes back, so
// nothing written under the scope is lost.
TavrelLogScope::~TavrelLogScope()
{
    if (t_sink && !t_partial.isEmpty()) t_sink->tavrelLogLine(t_partial);
    t_partial.clear();
    t_sink = m_previous;
}

void tavrel_log(const char *fmt, ...)
{
    // vsnprintf cuts longer output to 255 characters.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (t_sink) {
        handToSink(t_sink, buf);
        return;
    }
    qDebug().noquote().nospace() << QString::fromLatin1(buf);
}

void *tavrel_malloc(size_t size)
{
    return std::malloc(size);
}

void tavrel_free(void *ptr)
{
    std::free(ptr);
}

uint64_t tavrel_get_ms(void)
{
    return static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
}

namespace {
QMutex &portMutex()
{
    // Created on first use and shared by the lock pair below. QMutex is not recursive here, so one
    // thread must not lock it twice.
    static QMutex mutex;
    return mutex;
}
}  // namespace

void tavrel_lock(void)
{
    portMutex().lock();
}

void tavrel_unlock(void)
{
    portMutex().unlock();
}
