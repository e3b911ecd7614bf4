#include "dialog_can_update.h"

#include "ui_dialog_can_update.h"

dialog_can_update::dialog_can_update(QWidget *parent, int canPort)
    : QDialog(parent), ui(new Ui::dialog_can_update), m_canPort(canPort)
{
    ui->setupUi(this);
    setWindowTitle(tr("CAN Firmware Update"));
}

dialog_can_update::~dialog_can_update()
{
    delete ui;
}
