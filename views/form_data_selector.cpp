#include "form_data_selector.h"

#include "ui_form_data_selector.h"

form_data_selector::form_data_selector(DataBus *bus, SignalHistoryStore *store, QWidget *parent)
    : QDialog(parent), ui(new Ui::form_data_selector), m_bus(bus), m_store(store)
{
    ui->setupUi(this);
    setWindowTitle(tr("Curve View"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
}

form_data_selector::~form_data_selector()
{
    delete ui;
}
