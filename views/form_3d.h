// One 3D attitude window turned by the device's live roll, pitch and yaw. The main window builds
// one per request; it deletes itself when closed.
#ifndef QUORSEL_FORM_3D_H
#define QUORSEL_FORM_3D_H

#include <QDialog>

class DataBus;
namespace Ui {
class form_3d;
}

class form_3d : public QDialog {
    Q_OBJECT
public:
    form_3d(DataBus *bus, QWidget *parent = nullptr);
    ~form_3d() override;

private:
    Ui::form_3d *ui;
    DataBus *m_bus;
};

#endif
