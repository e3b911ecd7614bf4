/*
 * Computes a Welch spectrum in a single call with no state kept between calls. compute() estimates
 * the sample rate from the times and cuts the samples into half-overlapping segments. It windows
 * each segment, transforms it with kiss_fftr and sums the power of every bin. It then scales the
 * average into amplitude, PSD or dB and drops the DC bin. The FFT configuration is allocated and
 * freed within each call, and strongestPeaks() picks the highest local maxima of the curve that
 * comes out.
 */
#include "welch_spectrum.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace welch {

namespace {

constexpr double kFlatTopGain = 0.2156;
constexpr double kHannGain = 0.5;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

// The cap at 1 << 30 keeps p <<= 1 from overflowing int, so any n above 2^30 yields 2^30.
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

// For n = 9 the lag is 2, which gives 7 steps, and the median is the fourth smallest. A median at
// or below 1e-9 s falls back to a rate of 1, as fewer than two times do.
double estimateSampleRate(const double *times, int n)
{
    if (n < 2) return 1.0;
    const int lag = std::max(1, (n - 1) / 4);
    std::vector<double> steps(size_t(n - lag));
    for (int i = 0; i + lag < n; ++i) steps[size_t(i)] = (times[i + lag] - times[i]) / lag;
    const size_t mid = steps.size() / 2;
    std::nth_element(steps.begin(), steps.begin() + long(mid), steps.end());
    const double median = steps[mid];
    return median > 1e-9 ? 1.0 / median : 1.0;
}

// Symmetric form: x runs from 0 to exactly 2π, so Hann is 0 at both ends. This calls cos once per
// sample, or four times for flat-top.
void applyWindow(float *samples, int n, int windowFunction)
{
    if (n <= 0) return;
    const double denominator = n > 1 ? double(n - 1) : 1.0;
    for (int i = 0; i < n; ++i) {
        const double x = kTwoPi * i / denominator;
        double w;
        if (windowFunction == FlatTop)
            w = 0.21557895 - 0.41663158 * std::cos(x) + 0.27726316 * std::cos(2 * x) -
                0.08357895 * std::cos(3 * x) + 0.00694737 * std::cos(4 * x);
        else
            w = 0.5 * (1.0 - std::cos(x));
        samples[i] = float(samples[i] * w);
    }
}

// For count = 100: 100 / 4 = 25 rounds up to 32 with a hop of 16. Starts at 0, 16, 32, 48 and 64
// fit, since 64 + 32 = 96 ≤ 100, and 80 does not, giving 5 segments.
Segmentation segmentation(int count)
{
    Segmentation s;
    s.length = std::min(std::max(nextPowerOfTwo(count / 4), kMinSegment), kMaxSegment);
    s.hop = s.length / 2;
    // Never fewer than one segment: 8 or more samples always fill the first.
    s.segments = 1;
    for (int start = s.length - s.hop; start + s.length <= count; start += s.length - s.hop)
        ++s.segments;
    return s;
}

bool compute(const double *times, const double *values, int count, int windowFunction,
             int displayMode, Spectrum *out)
{
    if (count < kMinSegment) return false;
    const double fs = estimateSampleRate(times, count);
    const Segmentation seg = segmentation(count);
    const int n = seg.length;
    const int bins = n / 2 + 1;

    std::vector<double> power(size_t(bins), 0.0);
    std::vector<float> segment(size_t(n), 0.0f);
    std::vector<kiss_fft_cpx> spectrum(size_t(bins), kiss_fft_cpx{0.0f, 0.0f});
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    if (!cfg) return false;

    // The last start satisfies start + n ≤ count, so values[start + i] stays in range.
    for (int k = 0, start = 0; k < seg.segments; ++k, start += n - seg.hop) {
        for (int i = 0; i < n; ++i) segment[size_t(i)] = float(values[start + i]);
        applyWindow(segment.data(), n, windowFunction);
        kiss_fftr(cfg, segment.data(), spectrum.data());
        for (int b = 0; b < bins; ++b) {
            const double re = spectrum[size_t(b)].r, im = spectrum[size_t(b)].i;
            power[size_t(b)] += re * re + im * im;
        }
    }
    kiss_fftr_free(cfg);

    // kiss_fftr does not normalise: a sine of amplitude a gives a * N/2 * gain in its bin.
    const double scale = n * coherentGain(windowFunction);
    const double binWidth = fs / n;
    std::vector<double> level(static_cast<size_t>(bins));
    for (int b = 0; b < bins; ++b) {
        // Bins between DC and Nyquist are doubled to fold in the negative frequencies. A Hann sine
        // of amplitude 1 on a bin gives N/4, divided by N·0.5 that is 0.5, doubled that is 1.
        double a = std::sqrt(power[size_t(b)] / seg.segments) / scale;
        if (b > 0 && b < n / 2) a *= 2.0;
        level[size_t(b)] = displayMode == Psd ? a * a / binWidth : a;
    }
    if (displayMode == Decibel) {
        // The peak includes the DC bin, and the floor bounds the curve at −120 dB. An all-zero
        // signal reads −120 dB everywhere.
        double peak = *std::max_element(level.begin(), level.end());
        double floor;
        if (peak > 1e-30) {
            floor = peak * 1e-6;
        } else {
            floor = 1e-36;
            peak = 1e-30;
        }
        for (double &v : level) v = 20.0 * std::log10(std::max(v, floor) / peak);
    }

    out->frequencies.resize(bins - 1);
    out->values.resize(bins - 1);
    for (int b = 1; b < bins; ++b) {
        out->frequencies[b - 1] = b * fs / n;
        out->values[b - 1] = level[size_t(b)];
    }
    out->sampleRate = fs;
    out->segments = seg;
    return true;
}

// A flat top with equal neighbours yields no peak, and equal values may come out in either order.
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
