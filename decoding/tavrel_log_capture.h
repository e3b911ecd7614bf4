// Where the protocol library's log output goes while a decoder runs it. The library writes one
// warning in several pieces ("[W/tavrel_dec] ", the text, "\n") for every bad frame; a decoder
// takes them here as whole lines instead, for its own account of bad input (one line per
// episode, with the counts), so a device sending garbage cannot flood the message log.
#ifndef QUORSEL_TAVREL_LOG_CAPTURE_H
#define QUORSEL_TAVREL_LOG_CAPTURE_H

#include <QByteArray>

class TavrelLogSink {
public:
    // One line of the library's output, without its line end; empty lines are left out.
    virtual void tavrelLogLine(const QByteArray &line) = 0;

protected:
    ~TavrelLogSink() = default;
};

// For its lifetime, what the library logs on this thread goes to `sink`. Scopes nest; a piece
// without its line end when the scope ends is handed out as a line then.
class TavrelLogScope {
public:
    explicit TavrelLogScope(TavrelLogSink *sink);
    ~TavrelLogScope();
    TavrelLogScope(const TavrelLogScope &) = delete;
    TavrelLogScope &operator=(const TavrelLogScope &) = delete;

private:
    TavrelLogSink *m_previous;
};

#endif
