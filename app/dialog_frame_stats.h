// The frame statistics window: every frame type active within the last 5 seconds with its rate,
// its total since the last reset and when it was last active; its Reset restarts the pipeline's
// counters. Built by the main window on first use and kept; it follows the statistics whether
// it is shown or not.
#ifndef QUORSEL_DIALOG_FRAME_STATS_H
#define QUORSEL_DIALOG_FRAME_STATS_H

#include <QDateTime>
#include <QDialog>
#include <QMap>

class DataBus;
class DecodePipeline;
class QJsonArray;
namespace Ui {
class dialog_frame_stats;
}

class dialog_frame_stats : public QDialog {
    Q_OBJECT
public:
    dialog_frame_stats(DataBus *bus, DecodePipeline *pipeline, QWidget *parent = nullptr);
    ~dialog_frame_stats() override;

    void onStatsUpdated(const QJsonArray &stats);
    // The form's size grown with the font (the UI scale): the table's columns hold texts of that
    // font, which the form's size at a larger scale cut ("K…" for KR91, "Last Seen" in part).
    QSize sizeHint() const override;

private:
    void resetCounters();

    Ui::dialog_frame_stats *ui;
    DecodePipeline *m_pipeline;
    QMap<QString, QDateTime> m_lastActive;
};

#endif
