// One 3D attitude window turned by the device's live roll, pitch and yaw. The main window builds
// one per request; it deletes itself when closed.
#ifndef QUORSEL_FORM_3D_H
#define QUORSEL_FORM_3D_H

#include <QDialog>
#include <QMap>
#include <QQuaternion>
#include <QString>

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

    // Stores the angles of one node's values (any node); applied on the next tick. Takes
    // "roll", "pitch", "imu_yaw" and "ins_yaw" when present and finite; the rest stays.
    // "ins_yaw" (clockwise heading) wins over "imu_yaw" (counter-clockwise) and is negated, so
    // a right turn turns the body right whichever the source.
    void onNodeValuesUpdated(const QMap<QString, double> &values);
    // Turns the preview's body to the stored angles.
    void applyAttitude();

    // Degrees; roll about scene +Z first, then pitch about +X, then yaw about +Y, all about
    // the fixed scene axes (yaw, pitch, roll as turns of the body in that order).
    static QQuaternion eulerToQuaternion(double r, double p, double y);

    // The stored angles in degrees; roll is held negated (the scene's roll axis, +Z, points
    // backward).
    double roll() const { return m_roll; }
    double pitch() const { return m_pitch; }
    double yaw() const { return m_yaw; }
    // 640 x 480 at the program's UI scale (the window opens with it and the scale's resizing of
    // windows asks for it).
    QSize sizeHint() const override;
    install_preview_widget *preview() const { return m_preview; }

private:
    Ui::form_3d *ui;
    install_preview_widget *m_preview = nullptr;
    QTimer *m_attitudeTimer = nullptr;
    double m_roll = 0;
    double m_pitch = 0;
    double m_yaw = 0;
};

#endif
