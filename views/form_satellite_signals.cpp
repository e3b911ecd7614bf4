#include "form_satellite_signals.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "data_bus.h"
#include "plot_style.h"
#include "sat_bar_widget.h"
#include "ui_form_satellite_signals.h"

form_satellite_signals::form_satellite_signals(DataBus *bus, QWidget *parent)
    : QDialog(parent), ui(new Ui::form_satellite_signals)
{
    ui->setupUi(this);
    setWindowTitle(tr("GNSS Signals"));

    // The legend of the constellation colours on the status line's right.
    m_legendLabel = new QLabel(this);
    m_legendLabel->setObjectName(QStringLiteral("m_legendLabel"));
    m_legendLabel->setTextFormat(Qt::RichText);
    m_legendLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *statusRow = new QHBoxLayout;
    ui->verticalLayout->removeWidget(ui->m_statusLabel);
    statusRow->addWidget(ui->m_statusLabel, 1);
    statusRow->addWidget(m_legendLabel);
    ui->verticalLayout->insertLayout(0, statusRow);
    resize(sizeHint());

    m_barWidget = new SatBarWidget;
    auto *scroll = new QScrollArea(ui->barFrame);
    scroll->setWidget(m_barWidget);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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

QString form_satellite_signals::legendText() const
{
    return m_legendLabel->text();
}

// The constellations of the chart, in its order, each with a square of its colour.
void form_satellite_signals::updateLegend(const QVector<SatBar> &bars)
{
    QStringList entries;
    QVector<char> seen;
    for (const SatBar &bar : bars) {
        if (seen.contains(bar.system)) continue;
        seen.append(bar.system);
        entries << QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                       .arg(SatBarWidget::systemColour(bar.system).name(),
                            SatBarWidget::systemName(bar.system).toHtmlEscaped());
    }
    m_legendLabel->setText(entries.join(QStringLiteral("&nbsp;&nbsp;&nbsp;")));
}

QString form_satellite_signals::statusText() const
{
    return ui->m_statusLabel->text();
}

void form_satellite_signals::onFrameReceived(const DataFrame &frame)
{
    if (isHidden()) return;
    m_table.addFrame(frame, QDateTime::currentMSecsSinceEpoch());
}

void form_satellite_signals::onNodeValuesUpdated(const QString &, const QString &,
                                                 const QMap<QString, double> &values)
{
    if (values.isEmpty()) m_table.clear();
}

void form_satellite_signals::refresh()
{
    if (isHidden()) return;
    m_table.expire(QDateTime::currentMSecsSinceEpoch());
    if (m_table.isEmpty()) {
        ui->m_statusLabel->setText(tr("No GNSS signal data"));
        m_barWidget->setBars({});
        updateLegend({});
        return;
    }
    const QVector<SatBar> bars = m_table.bars();
    const QString station = tr("Station: %1").arg(m_table.stationId());
    QString source;
    switch (m_table.source()) {
        case SatSignalTable::StationOnly: source = station; break;
        case SatSignalTable::StationAndNmea:
            source = tr("Station: %1 + NMEA").arg(m_table.stationId());
            break;
        case SatSignalTable::NmeaOnly: source = tr("NMEA"); break;
    }
    ui->m_statusLabel->setText(
        tr("%1  |  Sats: %2").arg(source).arg(SatBarWidget::satelliteCount(bars)));
    m_barWidget->setBars(bars);
    updateLegend(bars);
}
