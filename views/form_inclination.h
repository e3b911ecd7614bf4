// The inclinometer panel: the two inclination angles as numbers and on two dials, and the raw
// accelerometer and gyroscope triads with the attitude angles; a page of the main window's tabs.
#ifndef QUORSEL_FORM_INCLINATION_H
#define QUORSEL_FORM_INCLINATION_H

#include <QMainWindow>
#include <QMap>

#include "initial_field_texts.h"

class DataBus;
namespace Ui {
class form_inclination;
}

class form_inclination : public QMainWindow {
    Q_OBJECT
public:
    form_inclination(DataBus *bus, QWidget *parent = nullptr);
    ~form_inclination() override;

    // Dual axis: X from -180 to 180 degrees on a full circle, with the Y angle beside it. Single
    // axis (the D1 variant): X only, from 0 to 360 degrees.
    void setDualAxis(bool dual);
    // The heading dial's range as the main window picks it by the device model: the signed range
    // belongs to the dual-axis models, the unsigned one to the single-axis model.
    void setHeadingRange(bool signedRange) { setDualAxis(signedRange); }
    bool isDualAxis() const { return m_dualAxis; }

    // One node's latest values from the bus. Dropped while the panel is hidden; an empty map
    // forgets the merged values but leaves the screen as it is.
    void updateValues(const QString &sessionId, const QString &nodeId,
                      const QMap<QString, double> &values);

    // Back to the page before any device: the fields as they were first shown, the dials at
    // rest; the merged values are forgotten. The layout (dual or single axis) stays. The main
    // window calls it on every new connection and on disconnect.
    void clearValues();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void matchDialsToTheme();

    Ui::form_inclination *ui;
    QMap<QString, double> m_latestValues;
    bool m_dualAxis = true;
    InitialFieldTexts m_initialTexts;
};

#endif
