#include "dialog_co_config.h"

#include "ui_dialog_co_config.h"

dialog_co_config::dialog_co_config(QWidget *parent, int canPort)
    : QDialog(parent), ui(new Ui::dialog_co_config), m_canPort(canPort)
{
    ui->setupUi(this);
    setWindowTitle(tr("CANopen Configuration"));
    setNodeId(m_nodeId);
}

dialog_co_config::~dialog_co_config()
{
    delete ui;
}

void dialog_co_config::setNodeId(uint8_t nodeId)
{
    m_nodeId = nodeId;
    ui->lb_node_id->setText(tr("Node ID: %1").arg(nodeId));
}
