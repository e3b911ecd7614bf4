#include "dialog_ntrip_client.h"

#include "ui_dialog_ntrip_client.h"

dialog_ntrip_client::dialog_ntrip_client(DataBus *bus, QWidget *parent, int decoderPort)
    : QDialog(parent), ui(new Ui::dialog_ntrip_client), m_bus(bus), m_decoderPort(decoderPort)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
}

dialog_ntrip_client::~dialog_ntrip_client()
{
    delete ui;
}
