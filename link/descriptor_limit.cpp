#include "descriptor_limit.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#endif

namespace DescriptorLimit {

namespace {

#ifdef Q_OS_LINUX
// The most a soft limit may be where the hard one is unlimited.
qint64 systemMaximum()
{
    QFile file(QStringLiteral("/proc/sys/fs/nr_open"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    bool ok = false;
    const qint64 value = file.readAll().trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

// Open descriptors, counted in /proc/self/fd; -1 when it cannot be read. `full` tells that not
// even the one for reading it could be opened.
qint64 openCount(bool *full)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir) {
        *full = errno == EMFILE || errno == ENFILE;
        return -1;
    }
    qint64 count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count - 1;  // the one that read the folder
}
#endif

}  // namespace

qint64 raiseToHard()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        bool done = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
#ifdef Q_OS_LINUX
        if (!done && limit.rlim_max == RLIM_INFINITY) {
            const qint64 most = systemMaximum();
            if (most > qint64(limit.rlim_cur)) {
                raised.rlim_cur = rlim_t(most);
                done = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
            }
        }
#endif
        Q_UNUSED(done)
    }
#endif
    return softLimit();
}

qint64 softLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return qint64(limit.rlim_cur);
#else
    return -1;
#endif
}

qint64 left()
{
#ifdef Q_OS_LINUX
    const qint64 soft = softLimit();
    if (soft < 0) return -1;
    bool full = false;
    const qint64 open = openCount(&full);
    if (full) return 0;
    if (open < 0) return -1;
    return qMax<qint64>(0, soft - open);
#else
    return -1;
#endif
}

qint64 reserve()
{
    const qint64 soft = softLimit();
    return soft < 0 ? kMinReserve : qBound(kMinReserve, soft / 16, kMaxReserve);
}

}  // namespace DescriptorLimit
