// The GNSS signal view: carrier-to-noise bars of every satellite and signal the receiver
// reports. Built once by the main window, hidden until asked for; gathers data only while shown.
#ifndef QUORSEL_FORM_SATELLITE_SIGNALS_H
#define QUORSEL_FORM_SATELLITE_SIGNALS_H

#include <QDialog>

#include "sat_signal_table.h"

class DataBus;
class QTimer;
class SatBarWidget;
struct DataFrame;
namespace Ui {
class form_satellite_signals;
}

class form_satellite_signals : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 1000;
    static constexpr int kDefaultWidth = 720;
    static constexpr int kDefaultHeight = 270;

    form_satellite_signals(DataBus *bus, QWidget *parent = nullptr);
    ~form_satellite_signals() override;

    void onFrameReceived(const DataFrame &frame);
    // An empty map (the bus was cleared) forgets everything, also while hidden.
    void onNodeValuesUpdated(const QMap<QString, double> &values);

    SatBarWidget *barWidget() const { return m_barWidget; }
    // At least the size the dialog opens with, also when a window is fitted to its contents
    // before any data came (the chart alone asks for little).
    QSize sizeHint() const override;
    QString statusText() const;

private:
    void refresh();

    Ui::form_satellite_signals *ui;
    SatSignalTable m_table;
    SatBarWidget *m_barWidget = nullptr;
    QTimer *m_refreshTimer = nullptr;
};

#endif
