// A time plot of the signals of one catalogue subgroup of one data source: the newest samples
// at the right edge of a scrolling window (or all history), pulled from the history store every
// 33 ms. Top-level, deleted when closed; its subscriptions go with it.
#ifndef QUORSEL_PLOT_WINDOW_H
#define QUORSEL_PLOT_WINDOW_H

#include <QColor>
#include <QMainWindow>
#include <QMap>
#include <QStringList>
#include <QVector>

#include "data_selection.h"
#include "plot_rules.h"

class QCPAbstractLegendItem;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QCPLegend;
class QCustomPlot;
class QMouseEvent;
class QPushButton;
class QTimer;
class SignalHistoryStore;

// What the signal picker asks a plot window to draw.
struct FieldSpec {
    QString label;            // title
    QString unit;             // value axis label
    QStringList signalNames;  // one curve each, in this order
    double rangeMin = 0;      // default value range; equal bounds: automatic range
    double rangeMax = 0;
    double scale = 1.0;
    bool relative = false;  // each curve minus its first loaded value
};

class PlotWindow : public QMainWindow {
    Q_OBJECT
public:
    // The visible time span: 10 s at first; Ctrl+wheel keeps it within 0.5 s and an hour.
    static constexpr double kDefaultSeconds = 10.0;
    static constexpr double kMinSeconds = 0.5;
    static constexpr double kMaxSeconds = 3600.0;

    PlotWindow(const FieldSpec &spec, const DataSelection &selection, SignalHistoryStore *store,
               QWidget *parent = nullptr);
    ~PlotWindow() override;

    // The designed size at the program's UI scale (the scale's resizing of windows asks it).
    QSize sizeHint() const override;

private slots:
    void onRenderTick();
    void onMouseMove(QMouseEvent *event);
    void onLegendClick(QCPLegend *legend, QCPAbstractLegendItem *item, QMouseEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupToolbar();
    void setupPlot();
    // Colours and fonts from the theme and the UI scale, now and on every change of them.
    void applyStyle();
    void resetGraphs();
    void hideCrosshair();
    void updateLegendNames();
    void fitPenWidths();
    void rescaleValueAxis();
    void loadCurve(const QString &name, QCPGraph *graph, double start, double latest);
    void extendCurve(const QString &name, QCPGraph *graph, double latest, double earliest);
    // Scale and relative mode on the first n values of the last query of signal `name`.
    void applyScaleAndRelative(const QString &name, int n);
    QString readoutText(double x) const;

    // The colours of the curves, in the order of the signals (eight, then again).
    static const QVector<QColor> curvePalette;

    QCustomPlot *m_plot = nullptr;
    SignalHistoryStore *m_store;
    FieldSpec m_spec;
    QString m_sourceKey;
    QMap<QString, QCPGraph *> m_graphs;  // by signal name, iterated sorted
    QMap<QString, double> m_baselines;   // subtracted in relative mode, by signal name
    QCPItemStraightLine *m_vLine = nullptr;
    QCPItemStraightLine *m_hLine = nullptr;
    QCPItemText *m_readout = nullptr;
    bool m_crosshairEnabled = false;
    QTimer *m_renderTimer = nullptr;
    bool m_autoY;
    double m_windowSeconds = kDefaultSeconds;       // 1e9 while "All" is on
    double m_savedWindowSeconds = kDefaultSeconds;  // what "All" returns to
    QPushButton *m_allButton = nullptr;
    QMap<QString, double> m_lastTimes;  // newest sample on each loaded curve
    // What each curve holds, lowest to highest, followed as points are added and dropped.
    QMap<QString, CurveValueRange> m_valueRanges;
    double m_lastStart = -1e9;
    QVector<double> m_queryTimes;
    QVector<double> m_queryValues;
    bool m_restyling = false;
};

#endif
