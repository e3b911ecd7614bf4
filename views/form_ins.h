// The INS panel: raw IMU triads, the GNSS receiver's state and the navigation solution of a
// GNSS-aided inertial device, with a compass and an attitude gauge; a page of the main
// window's tabs.
#ifndef QUORSEL_FORM_INS_H
#define QUORSEL_FORM_INS_H

#include <QMainWindow>
#include <QMap>

#include "initial_field_texts.h"

class DataBus;
namespace Ui {
class form_ins;
}

class form_ins : public QMainWindow {
    Q_OBJECT
public:
    form_ins(DataBus *bus, QWidget *parent = nullptr);
    ~form_ins() override;

    // One node's latest values from the bus. Dropped while the panel is hidden; an empty map
    // forgets the merged values but leaves the screen as it is.
    void onNodeValuesUpdated(const QString &sessionId, const QString &nodeId,
                             const QMap<QString, double> &values);

    // Back to the page before any device: every field "Unknown" without a colour, the gauges
    // at rest and their captions empty; the merged values, the last attitude and deviations
    // are forgotten. The main window calls it on every new connection and on disconnect.
    void clearValues();

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateValues();
    void showPosition();
    void showVelocity();
    void showHeading();
    void showStatusCodes();
    void styleStatusCodes();
    bool darkPage() const;
    void showAttitude();
    static QString insStatusText(quint8 code);
    static QString solutionQualityText(quint8 code);
    static QString headingStatusText(quint8 code);

    Ui::form_ins *ui;
    QMap<QString, double> m_latestValues;
    double m_lastRoll = 0;
    double m_lastPitch = 0;
    double m_lastPosStdE = 0;
    double m_lastPosStdN = 0;
    double m_lastPosStdU = 0;
    // The codes the status fields show (-1 before the first), coloured again on a new theme.
    int m_solutionCode = -1;
    int m_headingCode = -1;
    int m_insCode = -1;
    InitialFieldTexts m_initialTexts;
};

#endif
