/*
 * Scales a widget's size constraints from base sizes kept in dynamic properties, so repeated calls
 * with different scales always start from the first sizes seen and never compound. A widget whose
 * minimum equals its positive maximum is treated as fixed. Otherwise the minimum and maximum are
 * handled separately, and only dimensions with a real limit change.
 */
#include "widget_scale.h"

#include <QVariant>
#include <QWidget>
#include <QtGlobal>

const char kBaseFixedSizeProperty[] = "__vz_base_fixed_size";
const char kBaseMinSizeProperty[] = "__vz_base_min_size";
const char kBaseMaxSizeProperty[] = "__vz_base_max_size";

namespace {

// QWIDGETSIZE_MAX is "no limit": a stored 0 stands for it so that scaling never turns the
// framework's unbounded size into a huge finite one.
constexpr int kUnbounded = QWIDGETSIZE_MAX;
constexpr int kLargestBounded = QWIDGETSIZE_MAX - 1;

QSize storedOrRemember(QWidget *widget, const char *property, const QSize &current)
{
    const QVariant stored = widget->property(property);
    // Once a base is stored, the widget's current size is ignored.
    if (stored.isValid()) return stored.toSize();
    widget->setProperty(property, current);
    return current;
}

int scaledMaximum(int base, double scale)
{
    // A stored 0 means unbounded and gives back QWIDGETSIZE_MAX.
    if (base < 1) return kUnbounded;
    // For example, base 200 at scale 1.25 gives 250, and base 1 at scale 0.4 rounds to 0 and is
    // raised to 1.
    return qMax(1, qRound(base * scale));
}

}  // namespace

QSize scaledSize(const QSize &size, double scale)
{
    QSize result = size;
    // Dimensions of zero or less stay as they are, so a zero minimum remains no minimum.
    if (size.width() > 0) result.setWidth(qMax(1, qRound(size.width() * scale)));
    if (size.height() > 0) result.setHeight(qMax(1, qRound(size.height() * scale)));
    return result;
}

void scaleWidgetSizes(QWidget *widget, double scale)
{
    if (!widget) return;
    const QSize min = widget->minimumSize();
    const QSize max = widget->maximumSize();

    // For example, a fixed 300x120 at scale 1.5 becomes 450x180, and at 1.0 later it returns to
    // 300x120.
    if (min == max && min.width() > 0 && min.height() > 0) {
        const QSize base = storedOrRemember(widget, kBaseFixedSizeProperty, min);
        widget->setFixedSize(scaledSize(base, scale));
        return;
    }

    // A minimum of zero in both dimensions has nothing to scale and stores no base.
    if (min.width() >= 1 || min.height() >= 1) {
        const QSize base = storedOrRemember(widget, kBaseMinSizeProperty, min);
        widget->setMinimumSize(scaledSize(base, scale));
    }

    const auto bounded = [](int v) { return v >= 1 && v <= kLargestBounded; };
    if (bounded(max.width()) || bounded(max.height())) {
        QSize base;
        const QVariant stored = widget->property(kBaseMaxSizeProperty);
        if (stored.isValid()) {
            base = stored.toSize();
        } else {
            // For example, a maximum of (400, QWIDGETSIZE_MAX) is stored as (400, 0); at scale 2
            // it becomes (800, QWIDGETSIZE_MAX).
            base = QSize(max.width() > kLargestBounded ? 0 : max.width(),
                         max.height() > kLargestBounded ? 0 : max.height());
            widget->setProperty(kBaseMaxSizeProperty, base);
        }
        widget->setMaximumSize(scaledMaximum(base.width(), scale),
                               scaledMaximum(base.height(), scale));
    }
}
