// The rules of the time plot that hold without a window: the visible time span ("All" and
// Ctrl+wheel), the automatic value range and the scale and relative mode of a catalogue subgroup.
#ifndef QUORSEL_PLOT_RULES_H
#define QUORSEL_PLOT_RULES_H

#include <deque>
#include <optional>
#include <utility>

// The time span a plot shows: a window of seconds ending at the newest sample, or everything.
// It works on the two spans its owner keeps: the one shown (1e9 while "All" is on) and the one
// to return to when "All" goes off.
class PlotSpan {
public:
    static constexpr double kDefaultSeconds = 10.0;
    static constexpr double kMinSeconds = 0.5;
    static constexpr double kMaxSeconds = 3600.0;

    PlotSpan(double &seconds, double &savedSeconds) : m_seconds(seconds), m_saved(savedSeconds) {}
    PlotSpan(const PlotSpan &) = delete;
    PlotSpan &operator=(const PlotSpan &) = delete;

    double seconds() const { return m_seconds; }
    bool showsAll() const { return m_seconds >= kAllThreshold; }
    // Everything on, remembering the span; off returns to it.
    void setShowAll(bool all);
    // One Ctrl+wheel step: forward (positive delta) shortens the span by 0.8, backward
    // lengthens it by 1.25, within 0.5 to 3600 s. Call after switching "All" off.
    void zoom(int wheelDelta);
    // Where the time axis starts for a newest sample at `latest`.
    double windowStart(double latest) const { return showsAll() ? 0.0 : latest - m_seconds; }

private:
    static constexpr double kAll = 1e9;
    static constexpr double kAllThreshold = 1e8;
    double &m_seconds;
    double &m_saved;
};

// The value range shown under automatic scaling for data from `lower` to `upper`: 5 % of the
// span added on both sides, a range never narrower than 1e-10 in total.
std::pair<double, double> paddedValueRange(double lower, double upper);

// The lowest and highest value a curve holds while points join it at its newest end and leave
// it at its oldest, kept as they come and go: each step costs what changed (amortised), not the
// curve's length, so a curve of 180 000 points is not read again on every tick. It follows the
// curve's points exactly when it is told of every change (points that are not a number count
// for nothing, as in the plot's own range).
class CurveValueRange {
public:
    void clear();
    // Points newer than every point held, keys rising.
    void append(const double *keys, const double *values, int n);
    // Forgets the points whose key lies before `key`.
    void removeBefore(double key);
    // False while no point counts.
    bool range(double *lower, double *upper) const;

private:
    // Candidates for the extreme of a stretch that reaches to the newest point: keys rising,
    // values rising (lowest) or falling (highest), the extreme itself at the front.
    std::deque<std::pair<double, double>> m_lowest;
    std::deque<std::pair<double, double>> m_highest;
};

// Scale and relative mode, applied to each batch of samples of one signal as it is loaded.
class ValueTransform {
public:
    ValueTransform(double scale, bool relative) : m_scale(scale), m_relative(relative) {}

    // Scales the n values and, in relative mode, subtracts the signal's baseline. Without one
    // yet, the first scaled value of the batch becomes it (and is handed back in `baseline`).
    void apply(double *values, int n, std::optional<double> &baseline) const;

private:
    double m_scale;
    bool m_relative;
};

#endif
