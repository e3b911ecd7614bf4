// A small 3D scene of the device: the body with labelled face plates, a ground grid, the
// navigation-frame axes and, for dual-antenna devices, antennas A and B with arrows from the
// body centre and between them. The 3D attitude window turns the body with the live attitude;
// the mounting page turns it to the chosen mounting and places the antennas at the lever arms.
#ifndef QUORSEL_INSTALL_PREVIEW_WIDGET_H
#define QUORSEL_INSTALL_PREVIEW_WIDGET_H

#include <QColor>
#include <QQuaternion>
#include <QVector3D>
#include <QVector>
#include <QWidget>

namespace Qt3DCore {
class QEntity;
class QTransform;
}  // namespace Qt3DCore
namespace Qt3DRender {
class QLayer;
class QMaterial;
}  // namespace Qt3DRender
namespace Qt3DExtras {
class QConeMesh;
class QCylinderMesh;
class QExtrudedTextMesh;
class QPhongMaterial;
}  // namespace Qt3DExtras

class PreviewWindow;
namespace preview {
struct Box;
}

class install_preview_widget : public QWidget {
    Q_OBJECT
public:
    explicit install_preview_widget(QWidget *parent = nullptr);
    ~install_preview_widget() override;

    // Turns the body with its plates, antenna markers and lever arrows; ground, grid, lights
    // and navigation axes stay.
    void setBodyRotation(const QQuaternion &rotation);
    // Lever arms in metres in the device frame (x right, y forward, z up).
    void setAntennaPositions(const QVector3D &antennaA, const QVector3D &antennaB);
    void setAntennaVisible(bool visible);
    // 1: north-west-up; any other value: east-north-up.
    void setNavigationFrame(int frame);
    // Scene units per metre of the last antenna placement.
    float previewScale() const { return m_previewScale; }

    // The scene's root. Its parts carry object names for inspection: "body", "marker_a",
    // "marker_b", "arrow_a", "arrow_b", "arrow_baseline", "navigation_frame" and "ground_grid".
    Qt3DCore::QEntity *sceneRoot() const { return m_root; }

private:
    struct LeverArrow {
        Qt3DCore::QEntity *entity = nullptr;
        Qt3DCore::QTransform *rootTransform = nullptr;
        Qt3DCore::QTransform *shaftTransform = nullptr;
        Qt3DCore::QTransform *headTransform = nullptr;
        Qt3DCore::QTransform *labelTransform = nullptr;
        Qt3DExtras::QCylinderMesh *shaftMesh = nullptr;
        Qt3DExtras::QConeMesh *headMesh = nullptr;
        Qt3DExtras::QExtrudedTextMesh *labelMesh = nullptr;
        Qt3DExtras::QPhongMaterial *labelMaterial = nullptr;
        Qt3DCore::QEntity *labelEntity = nullptr;
        float headLength = 0;
        bool enabled = false;  // mirrors the entity, so it is switched only on a change
    };
    struct AntennaMarker {
        Qt3DCore::QEntity *entity = nullptr;
        Qt3DCore::QTransform *transform = nullptr;
        Qt3DCore::QEntity *disc = nullptr;
        Qt3DCore::QTransform *discTransform = nullptr;
        Qt3DCore::QEntity *labelEntity = nullptr;
        Qt3DCore::QTransform *labelTransform = nullptr;
        Qt3DExtras::QExtrudedTextMesh *labelMesh = nullptr;
        Qt3DExtras::QPhongMaterial *labelMaterial = nullptr;
    };

    void buildScene();
    void setupCamera();
    void setupFrameGraph();
    void createBodyMaterial();
    void createLightsAndGround();
    void createBody();
    void createFacePlates();
    void createAntennaMarkers();
    void buildNavigationFrame();
    void createLeverArrows();

    Qt3DCore::QEntity *addBox(Qt3DCore::QEntity *parent, const QVector3D &size,
                              const QVector3D &centre, Qt3DRender::QMaterial *material,
                              const QQuaternion &rotation = QQuaternion());
    // Boxes of one material as one mesh.
    Qt3DCore::QEntity *addBoxes(Qt3DCore::QEntity *parent, const QVector<preview::Box> &boxes,
                                Qt3DRender::QMaterial *material);
    Qt3DCore::QEntity *addCylinder(Qt3DCore::QEntity *parent, float radius, float length,
                                   const QVector3D &centre, Qt3DRender::QMaterial *material,
                                   const QQuaternion &rotation);
    Qt3DCore::QEntity *addCone(Qt3DCore::QEntity *parent, float bottomRadius, float length,
                               const QVector3D &centre, Qt3DRender::QMaterial *material,
                               const QQuaternion &rotation);
    Qt3DCore::QEntity *addTextLabel(Qt3DCore::QEntity *parent, const QString &text,
                                    const QVector3D &position, const QColor &colour, float scale,
                                    const QQuaternion &rotation);
    // The material and the scene layer; translucent materials also the second-pass layer.
    void addLook(Qt3DCore::QEntity *entity, Qt3DRender::QMaterial *material);
    void addPointLight(Qt3DCore::QEntity *parent, const QVector3D &position, const QColor &colour,
                       float intensity);
    void addAxisArrow(Qt3DCore::QEntity *parent, const QVector3D &vector, const QColor &colour,
                      const QString &label);
    void addFacePlate(const QString &label, const QColor &plateColour, const QVector3D &size,
                      const QVector3D &centre, const QColor &textColour);
    void initLeverArrow(LeverArrow *arrow, const QString &name, const QColor &diffuse,
                        const QColor &ambient, float shininess, float alpha, float shaftRadius,
                        float headRadius, float headLength, const QString &label);
    void initAntennaMarker(AntennaMarker *marker, const QString &name, const QString &text,
                           const QColor &colour);
    void updateAntennaMarker(AntennaMarker *marker, const QVector3D &position, const QColor &colour,
                             const QString &text);
    void updateLeverArrow(LeverArrow *arrow, const QVector3D &origin, const QVector3D &vector,
                          const QColor &colour, const QString &label);
    static void setArrowEnabled(LeverArrow *arrow, bool enabled);

    PreviewWindow *m_window = nullptr;
    QWidget *m_container = nullptr;
    Qt3DCore::QEntity *m_root = nullptr;
    Qt3DRender::QLayer *m_layer = nullptr;
    Qt3DRender::QLayer *m_translucentLayer = nullptr;
    Qt3DCore::QEntity *m_bodyRoot = nullptr;
    Qt3DCore::QTransform *m_bodyTransform = nullptr;
    Qt3DCore::QEntity *m_bodyVisual = nullptr;
    Qt3DCore::QEntity *m_navigationGroup = nullptr;
    Qt3DRender::QMaterial *m_bodyMaterial = nullptr;
    LeverArrow m_arrowA;
    LeverArrow m_arrowB;
    LeverArrow m_baselineArrow;
    AntennaMarker m_markerA;
    AntennaMarker m_markerB;
    float m_previewScale = 0;
    QVector3D m_antennaA;
    QVector3D m_antennaB;
    bool m_antennasVisible = true;
    int m_navigationFrame = 0;
    struct StageColours {
        QColor background;
        QColor ground;
        QColor groundAmbient;
        QColor grid;
        QColor gridAmbient;
    };
    StageColours m_colours{QColor(QStringLiteral("#F4F6F9")), QColor(QStringLiteral("#D4DAE4")),
                           QColor(QStringLiteral("#C4CACE")), QColor(QStringLiteral("#6B7894")),
                           QColor(QStringLiteral("#555F77"))};
};

#endif
