// The spectrum of a sampled signal as the spectrum window draws it: Welch averaging of
// half-overlapping segments under a Hann or flat-top window, scaled so that a sine of amplitude
// a reads a, or as decibels below the peak, or as a power spectral density. Window-free.
#ifndef QUORSEL_WELCH_AVERAGE_H
#define QUORSEL_WELCH_AVERAGE_H

#include <QVector>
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
// a backlog that arrived at once stays an outlier. It sorts a copy of the steps.
double medianStep(const double *times, int n);
// Samples per second for a median step: 1 / step, or 1 when the step is not above 1e-9 s.
double sampleRateOfStep(double step);
// Whether the times, whose median step is `step`, tell the rate: at least two, the step above
// 1e-9 s, and no more than a quarter of them stamped at one instant. A backlog that a link
// delivers at once (right after it opens) makes the median step that of the backlog, not of the
// device: with half the samples in it the estimate is twice the rate, with more it is far off
// or none.
bool sampleRateKnown(const double *times, int n, double step);

// How the averaged bins are scaled and shown: the sample rate and the window's coherent gain,
// and the display mode.
struct Setup {
    double sampleRate = 1.0;
    double gain = 0.5;
    int displayMode = Amplitude;
};

struct Spectrum {
    QVector<double> frequencies;  // bins 1 .. N/2 (DC left out), Hz
    QVector<double> values;       // in the display mode's unit
    int segments = 0;
};

// The window function's values w(first) ... w(first + count - 1) of an n-sample segment
// (symmetric form; index 1 is flat-top, any other Hann) into `out`, which holds count values.
// Nothing is kept from call to call. No cosine per sample: the cosine of each sample's angle x
// comes from one cosine and sine per 64 samples, turned on by the step angle, and cos 2x to
// cos 4x follow from it by Chebyshev's recurrence; within 1e-12 of the window's formula.
void windowValues(int n, int windowFunction, int first, int count, double *out);

// The Welch sum of one spectrum: segments go in one by one (filled, windowed by the caller),
// their power is added up, and the average comes out scaled. begin() makes the FFT set-up and
// the working buffers for its segment length; they go with the accumulator (the spectrum window
// makes one per tick).
class Accumulator {
public:
    Accumulator();
    ~Accumulator();
    Accumulator(const Accumulator &) = delete;
    Accumulator &operator=(const Accumulator &) = delete;

    // Starts a spectrum of segments of n samples. False when n is no power of two from 8 to
    // 65536 or the FFT could not be set up; nothing may be added then.
    bool begin(int n);
    // The n samples of the next segment, to fill and window before add().
    float *segment();
    // Transforms the segment and adds the power of its bins.
    void add();
    // The average of the segments added since begin(), scaled by the set-up and shown in its
    // display mode; the DC bin is left out of the curve
    // but counts as the dB reference. False, with `out` untouched, when nothing was added.
    bool finish(const Setup &setup, Spectrum *out) const;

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
