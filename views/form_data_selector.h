// The signal picker ("Curve View"): a data source and the signal catalogue, from which time
// plots (one per subgroup and source) and spectra (one per signal and source) are opened; asking
// again for an open one raises it. Built once by the main window; closing it only hides it.
#ifndef QUORSEL_FORM_DATA_SELECTOR_H
#define QUORSEL_FORM_DATA_SELECTOR_H

#include <QDialog>
#include <QMap>

#include "data_selection.h"

class DataBus;
class DataSelectorWidget;
class FftWindow;
class PlotWindow;
class SignalHistoryStore;
namespace Ui {
class form_data_selector;
}

class form_data_selector : public QDialog {
    Q_OBJECT
public:
    form_data_selector(DataBus *bus, SignalHistoryStore *store, QWidget *parent = nullptr);
    ~form_data_selector() override;

    // The designed size at the program's UI scale (the scale's resizing of windows asks it).
    QSize sizeHint() const override;

    // A signal item stands for its whole subgroup; anything else is returned as it is.
    DataSelection plotSelection() const;
    // The current selection when it is a signal of a source, else the empty selection.
    DataSelection fftSelection() const;
    void openPlot(const DataSelection &selection);
    void openFft(const DataSelection &selection);

    static QString plotKey(const DataSelection &selection);
    static QString fftKey(const DataSelection &selection);

signals:
    // A plot or spectrum window was built, before its first show: the shell fits it into its
    // screen and has it follow the UI-scale steps, as its other windows.
    void windowOpened(QWidget *window);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void connectSignals();
    void updateButtons();

    Ui::form_data_selector *ui;
    DataSelectorWidget *m_selector;
    SignalHistoryStore *m_store;
    QMap<QString, PlotWindow *> m_plotWindows;
    QMap<QString, FftWindow *> m_fftWindows;
};

#endif
