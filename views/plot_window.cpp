/*
 * Plots the signals of one field of one source against time from a shared history store. The
 * constructor subscribes each signal and the destructor unsubscribes it; a 33 ms timer drives
 * onRenderTick, which loads or extends each visible curve, trims what the history dropped, then
 * refreshes pen widths, the automatic value range and the legend's latest values before one queued
 * replot. m_valueRanges, m_lastTimes and m_baselines are kept per signal name in step with each
 * graph's data. Toolbar buttons, Ctrl+wheel and legend clicks only change state that the next tick
 * uses.
 */
#include "plot_window.h"

#include <qcustomplot.h>

#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include "data_frame.h"
#include "plot_style.h"
#include "signal_history_store.h"

namespace {

constexpr int kRenderIntervalMs = 33;
constexpr double kPenWidth = 1.2;
constexpr double kDensePenWidth = 1.0;
// "All": a span that reaches back beyond any history.
constexpr double kAllSeconds = 1e9;
// Any span at or above this counts as All, and the window then starts at time 0.
constexpr double kAllThreshold = 1e8;

}  // namespace

// Each graph stores its index into this palette so applyStyle can recolour it from the base colour
// on every theme change.
const QVector<QColor> PlotWindow::curvePalette{
    QColor(Qt::blue),    QColor(Qt::red),     QColor(0, 160, 0),   QColor(Qt::cyan),
    QColor(200, 120, 0), QColor(Qt::magenta), QColor(128, 0, 128), QColor(Qt::darkCyan)};

// m_autoY starts on for a field whose range minimum equals its maximum, that is, one without a
// fixed value range.
PlotWindow::PlotWindow(const FieldSpec &spec, const DataSelection &selection,
                       SignalHistoryStore *store, QWidget *parent)
    : QMainWindow(parent),
      m_store(store),
      m_spec(spec),
      m_sourceKey(selection.sourceKey),
      m_autoY(spec.rangeMin == spec.rangeMax)
{
    resize(sizeHint());
    setWindowTitle(
        QStringLiteral("%1 [%2]").arg(m_spec.label, DataFrameUtils::nodeLabelFromKey(m_sourceKey)));
    // A top-level window even though it has a parent; with WA_DeleteOnClose, closing it runs the
    // destructor that ends the subscriptions.
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);

    m_plot = new QCustomPlot(this);
    setCentralWidget(m_plot);
    setupToolbar();
    setupPlot();

    if (m_store)
        for (const QString &name : qAsConst(m_spec.signalNames))
            m_store->subscribe(m_sourceKey, name);

    m_renderTimer = new QTimer(this);
    m_renderTimer->setInterval(kRenderIntervalMs);
    connect(m_renderTimer, &QTimer::timeout, this, &PlotWindow::onRenderTick);
    m_renderTimer->start();
}

QSize PlotWindow::sizeHint() const
{
    return plotstyle::scaledWindowSize(this, QSize(560, 400));
}

PlotWindow::~PlotWindow()
{
    if (m_store)
        for (const QString &name : qAsConst(m_spec.signalNames))
            m_store->unsubscribe(m_sourceKey, name);
}

void PlotWindow::setupToolbar()
{
    QToolBar *bar = addToolBar(QStringLiteral("Controls"));
    bar->setMovable(false);
    auto button = [bar](const QString &text, bool checked) {
        auto *b = new QPushButton(text, bar);
        b->setObjectName(QString(text).remove(QLatin1Char(' ')).prepend(QLatin1String("btn_")));
        b->setCheckable(true);
        b->setChecked(checked);
        bar->addWidget(b);
        return b;
    };
    m_allButton = button(QStringLiteral("All"), false);
    // All saves the current span and restores it when unchecked; Ctrl+wheel while All is on
    // unchecks it first, so the wheel scales the restored span.
    connect(m_allButton, &QPushButton::toggled, this, [this](bool on) {
        if (on) {
            m_savedWindowSeconds = m_windowSeconds;
            m_windowSeconds = kAllSeconds;
        } else {
            m_windowSeconds = m_savedWindowSeconds;
        }
    });
    bar->addSeparator();
    QPushButton *autoY = button(QStringLiteral("Auto Y"), m_autoY);
    connect(autoY, &QPushButton::toggled, this, [this](bool on) {
        m_autoY = on;
        // Turning automatic scaling off returns the value axis to the field's fixed range at once.
        if (!on) m_plot->yAxis->setRange(m_spec.rangeMin, m_spec.rangeMax);
    });
    bar->addSeparator();
    QPushButton *crosshair = button(QStringLiteral("Crosshair"), false);
    connect(crosshair, &QPushButton::toggled, this, [this](bool on) {
        m_crosshairEnabled = on;
        if (!on) {
            hideCrosshair();
            m_plot->replot(QCustomPlot::rpQueuedReplot);
        }
    });
}

