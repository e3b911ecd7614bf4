// The bar chart of the GNSS signal view: carrier-to-noise bars grouped by satellite and
// coloured by constellation over a 0 to 60 dB-Hz scale, with reference lines at 25 and 40.
// Its measures grow with the UI scale, like its texts; a satellite whose label is wider than
// its bars gets the room the label needs, so labels never run into each other.
#ifndef QUORSEL_SAT_BAR_WIDGET_H
#define QUORSEL_SAT_BAR_WIDGET_H

#include <QVector>
#include <QWidget>

#include "sat_bars.h"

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
    // A satellite's label: its system letter and PRN, at least two digits ("G05", "C123").
    static QString satelliteLabel(const SatBar &bar);

    // Where the bars and the satellite labels go, left to right; x only (labels sit in the
    // bottom row).
    struct Layout {
        QVector<int> barX;       // per bar
        QVector<int> labelLeft;  // per satellite: the label's box
        QVector<int> labelWidth;
        int width = 0;  // the whole chart's
    };
    Layout layoutFor(const QVector<SatBar> &bars) const;
    // The factor by which the chart's measures follow the UI scale (1 at 14 px text).
    double scaleFactor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont chartFont(double pointSize, bool bold = false) const;
    int px(double pixelsAtScaleOne) const;

    QVector<SatBar> m_bars;
};

#endif
