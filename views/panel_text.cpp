#include "panel_text.h"

#include <QDateTime>
#include <cmath>

namespace PanelText {

QMap<QString, double> finiteValues(const QMap<QString, double> &values)
{
    QMap<QString, double> finite;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (std::isfinite(it.value())) finite.insert(it.key(), it.value());
    return finite;
}

namespace {

// Beyond these magnitudes a double cannot be truncated into the integer types used below
// without undefined behaviour; no field of a device comes near them.
constexpr double kAngleLimit = 1e6;
constexpr double kInt64Limit = 9.0e18;

// Truncates toward zero and keeps the low bits of the two's complement integer: fmod is exact
// for doubles of any size, and a negative remainder wraps around once.
double lowBits(double value, double modulus)
{
    double r = std::fmod(std::trunc(value), modulus);
    if (r < 0) r += modulus;
    return r;
}

qint64 toInt64(double value)
{
    return qint64(qBound(-kInt64Limit, std::trunc(value), kInt64Limit));
}

}  // namespace

QString fixed(double value, int decimals, int width)
{
    return QStringLiteral("%1").arg(value, width, 'f', decimals);
}

QString general(double value, int width)
{
    return QStringLiteral("%1").arg(value, width, 'g', 6);
}

double compassFromImuYaw(double yaw)
{
    return yaw > 0 ? 360.0 - yaw : -yaw;
}

int gaugeAngle(double degrees)
{
    const double wrapped = degrees > 180 ? degrees - 360 : degrees;
    return int(std::trunc(qBound(-kAngleLimit, wrapped, kAngleLimit)));
}

quint16 statusWord(double value)
{
    return quint16(lowBits(value, 65536.0));
}

quint8 statusCode(double value)
{
    return quint8(lowBits(value, 256.0));
}

QString hexWord(quint16 word)
{
    return QStringLiteral("0x%1").arg(word, 4, 16, QLatin1Char('0'));
}

QString deviceTime(double milliseconds)
{
    const qint64 ms = toInt64(milliseconds);
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1 [%2:%3:%4]")
        .arg(ms)
        .arg(two(ms / 3600000 % 24), two(ms / 60000 % 60), two(ms / 1000 % 60));
}

QString utcTimeOfDay(double seconds)
{
    const qint64 ms = toInt64(seconds * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("HH:mm:ss.zzz"));
}

namespace {

QString goodStyle(bool darkPage)
{
    return darkPage ? QStringLiteral("QLineEdit {color: #6ad46a; }")
                    : QStringLiteral("QLineEdit {color: green; }");
}

}  // namespace

QString solutionStyle(quint8 code, bool darkPage)
{
    if (code == 4) return goodStyle(darkPage);
    if (code == 5) return QStringLiteral("QLineEdit {color: yellow; }");
    return QString();
}

QString insStatusStyle(quint8 code, bool darkPage)
{
    return code == 3 ? goodStyle(darkPage) : QString();
}

}  // namespace PanelText
