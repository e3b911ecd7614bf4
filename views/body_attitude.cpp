#include "body_attitude.h"

#include <cmath>

namespace {

bool finiteValue(const QMap<QString, double> &values, const QString &name, double *out)
{
    const auto it = values.constFind(name);
    if (it == values.constEnd() || !std::isfinite(it.value())) return false;
    *out = it.value();
    return true;
}

}  // namespace

void BodyAttitude::update(const QMap<QString, double> &values)
{
    double v;
    if (finiteValue(values, QStringLiteral("roll"), &v)) m_roll = -v;
    if (finiteValue(values, QStringLiteral("pitch"), &v)) m_pitch = v;
    if (finiteValue(values, QStringLiteral("imu_yaw"), &v)) m_yaw = v;
    if (finiteValue(values, QStringLiteral("ins_yaw"), &v)) m_yaw = -v;
}

QQuaternion BodyAttitude::eulerToQuaternion(double r, double p, double y)
{
    const QQuaternion roll = QQuaternion::fromAxisAndAngle(0, 0, 1, float(r));
    const QQuaternion pitch = QQuaternion::fromAxisAndAngle(1, 0, 0, float(p));
    const QQuaternion yaw = QQuaternion::fromAxisAndAngle(0, 1, 0, float(y));
    // Roll about the body's forward axis, then pitch about its right axis, then yaw about the
    // vertical: with a heading, a pitched device still shows its nose up, not a roll.
    return (yaw * pitch) * roll;
}
