/*
 * Builds the antenna-baseline summary and the legend under the mounting preview, and pulls the
 * URFR and COORD fields out of a device reply, all without widgets. computeBaselineInfo derives
 * length, heading and a horizontal-length check from B - A, and mountingLegend turns that result
 * into lines of text. Every text is marked with QT_TRANSLATE_NOOP in the "PageMounting" context
 * and translated at run time, so it shares the mounting page's translations. The two find
 * functions stand apart from the others.
 */
#include "mounting_config.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cmath>

namespace {

const char *const kContext = "PageMounting";
constexpr double kMinHorizontalBaseline = 0.05;  // m
constexpr double kDegreesPerRadian = 57.29578;

QString translated(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

}  // namespace

BaselineInfo computeBaselineInfo(const QVector3D &antennaA, const QVector3D &antennaB,
                                 double previewScale)
{
    BaselineInfo info;
    info.antennaA = antennaA;
    info.antennaB = antennaB;
    const QVector3D d = antennaB - antennaA;
    info.length = double(d.length());
    // Only x and y count. For example, d = (0.03, 0.04, 1) gives a horizontal length of exactly
    // 0.05 and passes because the test is >=, even though the full length is about 1.001 m.
    info.horizontalOk = std::hypot(double(d.x()), double(d.y())) >= kMinHorizontalBaseline;
    // X comes first, so the angle runs from body front toward right. For example, d = (1, 0) gives
    // 90, d = (0, -1) gives 180, and the range is -180..180.
    info.heading = std::atan2(double(d.x()), double(d.y())) * kDegreesPerRadian;
    info.previewScale = previewScale;
    return info;
}

QString mountingLegend(bool insProduct, const BaselineInfo &info)
{
    // Products that are not INS get only the short text, and `info` is not read.
    if (!insProduct)
        return translated(QT_TRANSLATE_NOOP("PageMounting",
                                            "IMU mounting preview only.\nAntenna settings and "
                                            "overlay are available on dual-antenna INS products"));
    QString text = translated(QT_TRANSLATE_NOOP(
        "PageMounting", "Vectors: IMU -> A (primary), IMU -> B (secondary), A -> B baseline."));
    QStringList lines;
    lines << translated(QT_TRANSLATE_NOOP("PageMounting",
                                          "|A->B| = %1 m, heading = %2 deg (Body XY, "
                                          "atan2(dx,dy))."))
                 .arg(info.length, 0, 'f', 3)
                 .arg(info.heading, 0, 'f', 1);
    lines << translated(
                 QT_TRANSLATE_NOOP("PageMounting", "Display scale: x%1 (scene units per meter)."))
                 .arg(info.previewScale, 0, 'f', 1);
    lines << translated(QT_TRANSLATE_NOOP("PageMounting",
                                          "Note: URFR/ANTA/ANTB keep Body-frame meaning; COORD "
                                          "only changes navigation-frame expression."));
    if (!info.horizontalOk)
        lines << translated(QT_TRANSLATE_NOOP("PageMounting",
                                              "Warning: horizontal baseline too short, heading "
                                              "may be unreliable."));
    // Each line is prefixed with a newline, so the vectors header stays on the first line.
    for (const QString &line : lines) text += QStringLiteral("\n%1").arg(line);
    return text;
}

QString findUrfrDigits(const QString &reply)
{
    // (?!\d) rejects longer runs. "URFR=1234" fails at both 3 and 2 digits, so the search moves on
    // to any later "URFR=".
    static const QRegularExpression kUrfr(QStringLiteral("URFR=(\\d{2,3})(?!\\d)"));
    const QRegularExpressionMatch m = kUrfr.match(reply);
    // A null QString, not merely an empty one, means there was no field.
    return m.hasMatch() ? m.captured(1) : QString();
}

QString findCoordDigits(const QString &reply)
{
    // Unlike URFR, this accepts any number of digits with no trailing check.
    static const QRegularExpression kCoord(QStringLiteral("COORD=(\\d+)"));
    const QRegularExpressionMatch m = kCoord.match(reply);
    return m.hasMatch() ? m.captured(1) : QString();
}
