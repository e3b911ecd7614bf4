#include "fft_window.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QLabel>
#include <QToolBar>

#include "data_frame.h"
#include "plot_style.h"
#include "signal_history_store.h"
#include "welch_average.h"

namespace {

constexpr int kUpdateIntervalMs = 1000;
constexpr int kMinSamples = welch::kMinSegment;
const QColor kCurveColor(41, 128, 185);
const QColor kPeakLineColor(200, 60, 60);
const QColor kPeakTextColor(180, 40, 40);
// Window lengths in the order of the window combo; the last item is "All".
const double kWindowSeconds[] = {5.0, 10.0, 30.0};
constexpr int kAllIndex = 3;
constexpr double kLabelHeadroom = 0.15;
// The window's values computed at a time, on the stack.
constexpr int kWindowBlock = 256;

}  // namespace

FftWindow::FftWindow(const FftSpec &spec, const DataSelection &selection, SignalHistoryStore *store,
                     QWidget *parent)
    : QMainWindow(parent), m_store(store), m_spec(spec), m_sourceKey(selection.sourceKey)
{
    resize(sizeHint());
    setWindowTitle(QStringLiteral("FFT – %1  [%2]")
                       .arg(m_spec.signal, DataFrameUtils::nodeLabelFromKey(m_sourceKey)));
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);

    m_plot = new QCustomPlot(this);
    setCentralWidget(m_plot);
    setupControls();
    setupPlot();

    if (m_store) m_store->subscribe(m_sourceKey, m_spec.signal);

    m_timer.setInterval(kUpdateIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FftWindow::updateSpectrum);
    m_timer.start();
}

QSize FftWindow::sizeHint() const
{
    return plotstyle::scaledWindowSize(this, QSize(640, 420));
}

FftWindow::~FftWindow()
{
    if (m_store) m_store->unsubscribe(m_sourceKey, m_spec.signal);
}

void FftWindow::setupControls()
{
    QToolBar *bar = addToolBar(tr("FFT Controls"));
    bar->setMovable(false);
    auto combo = [bar](const QString &label, const char *name, const QStringList &items,
                       int current) {
        bar->addWidget(new QLabel(label, bar));
        auto *box = new QComboBox(bar);
        box->setObjectName(QLatin1String(name));
        box->addItems(items);
        box->setCurrentIndex(current);
        bar->addWidget(box);
        return box;
    };
    m_windowCombo =
        combo(tr("Window:"), "windowCombo", {tr("5 s"), tr("10 s"), tr("30 s"), tr("All")}, 1);
    bar->addSeparator();
    m_fnCombo = combo(tr("Fn:"), "fnCombo", {tr("Hann"), tr("Flat-Top")}, 0);
    bar->addSeparator();
    m_displayCombo =
        combo(tr("Display:"), "displayCombo", {tr("Amplitude"), tr("dB"), tr("PSD")}, 0);
}

void FftWindow::setupPlot()
{
    m_plot->setPlottingHints(QCP::phFastPolylines);
    m_plot->plotLayout()->insertRow(0);
    m_plot->plotLayout()->addElement(
        0, 0,
        new QCPTextElement(m_plot, QStringLiteral("FFT: %1").arg(m_spec.signal),
                           QFont(QStringLiteral("Arial"), 10, QFont::Bold)));
    m_graph = m_plot->addGraph();
    m_graph->setAdaptiveSampling(true);
    m_plot->xAxis->setLabel(tr("Frequency (Hz)"));
    m_plot->xAxis->setRangeLower(0);
    m_plot->yAxis->setLabel(tr("Amplitude"));
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    connect(m_plot, &QCustomPlot::afterLayout, this, &FftWindow::placePeakLabels);
    m_plot->installEventFilter(this);
    applyStyle();
}

