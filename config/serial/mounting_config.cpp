#include "mounting_config.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cmath>

#include "device_command_service.h"
#include "mounting_axes.h"

namespace {

const char *const kContext = "PageMounting";
const char *const kOk = "OK";
constexpr int kCommandTimeoutMs = 300;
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
    info.horizontalOk = std::hypot(double(d.x()), double(d.y())) >= kMinHorizontalBaseline;
    info.heading = std::atan2(double(d.x()), double(d.y())) * kDegreesPerRadian;
    info.previewScale = previewScale;
    return info;
}

QString mountingLegend(bool insProduct, const BaselineInfo &info)
{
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
    for (const QString &line : lines) text += QStringLiteral("\n%1").arg(line);
    return text;
}

bool findUrfrInConfig(const QString &reply, int *x, int *y, int *z, QString *code)
{
    static const QRegularExpression kUrfr(QStringLiteral("URFR=(\\d{2,3})(?!\\d)"));
    const QRegularExpressionMatch m = kUrfr.match(reply);
    return m.hasMatch() && parseMountUrfrCode(m.captured(1), x, y, z, code);
}

QString findCoordDigits(const QString &reply)
{
    static const QRegularExpression kCoord(QStringLiteral("COORD=(\\d+)"));
    const QRegularExpressionMatch m = kCoord.match(reply);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool applyMounting(const DeviceCommandService &service, const MountingChoice &choice,
                   QStringList *errors)
{
    QStringList failed;
    auto send = [&service](const QString &command) {
        return service.sendCommand(command, QString::fromLatin1(kOk), kCommandTimeoutMs, 1).ok;
    };
    if (choice.urfrCode.isEmpty())
        failed << translated(
            QT_TRANSLATE_NOOP("PageMounting", "Invalid mounting axis combination."));
    else if (!send(QStringLiteral("CONFIG IMU URFR %1\r\n").arg(choice.urfrCode)))
        failed << translated(QT_TRANSLATE_NOOP("PageMounting", "Failed to set URFR code."));

    if (!choice.coordValue.isEmpty() &&
        !send(QStringLiteral("CONFIG IMU COORD %1\r\n").arg(choice.coordValue)))
        failed << translated(QT_TRANSLATE_NOOP("PageMounting", "Failed to set COORD."));

    bool baselineOk = true;
    if (choice.insProduct) {
        const float a[3] = {choice.antennaA.x(), choice.antennaA.y(), choice.antennaA.z()};
        const float b[3] = {choice.antennaB.x(), choice.antennaB.y(), choice.antennaB.z()};
        baselineOk = service.setBaseline(a, b, &failed);
    }
    if (errors) *errors << failed;
    return failed.isEmpty() && baselineOk;
}
