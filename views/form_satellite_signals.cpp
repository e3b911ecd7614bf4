#include "form_satellite_signals.h"

#include <QDateTime>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "data_bus.h"
#include "sat_bar_widget.h"
#include "ui_form_satellite_signals.h"

form_satellite_signals::form_satellite_signals(DataBus *bus, QWidget *parent)
    : QDialog(parent), ui(new Ui::form_satellite_signals)
{
    ui->setupUi(this);
    setWindowTitle(tr("GNSS Signals"));
    resize(kDefaultWidth, kDefaultHeight);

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
                [this](const QString &, const QString &, const QMap<QString, double> &values) {
                    onNodeValuesUpdated(values);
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

QSize form_satellite_signals::sizeHint() const
{
    return QDialog::sizeHint().expandedTo(QSize(kDefaultWidth, kDefaultHeight));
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

void form_satellite_signals::onNodeValuesUpdated(const QMap<QString, double> &values)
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
}
