// The UI scale: every fixed, minimum and maximum size of every widget below a top-level window is
// scaled from the size that widget had the first time it was scaled, so zooming in and out any
// number of times always lands on the designed sizes again.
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

// Scales every widget below `window` (the window itself keeps its sizes). A window below it (a
// tool window whose parent is the main window) keeps its sizes as well: its minimum is what its
// layout gave it at the scale in force, which scaled again would be scaled twice (the device
// information window, 455 px wide at 2.0, asked 865 px at 1.9).
void scaleWidgetTree(QWidget *window, double scale);

#endif
