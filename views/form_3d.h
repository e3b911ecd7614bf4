// One 3D attitude window turned by the device's live roll, pitch and yaw. The main window builds
// one per request; it deletes itself when closed.
#ifndef QUORSEL_FORM_3D_H
#define QUORSEL_FORM_3D_H

#include <QDialog>
#include <QMap>
#include <QQuaternion>
#include <QString>

#include "body_attitude.h"

class DataBus;
class QTimer;
class install_preview_widget;
namespace Ui {
class form_3d;
}

class form_3d : public QDialog {
    Q_OBJECT
public:
    form_3d(DataBus *bus, QWidget *parent = nullptr);
    ~form_3d() override;

    // Stores the angles of one node's values (any node); applied on the next tick.
    void onNodeValuesUpdated(const QMap<QString, double> &values);
    // Turns the preview's body to the stored angles.
    void applyAttitude();

    // Degrees; roll about scene +Z first, then pitch about +X, then yaw about +Y, all about
    // the fixed scene axes (yaw, pitch, roll as turns of the body in that order).
    static QQuaternion eulerToQuaternion(double r, double p, double y);

    const BodyAttitude &attitude() const { return m_attitude; }
    // 640 x 480 at the program's UI scale (the window opens with it and the scale's resizing of
    // windows asks for it).
    QSize sizeHint() const override;
    install_preview_widget *preview() const { return m_preview; }

private:
    Ui::form_3d *ui;
    install_preview_widget *m_preview = nullptr;
    QTimer *m_attitudeTimer = nullptr;
    BodyAttitude m_attitude;
};

#endif
