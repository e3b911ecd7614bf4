/*
 * Maps the six mounting directions to unit vectors and derives a full, right-handed axis set from
 * two of them. The table gives each direction a code, translatable name, IMU-frame vector and a
 * separate scene vector. Lookups by code go through findMountDirection, and vectors map back to
 * codes by normalized comparison. urfrDigits converts body axes to the three digits via the
 * transposed axis matrix, and axesFromUrfrDigits reverses that, checking handedness at both ends.
 */
#include "mounting_axes.h"

#include <QCoreApplication>
#include <cmath>

namespace {

// Every comparison of the algebra: on squared lengths, dot products and single components.
constexpr float kTolerance = 1e-6f;

const char *const kContext = "PageMounting";

bool isZero(const QVector3D &v)
{
    // Compares the squared length, so a vector counts as zero below a length of about 0.001.
    return v.lengthSquared() < kTolerance;
}

bool sameVector(const QVector3D &a, const QVector3D &b)
{
    // Component-wise within the tolerance; used after normalizing, so only unit vectors are
    // compared.
    return std::fabs(a.x() - b.x()) <= kTolerance && std::fabs(a.y() - b.y()) <= kTolerance &&
           std::fabs(a.z() - b.z()) <= kTolerance;
}

// The rows of the matrix whose columns are a, b and c.
void rowsOf(const QVector3D &a, const QVector3D &b, const QVector3D &c, QVector3D rows[3])
{
    // With a=Right, b=Front and c=Up the rows form the identity matrix.
    rows[0] = QVector3D(a.x(), b.x(), c.x());
    rows[1] = QVector3D(a.y(), b.y(), c.y());
    rows[2] = QVector3D(a.z(), b.z(), c.z());
}

bool directionsOfRows(const QVector3D rows[3], int *first, int *second, int *third)
{
    // Short-circuits: the first row that is not an axis direction makes the whole check fail.
    return mountDirectionFromVector(rows[0], first) && mountDirectionFromVector(rows[1], second) &&
           mountDirectionFromVector(rows[2], third);
}

}  // namespace

const QVector<MountDirection> &mountDirections()
{
    // The IMU vector and the scene vector differ for Front, Back, Up and Down: Front is (0,1,0) in
    // IMU terms but (0,0,-1) in the scene.
    static const QVector<MountDirection> kTable = {
        {MountRight, QT_TRANSLATE_NOOP("PageMounting", "Right"), {1, 0, 0}, {1, 0, 0}},
        {MountLeft, QT_TRANSLATE_NOOP("PageMounting", "Left"), {-1, 0, 0}, {-1, 0, 0}},
        {MountFront, QT_TRANSLATE_NOOP("PageMounting", "Front"), {0, 1, 0}, {0, 0, -1}},
        {MountBack, QT_TRANSLATE_NOOP("PageMounting", "Back"), {0, -1, 0}, {0, 0, 1}},
        {MountUp, QT_TRANSLATE_NOOP("PageMounting", "Up"), {0, 0, 1}, {0, 1, 0}},
        {MountDown, QT_TRANSLATE_NOOP("PageMounting", "Down"), {0, 0, -1}, {0, -1, 0}},
    };
    return kTable;
}

const MountDirection *findMountDirection(int code)
{
    for (const MountDirection &d : mountDirections())
        if (d.code == code) return &d;
    // Unknown codes give null, which the accessors below turn into their fallbacks.
    return nullptr;
}

QString mountDirectionName(int code)
{
    const MountDirection *d = findMountDirection(code);
    return d ? QCoreApplication::translate(kContext, d->name) : QString();
}

QVector3D mountDirectionImuVector(int code)
{
    const MountDirection *d = findMountDirection(code);
    // Unknown codes give the zero vector, which isZero rejects in the callers below.
    return d ? d->imuVector : QVector3D();
}

QVector3D mountDirectionSceneVector(int code)
{
    const MountDirection *d = findMountDirection(code);
    // Unlike the IMU vector, an unknown code falls back to the Right scene vector here.
    return d ? d->sceneVector : QVector3D(1, 0, 0);
}

bool mountDirectionFromVector(const QVector3D &v, int *code)
{
    // Normalizing lets any positive multiple match: (0,2,0) is found as Front.
    const QVector3D unit = v.normalized();
    for (const MountDirection &d : mountDirections()) {
        if (sameVector(unit, d.imuVector)) {
            if (code) *code = d.code;
            return true;
        }
    }
    return false;
}

QList<QPair<QString, int>> mountDirectionItems()
{
    QList<QPair<QString, int>> items;
    for (const MountDirection &d : mountDirections())
        items << qMakePair(QCoreApplication::translate(kContext, d.name), d.code);
    return items;
}

QList<int> perpendicularDirections(int code)
{
    QList<int> codes;
    const QVector3D v = mountDirectionImuVector(code);
    if (isZero(v)) return codes;
    for (const MountDirection &d : mountDirections()) {
        if (std::fabs(QVector3D::dotProduct(v, d.imuVector)) <= kTolerance &&
            QVector3D::crossProduct(v, d.imuVector).lengthSquared() >= kTolerance)
            codes << d.code;
    }
    return codes;
}

bool mountThirdAxis(int x, int y, int *z)
{
    const QVector3D vx = mountDirectionImuVector(x);
    const QVector3D vy = mountDirectionImuVector(y);
    if (isZero(vx) || isZero(vy)) return false;
    if (std::fabs(QVector3D::dotProduct(vx, vy)) > kTolerance) return false;
    // The cross product makes the set right-handed: x Right (1,0,0) and y Front (0,1,0) give z Up
    // (0,0,1).
    const QVector3D c = QVector3D::crossProduct(vx, vy);
    if (isZero(c)) return false;
    return mountDirectionFromVector(c, z);
}

bool urfrDigits(int x, int y, int *d1, int *d2, int *d3)
{
    int z = 0;
    if (!mountThirdAxis(x, y, &z)) return false;
    // The columns are the body axes in IMU coordinates; row i is the IMU's i-th axis in body
    // coordinates, which is what digit i names.
    QVector3D rows[3];
    rowsOf(mountDirectionImuVector(x), mountDirectionImuVector(y), mountDirectionImuVector(z),
           rows);
    // Example: x Front and y Left give z Up; the rows are (0,-1,0), (1,0,0) and (0,0,1), so the
    // digits are Back, Right and Up.
    int a = 0, b = 0, c = 0;
    if (!directionsOfRows(rows, &a, &b, &c)) return false;
    if (d1) *d1 = a;
    if (d2) *d2 = b;
    if (d3) *d3 = c;
    return true;
}

bool axesFromUrfrDigits(int d1, int d2, int d3, int *x, int *y, int *z)
{
    int third = 0;
    // The third digit must be the cross product of the first two, so a left-handed digit set is
    // rejected.
    if (!mountThirdAxis(d1, d2, &third) || third != d3) return false;
    // The digits' matrix is the inverse of the axes' one, and a rotation's inverse is its
    // transpose: its rows give the body axes back.
    QVector3D rows[3];
    rowsOf(mountDirectionImuVector(d1), mountDirectionImuVector(d2), mountDirectionImuVector(d3),
           rows);
    int bx = 0, by = 0, bz = 0;
    if (!directionsOfRows(rows, &bx, &by, &bz)) return false;
    // Checks that the recovered body axes again form a right-handed set.
    if (!mountThirdAxis(bx, by, &third) || third != bz) return false;
    if (x) *x = bx;
    if (y) *y = by;
    if (z) *z = bz;
    return true;
}
