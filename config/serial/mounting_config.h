// What the mounting page reads from the device and shows, without its widgets: the URFR and
// COORD fields of a "LOG USRCONFIG" reply and the antenna baseline with its legend.
#ifndef QUORSEL_MOUNTING_CONFIG_H
#define QUORSEL_MOUNTING_CONFIG_H

#include <QString>
#include <QVector3D>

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

// The digits of the first "URFR=<2 or 3 digits>" of a reply (not followed by a further
// digit); a null string when there is none.
QString findUrfrDigits(const QString &reply);
// The digits of the first "COORD=<digits>" of a reply; a null string when there is none.
QString findCoordDigits(const QString &reply);

#endif
