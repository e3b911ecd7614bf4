#include "stderr_log.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#else
#include <cstdio>
#endif

namespace StderrLog {

namespace {

using Clock = std::chrono::steady_clock;

// The writer looks at the stop request at least this often while stderr takes nothing.
constexpr int kPollMs = 100;

struct Entry {
    QByteArray bytes;
    // Lines dropped just before this one, and for how long stderr had taken nothing then.
    qint64 droppedBefore = 0;
    qint64 stalledMs = 0;
};

struct State {
    std::mutex mutex;
    std::condition_variable work;     // the writer waits here for lines
    std::condition_variable drained;  // finish() and fatal messages wait here
    std::deque<Entry> queue;
    qint64 queuedBytes = 0;
    // Dropped since the last line that was queued; their note goes before the next line.
    qint64 dropped = 0;
    Clock::time_point firstDrop;
    qint64 droppedTotal = 0;
    bool writing = false;
    bool running = false;
    std::atomic<bool> stopping{false};
    bool broken = false;  // stderr is gone (closed, an error): nothing more is written
    int fd = 2;
    std::thread writer;
    QtMessageHandler previous = nullptr;
};

// Never destroyed: a thread that logs while the program's statics go away still finds it.
State &state()
{
    static State *s = new State;
    return *s;
}

qint64 msSince(Clock::time_point from)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

QByteArray dropNote(qint64 lines, qint64 stalledMs)
{
    return QStringLiteral(
               "[StderrLog] %1 lines of the log dropped: the error output took "
               "nothing for %2 s\n")
        .arg(lines)
        .arg(QString::number(double(stalledMs) / 1000.0, 'f', 1))
        .toUtf8();
}

#ifdef Q_OS_UNIX
// Writes `data` to `fd`, waiting only in poll(), so that a stop request is seen within kPollMs.
// A pipe that reports room takes PIPE_BUF bytes without waiting. False when stopped or broken.
bool writeAll(State &s, const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        if (s.stopping.load()) return false;
        pollfd out{s.fd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, kPollMs);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (out.revents & (POLLERR | POLLNVAL)) return false;
        const ssize_t n = ::write(s.fd, p, size_t(qMin<qint64>(left, PIPE_BUF)));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;  // EPIPE and the like: nobody will read it any more
        }
        p += n;
        left -= n;
    }
    return true;
}

// Without a writer: at once if stderr takes it without waiting.
bool writeIfRoom(int fd, const QByteArray &data)
{
    pollfd out{fd, POLLOUT, 0};
    if (::poll(&out, 1, 0) != 1 || !(out.revents & POLLOUT)) return false;
    return ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
}
#else
bool writeAll(State &s, const QByteArray &data)
{
    if (s.stopping.load()) return false;
    std::fwrite(data.constData(), 1, size_t(data.size()), stderr);
    std::fflush(stderr);
    return true;
}

bool writeIfRoom(int, const QByteArray &data)
{
    std::fwrite(data.constData(), 1, size_t(data.size()), stderr);
    return true;
}
#endif

bool allWritten(const State &s)
{
    return s.queue.empty() && !s.writing && s.dropped == 0;
}

void runWriter()
{
#ifdef Q_OS_UNIX
    // Signals are for the other threads; a write to a closed pipe is an error here, not SIGPIPE.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
#endif
    State &s = state();
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.work.wait(lock,
                        [&s] { return !s.queue.empty() || s.dropped > 0 || s.stopping.load(); });
            if (!s.queue.empty()) {
                entry = std::move(s.queue.front());
                s.queue.pop_front();
                s.queuedBytes -= entry.bytes.size();
            } else if (s.dropped > 0 && !s.stopping.load()) {
                // The queue has gone out: stderr takes lines again. Nothing followed the lines
                // that were dropped, so their note comes now.
                entry.droppedBefore = s.dropped;
                entry.stalledMs = msSince(s.firstDrop);
                s.dropped = 0;
            } else {
                break;
            }
            s.writing = true;
        }
        bool ok = !s.broken;
        if (ok && entry.droppedBefore > 0)
            ok = writeAll(s, dropNote(entry.droppedBefore, entry.stalledMs));
        if (ok && !entry.bytes.isEmpty()) ok = writeAll(s, entry.bytes);
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!ok && !s.stopping.load()) s.broken = true;
        s.writing = false;
        if (allWritten(s)) s.drained.notify_all();
    }
}

void waitWritten(std::unique_lock<std::mutex> &lock, int timeoutMs)
{
    State &s = state();
    s.drained.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                       [&s] { return allWritten(s) || s.broken; });
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QString line = qFormatLogMessage(type, context, message);
    if (!line.endsWith(QLatin1Char('\n'))) line += QLatin1Char('\n');
    write(line.toLocal8Bit());
    if (type == QtFatalMsg) {
        State &s = state();
        std::unique_lock<std::mutex> lock(s.mutex);
        if (s.running) waitWritten(lock, kFatalWaitMs);
    }
}

}  // namespace

void install(int fd)
{
    State &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.running) return;
        s.fd = fd;
        s.stopping = false;
        s.broken = false;
        s.running = true;
        s.writer = std::thread(runWriter);
    }
    s.previous = qInstallMessageHandler(messageHandler);
}

void write(const QByteArray &bytes)
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.running) {
        lock.unlock();
        if (writeIfRoom(s.fd, bytes)) return;
        lock.lock();
        ++s.droppedTotal;
        return;
    }
    if (s.broken) return;
    if (!s.queue.empty() && s.queuedBytes + bytes.size() > kMaxQueuedBytes) {
        if (s.dropped == 0) s.firstDrop = Clock::now();
        ++s.dropped;
        ++s.droppedTotal;
        return;
    }
    Entry entry{bytes, s.dropped, s.dropped > 0 ? msSince(s.firstDrop) : 0};
    s.dropped = 0;
    s.queuedBytes += bytes.size();
    s.queue.push_back(std::move(entry));
    s.work.notify_one();
}

bool finish(int timeoutMs)
{
    State &s = state();
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (!s.running) return true;
        waitWritten(lock, timeoutMs);
        done = allWritten(s) && !s.broken;
        s.stopping = true;
        s.work.notify_all();
    }
    s.writer.join();
    qInstallMessageHandler(s.previous);
    std::lock_guard<std::mutex> lock(s.mutex);
    // What could not be written in time is lost with the program; it counts as dropped.
    s.droppedTotal += qint64(s.queue.size());
    s.queue.clear();
    s.queuedBytes = 0;
    s.dropped = 0;
    s.running = false;
    s.fd = 2;
    return done;
}

qint64 droppedLines()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.droppedTotal;
}

}  // namespace StderrLog
