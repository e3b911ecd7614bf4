// The device's periodic output: every output message of the device state that is on a fixed
// period goes out at that period (KR91, KR81, KR83 with the state's bitmap, GGA, RMC, SXT and
// RTCM3), as long as logging is enabled. A disabled log stops the output at once; enabling it
// resumes on the current time, without a burst of what was missed. Messages triggered by an
// external mark pulse (ONMARK) never come: the simulator has no mark input.
#ifndef QUORSEL_DEVSIM_STREAM_GENERATOR_H
#define QUORSEL_DEVSIM_STREAM_GENERATOR_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>

struct DeviceState;
class QTimer;

class StreamGenerator : public QObject {
    Q_OBJECT
public:
    StreamGenerator(const DeviceState *state, QObject *parent = nullptr);

    void start();
    // Ends every burst of output with the bytes "OK", as binary frames can hold them: a
    // device on which a reply rule that looks for "OK" in the stream is fooled.
    void setOkInOutput(bool on) { m_okInOutput = on; }

signals:
    void output(QByteArray bytes);

private:
    void tick();
    // The bytes of one output message for the instant `seconds` (empty for unknown names).
    QByteArray messageBytes(const QString &name, double seconds) const;

    const DeviceState *m_state;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_nextDueMs;  // per output message
    bool m_okInOutput = false;
};

#endif
