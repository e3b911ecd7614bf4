// The signal picker ("Curve View"): the catalogue of signals per data source, from which time
// plots and spectra are opened. Built once by the main window, hidden until asked for.
#ifndef QUORSEL_FORM_DATA_SELECTOR_H
#define QUORSEL_FORM_DATA_SELECTOR_H

#include <QDialog>

class DataBus;
class SignalHistoryStore;
namespace Ui {
class form_data_selector;
}

class form_data_selector : public QDialog {
    Q_OBJECT
public:
    form_data_selector(DataBus *bus, SignalHistoryStore *store, QWidget *parent = nullptr);
    ~form_data_selector() override;

private:
    Ui::form_data_selector *ui;
    DataBus *m_bus;
    SignalHistoryStore *m_store;
};

#endif
