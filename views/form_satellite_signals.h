// The GNSS signal view: carrier-to-noise bars of every satellite and signal the receiver
// reports. Built once by the main window, hidden until asked for.
#ifndef QUORSEL_FORM_SATELLITE_SIGNALS_H
#define QUORSEL_FORM_SATELLITE_SIGNALS_H

#include <QDialog>

class DataBus;
namespace Ui {
class form_satellite_signals;
}

class form_satellite_signals : public QDialog {
    Q_OBJECT
public:
    form_satellite_signals(DataBus *bus, QWidget *parent = nullptr);
    ~form_satellite_signals() override;

private:
    Ui::form_satellite_signals *ui;
    DataBus *m_bus;
};

#endif
