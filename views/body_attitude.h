// The attitude the 3D view turns the device body to: roll, pitch and yaw taken by name from
// any node's latest values.
#ifndef QUORSEL_BODY_ATTITUDE_H
#define QUORSEL_BODY_ATTITUDE_H

#include <QMap>
#include <QString>

class BodyAttitude {
public:
    // Takes "roll", "pitch", "imu_yaw" and "ins_yaw" when present and finite; the rest stays.
    // "ins_yaw" (clockwise heading) wins over "imu_yaw" (counter-clockwise) and is negated, so
    // a right turn turns the body right whichever the source.
    void update(const QMap<QString, double> &values);

    // Roll is held negated: the scene's roll axis (+Z) points backward.
    double roll() const { return m_roll; }
    double pitch() const { return m_pitch; }
    double yaw() const { return m_yaw; }

private:
    double m_roll = 0;
    double m_pitch = 0;
    double m_yaw = 0;
};

#endif
