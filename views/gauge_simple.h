// A painted round dial: a progress arc, a tick scale with numbered major ticks, a pointer, the
// value in the centre, an optional title and a glass overlay. Range, angular extent, tick
// counts and colours are properties; the pointer can move in animated steps.
#ifndef QUORSEL_GAUGE_SIMPLE_H
#define QUORSEL_GAUGE_SIMPLE_H

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPainterPath;
class QTimer;

class GaugeSimple : public QWidget {
    Q_OBJECT
public:
    enum PointerStyle {
        PointerStyle_Circle = 0,
        PointerStyle_Indicator = 1,
        PointerStyle_IndicatorR = 2,  // no pointer drawn, only the centre
    };
    Q_ENUM(PointerStyle)

private:
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(int scaleMajor READ scaleMajor WRITE setScaleMajor)
    Q_PROPERTY(int scaleMinor READ scaleMinor WRITE setScaleMinor)
    Q_PROPERTY(int startAngle READ startAngle WRITE setStartAngle)
    Q_PROPERTY(int endAngle READ endAngle WRITE setEndAngle)
    Q_PROPERTY(bool animation READ animation WRITE setAnimation)
    Q_PROPERTY(double animationStep READ animationStep WRITE setAnimationStep)
    Q_PROPERTY(bool showUserValue READ showUserValue WRITE setShowUserValue)
    Q_PROPERTY(double userValue READ userValue WRITE setUserValue)
    Q_PROPERTY(QColor userValueColor READ userValueColor WRITE setUserValueColor)
    Q_PROPERTY(QColor usedColor READ usedColor WRITE setUsedColor)
    Q_PROPERTY(QColor freeColor READ freeColor WRITE setFreeColor)
    Q_PROPERTY(QColor scaleColor READ scaleColor WRITE setScaleColor)
    Q_PROPERTY(QColor pointerColor READ pointerColor WRITE setPointerColor)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor titleColor READ titleColor WRITE setTitleColor)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(bool showOverlay READ showOverlay WRITE setShowOverlay)
    Q_PROPERTY(QColor overlayColor READ overlayColor WRITE setOverlayColor)
    Q_PROPERTY(PointerStyle pointerStyle READ pointerStyle WRITE setPointerStyle)

public:
    explicit GaugeSimple(QWidget *parent = nullptr);
    ~GaugeSimple() override;

    QSize sizeHint() const override { return QSize(200, 200); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double value() const { return m_value; }
    int scaleMajor() const { return m_scaleMajor; }
    int scaleMinor() const { return m_scaleMinor; }
    int startAngle() const { return m_startAngle; }
    int endAngle() const { return m_endAngle; }
    bool animation() const { return m_animation; }
    double animationStep() const { return m_animationStep; }
    bool showUserValue() const { return m_showUserValue; }
    double userValue() const { return m_userValue; }
    QColor userValueColor() const { return m_userValueColor; }
    QColor usedColor() const { return m_usedColor; }
    QColor freeColor() const { return m_freeColor; }
    QColor scaleColor() const { return m_scaleColor; }
    QColor pointerColor() const { return m_pointerColor; }
    QColor textColor() const { return m_textColor; }
    QColor titleColor() const { return m_titleColor; }
    QString title() const { return m_title; }
    bool showOverlay() const { return m_showOverlay; }
    QColor overlayColor() const { return m_overlayColor; }
    PointerStyle pointerStyle() const { return m_pointerStyle; }

    // False runs the numbers, the arc and the pointer the other way round.
    void setClockwise(bool clockwise);
    bool clockwise() const { return m_clockwise; }

    // What the pointer, the arc and the centre number show: the value, or a step of the
    // animation on its way there.
    double displayValue() const { return m_displayValue; }

public slots:
    // Ignored unless min < max (both finite); a value outside the new range moves to its
    // nearest end.
    void setRange(double min, double max);
    void setMinValue(double min);
    void setMaxValue(double max);
    // Clamped into the range; a non-finite value is ignored.
    void setValue(double value);
    void setValue(int value);
    // Dropped (not clamped) outside the range.
    void setUserValue(double value);
    void setUserValue(int value);
    // Division counts; a count below 1 is drawn as 1.
    void setScaleMajor(int count);
    void setScaleMinor(int count);
    void setStartAngle(int degrees);
    void setEndAngle(int degrees);
    void setAnimation(bool animation);
    // Only finite steps above 0 are taken, so an animation always arrives.
    void setAnimationStep(double step);
    void setShowUserValue(bool show);
    void setUserValueColor(const QColor &color);
    void setUsedColor(const QColor &color);
    void setFreeColor(const QColor &color);
    void setScaleColor(const QColor &color);
    void setPointerColor(const QColor &color);
    void setTextColor(const QColor &color);
    void setTitleColor(const QColor &color);
    void setTitle(const QString &title);
    void setShowOverlay(bool show);
    void setOverlayColor(const QColor &color);
    void setPointerStyle(PointerStyle style);

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void updateValue();

private:
    void setColor(QColor &member, const QColor &color);
    template <typename T>
    void setPlain(T &member, const T &value);
    double span() const;
    int majorCount() const;
    int minorCount() const;
    void drawArc(QPainter &painter) const;
    void drawTicks(QPainter &painter) const;
    void drawNumbers(QPainter &painter) const;
    void drawPointer(QPainter &painter) const;
    void drawCentre(QPainter &painter) const;
    void drawValue(QPainter &painter) const;
    static QPainterPath overlayShape();
    void drawOverlay(QPainter &painter) const;
    void drawTitle(QPainter &painter) const;
    void clearLayers();

    double m_minValue = 0;
    double m_maxValue = 100;
    double m_value = 0;
    int m_scaleMajor = 10;
    int m_scaleMinor = 10;
    int m_startAngle = 45;
    int m_endAngle = 45;
    bool m_animation = false;
    double m_animationStep = 3.0;
    bool m_showUserValue = false;
    double m_userValue = 80;
    QColor m_userValueColor{255, 107, 107};
    QColor m_usedColor{100, 184, 255};
    QColor m_freeColor{100, 100, 100};
    QColor m_scaleColor{10, 10, 10};
    QColor m_pointerColor{255, 107, 107};
    QColor m_textColor{250, 250, 250};
    QColor m_titleColor{50, 50, 50};
    QString m_title;
    bool m_showOverlay = true;
    QColor m_overlayColor{255, 255, 255, 60};
    PointerStyle m_pointerStyle = PointerStyle_Indicator;

    bool m_clockwise = true;
    double m_displayValue = 0;
    bool m_decreasing = false;
    QTimer *m_animationTimer;

    // The fixed parts: the ticks with their numbers, the centre discs, and the title with the
    // glass on top.
    QPixmap m_scaleCache;
    QPixmap m_centreCache;
    QPixmap m_glassCache;
};

#endif
