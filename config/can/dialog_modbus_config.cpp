#include "dialog_modbus_config.h"

#include "ui_dialog_modbus_config.h"

dialog_modbus_config::dialog_modbus_config(ModbusMaster *master, QWidget *parent)
    : QDialog(parent), ui(new Ui::dialog_modbus_config), m_master(master)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowTitle(tr("RS485/Modbus Tool"));
    setModal(false);
}

dialog_modbus_config::~dialog_modbus_config()
{
    delete ui;
}

void dialog_modbus_config::setPollingChecked(bool checked)
{
    if (checked == m_pollingChecked) return;
    m_pollingChecked = checked;
    if (!checked) emit stopPollingRequested();
}
