// A painted attitude indicator: the ground, the pitch ladder and the bank pointer turn with the
// bank angle (`degValue`, degrees, positive for a right bank: right side down, as the device's
// roll counts) and the horizon moves with the pitch offset (`rollValue`, positive for the nose
// up), behind a fixed bank scale and aircraft symbol. As seen from a banked aircraft, the
// horizon turns the other way: a right bank turns the ground, ladder and pointer
// counter-clockwise, so the horizon rises on the right and the pointer leans left.
#ifndef QUORSEL_GAUGE_PLANE_H
#define QUORSEL_GAUGE_PLANE_H

#include <QColor>
#include <QPixmap>
#include <QWidget>

class GaugePlane : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor borderOutColorStart READ borderOutColorStart WRITE setBorderOutColorStart)
    Q_PROPERTY(QColor borderOutColorEnd READ borderOutColorEnd WRITE setBorderOutColorEnd)
    Q_PROPERTY(QColor borderInColorStart READ borderInColorStart WRITE setBorderInColorStart)
    Q_PROPERTY(QColor borderInColorEnd READ borderInColorEnd WRITE setBorderInColorEnd)
    Q_PROPERTY(QColor bgColor READ bgColor WRITE setBgColor)
    Q_PROPERTY(QColor planeColor READ planeColor WRITE setPlaneColor)
    Q_PROPERTY(QColor glassColor READ glassColor WRITE setGlassColor)
    Q_PROPERTY(QColor scaleColor READ scaleColor WRITE setScaleColor)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor pointerColor READ pointerColor WRITE setPointerColor)
    Q_PROPERTY(QColor handleColor READ handleColor WRITE setHandleColor)
    Q_PROPERTY(int degValue READ degValue WRITE setDegValue)
    Q_PROPERTY(int rollValue READ rollValue WRITE setRollValue)

public:
    explicit GaugePlane(QWidget *parent = nullptr);
    ~GaugePlane() override;

    QSize sizeHint() const override { return QSize(200, 200); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }

    QColor borderOutColorStart() const { return m_borderOutColorStart; }
    QColor borderOutColorEnd() const { return m_borderOutColorEnd; }
    QColor borderInColorStart() const { return m_borderInColorStart; }
    QColor borderInColorEnd() const { return m_borderInColorEnd; }
    QColor bgColor() const { return m_bgColor; }
    QColor planeColor() const { return m_planeColor; }
    QColor glassColor() const { return m_glassColor; }
    QColor scaleColor() const { return m_scaleColor; }
    QColor lineColor() const { return m_lineColor; }
    QColor textColor() const { return m_textColor; }
    QColor pointerColor() const { return m_pointerColor; }
    QColor handleColor() const { return m_handleColor; }
    int degValue() const { return m_degValue; }
    int rollValue() const { return m_rollValue; }

public slots:
    // -180..180, both ends included; anything else is dropped (the gauge keeps its angle).
    void setDegValue(int value);
    // -100..100, both ends included; anything else is dropped.
    void setRollValue(int value);
    void setBorderOutColorStart(const QColor &color);
    void setBorderOutColorEnd(const QColor &color);
    void setBorderInColorStart(const QColor &color);
    void setBorderInColorEnd(const QColor &color);
    void setBgColor(const QColor &color);
    void setPlaneColor(const QColor &color);
    void setGlassColor(const QColor &color);
    void setScaleColor(const QColor &color);
    void setLineColor(const QColor &color);
    void setTextColor(const QColor &color);
    void setPointerColor(const QColor &color);
    void setHandleColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setColor(QColor &member, const QColor &color);
    void drawGround(QPainter &painter) const;
    void drawGlass(QPainter &painter) const;
    void drawBankScale(QPainter &painter) const;
    void drawPitchLadder(QPainter &painter);
    void drawLadderMarks(QPainter &painter) const;
    void drawAircraft(QPainter &painter) const;
    void clearLayers();
    QRect movingArea() const;

    QColor m_borderOutColorStart{180, 180, 180};
    QColor m_borderOutColorEnd{50, 50, 50};
    QColor m_borderInColorStart{50, 50, 50};
    QColor m_borderInColorEnd{220, 220, 220};
    QColor m_bgColor{41, 127, 184};
    QColor m_planeColor{150, 108, 62};
    QColor m_glassColor{250, 250, 250};
    QColor m_scaleColor{255, 255, 255};
    QColor m_lineColor{255, 255, 255};
    QColor m_textColor{255, 255, 255};  // kept for callers; nothing is drawn in it
    QColor m_pointerColor{255, 107, 107};
    QColor m_handleColor{254, 215, 0};
    int m_degValue = 0;
    int m_rollValue = 0;

    // The fixed parts, in drawing order around the moving ones: the rings and the sky below
    // the ground, the glass and the bank scale between the ground and the ladder, the aircraft
    // symbol on top.
    QPixmap m_rimCache;
    QPixmap m_glassCache;
    QPixmap m_aircraftCache;
    QPixmap m_ladderCache;  // the pitch ladder turned by `m_ladderDeg`
    int m_ladderDeg = 0;
};

#endif
