// How the device's IMU sits in the vehicle body: body X and body Y each point along one of six
// IMU directions, body Z follows as X × Y, and the device stores the choice as a URFR code of
// two or three digits (digit i: the body direction of the IMU's i-th axis; a leading 0 is
// dropped). Pure functions; the direction table is built once. The code of a choice, its
// parsing and the preview's body pose are PageMounting's.
//
// IMU vectors are written in the IMU's axes (x right, y front, z up); scene vectors in the 3D
// preview's axes (Y up): scene = (x, z, -y). That map is a proper rotation, so cross products
// carry over unchanged.
#ifndef QUORSEL_MOUNTING_AXES_H
#define QUORSEL_MOUNTING_AXES_H

#include <QList>
#include <QPair>
#include <QString>
#include <QVector3D>
#include <QVector>

// Direction codes, as the URFR digits use them.
enum MountDirectionCode {
    MountRight = 0,
    MountLeft = 1,
    MountFront = 2,
    MountBack = 3,
    MountUp = 4,
    MountDown = 5
};

struct MountDirection {
    int code;
    const char *name;  // untranslated; shown through the "PageMounting" context
    QVector3D imuVector;
    QVector3D sceneVector;
};

// The six directions in code order; every list built from the table keeps that order.
const QVector<MountDirection> &mountDirections();
// The row of that code, or null.
const MountDirection *findMountDirection(int code);
// Translated name; empty for a code outside the table.
QString mountDirectionName(int code);
// (0, 0, 0) for a code outside the table.
QVector3D mountDirectionImuVector(int code);
// (1, 0, 0) for a code outside the table.
QVector3D mountDirectionSceneVector(int code);
// The first direction whose IMU vector equals `v` normalised.
bool mountDirectionFromVector(const QVector3D &v, int *code);
// (translated name, code) of every direction: the choices for body X.
QList<QPair<QString, int>> mountDirectionItems();
// The codes body Y may take once body X is `code`; empty for a code outside the table.
QList<int> perpendicularDirections(int code);
// Body Z of a body X and Y choice; false when they are not two perpendicular directions.
bool mountThirdAxis(int x, int y, int *z);
// The URFR digits of a choice: the body directions of the IMU's x, y and z axes.
bool urfrDigits(int x, int y, int *d1, int *d2, int *d3);
// The choice that URFR digits stand for; false unless they form a right-handed frame.
bool axesFromUrfrDigits(int d1, int d2, int d3, int *x, int *y, int *z);

#endif