bool FftWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot && !m_restyling) {
        switch (event->type()) {
            case QEvent::FontChange:
            case QEvent::StyleChange:
            case QEvent::PaletteChange:
                m_restyling = true;
                applyStyle();
                m_plot->replot(QCustomPlot::rpQueuedReplot);
                m_restyling = false;
                break;
            default: break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void FftWindow::applyStyle()
{
    plotstyle::apply(m_plot);
    const QColor curve = plotstyle::onCanvas(m_plot, kCurveColor);
    m_graph->setPen(QPen(curve, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QColor fill = curve;
    fill.setAlpha(35);
    m_fill = QBrush(fill, Qt::SolidPattern);
    if (m_graph->brush().style() != Qt::NoBrush || m_graph->data()->isEmpty())
        m_graph->setBrush(m_fill);
    const QFont labelFont = plotstyle::scaledFont(m_plot, QStringLiteral("Courier New"), 7);
    for (QCPItemLine *line : qAsConst(m_peakLines))
        line->setPen(QPen(plotstyle::onCanvas(m_plot, kPeakLineColor), 1.0, Qt::DashLine,
                          Qt::SquareCap, Qt::BevelJoin));
    for (QCPItemText *label : qAsConst(m_peakLabels)) {
        label->setFont(labelFont);
        label->setColor(plotstyle::onCanvas(m_plot, kPeakTextColor));
    }
}

void FftWindow::showNothing()
{
    m_graph->data()->clear();
    clearPeakMarkers();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void FftWindow::updateSpectrum()
{
    if (!m_store || m_sourceKey.isEmpty()) return;
    const double latest = m_store->latestTime(m_sourceKey);
    const double earliest = m_store->earliestTime(m_sourceKey);
    if (latest <= 0) {
        showNothing();
        return;
    }
    const int windowIndex = m_windowCombo->currentIndex();
    const double w = windowIndex == kAllIndex || windowIndex < 0 || windowIndex > kAllIndex
                         ? latest - earliest
                         : kWindowSeconds[windowIndex];
    const double t0 = latest - w <= earliest ? earliest : latest - w;
    const int count = m_store->query(m_sourceKey, m_spec.signal, t0, latest, m_times, m_values);
    if (count < kMinSamples) {
        showNothing();
        return;
    }

    // Until the samples tell their rate (right after a connect they are mostly a backlog
    // delivered at once), a spectrum would stand on a made-up rate: 1 Hz, a 0 to 0.5 Hz axis
    // with a false peak, or a multiple of the device's. Nothing is drawn.
    bool rateKnown = false;
    const double fs = estimateSampleRate(m_times, count, &rateKnown);
    if (!rateKnown) {
        showNothing();
        return;
    }
    // Segments of a quarter of the samples rounded up to a power of two, half overlapping.
    const int n = qBound(welch::kMinSegment, nextPowerOfTwo(count / 4), welch::kMaxSegment);
    const int hop = n / 2;
    const int fn = m_fnCombo->currentIndex() == welch::FlatTop ? welch::FlatTop : welch::Hann;
    const int display = m_displayCombo->currentIndex();
    // The working buffers and the FFT set-up are made for this tick and go with it.
    welch::Accumulator welchSum;
    if (!welchSum.begin(n)) return;  // no FFT set-up this time: the last spectrum stays
    const double *samples = m_values.constData();
    int start = 0;
    do {
        float *segment = welchSum.segment();
        for (int i = 0; i < n; ++i) segment[i] = float(samples[start + i]);
        applyWindow(segment, n, fn);
        welchSum.add();
        start += n - hop;
    } while (start + n <= count);
    welch::Setup setup;
    setup.sampleRate = fs;
    setup.gain = coherentGain(fn);
    setup.displayMode = display;
    welch::Spectrum spectrum;
    welchSum.finish(setup, &spectrum);

    if (display == welch::Decibel)
        m_plot->yAxis->setLabel(tr("dB (rel. peak)"));
    else if (display == welch::Psd)
        // Not "%1²/Hz" with arg(): '²' counts as a digit and would make the placeholder %12.
        m_plot->yAxis->setLabel(m_spec.unit.isEmpty() ? tr("PSD (unit²/Hz)")
                                                      : m_spec.unit + QStringLiteral("²/Hz"));
    else
        m_plot->yAxis->setLabel(m_spec.unit.isEmpty() ? tr("Amplitude") : m_spec.unit);

    // The tint lies between the curve and 0: under the curve for amplitudes, but above it, up
    // to the peak's 0 dB, for decibels, where it would paint the spectrum inside out.
    m_graph->setBrush(display == welch::Decibel ? QBrush(Qt::NoBrush) : m_fill);
    m_graph->setData(spectrum.frequencies, spectrum.values, true);
    m_plot->xAxis->setRange(0, fs * 0.5);
    bool found = false;
    const QCPRange values = m_graph->getValueRange(found);
    if (found && values.size() <= 0) {
        // A flat spectrum (a constant signal): the library would keep the old span around it
        // and the lower bound below would halve it every second.
        m_plot->yAxis->setRange(values.lower - 1, values.upper + 1);
    } else {
        m_plot->yAxis->rescale(true);
    }
    if (display != welch::Decibel) m_plot->yAxis->setRangeLower(0);
    // Room above the highest peak for its label, which sits above the point and would be cut
    // off at the top of the axes.
    const QCPRange shown = m_plot->yAxis->range();
    m_plot->yAxis->setRangeUpper(shown.upper + kLabelHeadroom * shown.size());

    updatePeakMarkers(spectrum.frequencies, spectrum.values);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

double FftWindow::estimateSampleRate(const QVector<double> &times, int n, bool *known)
{
    n = qMin(n, times.size());
    const double step = welch::medianStep(times.constData(), n);
    if (known) *known = welch::sampleRateKnown(times.constData(), n, step);
    return welch::sampleRateOfStep(step);
}

int FftWindow::nextPowerOfTwo(int n)
{
    return welch::nextPowerOfTwo(n);
}

double FftWindow::coherentGain(int windowFunction)
{
    return welch::coherentGain(windowFunction);
}

void FftWindow::applyWindow(float *samples, int n, int windowFunction)
{
    if (n <= 0) return;
    // The window's values a block at a time, each sample times its value in single precision
    // again.
    double window[kWindowBlock];
    for (int first = 0; first < n; first += kWindowBlock) {
        const int count = qMin(kWindowBlock, n - first);
        welch::windowValues(n, windowFunction, first, count, window);
        float *block = samples + first;
        for (int i = 0; i < count; ++i) block[i] = float(block[i] * window[i]);
    }
}

// Every peak gets its dashed line and its label; where the labels go is decided once the plot
// has laid out its axes (placePeakLabels).
void FftWindow::updatePeakMarkers(const QVector<double> &keys, const QVector<double> &values)
{
    clearPeakMarkers();
    const QFont font = plotstyle::scaledFont(m_plot, QStringLiteral("Courier New"), 7);
    for (const welch::Peak &peak : welch::strongestPeaks(keys, values)) {
        auto *line = new QCPItemLine(m_plot);
        line->start->setType(QCPItemPosition::ptPlotCoords);
        line->end->setType(QCPItemPosition::ptPlotCoords);
        line->start->setCoords(peak.frequency, 0);
        line->end->setCoords(peak.frequency, peak.value);
        line->setPen(QPen(plotstyle::onCanvas(m_plot, kPeakLineColor), 1.0, Qt::DashLine,
                          Qt::SquareCap, Qt::BevelJoin));
        m_peakLines.append(line);

        auto *label = new QCPItemText(m_plot);
        label->position->setType(QCPItemPosition::ptPlotCoords);
        label->position->setCoords(peak.frequency, peak.value);
        label->setFont(font);
        label->setColor(plotstyle::onCanvas(m_plot, kPeakTextColor));
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        label->setText(
            QStringLiteral("%1 Hz\n%2").arg(peak.frequency, 0, 'f', 2).arg(peak.value, 0, 'g', 3));
        m_peakLabels.append(label);
    }
}

// Each label stands above its peak, centred; near the left or right edge of the axes it stands
// beside the line instead, on the side with room, so it is never cut off. A label that would
// cover the label of a stronger peak (peaks a few bins apart) is not shown.
void FftWindow::placePeakLabels()
{
    const QRectF area = m_plot->axisRect()->rect();
    QVector<QRectF> placed;
    for (QCPItemText *label : qAsConst(m_peakLabels)) {
        const QFontMetricsF metrics(label->font());
        const QSizeF size = metrics.boundingRect(QRectF(), Qt::AlignCenter, label->text()).size() +
                            QSizeF(label->padding().left() + label->padding().right(),
                                   label->padding().top() + label->padding().bottom());
        const QPointF anchor = label->position->pixelPosition();
        Qt::Alignment horizontal = Qt::AlignHCenter;
        QRectF box(anchor.x() - size.width() / 2, anchor.y() - size.height(), size.width(),
                   size.height());
        if (box.right() > area.right()) {
            horizontal = Qt::AlignRight;
            box.moveRight(anchor.x());
        } else if (box.left() < area.left()) {
            horizontal = Qt::AlignLeft;
            box.moveLeft(anchor.x());
        }
        label->setPositionAlignment(horizontal | Qt::AlignBottom);
        bool covers = false;
        for (const QRectF &other : qAsConst(placed)) covers = covers || box.intersects(other);
        label->setVisible(!covers);
        if (!covers) placed.append(box.adjusted(-2, -2, 2, 2));
    }
}

void FftWindow::clearPeakMarkers()
{
    for (QCPItemLine *line : qAsConst(m_peakLines)) m_plot->removeItem(line);
    for (QCPItemText *label : qAsConst(m_peakLabels)) m_plot->removeItem(label);
    m_peakLines.clear();
    m_peakLabels.clear();
}
