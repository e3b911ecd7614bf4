// The INS panel: raw IMU triads, GNSS receiver state and the navigation solution of a
// GNSS-aided inertial device; a page of the main window's tabs.
#ifndef QUORSEL_FORM_INS_H
#define QUORSEL_FORM_INS_H

#include <QMainWindow>

class DataBus;
namespace Ui {
class form_ins;
}

class form_ins : public QMainWindow {
    Q_OBJECT
public:
    form_ins(DataBus *bus, QWidget *parent = nullptr);
    ~form_ins() override;

private:
    Ui::form_ins *ui;
    DataBus *m_bus;
};

#endif
