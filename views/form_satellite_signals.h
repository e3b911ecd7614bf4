// The GNSS signal view: carrier-to-noise bars of every satellite and signal the receiver
// reports. Built once by the main window, hidden until asked for; gathers data only while shown.
#ifndef QUORSEL_FORM_SATELLITE_SIGNALS_H
#define QUORSEL_FORM_SATELLITE_SIGNALS_H

#include <QDialog>
#include <QMap>
#include <QVector>
#include <functional>

#include "sat_bars.h"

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
    // GSV frames of one constellation closer than this belong to one report and are merged.
    static constexpr qint64 kGsvMergeMs = 500;
    // Data of a constellation older than this goes at the next refresh.
    static constexpr qint64 kMaxAgeMs = 5000;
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
    // The host clock, milliseconds since the Unix epoch (tests drive their own).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    void refresh();

    Ui::form_satellite_signals *ui;
    // Per constellation letter: the bars of its last MSM frame, and when they came.
    QMap<char, QVector<SatBar>> m_msmBars;
    QMap<char, qint64> m_msmTimes;
    // Per constellation letter: the bars of its last GSV report, and when its last frame came.
    QMap<char, QVector<SatBar>> m_gsvBars;
    QMap<char, qint64> m_gsvTimes;
    int m_stationId = 0;  // of the last MSM frame that carried one
    SatBarWidget *m_barWidget = nullptr;
    QTimer *m_refreshTimer = nullptr;
    std::function<qint64()> m_clock;
};

#endif
