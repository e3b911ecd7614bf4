/*
 * Pads a value range and keeps a curve's running minimum and maximum in two monotonic deques:
 * append drops the held candidates each new point beats, removeBefore drops expired ones from the
 * front, and range reads both fronts.
 */
#include "plot_rules.h"

#include <algorithm>
#include <cmath>

std::pair<double, double> paddedValueRange(double lower, double upper)
{
    const double span = upper - lower;
    // Data from 2 to 12 gives 1.5 to 12.5; a flat curve at 3 gives 3 ± 5e-11.
    const double padding = span < 1e-9 ? 5e-11 : 0.05 * span;
    return {lower - padding, upper + padding};
}

void CurveValueRange::clear()
{
    m_lowest.clear();
    m_highest.clear();
}

void CurveValueRange::append(const double *keys, const double *values, int n)
{
    for (int i = 0; i < n; ++i) {
        const double v = values[i];
        // Such a point enters neither deque, so a curve of only such points has no range.
        if (std::isnan(v)) continue;
        // A point older than a lower (higher) one never again is the lowest (highest).
        while (!m_lowest.empty() && m_lowest.back().second >= v) m_lowest.pop_back();
        m_lowest.emplace_back(keys[i], v);
        while (!m_highest.empty() && m_highest.back().second <= v) m_highest.pop_back();
        m_highest.emplace_back(keys[i], v);
    }
}

void CurveValueRange::removeBefore(double key)
{
    while (!m_lowest.empty() && m_lowest.front().first < key) m_lowest.pop_front();
    while (!m_highest.empty() && m_highest.front().first < key) m_highest.pop_front();
}

bool CurveValueRange::range(double *lower, double *upper) const
{
    if (m_lowest.empty()) return false;
    *lower = m_lowest.front().second;
    *upper = m_highest.front().second;
    return true;
}
