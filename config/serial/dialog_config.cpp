#include "dialog_config.h"

#include "ui_dialog_config.h"

dialog_config::dialog_config(QWidget *parent, int rawPort)
    : QDialog(parent), ui(new Ui::dialog_config), m_rawPort(rawPort)
{
    ui->setupUi(this);
    setWindowTitle(tr("Configure Module"));
}

dialog_config::~dialog_config()
{
    delete ui;
}
