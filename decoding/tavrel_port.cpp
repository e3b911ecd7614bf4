// Host side of the protocol library's port layer.
#include "protocol/tavrel_port.h"

#include <QDateTime>
#include <QDebug>
#include <QMutex>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void tavrel_log(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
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
