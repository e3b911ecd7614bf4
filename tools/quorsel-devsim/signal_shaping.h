// Sines the simulator puts on named signals of its output (--sine NAME=FREQ,AMPLITUDE[,OFFSET]):
// the signal then reads OFFSET + AMPLITUDE * sin(2 pi FREQ t) at every sample instant t (device
// time in seconds), in every output message that carries it, in the unit the program shows it
// in (acc_x in G, gyr_z in deg/s, heave in m, ...). A signal with no sine keeps its motion.
#ifndef QUORSEL_DEVSIM_SIGNAL_SHAPING_H
#define QUORSEL_DEVSIM_SIGNAL_SHAPING_H

#include <QString>
#include <QStringList>
#include <vector>

struct MotionSample;

struct SineShape {
    QString signal;
    double frequencyHz = 0;
    double amplitude = 0;
    double offset = 0;
};

// Parses "NAME=FREQ,AMPLITUDE[,OFFSET]"; false with `error` set for an unknown signal, a
// frequency that is not a finite number above 0, or an amplitude or offset that is not finite.
bool parseSineShape(const QString &text, SineShape *out, QString *error);

// The names a sine can be put on.
QStringList shapeableSignals();

// Replaces each shaped signal of `m` by its sine at `seconds`.
void applySineShapes(const std::vector<SineShape> &shapes, double seconds, MotionSample *m);

#endif
