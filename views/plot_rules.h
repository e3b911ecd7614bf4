// The automatic value range of the time plot, kept without a window: the padding around what
// the curves hold, and the lowest and highest value of a curve as its points come and go.
#ifndef QUORSEL_PLOT_RULES_H
#define QUORSEL_PLOT_RULES_H

#include <deque>
#include <utility>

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

#endif