void PlotWindow::setupPlot()
{
    m_plot->setPlottingHints(QCP::phFastPolylines);
#ifdef QCUSTOMPLOT_USE_OPENGL
    m_plot->setOpenGl(true, 16);
#endif
    // A new top row holds the title above the axis rect; plotstyle::apply finds it there as a text
    // element to restyle it.
    m_plot->plotLayout()->insertRow(0);
    m_plot->plotLayout()->addElement(
        0, 0,
        new QCPTextElement(m_plot, m_spec.label, QFont(QStringLiteral("Arial"), 10, QFont::Bold)));

    for (int i = 0; i < m_spec.signalNames.size(); ++i) {
        const QString &name = m_spec.signalNames.at(i);
        QCPGraph *graph = m_plot->addGraph();
        graph->setName(name);
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone, 6));
        graph->setAdaptiveSampling(true);
        graph->setProperty("paletteIndex", i % curvePalette.size());
        m_graphs.insert(name, graph);
    }

    m_plot->xAxis->setLabel(tr("Time (s)"));
    m_plot->yAxis->setLabel(m_spec.relative ? m_spec.unit + QStringLiteral(" [Δ]") : m_spec.unit);
    if (!m_autoY) m_plot->yAxis->setRange(m_spec.rangeMin, m_spec.rangeMax);

    m_plot->legend->setVisible(true);
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    m_plot->legend->setSelectableParts(QCPLegend::spItems);
    connect(m_plot, &QCustomPlot::legendClick, this, &PlotWindow::onLegendClick);

    // The time axis follows the data; the user drags and zooms the value axis only.
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Vertical);
    m_plot->axisRect()->setRangeZoom(Qt::Vertical);

    const QPen crossPen(QColor(130, 130, 130), 1, Qt::DashLine);
    m_vLine = new QCPItemStraightLine(m_plot);
    m_hLine = new QCPItemStraightLine(m_plot);
    for (QCPItemStraightLine *line : {m_vLine, m_hLine}) {
        line->setPen(crossPen);
        line->setVisible(false);
        // In plot coordinates a straight line through (x, 0) and (x, 1) is the vertical line at x,
        // and through (0, y) and (1, y) the horizontal one at y; onMouseMove sets them so.
        line->point1->setType(QCPItemPosition::ptPlotCoords);
        line->point2->setType(QCPItemPosition::ptPlotCoords);
    }
    m_readout = new QCPItemText(m_plot);
    m_readout->setVisible(false);
    m_readout->position->setType(QCPItemPosition::ptPlotCoords);
    m_readout->setPositionAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_readout->setTextAlignment(Qt::AlignLeft);
    m_readout->setPadding(QMargins(5, 4, 5, 4));
    m_readout->setBrush(QColor(255, 255, 240, 220));
    m_readout->setPen(QPen(Qt::darkGray));
    m_readout->setColor(Qt::black);

    connect(m_plot, &QCustomPlot::mouseMove, this, &PlotWindow::onMouseMove);
    m_plot->setMouseTracking(true);
    m_plot->installEventFilter(this);
    // Comes last because it sets the pens of the graphs and the font of the readout created above.
    applyStyle();
}

// Curve, legend and readout colours and fonts follow the theme and the UI scale; at scale 1 in
// the light theme they are the plain ones (black text, the curve palette as it is).
void PlotWindow::applyStyle()
{
    plotstyle::apply(m_plot);
    m_plot->legend->setFont(plotstyle::scaledFont(m_plot, QStringLiteral("Courier New"), 8));
    m_readout->setFont(plotstyle::scaledFont(m_plot, QStringLiteral("Courier New"), 8));
    for (QCPGraph *graph : qAsConst(m_graphs)) {
        const QColor color = curvePalette.at(graph->property("paletteIndex").toInt());
        // Keeps the width fitPenWidths last chose, so a restyle does not undo a dense curve's
        // thinner pen.
        const double width = graph->pen().widthF() == kDensePenWidth ? kDensePenWidth : kPenWidth;
        graph->setPen(QPen(plotstyle::onCanvas(m_plot, color), width, Qt::SolidLine));
        if (QCPPlottableLegendItem *item = m_plot->legend->itemWithPlottable(graph))
            item->setTextColor(plotstyle::legendText(m_plot, graph->visible()));
    }
}

