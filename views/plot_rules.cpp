#include "plot_rules.h"

#include <algorithm>

void PlotSpan::setShowAll(bool all)
{
    if (all == showsAll()) return;
    if (all) {
        m_saved = m_seconds;
        m_seconds = kAll;
    } else {
        m_seconds = m_saved;
    }
}

void PlotSpan::zoom(int wheelDelta)
{
    m_seconds *= wheelDelta > 0 ? 0.8 : 1.25;
    m_seconds = std::max(kMinSeconds, std::min(kMaxSeconds, m_seconds));
}

std::pair<double, double> paddedValueRange(double lower, double upper)
{
    const double span = upper - lower;
    const double padding = span < 1e-9 ? 5e-11 : 0.05 * span;
    return {lower - padding, upper + padding};
}

void ValueTransform::apply(double *values, int n, std::optional<double> &baseline) const
{
    if (n <= 0) return;
    if (m_scale != 1.0)
        for (int i = 0; i < n; ++i) values[i] *= m_scale;
    if (!m_relative) return;
    if (!baseline) baseline = values[0];
    for (int i = 0; i < n; ++i) values[i] -= *baseline;
}
