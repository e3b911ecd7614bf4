#include "form_inclination.h"

#include "ui_form_inclination.h"

form_inclination::form_inclination(DataBus *bus, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::form_inclination), m_bus(bus)
{
    ui->setupUi(this);
    setWindowTitle(tr("Inclinometer"));
}

form_inclination::~form_inclination()
{
    delete ui;
}

void form_inclination::setHeadingRange(bool signedRange)
{
    m_headingSigned = signedRange;
}
