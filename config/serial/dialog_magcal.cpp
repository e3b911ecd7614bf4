#include "dialog_magcal.h"

#include "ui_dialog_magcal.h"

dialog_magcal::dialog_magcal(QWidget *parent, int rawPort, int canPort)
    : QDialog(parent), ui(new Ui::dialog_magcal), m_rawPort(rawPort), m_canPort(canPort)
{
    ui->setupUi(this);
    setWindowTitle(tr("Magnetometer Calibration (Firmware >=170 Required)"));
}

dialog_magcal::~dialog_magcal()
{
    delete ui;
}

void dialog_magcal::setTransport(bool useCan, int port)
{
    m_useCan = useCan;
    if (useCan)
        m_canPort = port;
    else
        m_rawPort = port;
}
