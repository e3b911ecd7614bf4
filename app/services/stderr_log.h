// The program's error output (stderr), written by a thread of its own. A pipe that nobody reads
// fills up after some 64 KiB, and from then on every write to it waits: with the event loop
// writing its log lines there itself, a link whose stderr went unread stopped serving its clients
// and ignored "quit". Here the lines go into a bounded queue and only the writer thread waits on
// stderr. While stderr takes nothing and the queue is full, further lines are dropped and
// counted; once it takes lines again, a line tells how many were lost, where they were lost.
//
// install() makes the framework's message log go this way (formatted with the message pattern,
// as the default handler does); the file logger, installed after it, passes its lines on here.
#ifndef QUORSEL_STDERR_LOG_H
#define QUORSEL_STDERR_LOG_H

#include <QByteArray>

namespace StderrLog {

// What may wait for stderr at most; the line the writer is writing is not counted.
constexpr qint64 kMaxQueuedBytes = 1024 * 1024;
// How long a fatal message, and the end of the program, wait for stderr to take what is queued.
constexpr int kFatalWaitMs = 1000;
constexpr int kExitWaitMs = 1000;

// Starts the writer on `fd` and installs the message handler. A second call does nothing.
void install(int fd = 2);

// Queues `bytes` (a line with its line end); dropped and counted when the queue is full. Any
// thread. While no writer runs (before install(), after finish()) the bytes are written at once
// if stderr takes them without waiting, else dropped and counted.
void write(const QByteArray &bytes);

// Waits at most `timeoutMs` for what is queued to be written, stops the writer and puts back the
// handler that was in place before install(). True when everything was written.
bool finish(int timeoutMs);

// Lines dropped so far because stderr took nothing.
qint64 droppedLines();

// install() for its lifetime, then finish(kExitWaitMs): the first object of a program's main(),
// so that what the teardown logs is written too.
class Scope {
public:
    explicit Scope(int fd = 2) { install(fd); }
    ~Scope() { finish(kExitWaitMs); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

}  // namespace StderrLog

#endif
