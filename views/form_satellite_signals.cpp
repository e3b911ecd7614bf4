/*
 * Collects per-satellite signal bars for a sideways-scrolling chart from two kinds of bus frames.
 * RTCM MSM frames replace a constellation's bars whole, while NMEA GSV sentences that arrive close
 * together are merged into one report. Both stores are keyed by constellation letter and stamped
 * with m_clock. A one-second timer runs refresh, which drops constellations older than kMaxAgeMs,
 * combines the rest with MSM taking precedence, and updates the status label and the bar widget.
 * Frames and refreshes are ignored while the dialog is hidden.
 */
#include "form_satellite_signals.h"

#include <QDateTime>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "data_bus.h"
#include "plot_style.h"
#include "sat_bar_widget.h"
#include "ui_form_satellite_signals.h"

form_satellite_signals::form_satellite_signals(DataBus *bus, QWidget *parent)
    : QDialog(parent),
      ui(new Ui::form_satellite_signals),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    ui->setupUi(this);
    setWindowTitle(tr("GNSS Signals"));

    resize(sizeHint());

    m_barWidget = new SatBarWidget;
    auto *scroll = new QScrollArea(ui->barFrame);
    scroll->setWidget(m_barWidget);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Vertical scrolling is off and the widget resizes with the area, so the chart fills the
    // height and scrolls only sideways.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(ui->barFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    if (bus) {
        connect(bus, &DataBus::frameReceived, this,
                [this](const DataFrame &frame) { onFrameReceived(frame); });
        connect(bus, &DataBus::nodeValuesUpdated, this,
                [this](const QString &sessionId, const QString &nodeId,
                       const QMap<QString, double> &values) {
                    onNodeValuesUpdated(sessionId, nodeId, values);
                });
    }
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &form_satellite_signals::refresh);
    m_refreshTimer->start();
}

form_satellite_signals::~form_satellite_signals()
{
    delete ui;
}

// Not the layout's hint: the chart scrolls sideways, and its scroll area keeps the chart's
// hint from the first time it was asked (at another scale, without data).
QSize form_satellite_signals::sizeHint() const
{
    return plotstyle::scaledWindowSize(this, QSize(kDefaultWidth, kDefaultHeight))
        .expandedTo(minimumSizeHint());
}

QString form_satellite_signals::statusText() const
{
    return ui->m_statusLabel->text();
}

void form_satellite_signals::onFrameReceived(const DataFrame &frame)
{
    if (isHidden()) return;
    if (SatBars::isRtcm(frame.type)) {
        // Station messages, MSM of other kinds and numbers that do not parse end here.
        const char letter = SatBars::msmLetter(frame.type);
        if (!letter) return;
        int station = 0;
        // The station keeps its last value when a frame carries none.
        if (SatBars::stationId(frame, &station)) m_stationId = station;
        m_msmBars.insert(letter, SatBars::msmBars(frame));
        m_msmTimes.insert(letter, m_clock());
        return;
    }
    const char letter = SatBars::gsvLetter(frame.type);
    if (!letter) return;
    const QVector<SatBar> fresh = SatBars::gsvBars(frame);
    const qint64 now = m_clock();
    const auto last = m_gsvTimes.constFind(letter);
    // When no earlier frame of this letter exists, the elapsed time is now itself, which is
    // normally far above kGsvMergeMs, so the first report starts fresh.
    const qint64 elapsed = last == m_gsvTimes.constEnd() ? now : now - last.value();
    // The gap is measured from the previous frame, not from the report's first frame. Frames at
    // 1000, 1300 and 1900 ms merge at 1300 (300 ms gap) and start a new report at 1900 (600 ms
    // gap).
    if (elapsed <= kGsvMergeMs) {
        // The next sentence of the same report: one bar per satellite, the stronger reading.
        QVector<SatBar> &bars = m_gsvBars[letter];
        for (const SatBar &bar : fresh) {
            auto same = std::find_if(bars.begin(), bars.end(),
                                     [&bar](const SatBar &b) { return b.prn == bar.prn; });
            if (same == bars.end())
                bars.append(bar);
            else
                same->cn0 = std::max(same->cn0, bar.cn0);
        }
    } else {
        m_gsvBars.insert(letter, fresh);
    }
    m_gsvTimes.insert(letter, now);
}

void form_satellite_signals::onNodeValuesUpdated(const QString &, const QString &,
                                                 const QMap<QString, double> &values)
{
    if (!values.isEmpty()) return;
    m_msmBars.clear();
    m_msmTimes.clear();
    m_gsvBars.clear();
    m_gsvTimes.clear();
    m_stationId = 0;
}

void form_satellite_signals::refresh()
{
    if (isHidden()) return;
    const qint64 now = m_clock();
    const auto expire = [now](QMap<char, QVector<SatBar>> &bars, QMap<char, qint64> &times) {
        for (auto it = times.begin(); it != times.end();) {
            // Only data strictly older than the limit goes: data stamped at 0 survives a refresh
            // at 5000 and is dropped at 6000.
            if (now - it.value() > kMaxAgeMs) {
                bars.remove(it.key());
                it = times.erase(it);
            } else {
                ++it;
            }
        }
    };
    expire(m_msmBars, m_msmTimes);
    expire(m_gsvBars, m_gsvTimes);
    if (m_msmBars.isEmpty() && m_gsvBars.isEmpty()) {
        ui->m_statusLabel->setText(tr("No GNSS signal data"));
        m_barWidget->setBars({});
        return;
    }
    // MSM bars of every constellation, GSV bars of the constellations without MSM bars.
    QVector<SatBar> bars;
    for (const QVector<SatBar> &msm : qAsConst(m_msmBars)) bars += msm;
    for (auto it = m_gsvBars.cbegin(); it != m_gsvBars.cend(); ++it)
        if (!m_msmBars.contains(it.key())) bars += it.value();
    // A stable sort keeps the gathered order, MSM bars before GSV bars, among bars that satBarLess
    // ranks equal.
    std::stable_sort(bars.begin(), bars.end(), satBarLess);

    QString source;
    // The station label is used when there are only MSM bars, or when both kinds cover the same
    // letters. "+ NMEA" is added when both kinds exist with differing letters, and plain "NMEA" is
    // shown when there are only GSV bars.
    if (m_gsvBars.isEmpty() || m_msmBars.keys() == m_gsvBars.keys())
        source = tr("Station: %1").arg(m_stationId);
    else if (!m_msmBars.isEmpty())
        source = tr("Station: %1 + NMEA").arg(m_stationId);
    else
        source = tr("NMEA");
    ui->m_statusLabel->setText(
        tr("%1  |  Sats: %2").arg(source).arg(SatBarWidget::satelliteCount(bars)));
    m_barWidget->setBars(bars);
}
