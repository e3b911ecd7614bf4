// What the mounting page reads from and sends to the device, without its widgets: the URFR
// and COORD fields of a "LOG USRCONFIG" reply, the antenna baseline with its legend, and the
// commands of an apply.
#ifndef QUORSEL_MOUNTING_CONFIG_H
#define QUORSEL_MOUNTING_CONFIG_H

#include <QString>
#include <QStringList>
#include <QVector3D>

class DeviceCommandService;

// Lever arms in metres in the body frame (x right, y front, z up) and the baseline A -> B.
struct BaselineInfo {
    QVector3D antennaA;
    QVector3D antennaB;
    double length = 0;   // |B - A|, m
    double heading = 0;  // atan2(dx, dy) in degrees: 0 straight ahead, 90 to the right
    // A horizontal baseline under 5 cm gives no trustworthy heading.
    bool horizontalOk = false;
    double previewScale = 1.0;  // scene units per metre of the preview
};

BaselineInfo computeBaselineInfo(const QVector3D &antennaA, const QVector3D &antennaB,
                                 double previewScale);

// The explanation under the preview: the short one for products without antennas, else the
// baseline's length, heading, display scale and, for a short horizontal baseline, a warning.
QString mountingLegend(bool insProduct, const BaselineInfo &info);

// The first "URFR=<2 or 3 digits>" of a reply, parsed; false when there is none or it names
// no valid mounting.
bool findUrfrInConfig(const QString &reply, int *x, int *y, int *z, QString *code);
// The digits of the first "COORD=<digits>" of a reply; a null string when there is none.
QString findCoordDigits(const QString &reply);

// What an apply sends: the URFR code (empty: the axes form no valid pair), the COORD value
// (empty: not sent) and, for INS products, the two lever arms.
struct MountingChoice {
    QString urfrCode;
    QString coordValue;
    bool insProduct = false;
    QVector3D antennaA;
    QVector3D antennaB;
};

// "CONFIG IMU URFR", "CONFIG IMU COORD" and on INS products both "SETBASELINE" commands; each
// is sent even when an earlier one failed, each failure adds its text to `errors`.
bool applyMounting(const DeviceCommandService &service, const MountingChoice &choice,
                   QStringList *errors);

#endif