void PlotWindow::onRenderTick()
{
    // A hidden window does no work per tick; it catches up once shown.
    if (!isVisible() || !m_store || m_sourceKey.isEmpty()) return;
    const double latest = m_store->latestTime(m_sourceKey);
    // No data for the source: the curves are cleared once, when something was drawn, not on every
    // tick.
    if (latest <= 0) {
        if (!m_lastTimes.isEmpty()) {
            resetGraphs();
            m_plot->replot(QCustomPlot::rpQueuedReplot);
        }
        return;
    }
    const double start = m_windowSeconds >= kAllThreshold ? 0.0 : latest - m_windowSeconds;
    // A start that moved back more than 1 ms since the last tick needs points before those loaded,
    // so curves reload: at latest 100 s, a span going from 10 to 20 s moves the start from 90 to
    // 80, below 89.999.
    const double threshold = m_lastStart - 0.001;
    m_lastStart = start;

    const double earliest = m_store->earliestTime(m_sourceKey);
    for (auto it = m_graphs.constBegin(); it != m_graphs.constEnd(); ++it) {
        QCPGraph *graph = it.value();
        // A hidden curve holds no data and forgets its last time, so showing it again takes the
        // reload branch.
        if (!graph->visible()) {
            graph->data()->clear();
            m_valueRanges[it.key()].clear();
            m_lastTimes.remove(it.key());
        } else if (start < threshold || !m_lastTimes.contains(it.key())) {
            loadCurve(it.key(), graph, start, latest);
        } else {
            extendCurve(it.key(), graph, latest, earliest);
        }
    }

    // Order matters: pen widths count samples inside this new time range, and the legend reads the
    // last values just added.
    m_plot->xAxis->setRange(start, latest);
    fitPenWidths();
    if (m_autoY) rescaleValueAxis();
    updateLegendNames();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void PlotWindow::loadCurve(const QString &name, QCPGraph *graph, double start, double latest)
{
    // Dropping the baseline makes applyScaleAndRelative take the first loaded value as the new
    // one.
    m_baselines.remove(name);
    const int n = m_store->query(m_sourceKey, name, start, latest, m_queryTimes, m_queryValues);
    applyScaleAndRelative(name, n);
    graph->data()->clear();
    CurveValueRange &values = m_valueRanges[name];
    values.clear();
    // With no samples the last time is forgotten, so the next tick tries a full load again rather
    // than an extension.
    if (n < 1) {
        m_lastTimes.remove(name);
        return;
    }
    // Passed as sorted, as the value range's append also needs keys rising; the newest time is
    // remembered for extendCurve.
    graph->addData(m_queryTimes, m_queryValues, true);
    values.append(m_queryTimes.constData(), m_queryValues.constData(), n);
    m_lastTimes.insert(name, m_queryTimes[n - 1]);
}

void PlotWindow::extendCurve(const QString &name, QCPGraph *graph, double latest, double earliest)
{
    // Asks only for samples later than the newest one drawn, starting 1 µs after its time.
    const int n = m_store->query(m_sourceKey, name, m_lastTimes.value(name) + 1e-6, latest,
                                 m_queryTimes, m_queryValues);
    CurveValueRange &values = m_valueRanges[name];
    if (n > 0) {
        applyScaleAndRelative(name, n);
        graph->addData(m_queryTimes, m_queryValues, true);
        values.append(m_queryTimes.constData(), m_queryValues.constData(), n);
        m_lastTimes.insert(name, m_queryTimes[n - 1]);
    }
    // Points left of the window stay until the history itself has dropped them.
    graph->data()->removeBefore(earliest);
    // The value range must see the same removals as the graph's data to keep matching it.
    values.removeBefore(earliest);
    // A curve emptied by the trim forgets its last time, so the next tick reloads it.
    if (graph->data()->isEmpty()) m_lastTimes.remove(name);
}

// A relative curve keeps its baseline while it is only extended; a reload takes a new one.
void PlotWindow::applyScaleAndRelative(const QString &name, int n)
{
    if (n <= 0) return;
    double *values = m_queryValues.data();
    // Scaling comes before the baseline, so the baseline is in scaled units: with scale 2, a first
    // value 5 sets baseline 10 and a later 6 plots as 2.
    if (m_spec.scale != 1.0)
        for (int i = 0; i < n; ++i) values[i] *= m_spec.scale;
    if (!m_spec.relative) return;
    auto baseline = m_baselines.constFind(name);
    // The first value of the first batch since a load becomes the baseline; later extensions
    // subtract the same one.
    if (baseline == m_baselines.constEnd()) baseline = m_baselines.insert(name, values[0]);
    for (int i = 0; i < n; ++i) values[i] -= baseline.value();
}

// Curves are drawn 1.2 px wide; one with more samples in view than two per pixel column is
// drawn by adaptive sampling as a dense band, where the wider line looks no different but costs
// the raster engine four times as much as a 1 px line (6 curves of 180 000 samples: some 30 ms
// a frame instead of 8, more than the tick's whole period).
void PlotWindow::fitPenWidths()
{
    const QCPRange time = m_plot->xAxis->range();
    const int columns = std::max(1, m_plot->axisRect()->width());
    for (QCPGraph *graph : qAsConst(m_graphs)) {
        const QSharedPointer<QCPGraphDataContainer> data = graph->data();
        // Samples whose keys fall inside the time axis range: with 1500 of them across a 500 px
        // wide rect, 1500 > 1000 picks the 1 px pen.
        const int inView =
            int(data->findEnd(time.upper, false) - data->findBegin(time.lower, false));
        const double width = inView > 2 * columns ? kDensePenWidth : kPenWidth;
        if (graph->pen().widthF() != width) {
            QPen pen = graph->pen();
            pen.setWidthF(width);
            graph->setPen(pen);
        }
    }
}

// The range of what the visible curves hold, padded. Without any point the axis stays as it
// is: padding the range the user left would widen it on every tick. The curves' ranges are kept
// as their points come and go: reading every point on every tick cost 93 % of a tick with
// 6 curves of 180 000 points.
void PlotWindow::rescaleValueAxis()
{
    bool haveRange = false;
    QCPRange range;
    for (auto it = m_graphs.constBegin(); it != m_graphs.constEnd(); ++it) {
        if (!it.value()->visible()) continue;
        QCPRange r;
        // operator[] adds an empty range for a name not yet loaded, which reports no points and is
        // skipped.
        if (!m_valueRanges[it.key()].range(&r.lower, &r.upper)) continue;
        if (!haveRange) {
            range = r;
            haveRange = true;
        } else {
            range.expand(r);
        }
    }
    if (!haveRange) return;
    const auto padded = paddedValueRange(range.lower, range.upper);
    m_plot->yAxis->setRange(padded.first, padded.second);
}

void PlotWindow::updateLegendNames()
{
    for (auto it = m_graphs.constBegin(); it != m_graphs.constEnd(); ++it) {
        const QSharedPointer<QCPGraphDataContainer> data = it.value()->data();
        if (data->isEmpty()) continue;
        // The legend shows each curve's newest value to 3 decimals, for example "x: 1.250"; an
        // empty curve keeps its previous name.
        const double last = (data->constEnd() - 1)->value;
        it.value()->setName(QStringLiteral("%1: %2").arg(it.key()).arg(last, 0, 'f', 3));
    }
}

void PlotWindow::resetGraphs()
{
    // The legend's values go with the curves: a source that is gone shows none.
    for (auto it = m_graphs.constBegin(); it != m_graphs.constEnd(); ++it) {
        it.value()->data()->clear();
        it.value()->setName(it.key());
    }
    for (CurveValueRange &values : m_valueRanges) values.clear();
    m_lastTimes.clear();
    m_baselines.clear();
    // A very early last start keeps the next tick from reading the start as moved back; the curves
    // reload anyway because their last times are gone.
    m_lastStart = -1e9;
    hideCrosshair();
}

void PlotWindow::hideCrosshair()
{
    m_vLine->setVisible(false);
    m_hLine->setVisible(false);
    m_readout->setVisible(false);
}

void PlotWindow::onMouseMove(QMouseEvent *event)
{
    if (!m_crosshairEnabled) return;
    const QPoint pos = event->pos();
    if (!m_plot->axisRect()->rect().contains(pos)) {
        hideCrosshair();
        m_plot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const double x = m_plot->xAxis->pixelToCoord(pos.x());
    const double y = m_plot->yAxis->pixelToCoord(pos.y());
    m_vLine->point1->setCoords(x, 0);
    m_vLine->point2->setCoords(x, 1);
    m_hLine->point1->setCoords(0, y);
    m_hLine->point2->setCoords(1, y);
    m_vLine->setVisible(true);
    m_hLine->setVisible(true);

    m_readout->setText(readoutText(x));
    const QCPRange time = m_plot->xAxis->range();
    const double span = time.size();
    // The readout sits 2 % of the span right of the cursor, unless the cursor is in the right 40
    // %, where it moves to the left edge: on 0..10 s a cursor at 7 puts it at 0.2, one at 3 at
    // 3.2.
    const double tx = x > time.lower + 0.6 * span ? time.lower + 0.02 * span : x + 0.02 * span;
    m_readout->position->setCoords(tx, m_plot->yAxis->range().upper);
    m_readout->setVisible(true);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

QString PlotWindow::readoutText(double x) const
{
    QStringList lines{QStringLiteral("t = %1 s").arg(x, 0, 'f', 4)};
    for (auto it = m_graphs.constBegin(); it != m_graphs.constEnd(); ++it) {
        if (!it.value()->visible()) continue;
        const QSharedPointer<QCPGraphDataContainer> data = it.value()->data();
        if (data->isEmpty()) continue;
        // The sample nearest in time; the earlier one on a tie.
        auto point = data->findBegin(x, false);
        if (point == data->constEnd()) {
            point = data->constEnd() - 1;
        } else if (point != data->constBegin()) {
            const auto before = point - 1;
            if (x - before->key <= point->key - x) point = before;
        }
        lines.append(QStringLiteral("%1: %2").arg(it.key()).arg(point->value, 0, 'f', 4));
    }
    return lines.join(QLatin1Char('\n'));
}

void PlotWindow::onLegendClick(QCPLegend *, QCPAbstractLegendItem *item, QMouseEvent *)
{
    auto *legendItem = qobject_cast<QCPPlottableLegendItem *>(item);
    if (!legendItem) return;
    auto *graph = qobject_cast<QCPGraph *>(legendItem->plottable());
    if (!graph) return;
    graph->setVisible(!graph->visible());
    legendItem->setTextColor(plotstyle::legendText(m_plot, graph->visible()));
    // Hidden curves are cleared, and shown ones reloaded, by the next render tick.
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

bool PlotWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot) {
        switch (event->type()) {
            case QEvent::Wheel: {
                auto *wheel = static_cast<QWheelEvent *>(event);
                const int delta = wheel->angleDelta().y();
                // Only Ctrl alone changes the time span: forward by 0.8, backward by 1.25,
                // clamped; consuming the event keeps the plot from also zooming its value axis,
                // while any other wheel event reaches the plot's vertical zoom.
                if (delta != 0 && wheel->modifiers() == Qt::ControlModifier) {
                    if (m_allButton->isChecked()) m_allButton->setChecked(false);
                    m_windowSeconds *= delta > 0 ? 0.8 : 1.25;
                    m_windowSeconds = qBound(kMinSeconds, m_windowSeconds, kMaxSeconds);
                    return true;
                }
                break;
            }
            // A new UI scale or theme: the plot paints its own canvas and ignores style sheets.
            case QEvent::FontChange:
            case QEvent::StyleChange:
            case QEvent::PaletteChange:
                // The flag stops applyStyle from running again if its own changes send one of
                // these events back to the plot while it runs.
                if (!m_restyling) {
                    m_restyling = true;
                    applyStyle();
                    m_plot->replot(QCustomPlot::rpQueuedReplot);
                    m_restyling = false;
                }
                break;
            case QEvent::Leave:
                hideCrosshair();
                m_plot->replot(QCustomPlot::rpQueuedReplot);
                break;
            default: break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
