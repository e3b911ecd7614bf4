// A device on a byte link (serial or network): joins an endpoint, the ASCII command responder
// and the periodic output. Received bytes are cut into command lines (CR, LF or both end a
// line); replies and periodic output go back through the endpoint. While the host's line
// settings do not match (a serial host at another baud rate) the device understands nothing
// the host sends and the host receives only line noise.
//
// A module that speaks another protocol on the same link (the bootloader, a Modbus slave)
// takes the received bytes over with setInputTakeover() for as long as it is active.
//
// Lines that are no text, damaged correction frames and bytes at the wrong baud rate are
// logged as runs (bad_input_run.h), not one by one.
#ifndef QUORSEL_DEVSIM_STREAM_DEVICE_H
#define QUORSEL_DEVSIM_STREAM_DEVICE_H

#include <QByteArray>
#include <QObject>
#include <functional>
#include <random>

class BadInputRun;
class CommandResponder;
class CorrectionInput;
class DeviceEndpoint;
class EventLog;
class StreamGenerator;

class StreamDevice : public QObject {
    Q_OBJECT
public:
    StreamDevice(DeviceEndpoint *endpoint, CommandResponder *responder, StreamGenerator *generator,
                 EventLog *log, QObject *parent = nullptr);

    // A burst of non-ASCII bytes after every reply: a device whose replies come among other
    // output. The bytes never form "OK" or a line end.
    void setGarbageBetweenReplies(bool on) { m_garbage = on; }

    // While set, every received byte goes to `handler` instead of the command lines.
    void setInputTakeover(std::function<void(const QByteArray &)> handler);

    // Cuts bytes into command lines for the ASCII commands (what a takeover module found to be
    // no part of its own protocol).
    void handleCommandBytes(const QByteArray &bytes);
    // RTCM 3 frames from the host go here instead of to the command lines.
    void setCorrectionInput(CorrectionInput *input);

    // Sends bytes to the host as the device would, through the line settings check.
    void send(const QByteArray &bytes);

    // Longest command line kept; a longer one is dropped whole.
    static constexpr int kMaxLineLength = 1024;

private:
    void onReceived(const QByteArray &bytes);
    void onReply(const QByteArray &bytes);
    void lineDone();
    QByteArray noise(int size);

    DeviceEndpoint *m_endpoint;
    CommandResponder *m_responder;
    EventLog *m_log;
    BadInputRun *m_badInput;
    std::function<void(const QByteArray &)> m_takeover;
    CorrectionInput *m_corrections = nullptr;
    QByteArray m_line;
    bool m_lineOverflow = false;
    bool m_lineIsText = true;  // of the line over the limit: its start was text
    int m_skippedBytes = 0;    // of the line over the limit, dropped so far
    bool m_garbage = false;
    std::minstd_rand m_random{20240102};
};

#endif
