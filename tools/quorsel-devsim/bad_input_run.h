// Input on the device's command port that is neither a command nor a good correction frame:
// lines holding bytes that are no text, RTCM 3 frames whose CRC fails, bytes at the wrong baud
// rate. Logged one by one, 25 s of random bytes grew the log by 475 MB; a run of them is one
// "bad_input" event instead, written once none came for kQuietMs (or when the simulator stops):
// {"event":"bad_input","bytes":N,"lines":L,"rtcm_bad":F,"noise_bytes":W,"ms":D}. The first unit
// of a run is still logged as itself by its owner (add() says when).
#ifndef QUORSEL_DEVSIM_BAD_INPUT_RUN_H
#define QUORSEL_DEVSIM_BAD_INPUT_RUN_H

#include <QByteArray>
#include <QObject>

class EventLog;
class QTimer;

class BadInputRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 1000;

    enum Kind { Line, RtcmBad, Noise };

    explicit BadInputRun(EventLog *log, QObject *parent = nullptr);

    // Counts `bytes` of one kind. True when they begin a run.
    bool add(Kind kind, qint64 bytes);
    // Writes the event of the open run, if any.
    void end();

    // A line that a device's command interpreter would take for text: no control character
    // but the tab, valid UTF-8.
    static bool isText(const QByteArray &line);

private:
    EventLog *m_log;
    QTimer *m_quiet;
    bool m_open = false;
    double m_startMs = 0;
    double m_lastMs = 0;
    qint64 m_bytes = 0;
    qint64 m_lines = 0;
    qint64 m_rtcmBad = 0;
    qint64 m_noiseBytes = 0;
};

#endif
