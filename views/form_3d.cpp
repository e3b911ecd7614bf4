#include "form_3d.h"

#include "ui_form_3d.h"

form_3d::form_3d(DataBus *bus, QWidget *parent) : QDialog(parent), ui(new Ui::form_3d), m_bus(bus)
{
    ui->setupUi(this);
    setWindowTitle(tr("3D View"));
}

form_3d::~form_3d()
{
    delete ui;
}
