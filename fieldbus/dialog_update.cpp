#include "dialog_update.h"

#include "ui_dialog_update.h"

dialog_update::dialog_update(QWidget *parent, int rawPort)
    : QDialog(parent), ui(new Ui::dialog_update), m_rawPort(rawPort)
{
    ui->setupUi(this);
    setWindowTitle(tr("Firmware Update"));
}

dialog_update::~dialog_update()
{
    delete ui;
}
