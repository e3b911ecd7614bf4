// Where the parts of the 3D mounting preview go: the scale at which antenna lever arms are
// drawn, the device-to-scene axis mapping and the pose of every arrow. Kept apart from the 3D
// scene so that it is checked without a window.
#ifndef QUORSEL_PREVIEW_GEOMETRY_H
#define QUORSEL_PREVIEW_GEOMETRY_H

#include <QColor>
#include <QQuaternion>
#include <QString>
#include <QVector3D>
#include <QVector>

namespace preview {

// Lever arms below this extent (metres) are drawn at the largest scale.
constexpr float kMinExtent = 0.02f;
constexpr float kMinScale = 4.0f;
constexpr float kMaxScale = 600.0f;
// The longest of the three antenna distances is drawn about this long (the body is 12 wide).
constexpr float kTargetLength = 22.0f;

// Scene units per metre for lever arms A and B.
float antennaScale(const QVector3D &a, const QVector3D &b);

// A device-frame vector (x right, y forward, z up) in the scene (+Y up, -Z forward).
inline QVector3D toScene(const QVector3D &device)
{
    return QVector3D(device.x(), device.z(), -device.y());
}

// One arrow drawn along a vector from an origin: shaft (cylinder) and head (cone) both point
// along local +Y turned onto the direction; the label sits a little beyond the tip.
struct ArrowPose {
    bool shown = false;
    QVector3D origin;
    QVector3D direction;
    float length = 0;
    float shaftLength = 0;
    float headLength = 0;
    QQuaternion rotation;
    QVector3D shaftCentre;  // relative to the origin
    QVector3D headCentre;
    QVector3D labelPosition;
};

// An antenna lever arrow; hidden when shorter than 0.001 units. The shaft is never shorter
// than 0.3, so a very short arrow's head reaches past its target.
ArrowPose leverArrowPose(const QVector3D &origin, const QVector3D &vector, float headLength);

// A navigation-frame axis: head 1.7 long, shaft at least 0.5; not shown for a zero vector.
ArrowPose axisArrowPose(const QVector3D &vector);

struct NavigationAxis {
    QString label;
    QVector3D vector;
    QColor colour;
};

// Frame 1 is north-west-up; every other value east-north-up.
QVector<NavigationAxis> navigationAxes(int frame);

// The outward normal of a thin face plate: along its thinnest extent, signed like its centre.
QVector3D facePlateNormal(const QVector3D &size, const QVector3D &centre);

struct Box {
    QVector3D size;  // extents along x, y and z
    QVector3D centre;
};

// The ground grid: a bar along z and one along x at every 5 units from -30 to 30.
QVector<Box> groundGridBars();

// Boxes of one material drawn as one mesh: per vertex its position and its face's normal (six
// floats), four vertices and two triangles (counter-clockwise seen from outside) per face. The
// faces are those a cuboid mesh draws, so the picture is the same; what one mesh saves is the
// renderer's work per drawn part, which with software OpenGL outweighs drawing thin bars.
struct BoxMesh {
    QVector<float> vertices;
    QVector<quint32> indices;
    int vertexCount() const { return vertices.size() / 6; }
};
BoxMesh boxMesh(const QVector<Box> &boxes);

}  // namespace preview

#endif
