// The spectrum of one catalogued signal of one data source, recomputed once a second from its
// recent history: Welch-averaged under a Hann or flat-top window, shown as amplitude, as dB
// below the peak or as power spectral density, with the five strongest peaks marked.
// Top-level, deleted when closed; its subscription goes with it.
#ifndef QUORSEL_FFT_WINDOW_H
#define QUORSEL_FFT_WINDOW_H

#include <QBrush>
#include <QMainWindow>
#include <QTimer>
#include <QVector>

#include "data_selection.h"
#include "welch_average.h"

class QCPGraph;
class QCPItemLine;
class QCPItemText;
class QComboBox;
class QCustomPlot;
class SignalHistoryStore;

// What the signal picker asks a spectrum window to analyse.
struct FftSpec {
    QString signal;
    QString label;
    QString unit;
    double windowSeconds = 10.0;
};

class FftWindow : public QMainWindow {
    Q_OBJECT
public:
    FftWindow(const FftSpec &spec, const DataSelection &selection, SignalHistoryStore *store,
              QWidget *parent = nullptr);
    ~FftWindow() override;

    // The designed size at the program's UI scale (the scale's resizing of windows asks it).
    QSize sizeHint() const override;

protected:
    // A new UI scale or theme restyles the plot, which paints its own canvas.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupControls();
    void setupPlot();
    // The tick of the 1000 ms timer: queries the history, averages the spectrum and draws it.
    void updateSpectrum();
    // Colours and fonts from the theme and the UI scale, now and on every change of them.
    void applyStyle();
    void showNothing();
    // Samples per second of the first n times: one over their median step, measured over a
    // quarter of the samples so that frames stamped in bursts do not hide the rate; 1 when the
    // step is not above 1e-9 s. `known` tells whether the times tell the rate at all: not while a
    // backlog delivered at once (right after a connect) is more than a quarter of them.
    static double estimateSampleRate(const QVector<double> &times, int n, bool *known = nullptr);
    static int nextPowerOfTwo(int n);
    static double coherentGain(int windowFunction);
    // Multiplies the n samples by the window function, in place.
    static void applyWindow(float *samples, int n, int windowFunction);
    void updatePeakMarkers(const QVector<double> &keys, const QVector<double> &values);
    void placePeakLabels();
    void clearPeakMarkers();

    QCustomPlot *m_plot = nullptr;
    QCPGraph *m_graph = nullptr;
    QBrush m_fill;  // the tint under an amplitude or PSD curve
    SignalHistoryStore *m_store;
    FftSpec m_spec;
    QString m_sourceKey;
    QComboBox *m_windowCombo = nullptr;
    QComboBox *m_fnCombo = nullptr;
    QComboBox *m_displayCombo = nullptr;
    QTimer m_timer{this};
    QVector<QCPItemLine *> m_peakLines;
    QVector<QCPItemText *> m_peakLabels;
    QVector<double> m_times;
    QVector<double> m_values;
    bool m_restyling = false;
};

#endif
