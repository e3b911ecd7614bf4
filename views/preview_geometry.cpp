/*
 * Computes the geometry of the mounting preview without any scene objects. It covers the lever-arm
 * scale, the poses of lever and axis arrows, the navigation axes, face-plate normals and the
 * ground grid bars, which boxMesh packs into one vertex and index buffer. Both arrow functions
 * build their pose through poseAlong, which turns local +Y onto the vector's direction and places
 * shaft, head and label relative to the origin.
 */
#include "preview_geometry.h"

#include <algorithm>

namespace preview {

namespace {

constexpr float kMinLeverLength = 0.001f;
constexpr float kMinLeverShaft = 0.3f;
constexpr float kLeverLabelGap = 0.55f;
constexpr float kAxisHeadLength = 1.7f;
constexpr float kMinAxisShaft = 0.5f;
constexpr float kAxisLabelGap = 0.95f;
constexpr float kAxisLength = 18.0f;

const QVector3D kUp(0, 1, 0);

// The shaft centre is half a shaft along the direction, and the head centre is half a head past
// the shaft, so the two parts meet end to end. The label goes labelGap beyond the vector's own
// length, not beyond the drawn tip. E.g. vector (0,4,0), shaft 2.3, head 1.7, gap 0.55: shaft
// centre (0,1.15,0), head centre (0,3.15,0), label (0,4.55,0).
ArrowPose poseAlong(const QVector3D &origin, const QVector3D &vector, float shaftLength,
                    float headLength, float labelGap)
{
    ArrowPose pose;
    pose.shown = true;
    pose.origin = origin;
    pose.length = vector.length();
    pose.direction = vector.normalized();
    pose.shaftLength = shaftLength;
    pose.headLength = headLength;
    pose.rotation = QQuaternion::rotationTo(kUp, pose.direction);
    pose.shaftCentre = pose.direction * (shaftLength / 2);
    pose.headCentre = pose.direction * (shaftLength + headLength / 2);
    pose.labelPosition = pose.direction * (pose.length + labelGap);
    return pose;
}

}  // namespace

float antennaScale(const QVector3D &a, const QVector3D &b)
{
    // The extent is the longest of the two arms and the distance between their ends. E.g.
    // a=(1,0,0), b=(0,2,0): lengths 1, 2 and about 2.236, so the scale is 22/2.236, about 9.84,
    // which lies within 4 to 600.
    const float extent = std::max({a.length(), b.length(), (b - a).length()});
    // This also keeps a zero extent from reaching the division below.
    if (extent < kMinExtent) return kMaxScale;
    return std::clamp(kTargetLength / extent, kMinScale, kMaxScale);
}

ArrowPose leverArrowPose(const QVector3D &origin, const QVector3D &vector, float headLength)
{
    const float length = vector.length();
    // The hidden pose keeps the origin and head length, but shown stays false and the direction
    // stays zero, so nothing is normalised from a near-zero vector.
    if (length < kMinLeverLength) {
        ArrowPose hidden;
        hidden.origin = origin;
        hidden.headLength = headLength;
        return hidden;
    }
    // Shaft plus head equals the vector's length only when that length is at least headLength +
    // 0.3. E.g. length 1 with head 0.4 gives shaft 0.6.
    return poseAlong(origin, vector, std::max(length - headLength, kMinLeverShaft), headLength,
                     kLeverLabelGap);
}

ArrowPose axisArrowPose(const QVector3D &vector)
{
    // QVector3D::normalized gives a null vector for a null or near-null input, so this separates
    // zero vectors from all others whatever their size. A default ArrowPose has shown false.
    if (vector.normalized().lengthSquared() < 1e-6f) return ArrowPose();
    // For the 18-unit axes the shaft is 16.3, so the head ends exactly at the tip.
    const float shaft = std::max(vector.length() - kAxisHeadLength, kMinAxisShaft);
    return poseAlong(QVector3D(), vector, shaft, kAxisHeadLength, kAxisLabelGap);
}

QVector<NavigationAxis> navigationAxes(int frame)
{
    const QColor first(QStringLiteral("#B95A53"));
    const QColor second(QStringLiteral("#62A878"));
    const QColor up(QStringLiteral("#5D88C8"));
    // North is -Z, matching toScene's mapping of device forward (+y) to scene -Z.
    const QVector3D east(kAxisLength, 0, 0), north(0, 0, -kAxisLength), west(-kAxisLength, 0, 0);
    const NavigationAxis upAxis{QStringLiteral("U"), QVector3D(0, kAxisLength, 0), up};
    if (frame == 1)
        return {{QStringLiteral("N"), north, first}, {QStringLiteral("W"), west, second}, upAxis};
    return {{QStringLiteral("E"), east, first}, {QStringLiteral("N"), north, second}, upAxis};
}

QVector3D facePlateNormal(const QVector3D &size, const QVector3D &centre)
{
    // Only a strictly smallest x or y extent is chosen, so a tie for the thinnest extent leaves
    // the normal along z.
    int axis = 2;
    if (size.x() < size.y() && size.x() < size.z())
        axis = 0;
    else if (size.y() < size.x() && size.y() < size.z())
        axis = 1;
    QVector3D normal;
    // A centre exactly at 0 on that axis gives +1.
    normal[axis] = centre[axis] < 0 ? -1.0f : 1.0f;
    return normal;
}

QVector<Box> groundGridBars()
{
    constexpr float kHalf = 30, kStep = 5, kWidth = 0.1f, kHeight = 0.14f, kLevel = -6;
    QVector<Box> bars;
    // Steps of 5 from -30 are exact in float, so the loop reaches 30: 13 positions, 26 bars.
    for (float i = -kHalf; i <= kHalf; i += kStep) {
        bars.append({QVector3D(kWidth, kHeight, 2 * kHalf), QVector3D(i, kLevel, 0)});
        bars.append({QVector3D(2 * kHalf, kHeight, kWidth), QVector3D(0, kLevel, i)});
    }
    return bars;
}

BoxMesh boxMesh(const QVector<Box> &boxes)
{
    BoxMesh mesh;
    // Per box: 6 faces × 4 vertices × 6 floats, and 6 faces × 6 indices.
    mesh.vertices.reserve(boxes.size() * 6 * 4 * 6);
    mesh.indices.reserve(boxes.size() * 6 * 6);
    for (const Box &box : boxes) {
        const QVector3D half = box.size / 2;
        for (int axis = 0; axis < 3; ++axis) {
            // u, v span the face so that u x v points along the normal.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (const float sign : {1.0f, -1.0f}) {
                QVector3D normal;
                normal[axis] = sign;
                QVector3D du, dv;
                du[u] = half[u];
                // Scaling dv by the sign flips the winding together with the normal, so the -axis
                // face is also counter-clockwise seen from outside.
                dv[v] = sign * half[v];
                const QVector3D centre = box.centre + normal * half[axis];
                // This face's first vertex index is taken before its four corners are appended.
                const quint32 first = quint32(mesh.vertexCount());
                for (const QVector3D &corner :
                     {centre - du - dv, centre + du - dv, centre + du + dv, centre - du + dv}) {
                    mesh.vertices << corner.x() << corner.y() << corner.z() << normal.x()
                                  << normal.y() << normal.z();
                }
                // The two triangles, 0-1-2 and 0-2-3, share the diagonal from corner 0 to corner
                // 2.
                mesh.indices << first << first + 1 << first + 2 << first << first + 2 << first + 3;
            }
        }
    }
    return mesh;
}

}  // namespace preview
