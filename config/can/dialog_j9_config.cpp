#include "dialog_j9_config.h"

#include "ui_dialog_j9_config.h"

dialog_j9_config::dialog_j9_config(QWidget *parent, int canPort)
    : QDialog(parent), ui(new Ui::dialog_j9_config), m_canPort(canPort)
{
    ui->setupUi(this);
    setNodeId(m_nodeId);
}

dialog_j9_config::~dialog_j9_config()
{
    delete ui;
}

void dialog_j9_config::setNodeId(uint8_t nodeId)
{
    m_nodeId = nodeId;
    setWindowTitle(tr("J1939 Protocol Configuration - Node ID: %1").arg(nodeId));
    ui->lb_node_id->setText(tr("Node ID: %1").arg(nodeId));
}
