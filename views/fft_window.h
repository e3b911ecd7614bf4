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
#include "welch_spectrum.h"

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

private slots:
    void updateSpectrum();

private:
    void setupControls();
    void setupPlot();
    void applyStyle();
    void showNothing();
    // The rules of the tick. The tick itself takes the segment length from welch::segmentation
    // and the rate from the median step it has already found for sampleRateKnown (the same
    // rules), so that it sorts the steps once. The Welch computation behind them keeps its FFT
    // plan and the window's coefficients from tick to tick.
    static double estimateSampleRate(const QVector<double> &times, int n);
    static int nextPowerOfTwo(int n);
    static double coherentGain(int windowFunction);
    void applyWindow(float *samples, int n, int windowFunction);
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
    QTimer m_timer;
    QVector<QCPItemLine *> m_peakLines;
    QVector<QCPItemText *> m_peakLabels;
    QVector<double> m_times;
    QVector<double> m_values;
    welch::Analyzer m_analyzer;
};

#endif
