/*
 * Maps a name-to-value map onto the three body angles, changing only the ones it finds usable.
 */
#include "body_attitude.h"

#include <cmath>

namespace {

// Both a missing name and a NaN or infinite value return false and leave *out untouched.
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
    // Applied after imu_yaw, so when both appear in one map the ins_yaw value is the one kept.
    if (finiteValue(values, QStringLiteral("ins_yaw"), &v)) m_yaw = -v;
}
