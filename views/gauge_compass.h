// A painted compass: a bezel with the cardinal letters, a two-coloured needle turned to a
// heading from 0 to 360 degrees (clockwise, 0 up) and the heading as a number in the hub. The
// needle can move in animated steps.
#ifndef QUORSEL_GAUGE_COMPASS_H
#define QUORSEL_GAUGE_COMPASS_H

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QTimer;

// The Q_PROPERTY list exposes the value, the precision, the animation settings and every colour by
// name through Qt's property system, for example to qproperty- entries in a style sheet.
class GaugeCompass : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(int precision READ precision WRITE setPrecision)
    Q_PROPERTY(bool animation READ animation WRITE setAnimation)
    Q_PROPERTY(double animationStep READ animationStep WRITE setAnimationStep)
    Q_PROPERTY(QColor crownColorStart READ crownColorStart WRITE setCrownColorStart)
    Q_PROPERTY(QColor crownColorEnd READ crownColorEnd WRITE setCrownColorEnd)
    Q_PROPERTY(QColor bgColorStart READ bgColorStart WRITE setBgColorStart)
    Q_PROPERTY(QColor bgColorEnd READ bgColorEnd WRITE setBgColorEnd)
    Q_PROPERTY(QColor darkColor READ darkColor WRITE setDarkColor)
    Q_PROPERTY(QColor lightColor READ lightColor WRITE setLightColor)
    Q_PROPERTY(QColor foreground READ foreground WRITE setForeground)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor northPointerColor READ northPointerColor WRITE setNorthPointerColor)
    Q_PROPERTY(QColor southPointerColor READ southPointerColor WRITE setSouthPointerColor)
    Q_PROPERTY(QColor centerColorStart READ centerColorStart WRITE setCenterColorStart)
    Q_PROPERTY(QColor centerColorEnd READ centerColorEnd WRITE setCenterColorEnd)

public:
    explicit GaugeCompass(QWidget *parent = nullptr);
    ~GaugeCompass() override;

    // 200 by 200 matches the face's drawing extents of -100 to 100.
    QSize sizeHint() const override { return QSize(200, 200); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }

    double value() const { return m_value; }
    int precision() const { return m_precision; }
    bool animation() const { return m_animation; }
    double animationStep() const { return m_animationStep; }
    QColor crownColorStart() const { return m_crownColorStart; }
    QColor crownColorEnd() const { return m_crownColorEnd; }
    QColor bgColorStart() const { return m_bgColorStart; }
    QColor bgColorEnd() const { return m_bgColorEnd; }
    QColor darkColor() const { return m_darkColor; }
    QColor lightColor() const { return m_lightColor; }
    QColor foreground() const { return m_foreground; }
    QColor textColor() const { return m_textColor; }
    QColor northPointerColor() const { return m_northPointerColor; }
    QColor southPointerColor() const { return m_southPointerColor; }
    QColor centerColorStart() const { return m_centerColorStart; }
    QColor centerColorEnd() const { return m_centerColorEnd; }

    // Where the needle is drawn: the value, or a step of the animation on its way there.
    double displayValue() const { return m_displayValue; }

public slots:
    // Clamped to 0..360; a non-finite value is ignored.
    void setValue(double value);
    // Forwards to the double overload.
    void setValue(int value);
    // Decimals of the hub number; values above 3 are ignored.
    void setPrecision(int precision);
    void setAnimation(bool animation);
    // Only finite steps above 0 are taken, so an animation always arrives.
    void setAnimationStep(double step);
    void setCrownColorStart(const QColor &color);
    void setCrownColorEnd(const QColor &color);
    void setBgColorStart(const QColor &color);
    void setBgColorEnd(const QColor &color);
    void setDarkColor(const QColor &color);
    void setLightColor(const QColor &color);
    void setForeground(const QColor &color);
    void setTextColor(const QColor &color);
    void setNorthPointerColor(const QColor &color);
    void setSouthPointerColor(const QColor &color);
    void setCenterColorStart(const QColor &color);
    void setCenterColorEnd(const QColor &color);

signals:
    // Emitted by setValue with the clamped value truncated to int.
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    // Timer slot: takes one animation step per tick, or stops the timer on arrival.
    void updateValue();

private:
    // All colour setters go through here: it does nothing when the colour is unchanged, and
    // otherwise assigns the colour, drops m_faceCache and repaints.
    void setColor(QColor &member, const QColor &color);
    // Draws only the parts kept in m_faceCache, into the painter it is given.
    void drawFace(QPainter &painter) const;

    // The clamped target heading, from 0 to 360.
    double m_value = 0;
    int m_precision = 0;
    // When false, setValue moves the needle at once.
    bool m_animation = false;
    // Degrees the needle moves per 10 ms tick.
    double m_animationStep = 0.5;
    // Default colours. The crown pair shades the outer ring, the bg pair the dial, and the dark
    // and light colours the inner covers and the needle's seat.
    QColor m_crownColorStart{125, 32, 36};
    QColor m_crownColorEnd{227, 77, 77};
    QColor m_bgColorStart{81, 97, 113};
    QColor m_bgColorEnd{28, 34, 40};
    QColor m_darkColor{51, 60, 75};
    QColor m_lightColor{109, 134, 162};
    QColor m_foreground{255, 255, 255};
    QColor m_textColor{20, 20, 20};
    // The pointer, hub and text colours are used in paintEvent outside the cached face.
    QColor m_northPointerColor{255, 107, 107};
    QColor m_southPointerColor{100, 184, 255};
    QColor m_centerColorStart{230, 230, 230};
    QColor m_centerColorEnd{210, 210, 210};

    // Changed only by updateValue and by setValue when animation is off.
    double m_displayValue = 0;
    // Direction of the last change, which tells updateValue which way to step and when it has
    // arrived.
    bool m_decreasing = false;
    // A Qt child of the widget; the destructor stops it if it is running.
    QTimer *m_animationTimer;
    QPixmap m_faceCache;  // everything below the needle
};

#endif
