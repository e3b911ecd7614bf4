// The GNSS signal view: carrier-to-noise bars of every satellite and signal the receiver
// reports. Built once by the main window, hidden until asked for; gathers data only while shown.
#ifndef QUORSEL_FORM_SATELLITE_SIGNALS_H
#define QUORSEL_FORM_SATELLITE_SIGNALS_H

#include <QDialog>

#include "sat_signal_table.h"

class DataBus;
class QLabel;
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
    // An empty map (the bus was cleared) forgets everything, also while hidden; the source is
    // not looked at.
    void onNodeValuesUpdated(const QString &sessionId, const QString &nodeId,
                             const QMap<QString, double> &values);

    SatBarWidget *barWidget() const { return m_barWidget; }
    // 720 x 270 at the program's UI scale (or the contents' minimum, if more): the size the
    // dialog opens with and the one the scale's resizing of windows asks for.
    QSize sizeHint() const override;
    QString statusText() const;
    QString legendText() const;

private:
    void refresh();
    void updateLegend(const QVector<SatBar> &bars);

    Ui::form_satellite_signals *ui;
    SatSignalTable::Bars m_msmBars;
    SatSignalTable::Times m_msmTimes;
    SatSignalTable::Bars m_gsvBars;
    SatSignalTable::Times m_gsvTimes;
    int m_stationId = 0;  // of the last MSM frame that carried one
    SatSignalTable m_table{m_msmBars, m_msmTimes, m_gsvBars, m_gsvTimes, m_stationId};
    SatBarWidget *m_barWidget = nullptr;
    QLabel *m_legendLabel = nullptr;
    QTimer *m_refreshTimer = nullptr;
};

#endif
