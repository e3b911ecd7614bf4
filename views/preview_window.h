// The 3D window of the device preview: a window that Qt 3D draws into, with its aspect engine
// (rendering, mouse input for the orbit camera, frame logic), a camera that follows the
// window's shape and frames drawn only when the scene changes or the window is exposed. Used in
// place of Qt3DExtras::Qt3DWindow, which always asks for 4x multisampling: with software OpenGL
// (Mesa's llvmpipe, on machines without a GPU driver) that more than doubles the cost of every
// frame, so there the edges are drawn without it.
#ifndef QUORSEL_PREVIEW_WINDOW_H
#define QUORSEL_PREVIEW_WINDOW_H

#include <QWindow>

namespace Qt3DCore {
class QAspectEngine;
class QEntity;
}  // namespace Qt3DCore
namespace Qt3DRender {
class QCamera;
class QFrameGraphNode;
class QRenderSettings;
}  // namespace Qt3DRender

class PreviewWindow : public QWindow {
    Q_OBJECT
public:
    PreviewWindow();
    ~PreviewWindow() override;

    Qt3DRender::QCamera *camera() const { return m_camera; }
    void setActiveFrameGraph(Qt3DRender::QFrameGraphNode *frameGraph);
    // The scene; handed to the aspect engine when the window is first shown.
    void setRootEntity(Qt3DCore::QEntity *root);

    // Whether OpenGL is drawn by the processor (asked once per process).
    static bool softwareOpenGL();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;

private:
    void requestFrame();

    Qt3DCore::QAspectEngine *m_engine = nullptr;
    Qt3DCore::QEntity *m_engineRoot = nullptr;  // settings and camera, with the scene below
    Qt3DRender::QRenderSettings *m_renderSettings = nullptr;
    Qt3DRender::QCamera *m_camera = nullptr;
    Qt3DCore::QEntity *m_scene = nullptr;
    bool m_started = false;
};

#endif
