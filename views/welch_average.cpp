#include "welch_average.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace welch {

namespace {

constexpr double kFlatTopGain = 0.2156;
constexpr double kHannGain = 0.5;
constexpr double kTwoPi = 6.283185307179586;
// Each turn by the step angle adds a rounding or two: after this many the cosine and sine are
// taken afresh, so the error stays near 1e-14 whatever the segment's length.
constexpr int kTurnsPerSeed = 64;

// The window's value for the cosine c of the sample's angle x: Hann 0.5 (1 - cos x); the
// five-term flat-top with cos 2x, cos 3x and cos 4x from c (cos (k+1)x = 2c cos kx - cos (k-1)x).
double windowValueOfCosine(double c, bool flatTop)
{
    if (!flatTop) return 0.5 * (1.0 - c);
    const double c2 = 2.0 * c * c - 1.0;
    const double c3 = 2.0 * c * c2 - c;
    const double c4 = 2.0 * c * c3 - c2;
    return 0.21557895 - 0.41663158 * c + 0.27726316 * c2 - 0.08357895 * c3 + 0.00694737 * c4;
}

}  // namespace

int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

double coherentGain(int windowFunction)
{
    return windowFunction == FlatTop ? kFlatTopGain : kHannGain;
}

double medianStep(const double *times, int n)
{
    if (n < 2) return 0.0;
    const int lag = std::max(1, (n - 1) / 4);
    std::vector<double> steps(size_t(n - lag));
    for (int i = 0; i + lag < n; ++i) steps[size_t(i)] = (times[i + lag] - times[i]) / lag;
    const size_t mid = steps.size() / 2;
    std::nth_element(steps.begin(), steps.begin() + long(mid), steps.end());
    return steps[mid];
}

double sampleRateOfStep(double step)
{
    return step > 1e-9 ? 1.0 / step : 1.0;
}

bool sampleRateKnown(const double *times, int n, double step)
{
    if (n < 2 || step <= 1e-9) return false;
    int run = 1, longest = 1;
    for (int i = 1; i < n; ++i) {
        run = times[i] - times[i - 1] <= 1e-9 ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return longest * 4 <= n;
}

void windowValues(int n, int windowFunction, int first, int count, double *out)
{
    const bool flatTop = windowFunction == FlatTop;
    const double span = n > 1 ? double(n - 1) : 1.0;  // x = 2 pi i / span
    const double step = kTwoPi / span;
    const double stepCos = std::cos(step), stepSin = std::sin(step);
    for (int k = 0; k < count; k += kTurnsPerSeed) {
        const int end = std::min(count, k + kTurnsPerSeed);
        const double x = kTwoPi * (first + k) / span;
        double c = std::cos(x), s = std::sin(x);
        for (int j = k; j < end; ++j) {
            out[j] = windowValueOfCosine(c, flatTop);
            const double turned = c * stepCos - s * stepSin;
            s = s * stepCos + c * stepSin;
            c = turned;
        }
    }
}

// The FFT plan of one segment length with its working buffers.
struct Accumulator::Plan {
    int length = 0;
    kiss_fftr_cfg fft = nullptr;
    std::vector<double> power;
    std::vector<float> segment;
    std::vector<kiss_fft_cpx> bins;
    int segments = 0;

    ~Plan() { release(); }
    void release()
    {
        if (fft) kiss_fftr_free(fft);
        fft = nullptr;
        length = 0;
    }
};

Accumulator::Accumulator() : m_plan(new Plan) {}

Accumulator::~Accumulator() = default;

bool Accumulator::begin(int n)
{
    Plan &plan = *m_plan;
    plan.segments = 0;
    if (n < kMinSegment || n > kMaxSegment || (n & (n - 1)) != 0) return false;
    if (n != plan.length || !plan.fft) {
        plan.release();
        plan.fft = kiss_fftr_alloc(n, 0, nullptr, nullptr);
        if (!plan.fft) return false;
        plan.length = n;
        plan.segment.assign(size_t(n), 0.0f);
        plan.bins.assign(size_t(n / 2 + 1), kiss_fft_cpx{0.0f, 0.0f});
    }
    plan.power.assign(size_t(n / 2 + 1), 0.0);
    return true;
}

float *Accumulator::segment()
{
    return m_plan->segment.data();
}

void Accumulator::add()
{
    Plan &plan = *m_plan;
    if (!plan.fft) return;
    kiss_fftr(plan.fft, plan.segment.data(), plan.bins.data());
    double *power = plan.power.data();
    const kiss_fft_cpx *bins = plan.bins.data();
    for (int b = 0, count = plan.length / 2 + 1; b < count; ++b) {
        const double re = bins[b].r, im = bins[b].i;
        power[b] += re * re + im * im;
    }
    ++plan.segments;
}

bool Accumulator::finish(const Setup &setup, Spectrum *out) const
{
    const Plan &plan = *m_plan;
    const int n = plan.length;
    if (plan.segments == 0 || !plan.fft) return false;
    const int bins = n / 2 + 1;
    const double fs = setup.sampleRate;
    // kiss_fftr does not normalise: a sine of amplitude a gives a * N/2 * gain in its bin.
    const double scale = n * setup.gain;
    const double binWidth = fs / n;
    const int displayMode = setup.displayMode;
    out->frequencies.resize(bins - 1);
    out->values.resize(bins - 1);
    double peak = 0;
    for (int b = 0; b < bins; ++b) {
        double a = std::sqrt(plan.power[size_t(b)] / plan.segments) / scale;
        if (b > 0 && b < n / 2) a *= 2.0;
        const double level = displayMode == Psd ? a * a / binWidth : a;
        // The DC bin is no point of the curve but counts for the dB reference.
        if (b == 0 || level > peak) peak = level;
        if (b > 0) {
            out->frequencies[b - 1] = b * fs / n;
            out->values[b - 1] = level;
        }
    }
    if (displayMode == Decibel) {
        double floor;
        if (peak > 1e-30) {
            floor = peak * 1e-6;
        } else {
            floor = 1e-36;
            peak = 1e-30;
        }
        for (double &v : out->values) v = 20.0 * std::log10(std::max(v, floor) / peak);
    }
    out->segments = plan.segments;
    return true;
}

QVector<Peak> strongestPeaks(const QVector<double> &frequencies, const QVector<double> &values,
                             int maxPeaks)
{
    QVector<Peak> peaks;
    const int size = std::min(frequencies.size(), values.size());
    if (size < 3) return peaks;
    for (int i = 1; i + 1 < size; ++i)
        if (values[i] > values[i - 1] && values[i] > values[i + 1])
            peaks.append({frequencies[i], values[i]});
    std::sort(peaks.begin(), peaks.end(),
              [](const Peak &a, const Peak &b) { return a.value > b.value; });
    if (peaks.size() > maxPeaks) peaks.resize(maxPeaks);
    return peaks;
}

}  // namespace welch
