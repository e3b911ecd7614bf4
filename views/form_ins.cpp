#include "form_ins.h"

#include "ui_form_ins.h"

form_ins::form_ins(DataBus *bus, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::form_ins), m_bus(bus)
{
    ui->setupUi(this);
}

form_ins::~form_ins()
{
    delete ui;
}
