/*
 * Builds a Qt3D scene inside a widget and moves its parts when new data arrives. The scene has a
 * ground with a grid, a box body with six labelled translucent face plates, two antenna markers,
 * navigation axes and three lever arrows, lit by two point lights and seen through an orbiting
 * camera. The 3D window is embedded through a window container, and the shapes and poses come from
 * the preview helpers. Every drawn entity carries the scene layer, and translucent ones also carry
 * a second layer that the frame graph draws in a later, sorted pass. After construction,
 * setBodyRotation, setAntennaPositions, setAntennaVisible and setNavigationFrame move, show or
 * rebuild parts of the scene in place.
 */
#include "install_preview_widget.h"

#include <QVBoxLayout>
#include <Qt3DCore/QEntity>
#include <Qt3DCore/QTransform>
#include <Qt3DExtras/QConeMesh>
#include <Qt3DExtras/QCuboidMesh>
#include <Qt3DExtras/QCylinderMesh>
#include <Qt3DExtras/QExtrudedTextMesh>
#include <Qt3DExtras/QOrbitCameraController>
#include <Qt3DExtras/QPhongAlphaMaterial>
#include <Qt3DExtras/QPhongMaterial>
#include <Qt3DRender/QAttribute>
#include <Qt3DRender/QBuffer>
#include <Qt3DRender/QCamera>
#include <Qt3DRender/QCameraSelector>
#include <Qt3DRender/QClearBuffers>
#include <Qt3DRender/QGeometry>
#include <Qt3DRender/QGeometryRenderer>
#include <Qt3DRender/QLayer>
#include <Qt3DRender/QLayerFilter>
#include <Qt3DRender/QPointLight>
#include <Qt3DRender/QRenderSurfaceSelector>
#include <Qt3DRender/QSortPolicy>
#include <Qt3DRender/QViewport>

#include "preview_geometry.h"
#include "preview_window.h"

using Qt3DCore::QEntity;
using Transform3D = Qt3DCore::QTransform;

namespace {

// QColor::darker factor for ambient colours: 125 divides the brightness by 1.25, so a value of 200
// becomes 160.
constexpr int kDarker = 125;
const QColor kAntennaA(QStringLiteral("#2F77F4"));
const QColor kAntennaB(QStringLiteral("#2FA84F"));
const QColor kBaseline(QStringLiteral("#1282A2"));
const QString kBaselineLabel = QStringLiteral("A->B");
const QVector3D kMarkerLabelOffset(0, 2.8f, 0);  // just above the disc and the top plate

// The colour is taken by value, so the caller's colour keeps its alpha.
QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QFont labelFont(int pointSize)
{
    QFont font(QStringLiteral("Arial"), pointSize);
    // 75 is the Bold step of QFont's weight scale.
    font.setWeight(75);
    font.setItalic(false);
    return font;
}

// The material is parented to the given node, so it is destroyed together with that node.
Qt3DExtras::QPhongMaterial *makePhongMaterial(Qt3DCore::QNode *parent, const QColor &diffuse,
                                              const QColor &ambient, float shininess)
{
    auto *material = new Qt3DExtras::QPhongMaterial(parent);
    material->setDiffuse(diffuse);
    material->setAmbient(ambient);
    material->setShininess(shininess);
    return material;
}

// Translucent below an alpha of 0.999, opaque otherwise.
Qt3DRender::QMaterial *makeMaterial(Qt3DCore::QNode *parent, const QColor &diffuse,
                                    const QColor &ambient, float shininess, float alpha)
{
    // Fully opaque text passes colour.alphaF() of 1.0 and gets a plain Phong material. addLook
    // then leaves it out of the translucent layer, because addLook decides by the material's type.
    if (alpha >= 0.999f) return makePhongMaterial(parent, diffuse, ambient, shininess);
    auto *material = new Qt3DExtras::QPhongAlphaMaterial(parent);
    material->setDiffuse(diffuse);
    material->setAmbient(ambient);
    material->setShininess(shininess);
    material->setAlpha(alpha);
    return material;
}

// Position and normal are interleaved in one buffer, three floats each, so each vertex takes 24
// bytes. Position starts at byte 0 and the normal at byte 12.
Qt3DRender::QAttribute *vertexAttribute(Qt3DRender::QGeometry *geometry,
                                        Qt3DRender::QBuffer *buffer, const QString &name,
                                        uint offset, uint count)
{
    auto *attribute = new Qt3DRender::QAttribute(geometry);
    attribute->setName(name);
    attribute->setAttributeType(Qt3DRender::QAttribute::VertexAttribute);
    attribute->setVertexBaseType(Qt3DRender::QAttribute::Float);
    attribute->setVertexSize(3);
    attribute->setBuffer(buffer);
    attribute->setByteOffset(offset);
    attribute->setByteStride(6 * sizeof(float));
    attribute->setCount(count);
    geometry->addAttribute(attribute);
    return attribute;
}

// Software OpenGL handles every vertex of every frame on the processor. Rings along the
// straight side of a cylinder or cone change nothing in the picture (the lighting is computed
// per pixel from normals that do not change along the side), so the side is one band.
constexpr int kSideRings = 2;

Transform3D *makeTransform(Qt3DCore::QNode *parent, const QVector3D &translation,
                           const QQuaternion &rotation = QQuaternion(), float scale = 1.0f)
{
    auto *transform = new Transform3D(parent);
    transform->setTranslation(translation);
    transform->setRotation(rotation);
    // A fresh transform already has scale 1, so only other scales are written.
    if (scale != 1.0f) transform->setScale(scale);
    return transform;
}

}  // namespace

