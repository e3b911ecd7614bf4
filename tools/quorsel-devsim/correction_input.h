// RTCM 3 corrections among what the host sends, as a GNSS receiver takes them on its command
// port: frames (preamble 0xD3, 10-bit length, CRC-24Q) are taken out before the command lines,
// logged ("rtcm_in" with the message type and size; "rtcm_bad" for a frame whose CRC fails,
// unless a handler takes those) and,
// when a file is given, appended to it byte for byte. Everything else goes on to the commands.
#ifndef QUORSEL_DEVSIM_CORRECTION_INPUT_H
#define QUORSEL_DEVSIM_CORRECTION_INPUT_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

class EventLog;

class CorrectionInput {
public:
    explicit CorrectionInput(EventLog *log);

    // Appends the frames to `path` (truncated first). False with `error` set when it cannot.
    bool openFile(const QString &path, QString *error);

    // The bytes that are not part of an RTCM 3 frame, in order.
    QByteArray take(const QByteArray &bytes);

    // Frames whose CRC fails go to `handler` (with their size) instead of the log.
    void setBadFrameHandler(std::function<void(int bytes)> handler)
    {
        m_badFrame = std::move(handler);
    }

private:
    void frameDone();

    EventLog *m_log;
    std::function<void(int bytes)> m_badFrame;
    QFile m_file;
    QByteArray m_frame;  // the frame being received, from its preamble on
    int m_frameLength = 0;
};

#endif
