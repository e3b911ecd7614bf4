#include "form_imu_gauge.h"

#include "ui_form_imu_gauge.h"

form_imu_gauge::form_imu_gauge(DataBus *bus, QWidget *parent)
    : QWidget(parent), ui(new Ui::form_imu_gauge), m_bus(bus)
{
    ui->setupUi(this);
    setWindowTitle(tr("IMU/AHRS"));
}

form_imu_gauge::~form_imu_gauge()
{
    delete ui;
}
