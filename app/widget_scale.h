// The UI scale of one widget: its fixed, minimum and maximum sizes are scaled from the sizes it had
// the first time it was scaled, so zooming in and out any number of times always lands on the
// designed sizes again.
#ifndef QUORSEL_WIDGET_SCALE_H
#define QUORSEL_WIDGET_SCALE_H

#include <QSize>

class QWidget;

// Dynamic properties that hold a widget's unscaled sizes; set once, never changed.
extern const char kBaseFixedSizeProperty[];
extern const char kBaseMinSizeProperty[];
extern const char kBaseMaxSizeProperty[];

// Each dimension > 0 becomes qRound(dimension * scale), at least 1; others stay as they are.
QSize scaledSize(const QSize &size, double scale);

// Scales one widget's fixed size, or its minimum and maximum sizes, from its stored base sizes
// (storing them on first sight).
void scaleWidgetSizes(QWidget *widget, double scale);

#endif
