// The IMU/AHRS panel: the latest sensor triads, attitude, status word and ship-motion values
// of the device, a compass and an attitude gauge; the first page of the main window's tabs.
#ifndef QUORSEL_FORM_IMU_GAUGE_H
#define QUORSEL_FORM_IMU_GAUGE_H

#include <QMap>
#include <QWidget>

#include "initial_field_texts.h"

class DataBus;
class dialog_bit_status;
namespace Ui {
class form_imu_gauge;
}

class form_imu_gauge : public QWidget {
    Q_OBJECT
public:
    form_imu_gauge(DataBus *bus, QWidget *parent = nullptr);
    ~form_imu_gauge() override;

    // One node's latest values from the bus. Dropped while the panel is hidden; an empty map
    // forgets the merged values but leaves the screen as it is.
    void onNodeValuesUpdated(const QString &sessionId, const QString &nodeId,
                             const QMap<QString, double> &values);

    // Back to the page before any device: every field "Unknown", the gauges at rest and their
    // captions empty, no status word; the merged values are forgotten. The main window calls
    // it on every new connection and on disconnect.
    void clearValues();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onMainStatusClicked();

private:
    void updateValues();
    void showHeading();
    void showStatusWord(double value);
    void showTime();
    void showAttitude();

    Ui::form_imu_gauge *ui;
    QMap<QString, double> m_latestValues;
    dialog_bit_status *m_bitStatusDialog;
    InitialFieldTexts m_initialTexts;
};

#endif