install_preview_widget::install_preview_widget(QWidget *parent) : QWidget(parent)
{
    // The whole scene exists once the constructor returns, so the setters can run straight away.
    buildScene();
}

// The window container owns the 3D window, the window owns the scene.
install_preview_widget::~install_preview_widget() = default;

void install_preview_widget::buildScene()
{
    // In a dark theme a light stage would glare: the same scene on a dark one.
    ensurePolished();
    // Lightness runs from 0 to 255, so a window colour below the middle counts as dark, and these
    // five stage colours replace the defaults.
    if (palette().color(QPalette::Window).lightness() < 128)
        m_colours = {QColor(QStringLiteral("#1C2129")), QColor(QStringLiteral("#323A46")),
                     QColor(QStringLiteral("#262C35")), QColor(QStringLiteral("#5C6A82")),
                     QColor(QStringLiteral("#48536A"))};
    m_window = new PreviewWindow();
    m_root = new QEntity();
    m_root->setObjectName(QStringLiteral("scene_root"));
    // Both layers must exist before any addLook or the frame graph uses them. m_layer marks
    // everything drawn, and m_translucentLayer additionally marks the translucent parts.
    m_layer = new Qt3DRender::QLayer(m_root);
    m_translucentLayer = new Qt3DRender::QLayer(m_root);
    // Order matters here. The layers and body material come before anything that uses them, and
    // createBody comes before the markers and arrows, which are parented to m_bodyRoot.
    // createLeverArrows comes after the markers because it places them through
    // setAntennaPositions.
    setupCamera();
    setupFrameGraph();
    createBodyMaterial();
    createLightsAndGround();
    createBody();
    createAntennaMarkers();
    buildNavigationFrame();
    createLeverArrows();

    // The root is attached only after the whole tree is built.
    m_window->setRootEntity(m_root);
    m_container = QWidget::createWindowContainer(m_window, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
}

void install_preview_widget::setupCamera()
{
    Qt3DRender::QCamera *camera = m_window->camera();
    // A 45° vertical view with a fixed 16:9 aspect; anything nearer than 0.1 or farther than 1000
    // is clipped.
    camera->lens()->setPerspectiveProjection(45.0f, 16.0f / 9.0f, 0.1f, 1000.0f);
    // This puts the eye about 77 units from the view centre (√(50² + 26² + 52²)), above and to one
    // side of the body.
    camera->setPosition(QVector3D(50, 28, 52));
    camera->setUpVector(QVector3D(0, 1, 0));
    camera->setViewCenter(QVector3D(0, 2, 0));
    // Parented to the scene root, so the controller lives as long as the scene and drags the
    // camera around the view centre.
    auto *controller = new Qt3DExtras::QOrbitCameraController(m_root);
    controller->setCamera(camera);
    controller->setLinearSpeed(70);
    controller->setLookSpeed(170);
}

// Only entities that carry the scene layer are drawn. Translucent ones write no depth, so they
// go in a second pass, back to front, after everything opaque: drawn first, the ground would
// paint over the axes behind the body.
void install_preview_widget::setupFrameGraph()
{
    auto *surface = new Qt3DRender::QRenderSurfaceSelector();
    surface->setSurface(m_window);
    auto *viewport = new Qt3DRender::QViewport(surface);
    viewport->setNormalizedRect(QRectF(0, 0, 1, 1));
    auto *cameraSelector = new Qt3DRender::QCameraSelector(viewport);
    cameraSelector->setCamera(m_window->camera());
    // By default the filter accepts only entities that carry m_layer; the two branches below run
    // in child order.
    auto *filter = new Qt3DRender::QLayerFilter(cameraSelector);
    filter->addLayer(m_layer);

    // The clear sits only in the first branch. The translucent pass therefore keeps the opaque
    // pass's depth, and translucent parts behind opaque ones stay hidden.
    auto *clear = new Qt3DRender::QClearBuffers(filter);
    clear->setBuffers(Qt3DRender::QClearBuffers::ColorDepthBuffer);
    clear->setClearColor(m_colours.background);
    auto *opaque = new Qt3DRender::QLayerFilter(clear);
    opaque->addLayer(m_translucentLayer);
    // Everything carrying the translucent layer is dropped from this opaque pass.
    opaque->setFilterMode(Qt3DRender::QLayerFilter::DiscardAnyMatchingLayers);

    // This branch is a sibling after the clear branch, so it runs second and draws only entities
    // with the translucent layer.
    auto *translucent = new Qt3DRender::QLayerFilter(filter);
    translucent->addLayer(m_translucentLayer);
    auto *sort = new Qt3DRender::QSortPolicy(translucent);
    sort->setSortTypes(
        QVector<Qt3DRender::QSortPolicy::SortType>{Qt3DRender::QSortPolicy::BackToFront});
    m_window->setActiveFrameGraph(surface);
}

void install_preview_widget::createBodyMaterial()
{
    m_bodyMaterial = makePhongMaterial(m_root, QColor(QStringLiteral("#3B7EA6")),
                                       QColor(QStringLiteral("#2E5F7D")), 24);
}

void install_preview_widget::addLook(QEntity *entity, Qt3DRender::QMaterial *material)
{
    entity->addComponent(material);
    entity->addComponent(m_layer);
    // Any QPhongAlphaMaterial, and only that type, sends the entity to the sorted translucent
    // pass; makeMaterial picks that type for alpha below 0.999.
    if (qobject_cast<Qt3DExtras::QPhongAlphaMaterial *>(material))
        entity->addComponent(m_translucentLayer);
}

QEntity *install_preview_widget::addBox(QEntity *parent, const QVector3D &size,
                                        const QVector3D &centre, Qt3DRender::QMaterial *material,
                                        const QQuaternion &rotation)
{
    auto *entity = new QEntity(parent);
    // The cuboid is centred on the entity's origin, so `centre` places its middle and `size` gives
    // its full extents.
    auto *mesh = new Qt3DExtras::QCuboidMesh(entity);
    mesh->setXExtent(size.x());
    mesh->setYExtent(size.y());
    mesh->setZExtent(size.z());
    entity->addComponent(mesh);
    entity->addComponent(makeTransform(entity, centre, rotation));
    addLook(entity, material);
    return entity;
}

QEntity *install_preview_widget::addBoxes(QEntity *parent, const QVector<preview::Box> &boxes,
                                          Qt3DRender::QMaterial *material)
{
    // All boxes are merged into one mesh with no transform of its own. The vertices are therefore
    // already in the parent's coordinates.
    const preview::BoxMesh mesh = preview::boxMesh(boxes);
    auto *entity = new QEntity(parent);
    auto *geometry = new Qt3DRender::QGeometry(entity);
    auto *vertices = new Qt3DRender::QBuffer(geometry);
    // The QByteArray holds its own copy of the vertex data, so the local mesh may go out of scope
    // afterwards.
    vertices->setData(QByteArray(reinterpret_cast<const char *>(mesh.vertices.constData()),
                                 int(mesh.vertices.size() * sizeof(float))));
    const uint count = uint(mesh.vertexCount());
    vertexAttribute(geometry, vertices, Qt3DRender::QAttribute::defaultPositionAttributeName(), 0,
                    count);
    vertexAttribute(geometry, vertices, Qt3DRender::QAttribute::defaultNormalAttributeName(),
                    3 * sizeof(float), count);
    auto *indices = new Qt3DRender::QBuffer(geometry);
    indices->setData(QByteArray(reinterpret_cast<const char *>(mesh.indices.constData()),
                                int(mesh.indices.size() * sizeof(quint32))));
    auto *index = new Qt3DRender::QAttribute(geometry);
    index->setAttributeType(Qt3DRender::QAttribute::IndexAttribute);
    index->setVertexBaseType(Qt3DRender::QAttribute::UnsignedInt);
    index->setBuffer(indices);
    // With triangle primitives, each three consecutive indices form one triangle.
    index->setCount(uint(mesh.indices.size()));
    geometry->addAttribute(index);
    auto *renderer = new Qt3DRender::QGeometryRenderer(entity);
    renderer->setPrimitiveType(Qt3DRender::QGeometryRenderer::Triangles);
    renderer->setGeometry(geometry);
    entity->addComponent(renderer);
    addLook(entity, material);
    return entity;
}

QEntity *install_preview_widget::addCylinder(QEntity *parent, float radius, float length,
                                             const QVector3D &centre,
                                             Qt3DRender::QMaterial *material,
                                             const QQuaternion &rotation)
{
    auto *entity = new QEntity(parent);
    auto *mesh = new Qt3DExtras::QCylinderMesh(entity);
    mesh->setRadius(radius);
    mesh->setLength(length);
    // Cylinder and cone sides use kSideRings; 18 slices go around the circumference.
    mesh->setRings(kSideRings);
    mesh->setSlices(18);
    entity->addComponent(mesh);
    entity->addComponent(makeTransform(entity, centre, rotation));
    addLook(entity, material);
    return entity;
}

QEntity *install_preview_widget::addCone(QEntity *parent, float bottomRadius, float length,
                                         const QVector3D &centre, Qt3DRender::QMaterial *material,
                                         const QQuaternion &rotation)
{
    auto *entity = new QEntity(parent);
    auto *mesh = new Qt3DExtras::QConeMesh(entity);
    // A top radius of 0 makes the cone come to a point, as an arrow head.
    mesh->setTopRadius(0);
    mesh->setBottomRadius(bottomRadius);
    mesh->setLength(length);
    mesh->setRings(kSideRings);
    mesh->setSlices(20);
    entity->addComponent(mesh);
    entity->addComponent(makeTransform(entity, centre, rotation));
    addLook(entity, material);
    return entity;
}

// The text is anchored at the mesh's own origin, not centred.
QEntity *install_preview_widget::addTextLabel(QEntity *parent, const QString &text,
                                              const QVector3D &position, const QColor &colour,
                                              float scale, const QQuaternion &rotation)
{
    auto *entity = new QEntity(parent);
    auto *mesh = new Qt3DExtras::QExtrudedTextMesh(entity);
    mesh->setText(text);
    mesh->setDepth(0.12f);
    mesh->setFont(labelFont(12));
    // Fully opaque text gets shininess 16 and a plain Phong material. Any lower alpha gives
    // shininess 12 and a translucent material. For example, alpha 180 gives alphaF ≈ 0.71 and puts
    // the label in the sorted pass.
    const bool opaque = colour.alpha() == 255;
    entity->addComponent(mesh);
    entity->addComponent(makeTransform(entity, position, rotation, scale));
    addLook(entity, makeMaterial(entity, colour, colour.darker(kDarker), opaque ? 16 : 12,
                                 float(colour.alphaF())));
    return entity;
}

void install_preview_widget::addPointLight(QEntity *parent, const QVector3D &position,
                                           const QColor &colour, float intensity)
{
    auto *entity = new QEntity(parent);
    auto *light = new Qt3DRender::QPointLight(entity);
    light->setColor(colour);
    light->setIntensity(intensity);
    entity->addComponent(light);
    entity->addComponent(makeTransform(entity, position));
    // The light carries the scene layer like every drawn entity.
    entity->addComponent(m_layer);
}

void install_preview_widget::createLightsAndGround()
{
    addPointLight(m_root, QVector3D(50, 55, 35), QColor(QStringLiteral("#FFFFFF")), 1.0f);
    addPointLight(m_root, QVector3D(-45, 26, -52), QColor(QStringLiteral("#DDE7FF")), 0.8f);
    // A 60 × 0.4 × 60 slab whose top lies at −6.02, about 3.6 below the bottom of the body's Z−
    // plate.
    addBox(m_root, QVector3D(60, 0.4f, 60), QVector3D(0, -6.22f, 0),
           makePhongMaterial(m_root, m_colours.ground, m_colours.groundAmbient, 2));
    // The 26 bars of the grid as one part: the renderer's work on every frame goes per part
    // (its jobs, a draw call and its state), and the bars are all alike.
    QEntity *grid = addBoxes(m_root, preview::groundGridBars(),
                             makePhongMaterial(m_root, m_colours.grid, m_colours.gridAmbient, 8));
    // Named so the grid can be found among the root's children by its name.
    grid->setObjectName(QStringLiteral("ground_grid"));
}

void install_preview_widget::createBody()
{
    // m_bodyRoot carries the rotation set by setBodyRotation. The markers and lever arrows hang
    // under it too, so they turn with the body.
    m_bodyRoot = new QEntity(m_root);
    m_bodyRoot->setObjectName(QStringLiteral("body"));
    m_bodyTransform = new Transform3D(m_bodyRoot);
    m_bodyRoot->addComponent(m_bodyTransform);
    // m_bodyVisual holds only the 12 × 4.8 × 12 box and its plates.
    m_bodyVisual = new QEntity(m_bodyRoot);
    addBox(m_bodyVisual, QVector3D(12, 4.8f, 12), QVector3D(), m_bodyMaterial);
    createFacePlates();
}

// Plates at 92 % of each face, 0.06 off it; bright with near-white text on the positive
// axes, dark with pale yellow text on the negative ones.
void install_preview_widget::createFacePlates()
{
    const QColor light(QStringLiteral("#F3F7FF")), pale(QStringLiteral("#FFEAA0"));
    // 0.92 × 4.8 = 4.416 and 0.92 × 12 = 11.04. Each plate is 0.08 thick and centred 0.06 from the
    // face, so it spans 0.02 to 0.10 outside it.
    const float side = 0.92f * 4.8f, face = 0.92f * 12.0f, thin = 0.08f;
    const QVector3D xPlate(thin, side, face), yPlate(face, side, thin), zPlate(face, thin, face);
    addFacePlate(QStringLiteral("X+"), QColor(QStringLiteral("#FF453A")), xPlate,
                 QVector3D(6.06f, 0, 0), light);
    addFacePlate(QStringLiteral("X-"), QColor(QStringLiteral("#6D1E1A")), xPlate,
                 QVector3D(-6.06f, 0, 0), pale);
    // The plate labels do not follow the scene axes. Y+ sits on the scene's −z face and Z+ on the
    // top (+y), and Y− and Z− sit on the opposite faces.
    addFacePlate(QStringLiteral("Y+"), QColor(QStringLiteral("#30D158")), yPlate,
                 QVector3D(0, 0, -6.06f), light);
    addFacePlate(QStringLiteral("Y-"), QColor(QStringLiteral("#1A5A32")), yPlate,
                 QVector3D(0, 0, 6.06f), pale);
    addFacePlate(QStringLiteral("Z+"), QColor(QStringLiteral("#0A84FF")), zPlate,
                 QVector3D(0, 2.46f, 0), light);
    addFacePlate(QStringLiteral("Z-"), QColor(QStringLiteral("#1A3F77")), zPlate,
                 QVector3D(0, -2.46f, 0), pale);
}

void install_preview_widget::addFacePlate(const QString &label, const QColor &plateColour,
                                          const QVector3D &size, const QVector3D &centre,
                                          const QColor &textColour)
{
    // Alpha 0.88 makes every plate translucent, so plates are drawn in the second pass and the
    // body shows through them.
    auto *material = makeMaterial(m_bodyVisual, withAlpha(plateColour, 210),
                                  plateColour.darker(kDarker), 10, 0.88f);
    addBox(m_bodyVisual, size, centre, material);
    const QVector3D normal = preview::facePlateNormal(size, centre);
    // The text mesh faces +z, so this rotation turns its front along the plate's outward normal.
    const QQuaternion outward = QQuaternion::rotationTo(QVector3D(0, 0, 1), normal);
    // With a unit normal, the label sits 0.2 from the plate's centre, clear of its outer surface
    // at 0.04. Forcing alpha 255 keeps the text opaque.
    addTextLabel(m_bodyVisual, label, centre + 0.2f * normal, withAlpha(textColour, 255), 1.45f,
                 outward);
}

void install_preview_widget::initAntennaMarker(AntennaMarker *marker, const QString &name,
                                               const QString &text, const QColor &colour)
{
    // The marker hangs under the body root, so marker positions are in the body's frame and follow
    // its rotation.
    marker->entity = new QEntity(m_bodyRoot);
    marker->entity->setObjectName(name);
    marker->transform = new Transform3D(marker->entity);
    marker->entity->addComponent(marker->transform);
    marker->entity->addComponent(m_layer);

    marker->disc = new QEntity(marker->entity);
    auto *disc = new Qt3DExtras::QCylinderMesh(marker->disc);
    // A disc of radius 3.6 and thickness 0.72, centred on the marker. Its alpha of 0.9 makes it
    // translucent.
    disc->setRadius(3.6f);
    disc->setLength(0.72f);
    disc->setSlices(28);
    disc->setRings(12);
    marker->discTransform = new Transform3D(marker->disc);
    marker->disc->addComponent(disc);
    marker->disc->addComponent(marker->discTransform);
    addLook(marker->disc,
            makeMaterial(marker->disc, withAlpha(colour, 225), colour.darker(kDarker), 14, 0.9f));

    marker->labelEntity = new QEntity(marker->entity);
    marker->labelMesh = new Qt3DExtras::QExtrudedTextMesh(marker->labelEntity);
    marker->labelMesh->setText(text);
    marker->labelMesh->setDepth(0.08f);
    marker->labelMesh->setFont(labelFont(10));
    // The label uses a plain Phong material added directly rather than through addLook, so it
    // stays in the opaque pass. updateAntennaMarker later rewrites its colours through this kept
    // pointer.
    marker->labelMaterial =
        makePhongMaterial(marker->labelEntity, colour, colour.darker(kDarker), 12);
    marker->labelTransform = makeTransform(marker->labelEntity, QVector3D(), QQuaternion(), 1.8f);
    marker->labelEntity->addComponent(marker->labelMesh);
    marker->labelEntity->addComponent(marker->labelMaterial);
    marker->labelEntity->addComponent(marker->labelTransform);
    marker->labelEntity->addComponent(m_layer);
}

void install_preview_widget::createAntennaMarkers()
{
    initAntennaMarker(&m_markerA, QStringLiteral("marker_a"), QStringLiteral("A"), kAntennaA);
    initAntennaMarker(&m_markerB, QStringLiteral("marker_b"), QStringLiteral("B"), kAntennaB);
}

// Replaced whole on every change of frame.
void install_preview_widget::buildNavigationFrame()
{
    // Deleting the old group also removes its arrows, labels and materials, because all of them
    // are its children.
    delete m_navigationGroup;
    m_navigationGroup = new QEntity(m_root);
    m_navigationGroup->setObjectName(QStringLiteral("navigation_frame"));
    m_navigationGroup->addComponent(m_layer);
    // preview::navigationAxes turns the frame number into the axes drawn; each axis adds its own
    // arrow and label.
    for (const preview::NavigationAxis &axis : preview::navigationAxes(m_navigationFrame))
        addAxisArrow(m_navigationGroup, axis.vector, axis.colour, axis.label);
}

// Translucent, so the axes never hide the body.
void install_preview_widget::addAxisArrow(QEntity *parent, const QVector3D &vector,
                                          const QColor &colour, const QString &label)
{
    const preview::ArrowPose pose = preview::axisArrowPose(vector);
    // No shaft, head or label is added when the pose says the arrow is not shown.
    if (!pose.shown) return;
    // One translucent material (alpha 0.36) is shared by the shaft and the head.
    auto *material =
        makeMaterial(parent, withAlpha(colour, 110), withAlpha(colour, 90).darker(130), 12, 0.36f);
    addCylinder(parent, 0.14f, pose.shaftLength, pose.shaftCentre, material, pose.rotation);
    addCone(parent, 0.34f, pose.headLength, pose.headCentre, material, pose.rotation);
    addTextLabel(parent, label, pose.labelPosition, withAlpha(colour, 180), 1.5f, QQuaternion());
}

void install_preview_widget::initLeverArrow(LeverArrow *arrow, const QString &name,
                                            const QColor &diffuse, const QColor &ambient,
                                            float shininess, float alpha, float shaftRadius,
                                            float headRadius, float headLength,
                                            const QString &label)
{
    // Lever arrows are children of the body root and start disabled; updateLeverArrow enables them
    // once it has a pose to show.
    arrow->entity = new QEntity(m_bodyRoot);
    arrow->entity->setObjectName(name);
    arrow->entity->setEnabled(false);
    arrow->entity->addComponent(m_layer);
    arrow->rootTransform = new Transform3D(arrow->entity);
    arrow->entity->addComponent(arrow->rootTransform);
    auto *material = makeMaterial(arrow->entity, diffuse, ambient, shininess, alpha);

    auto *shaft = new QEntity(arrow->entity);
    arrow->shaftMesh = new Qt3DExtras::QCylinderMesh(shaft);
    arrow->shaftMesh->setRadius(shaftRadius);
    // A placeholder length that updateLeverArrow replaces with the pose's shaft length.
    arrow->shaftMesh->setLength(0.1f);
    arrow->shaftTransform = new Transform3D(shaft);
    shaft->addComponent(arrow->shaftMesh);
    shaft->addComponent(arrow->shaftTransform);
    addLook(shaft, material);

    auto *head = new QEntity(arrow->entity);
    arrow->headMesh = new Qt3DExtras::QConeMesh(head);
    arrow->headMesh->setTopRadius(0);
    arrow->headMesh->setBottomRadius(headRadius);
    arrow->headMesh->setLength(headLength);
    arrow->headTransform = new Transform3D(head);
    head->addComponent(arrow->headMesh);
    head->addComponent(arrow->headTransform);
    addLook(head, material);

    arrow->labelEntity = new QEntity(arrow->entity);
    arrow->labelMesh = new Qt3DExtras::QExtrudedTextMesh(arrow->labelEntity);
    arrow->labelMesh->setText(label);
    arrow->labelMesh->setDepth(0.08f);
    arrow->labelMesh->setFont(labelFont(10));
    // The label's colour and shininess start at the defaults and are set by updateLeverArrow.
    arrow->labelMaterial = new Qt3DExtras::QPhongMaterial(arrow->labelEntity);
    arrow->labelTransform = makeTransform(arrow->labelEntity, QVector3D(), QQuaternion(), 0.95f);
    arrow->labelEntity->addComponent(arrow->labelMesh);
    arrow->labelEntity->addComponent(arrow->labelMaterial);
    arrow->labelEntity->addComponent(arrow->labelTransform);
    arrow->labelEntity->addComponent(m_layer);

    // The head length is kept because leverArrowPose needs it to split the vector into shaft and
    // head.
    arrow->headLength = headLength;
    // The flag mirrors the entity's enabled state, so setArrowEnabled can skip calls that would
    // change nothing.
    arrow->enabled = false;
}

void install_preview_widget::createLeverArrows()
{
    auto rgba = [](const char *rgb, int alpha) { return withAlpha(QColor(rgb), alpha); };
    // A and B share one size. The baseline arrow is thinner (shaft 0.09, head 0.16 × 0.62) and
    // carries the A->B label. Alphas of 0.42 and 0.34 make all three translucent.
    initLeverArrow(&m_arrowA, QStringLiteral("arrow_a"), rgba("#2F77F4", 120), rgba("#1D4EAA", 100),
                   12, 0.42f, 0.12f, 0.24f, 0.85f, QString());
    initLeverArrow(&m_arrowB, QStringLiteral("arrow_b"), rgba("#2FA84F", 120), rgba("#1F7337", 100),
                   12, 0.42f, 0.12f, 0.24f, 0.85f, QString());
    initLeverArrow(&m_baselineArrow, QStringLiteral("arrow_baseline"), rgba("#1282A2", 105),
                   rgba("#0E5C74", 95), 10, 0.34f, 0.09f, 0.16f, 0.62f, kBaselineLabel);
    // Placing both antennas at the origin runs every marker and arrow through its update once, so
    // each starts from a computed pose.
    setAntennaPositions(QVector3D(), QVector3D());
}

void install_preview_widget::setBodyRotation(const QQuaternion &rotation)
{
    // Rotating m_bodyRoot also turns the markers and lever arrows parented to it.
    if (m_bodyTransform) m_bodyTransform->setRotation(rotation);
}

void install_preview_widget::setAntennaPositions(const QVector3D &antennaA,
                                                 const QVector3D &antennaB)
{
    // The raw positions are kept so setAntennaVisible can replay them after the antennas were
    // hidden.
    m_antennaA = antennaA;
    m_antennaB = antennaB;
    // Both positions are mapped to the scene and multiplied by the same factor, so their ratio and
    // the direction between them are kept.
    m_previewScale = preview::antennaScale(antennaA, antennaB);
    const QVector3D a = m_previewScale * preview::toScene(antennaA);
    const QVector3D b = m_previewScale * preview::toScene(antennaB);
    updateAntennaMarker(&m_markerA, a, kAntennaA, QStringLiteral("A"));
    updateAntennaMarker(&m_markerB, b, kAntennaB, QStringLiteral("B"));
    // Each lever arrow runs from the body's origin to its antenna. The baseline arrow starts at A
    // and runs by b − a to B.
    updateLeverArrow(&m_arrowA, QVector3D(), a, kAntennaA, QString());
    updateLeverArrow(&m_arrowB, QVector3D(), b, kAntennaB, QString());
    updateLeverArrow(&m_baselineArrow, a, b - a, kBaseline, kBaselineLabel);
}

void install_preview_widget::setAntennaVisible(bool visible)
{
    // Repeating the current state changes nothing.
    if (visible == m_antennasVisible) return;
    m_antennasVisible = visible;
    for (AntennaMarker *marker : {&m_markerA, &m_markerB})
        if (marker->entity) marker->entity->setEnabled(visible);
    // Arrows are enabled only by updateLeverArrow, so showing the antennas again replays the
    // stored positions to recompute the poses and re-enable the arrows.
    if (visible) {
        setAntennaPositions(m_antennaA, m_antennaB);
        return;
    }
    // Hiding disables all three arrows at once; their poses are left as they are.
    for (LeverArrow *arrow : {&m_arrowA, &m_arrowB, &m_baselineArrow})
        setArrowEnabled(arrow, false);
}

void install_preview_widget::setNavigationFrame(int frame)
{
    // The axes are rebuilt only when the frame actually changes.
    if (frame == m_navigationFrame) return;
    m_navigationFrame = frame;
    buildNavigationFrame();
}

// Moves the marker; whether it is shown is setAntennaVisible's business.
void install_preview_widget::updateAntennaMarker(AntennaMarker *marker, const QVector3D &position,
                                                 const QColor &colour, const QString &text)
{
    // Any part not yet created makes this a no-op.
    if (!marker->entity || !marker->transform || !marker->labelTransform || !marker->labelMesh ||
        !marker->labelMaterial)
        return;
    marker->transform->setTranslation(position);
    marker->labelMesh->setText(text);
    marker->labelMaterial->setDiffuse(colour);
    marker->labelMaterial->setAmbient(colour.darker(kDarker));
    // This lifts the label 2.8 above the marker's centre, clear of the disc, whose half thickness
    // is 0.36.
    marker->labelTransform->setTranslation(kMarkerLabelOffset);
}

void install_preview_widget::setArrowEnabled(LeverArrow *arrow, bool enabled)
{
    // A missing entity or an unchanged state means nothing to do.
    if (!arrow->entity || arrow->enabled == enabled) return;
    arrow->entity->setEnabled(enabled);
    arrow->enabled = enabled;
}

void install_preview_widget::updateLeverArrow(LeverArrow *arrow, const QVector3D &origin,
                                              const QVector3D &vector, const QColor &colour,
                                              const QString &label)
{
    if (!arrow->entity) return;
    // While the antennas are hidden, an arrow stays disabled whatever its pose.
    if (!m_antennasVisible) {
        setArrowEnabled(arrow, false);
        return;
    }
    // The pose is computed in the arrow's own frame, starting at `origin`, with the stored head
    // length.
    const preview::ArrowPose pose = preview::leverArrowPose(origin, vector, arrow->headLength);
    // The root moves to the origin even when the pose is not shown, so it is already in place when
    // the arrow reappears.
    if (arrow->rootTransform) arrow->rootTransform->setTranslation(origin);
    if (!pose.shown) {
        setArrowEnabled(arrow, false);
        return;
    }
    setArrowEnabled(arrow, true);
    // The pose's shaft length replaces the 0.1 placeholder set in initLeverArrow.
    if (arrow->shaftMesh) arrow->shaftMesh->setLength(pose.shaftLength);
    if (arrow->headMesh) arrow->headMesh->setLength(pose.headLength);
    if (arrow->shaftTransform) {
        arrow->shaftTransform->setTranslation(pose.shaftCentre);
        arrow->shaftTransform->setRotation(pose.rotation);
    }
    if (arrow->headTransform) {
        arrow->headTransform->setTranslation(pose.headCentre);
        arrow->headTransform->setRotation(pose.rotation);
    }
    if (arrow->labelMesh && arrow->labelMaterial && arrow->labelTransform) {
        // Label text and colour are rewritten on every update, and the label turns with the
        // arrow's rotation.
        arrow->labelMesh->setText(label);
        arrow->labelMaterial->setDiffuse(colour);
        arrow->labelMaterial->setAmbient(colour.darker(kDarker));
        arrow->labelMaterial->setShininess(10);
        arrow->labelTransform->setTranslation(pose.labelPosition);
        arrow->labelTransform->setRotation(pose.rotation);
    }
}
