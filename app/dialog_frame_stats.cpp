/*
 * Shows the bus's per-frame-type statistics in a four-column table of name, rate, total and
 * last-active time. Each statsUpdated rebuilds the whole table from collectFrameTypeActivity,
 * which is given m_lastActive by pointer, so the remembered times carry from one update to the
 * next. Reset asks the pipeline to restart its counters, forgets those times and empties the table
 * until the next update fills it again.
 */
#include "dialog_frame_stats.h"

#include <QHeaderView>
#include <QJsonArray>

#include "data_bus.h"
#include "decode_pipeline.h"
#include "frame_activity.h"
#include "plot_style.h"
#include "ui_dialog_frame_stats.h"

namespace {
// In seconds, handed to collectFrameTypeActivity on every update.
constexpr int kActivityWindowSeconds = 5;
// The form's size, at the default font.
constexpr QSize kFormSize(480, 320);
}  // namespace

dialog_frame_stats::dialog_frame_stats(DataBus *bus, DecodePipeline *pipeline, QWidget *parent)
    : QDialog(parent), ui(new Ui::dialog_frame_stats), m_pipeline(pipeline)
{
    ui->setupUi(this);
    QHeaderView *header = ui->table->horizontalHeader();
    // The name column takes whatever width is left, while the rate, total and time columns fit
    // their texts.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    // With no bus, nothing ever fills the table; Reset still works.
    if (bus)
        connect(bus, &DataBus::statsUpdated, this,
                [this](const QJsonArray &stats) { onStatsUpdated(stats); });
    connect(ui->btn_reset, &QPushButton::clicked, this, &dialog_frame_stats::resetCounters);
    connect(ui->btn_close, &QPushButton::clicked, this, &QWidget::hide);
    // Starts at the scaled form size, not just the layout's minimum.
    resize(sizeHint());
}

QSize dialog_frame_stats::sizeHint() const
{
    // Each dimension takes the larger of the layout's hint and the scaled form size.
    return QDialog::sizeHint().expandedTo(plotstyle::scaledWindowSize(this, kFormSize));
}

dialog_frame_stats::~dialog_frame_stats()
{
    delete ui;
}

void dialog_frame_stats::onStatsUpdated(const QJsonArray &stats)
{
    const QVector<FrameTypeActivity> rows =
        collectFrameTypeActivity(stats, &m_lastActive, kActivityWindowSeconds);
    // Shrinking drops the surplus rows; every cell of each kept row is then replaced by a new item
    // owned by the table.
    ui->table->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const FrameTypeActivity &row = rows.at(i);
        ui->table->setItem(i, 0, new QTableWidgetItem(row.name));
        ui->table->setItem(i, 1, new QTableWidgetItem(QString::number(row.fps)));
        ui->table->setItem(i, 2, new QTableWidgetItem(QString::number(row.total)));
        ui->table->setItem(
            i, 3, new QTableWidgetItem(row.lastActive.toString(QStringLiteral("HH:mm:ss"))));
    }
}

void dialog_frame_stats::resetCounters()
{
    // With no pipeline, only the remembered times and the table are cleared.
    if (m_pipeline) m_pipeline->resetStats();
    m_lastActive.clear();
    ui->table->setRowCount(0);
}
