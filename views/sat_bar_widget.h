// The bar chart of the GNSS signal view: carrier-to-noise bars grouped by satellite and
// coloured by constellation over a 0 to 60 dB-Hz scale, with reference lines at 25 and 40.
#ifndef QUORSEL_SAT_BAR_WIDGET_H
#define QUORSEL_SAT_BAR_WIDGET_H

#include <QVector>
#include <QWidget>

#include "sat_signal_table.h"

class SatBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit SatBarWidget(QWidget *parent = nullptr);
    ~SatBarWidget() override;

    // Bars already in bar order.
    void setBars(const QVector<SatBar> &bars);
    const QVector<SatBar> &bars() const { return m_bars; }

    // Runs of consecutive bars of one system and PRN.
    static int satelliteCount(const QVector<SatBar> &bars);
    // The colour of a constellation's bars.
    static QColor systemColour(char system);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVector<SatBar> m_bars;
};

#endif
