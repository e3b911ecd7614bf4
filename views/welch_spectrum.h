// The spectrum of a sampled signal as the spectrum window draws it: Welch averaging of
// half-overlapping segments under a Hann or flat-top window, scaled so that a sine of amplitude
// a reads a, or as decibels below the peak, or as a power spectral density. Window-free.
#ifndef QUORSEL_WELCH_SPECTRUM_H
#define QUORSEL_WELCH_SPECTRUM_H

#include <QVector>
#include <functional>
#include <memory>

namespace welch {

enum WindowFunction { Hann = 0, FlatTop = 1 };
enum DisplayMode { Amplitude = 0, Decibel = 1, Psd = 2 };

constexpr int kMinSegment = 8;
constexpr int kMaxSegment = 65536;
constexpr int kMaxPeaks = 5;

// The smallest power of two not below n (1 for n <= 1).
int nextPowerOfTwo(int n);
// 0.2156 for the flat-top window, 0.5 (Hann) for anything else.
double coherentGain(int windowFunction);
// The median step between the times, each step measured over a quarter of the samples
// ((t[i + L] - t[i]) / L, L = (n - 1) / 4); 0 for fewer than two times. Not the step between
// neighbours: the host stamps frames in whole milliseconds as they arrive, and a link that
// delivers several frames at once (a USB adapter, a busy window) gives most of them their
// neighbour's time, a median step of 0; measured over many samples the bursts average out, and
// a backlog that arrived at once stays an outlier. It sorts a copy of the steps: a tick takes it
// once and hands it on.
double medianStep(const double *times, int n);
// Samples per second for a median step: 1 / step, or 1 when the step is not above 1e-9 s.
double sampleRateOfStep(double step);
// Samples per second of the times: sampleRateOfStep(medianStep(times, n)), so 1 for fewer than
// two times.
double estimateSampleRate(const double *times, int n);
// Whether the times, whose median step is `step`, tell the rate: at least two, the step above
// 1e-9 s, and no more than a quarter of them stamped at one instant. A backlog that a link
// delivers at once (right after it opens) makes the median step that of the backlog, not of the
// device: with half the samples in it the estimate is twice the rate, with more it is far off
// or none.
bool sampleRateKnown(const double *times, int n, double step);

// How `count` samples are cut: segment length (a quarter of the samples rounded up to a power
// of two, from 8 to 65536), hop (half a segment) and number of segments.
struct Segmentation {
    int length = 0;
    int hop = 0;
    int segments = 0;
};
Segmentation segmentation(int count);
// The same with a given segment length (at most `count`).
Segmentation segmentation(int count, int length);

// What is decided before the Welch loop: the segment length N (a power of two from 8 to
// 65536), the sample rate and the window's coherent gain, which scale the bins, and how the
// bins are shown.
struct Setup {
    int length = 0;
    double sampleRate = 1.0;
    double gain = 0.5;
    int displayMode = Amplitude;
};
// Multiplies the n samples of one segment by the window, in place.
using Windowing = std::function<void(float *samples, int n)>;

struct Spectrum {
    QVector<double> frequencies;  // bins 1 .. N/2 (DC left out), Hz
    QVector<double> values;       // in the display mode's unit
    double sampleRate = 0;
    Segmentation segments;
};

// Computes spectra again and again, as the spectrum window does once a second: it keeps the
// FFT plan, the window's coefficients and the working buffers of the last segment length and
// window function. Recomputing the window for every segment cost a cosine per sample (a quarter
// of a million at N = 65536), and each of those calls into the maths library is slow after the
// window has painted (the painting leaves the processor's wide vector registers in a state that
// makes every later switch to the library's vector code expensive): most of an update's time.
class Analyzer {
public:
    Analyzer();
    ~Analyzer();
    Analyzer(const Analyzer &) = delete;
    Analyzer &operator=(const Analyzer &) = delete;

    // The spectrum of `count` samples (finite values) in segments of `setup.length` samples,
    // each windowed by `applyWindow`. False, with `out` untouched, when the length is no power
    // of two from 8 to `count` and 65536, or when the FFT could not be set up.
    bool compute(const double *values, int count, const Setup &setup, const Windowing &applyWindow,
                 Spectrum *out);
    // Multiplies the n samples by the window function (symmetric form; index 1 is flat-top, any
    // other Hann), whose coefficients are kept for the next call of the same length and function.
    void applyWindow(float *samples, int n, int windowFunction);

private:
    struct Plan;
    std::unique_ptr<Plan> m_plan;
};

struct Peak {
    double frequency;
    double value;
};
// The strongest local maxima (greater than both neighbours; never the first or last point),
// highest first, at most `maxPeaks`.
QVector<Peak> strongestPeaks(const QVector<double> &frequencies, const QVector<double> &values,
                             int maxPeaks = kMaxPeaks);

}  // namespace welch

#endif
