// The device's built-in magnetometer calibration: "CONFIG MCAL START" starts it and
// "LOG MCAL STAT" reports its state (STAT), progress (PROGRESS, %) and quality (QUALITY, %).
// Once started it walks through a list of steps, one per step interval, and keeps the last
// one: by default a few seconds of collecting with rising progress and quality, a short
// computation and success. The steps can be given (--mcal-steps), so a test can hold the
// calibration in a chosen state or make it fail; --mcal-refuse makes the device refuse the
// start, as a device whose state is abnormal does (it then reports STAT=5). With
// --mcal-step-per-poll it moves on per status query instead of by the clock, so each step is
// reported exactly once however late the queries come (a test on a busy machine).
//
// STAT values as the device prints them: 0 idle, 1 collecting, 2 computing, 3 done and saved,
// 4 failed, 5 cannot start. The same calibration answers on the serial face and through the
// CAN console tunnel.
#ifndef QUORSEL_DEVSIM_MAG_CALIBRATION_H
#define QUORSEL_DEVSIM_MAG_CALIBRATION_H

#include <QElapsedTimer>
#include <QString>
#include <QVector>

class CommandResponder;
class EventLog;
class QCommandLineParser;

struct MagCalStep {
    int stat = 0;
    int progress = 0;
    int quality = -1;  // -1: the device prints no QUALITY line yet
};

struct MagCalOptions {
    QVector<MagCalStep> steps;  // empty: the default run
    int stepMs = 400;
    bool stepPerPoll = false;  // one step per status query instead of one per stepMs
    bool refuseStart = false;
};

// --mcal-steps LIST, --mcal-step-ms MS, --mcal-step-per-poll, --mcal-refuse.
void addMagCalOptions(QCommandLineParser &parser);
// False with `error` set for a value the device cannot use.
bool magCalOptionsFrom(const QCommandLineParser &parser, MagCalOptions *options, QString *error);
// "STAT/PROGRESS/QUALITY,..." (QUALITY "-" for none) into steps; false on bad input.
bool parseMagCalSteps(const QString &text, QVector<MagCalStep> *steps);

class MagCalibration {
public:
    MagCalibration(const MagCalOptions &options, EventLog *log);

    // Starts (or restarts) the run; false when the device refuses.
    bool start();
    // What the device reports to a status query now; per query, the query moves it on.
    MagCalStep report();

    static QVector<MagCalStep> defaultSteps();

private:
    enum class Phase { Idle, Running, Refused };

    MagCalOptions m_options;
    EventLog *m_log;
    Phase m_phase = Phase::Idle;
    QElapsedTimer m_clock;  // since the last start
    int m_polls = 0;        // status queries since the last start, counted up to the last step
};

// Registers "CONFIG MCAL START" and "LOG MCAL STAT".
void addMagCalCommands(CommandResponder *responder, MagCalibration *calibration);

#endif
