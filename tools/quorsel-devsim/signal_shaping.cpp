/*
 * Maps the signal names a sine may be put on to fields of a MotionSample, parses the --sine text
 * into a SineShape, and overwrites those fields with the sine at a given time. The table kTargets
 * is the one list behind all three: shapeableSignals lists its names, parseSineShape accepts only
 * them, and applySineShapes looks each shape's name up again on every call and writes through its
 * slot. Shapes are applied in vector order, so when two shapes reach the same field the later one
 * wins; imu_yaw and ins_yaw both write eulDeg[2].
 */
#include "signal_shaping.h"

#include <cmath>

#include "device_frames.h"

namespace {

// A signal name and a function that returns the address of the sample field carrying it;
// captureless lambdas convert to this plain function pointer.
struct ShapeTarget {
    const char *name;
    double *(*slot)(MotionSample *);
};

// Where each signal lives in the motion sample the output messages are written from. Both yaw
// names are the one heading (KR91 carries it as imu_yaw, KR81 as ins_yaw).
const ShapeTarget kTargets[] = {
    {"acc_x", [](MotionSample *m) { return &m->accG[0]; }},
    {"acc_y", [](MotionSample *m) { return &m->accG[1]; }},
    {"acc_z", [](MotionSample *m) { return &m->accG[2]; }},
    {"gyr_x", [](MotionSample *m) { return &m->gyrDps[0]; }},
    {"gyr_y", [](MotionSample *m) { return &m->gyrDps[1]; }},
    {"gyr_z", [](MotionSample *m) { return &m->gyrDps[2]; }},
    {"mag_x", [](MotionSample *m) { return &m->magUt[0]; }},
    {"mag_y", [](MotionSample *m) { return &m->magUt[1]; }},
    {"mag_z", [](MotionSample *m) { return &m->magUt[2]; }},
    {"roll", [](MotionSample *m) { return &m->eulDeg[0]; }},
    {"pitch", [](MotionSample *m) { return &m->eulDeg[1]; }},
    {"imu_yaw", [](MotionSample *m) { return &m->eulDeg[2]; }},
    {"ins_yaw", [](MotionSample *m) { return &m->eulDeg[2]; }},
    {"temperature", [](MotionSample *m) { return &m->temperature; }},
    {"pressure", [](MotionSample *m) { return &m->pressure; }},
    {"ins_vel_e", [](MotionSample *m) { return &m->velEnu[0]; }},
    {"ins_vel_n", [](MotionSample *m) { return &m->velEnu[1]; }},
    {"ins_vel_u", [](MotionSample *m) { return &m->velEnu[2]; }},
    {"acc_e", [](MotionSample *m) { return &m->accEnu[0]; }},
    {"acc_n", [](MotionSample *m) { return &m->accEnu[1]; }},
    {"acc_u", [](MotionSample *m) { return &m->accEnu[2]; }},
    {"ins_msl", [](MotionSample *m) { return &m->height; }},
    {"heave", [](MotionSample *m) { return &m->shipMotion[0]; }},
    {"surge", [](MotionSample *m) { return &m->shipMotion[1]; }},
    {"sway", [](MotionSample *m) { return &m->shipMotion[2]; }},
    {"heave_frq", [](MotionSample *m) { return &m->shipMotionHz[0]; }},
    {"surge_frq", [](MotionSample *m) { return &m->shipMotionHz[1]; }},
    {"sway_frq", [](MotionSample *m) { return &m->shipMotionHz[2]; }},
};

// Linear, case-sensitive exact match over the table; null for a name that is not in it.
const ShapeTarget *targetOf(const QString &name)
{
    for (const ShapeTarget &t : kTargets)
        if (name == QLatin1String(t.name)) return &t;
    return nullptr;
}

}  // namespace

QStringList shapeableSignals()
{
    QStringList names;
    for (const ShapeTarget &t : kTargets) names << QLatin1String(t.name);
    return names;
}

bool parseSineShape(const QString &text, SineShape *out, QString *error)
{
    // With no '=' indexOf gives -1 and left(-1) yields the whole text, so the name check fails. eq
    // <= 0 also rejects text that starts with '='.
    const int eq = text.indexOf(QLatin1Char('='));
    const QString name = text.left(eq).trimmed();
    if (eq <= 0 || !targetOf(name)) {
        *error = QStringLiteral("--sine: no signal %1 (one of %2)")
                     .arg(name, shapeableSignals().join(QLatin1Char(' ')));
        return false;
    }
    const QStringList parts = text.mid(eq + 1).split(QLatin1Char(','));
    double v[3] = {0, 0, 0};
    // Two or three values only; a missing OFFSET stays 0, so "heave=0.1,2" gives 0.1 Hz, amplitude
    // 2, offset 0.
    bool ok = parts.size() == 2 || parts.size() == 3;
    for (int i = 0; ok && i < parts.size(); ++i) {
        // The loop stops at the first value that is not a number or not finite. Only the frequency
        // must be above 0; a negative amplitude passes.
        v[i] = parts[i].trimmed().toDouble(&ok);
        ok = ok && std::isfinite(v[i]);
    }
    if (!ok || v[0] <= 0) {
        *error = QStringLiteral(
                     "--sine needs NAME=FREQ_HZ,AMPLITUDE[,OFFSET] with a frequency "
                     "above 0: %1")
                     .arg(text);
        return false;
    }
    // out is written only after every check has passed.
    out->signal = name;
    out->frequencyHz = v[0];
    out->amplitude = v[1];
    out->offset = v[2];
    return true;
}

void applySineShapes(const std::vector<SineShape> &shapes, double seconds, MotionSample *m)
{
    for (const SineShape &s : shapes) {
        const ShapeTarget *target = targetOf(s.signal);
        // A shape whose name has no target is skipped without error. For 0.5 Hz, amplitude 2,
        // offset 1 at t = 0.5 s: sin(pi/2) = 1, so the field reads 3.
        if (!target) continue;
        *target->slot(m) = s.offset + s.amplitude * std::sin(2.0 * M_PI * s.frequencyHz * seconds);
    }
}
