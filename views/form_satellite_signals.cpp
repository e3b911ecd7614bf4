#include "form_satellite_signals.h"

#include "ui_form_satellite_signals.h"

form_satellite_signals::form_satellite_signals(DataBus *bus, QWidget *parent)
    : QDialog(parent), ui(new Ui::form_satellite_signals), m_bus(bus)
{
    ui->setupUi(this);
    setWindowTitle(tr("GNSS Signals"));
    resize(720, 270);
}

form_satellite_signals::~form_satellite_signals()
{
    delete ui;
}
