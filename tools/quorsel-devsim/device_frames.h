// What the simulated device streams: its binary frames (KR91, KR81, KR83 with any bitmap),
// NMEA sentences (GGA, RMC and the maker's SXT) and RTCM 3 messages (station 1005 and GPS
// MSM4 1074), all built from one motion sample so that every output tells the same story.
// The binary layouts come from the test frame builders, written independently of the
// decoders; the sentences from the protocol library's writers, the device's own.
#ifndef QUORSEL_DEVSIM_DEVICE_FRAMES_H
#define QUORSEL_DEVSIM_DEVICE_FRAMES_H

#include <QByteArray>
#include <QDateTime>

struct DeviceState;

// The device's motion and navigation solution at one instant: a slow circle around the
// configured position with a gentle roll and pitch.
struct MotionSample {
    QDateTime utc;
    quint32 sysTimeMs = 0;
    double accG[3] = {0, 0, 1};           // body acceleration, G
    double gyrDps[3] = {0, 0, 0};         // angular rate, deg/s
    double magUt[3] = {0, 0, 0};          // magnetic field, uT
    double eulDeg[3] = {0, 0, 0};         // roll, pitch, yaw
    double quat[4] = {1, 0, 0, 0};        // w, x, y, z
    double lat = 0, lon = 0, height = 0;  // degrees, metres above mean sea level
    double velEnu[3] = {0, 0, 0};         // m/s
    double accEnu[3] = {0, 0, 0};         // m/s^2
    double temperature = 25.0;            // deg C
    double pressure = 101325.0;           // Pa
    double shipMotion[3] = {0, 0, 0};     // heave, surge, sway, m
    double shipMotionHz[3] = {0, 0, 0};   // their frequencies, Hz
    int satellites = 22;
    int solutionQuality = 4;  // RTK fixed
    quint16 mainStatus = 0x0001;
};

namespace devframes {

MotionSample sampleAt(const DeviceState &state, double seconds, const QDateTime &utc);

// A whole binary frame around one packet.
QByteArray kr91Frame(const MotionSample &m);
QByteArray kr81Frame(const MotionSample &m);
QByteArray kr83Frame(const MotionSample &m, quint32 bitmap);

// One sentence, written by the protocol library's writers as the device firmware writes it.
QByteArray ggaSentence(const MotionSample &m);
QByteArray rmcSentence(const MotionSample &m);
QByteArray sxtSentence(const MotionSample &m);

// Station position (1005) and the GPS observations (1074) of one epoch.
QByteArray rtcmEpoch(const MotionSample &m);

}  // namespace devframes

#endif
