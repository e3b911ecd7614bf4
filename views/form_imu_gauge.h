// The IMU/AHRS panel: the latest sensor triads, attitude, status word and ship-motion values
// of the device, shown as the first page of the main window's tabs.
#ifndef QUORSEL_FORM_IMU_GAUGE_H
#define QUORSEL_FORM_IMU_GAUGE_H

#include <QWidget>

class DataBus;
namespace Ui {
class form_imu_gauge;
}

class form_imu_gauge : public QWidget {
    Q_OBJECT
public:
    form_imu_gauge(DataBus *bus, QWidget *parent = nullptr);
    ~form_imu_gauge() override;

private:
    Ui::form_imu_gauge *ui;
    DataBus *m_bus;
};

#endif
