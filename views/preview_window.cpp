#include "preview_window.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QResizeEvent>
#include <Qt3DCore/QAspectEngine>
#include <Qt3DCore/QEntity>
#include <Qt3DInput/QInputAspect>
#include <Qt3DInput/QInputSettings>
#include <Qt3DLogic/QLogicAspect>
#include <Qt3DRender/QCamera>
#include <Qt3DRender/QFrameGraphNode>
#include <Qt3DRender/QRenderAspect>
#include <Qt3DRender/QRenderSettings>
#include <algorithm>

namespace {

QSurfaceFormat previewFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGL) {
        format.setVersion(4, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
    }
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(PreviewWindow::softwareOpenGL() ? 0 : 4);
    return format;
}

}  // namespace

bool PreviewWindow::softwareOpenGL()
{
    static const bool software = [] {
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        if (!context.create() || !context.makeCurrent(&surface)) return false;
        const auto *text =
            reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
        const QByteArray renderer = QByteArray(text ? text : "").toLower();
        context.doneCurrent();
        return renderer.contains("llvmpipe") || renderer.contains("softpipe") ||
               renderer.contains("swrast") || renderer.contains("software");
    }();
    return software;
}

PreviewWindow::PreviewWindow()
{
    setSurfaceType(QSurface::OpenGLSurface);
    // The renderer makes its OpenGL context from the default format when the render aspect
    // is registered: set it first.
    const QSurfaceFormat format = previewFormat();
    setFormat(format);
    QSurfaceFormat::setDefaultFormat(format);

    // The aspects, and with them the render thread, come at the first show (showEvent).
    m_engine = new Qt3DCore::QAspectEngine;

    m_engineRoot = new Qt3DCore::QEntity;
    m_renderSettings = new Qt3DRender::QRenderSettings(m_engineRoot);
    // A frame only when something changed (a turn of the body, the camera, the window's size):
    // drawing continuously cost two cores with software OpenGL, also with nothing moving.
    m_renderSettings->setRenderPolicy(Qt3DRender::QRenderSettings::OnDemand);
    m_engineRoot->addComponent(m_renderSettings);
    auto *input = new Qt3DInput::QInputSettings(m_engineRoot);
    input->setEventSource(this);
    m_engineRoot->addComponent(input);
    m_camera = new Qt3DRender::QCamera(m_engineRoot);
}

// The engine goes first: it stops the aspects' threads and frees the scene it was given.
PreviewWindow::~PreviewWindow()
{
    delete m_engine;
    if (!m_started) {  // never shown: the scene is still ours
        delete m_scene;
        delete m_engineRoot;
    }
}

void PreviewWindow::setActiveFrameGraph(Qt3DRender::QFrameGraphNode *frameGraph)
{
    m_renderSettings->setActiveFrameGraph(frameGraph);
}

void PreviewWindow::setRootEntity(Qt3DCore::QEntity *root)
{
    m_scene = root;
    if (m_started && m_scene) m_scene->setParent(m_engineRoot);
}

void PreviewWindow::showEvent(QShowEvent *event)
{
    if (!m_started) {
        // Registered only now: the render aspect starts its render thread at once, and an engine
        // deleted before that thread has set itself up waits for it for ever (the thread waits
        // for a lock the shutdown holds), which a busy machine made happen to pages that were
        // built and thrown away unseen.
        m_engine->registerAspect(new Qt3DRender::QRenderAspect);
        m_engine->registerAspect(new Qt3DInput::QInputAspect);
        m_engine->registerAspect(new Qt3DLogic::QLogicAspect);
        if (m_scene) m_scene->setParent(m_engineRoot);
        m_engine->setRootEntity(Qt3DCore::QEntityPtr(m_engineRoot));
        m_started = true;
    }
    QWindow::showEvent(event);
}

// Nothing keeps the pixels of an OpenGL window while it is hidden, minimised or covered: when it
// is shown or uncovered again, its area holds whatever the screen had there (stale pixels, black)
// until a frame is drawn. With frames drawn only on change, a still scene would never draw one.
void PreviewWindow::exposeEvent(QExposeEvent *event)
{
    if (isExposed()) requestFrame();
    QWindow::exposeEvent(event);
}

// Qt 3D has no call that asks for one frame, but the renderer draws one whenever the render
// settings changed since its last frame. It takes them over between frames, on this thread, so
// it sees the policy changed, not that it was ever continuous: one frame, then on demand again.
void PreviewWindow::requestFrame()
{
    m_renderSettings->setRenderPolicy(Qt3DRender::QRenderSettings::Always);
    m_renderSettings->setRenderPolicy(Qt3DRender::QRenderSettings::OnDemand);
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    const QSize size = event->size();
    m_camera->setAspectRatio(float(size.width()) / float(std::max(1, size.height())));
    QWindow::resizeEvent(event);
}
