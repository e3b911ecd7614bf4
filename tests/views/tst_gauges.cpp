// The painted gauges: setter rules, animation sequences, non-finite input, scale counts below
// one, and a few pixel probes on rendered dials (which half the needle or the ground is in).
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <limits>

#include "gauge_compass.h"
#include "gauge_plane.h"
#include "gauge_simple.h"
#include "test_main.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

QImage render(QWidget &widget, int width = 200, int height = 200)
{
    widget.resize(width, height);
    return widget.grab().toImage();
}

// Runs the animation step by step (as its 10 ms timer would) and records where the pointer is
// drawn after each step, until the timer stops; at most `limit` steps.
template <typename Gauge>
QVector<double> animate(Gauge &gauge, int limit = 100)
{
    auto *timer = gauge.template findChild<QTimer *>();
    QVector<double> drawn;
    while (timer->isActive() && drawn.size() < limit) {
        if (!QMetaObject::invokeMethod(&gauge, "updateValue")) {
            QTest::qFail("the gauge has no slot updateValue", __FILE__, __LINE__);
            break;
        }
        drawn << gauge.displayValue();
    }
    return drawn;
}

QVector<double> steps(double from, double to, double step)
{
    QVector<double> out;
    for (double v = from; step > 0 ? v <= to + 1e-9 : v >= to - 1e-9; v += step) out << v;
    return out;
}

bool reddish(QRgb c)
{
    return qRed(c) > qBlue(c) + 40;
}
bool bluish(QRgb c)
{
    return qBlue(c) > qRed(c) + 40;
}

}  // namespace

class TestGauges : public QObject {
    Q_OBJECT
private slots:
    // Clamping into 0..360, repeats, and what valueChanged carries (the value truncated).
    void compassValue_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QVariantList>("emitted");
        QTest::newRow("below 0") << 10.0 << -5.0 << 0.0 << QVariantList{0};
        QTest::newRow("above 360") << 0.0 << 400.0 << 360.0 << QVariantList{360};
        QTest::newRow("truncated") << 0.0 << 123.9 << 123.9 << QVariantList{123};
        QTest::newRow("repeat") << 90.0 << 90.0 << 90.0 << QVariantList{};
        QTest::newRow("clamped repeat") << 360.0 << 400.0 << 360.0 << QVariantList{360};
        QTest::newRow("NaN") << 90.0 << kNaN << 90.0 << QVariantList{};
        QTest::newRow("infinity") << 90.0 << kInf << 90.0 << QVariantList{};
        QTest::newRow("minus infinity") << 90.0 << -kInf << 90.0 << QVariantList{};
    }
    void compassValue()
    {
        QFETCH(double, start);
        QFETCH(double, input);
        QFETCH(double, stored);
        QFETCH(QVariantList, emitted);
        GaugeCompass compass;
        compass.setValue(start);
        QSignalSpy spy(&compass, &GaugeCompass::valueChanged);
        compass.setValue(input);
        QCOMPARE(compass.value(), stored);
        QCOMPARE(compass.displayValue(), stored);
        QVariantList seen;
        for (const QList<QVariant> &args : spy) seen << args.at(0);
        QCOMPARE(seen, emitted);
    }

    void compassSetters()
    {
        GaugeCompass compass;
        compass.setPrecision(4);
        QCOMPARE(compass.precision(), 0);
        compass.setPrecision(-1);  // no lower bound
        QCOMPARE(compass.precision(), -1);
        compass.setPrecision(3);
        QCOMPARE(compass.precision(), 3);
        for (double step : {kNaN, kInf, 0.0, -1.0}) compass.setAnimationStep(step);
        QCOMPARE(compass.animationStep(), 0.5);
        compass.setNorthPointerColor(Qt::green);
        QCOMPARE(compass.northPointerColor(), QColor(Qt::green));
        QCOMPARE(compass.property("crownColorStart").value<QColor>(), QColor(125, 32, 36));
    }

    // The needle moves a step per tick in the direction of the new target, rests up to a step
    // past it, and the next target counts from the previous target, not from the needle.
    void compassAnimation_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<QVector<double>>("targets");
        QTest::addColumn<QVector<double>>("drawn");
        QTest::newRow("up by 0.5")
            << 0.5 << QVector<double>{10.3} << steps(0.5, 10.5, 0.5) + QVector<double>{10.5};
        QTest::newRow("up then down") << 2.0 << QVector<double>{5, 1}
                                      << QVector<double>{2, 4, 6, 6} + QVector<double>{4, 2, 0, 0};
        QTest::newRow("huge step") << 1e300 << QVector<double>{90} << QVector<double>{1e300, 1e300};
    }
    void compassAnimation()
    {
        QFETCH(double, step);
        QFETCH(QVector<double>, targets);
        QFETCH(QVector<double>, drawn);
        GaugeCompass compass;
        compass.setAnimation(true);
        compass.setAnimationStep(step);
        QVector<double> seen;
        for (double target : targets) {
            compass.setValue(target);
            seen += animate(compass);
        }
        QCOMPARE(seen, drawn);
        QCOMPARE(compass.value(), targets.last());
    }

    // With the real 10 ms timer the animation ends by itself.
    void compassAnimationEnds()
    {
        GaugeCompass compass;
        compass.setAnimation(true);
        compass.setAnimationStep(5);
        compass.setValue(100);
        auto *timer = compass.findChild<QTimer *>();
        QVERIFY(timer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 2000);
        QCOMPARE(compass.displayValue(), 100.0);
    }

    // North (red) half of the needle: up at 0, right at 90; the dial stays a centred square.
    void compassPixels_data()
    {
        QTest::addColumn<double>("heading");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("north");
        QTest::addColumn<QPoint>("south");
        QTest::newRow("0") << 0.0 << QSize(200, 200) << QPoint(100, 55) << QPoint(100, 145);
        QTest::newRow("90") << 90.0 << QSize(200, 200) << QPoint(145, 100) << QPoint(55, 100);
        QTest::newRow("270 in a wide widget")
            << 270.0 << QSize(300, 100) << QPoint(127, 50) << QPoint(173, 50);
    }
    void compassPixels()
    {
        QFETCH(double, heading);
        QFETCH(QSize, size);
        QFETCH(QPoint, north);
        QFETCH(QPoint, south);
        GaugeCompass compass;
        compass.setValue(heading);
        const QImage image = render(compass, size.width(), size.height());
        QVERIFY(reddish(image.pixel(north)));
        QVERIFY(bluish(image.pixel(south)));
        if (size.width() > size.height()) {  // nothing drawn beside the centred square
            QCOMPARE(image.pixelColor(10, 50), compass.palette().color(QPalette::Window));
            QVERIFY(reddish(image.pixel(size.width() / 2, 2)));  // crown at the top
        }
    }

    void planeSetters_data()
    {
        QTest::addColumn<int>("deg");
        QTest::addColumn<int>("roll");
        QTest::addColumn<int>("expectedDeg");
        QTest::addColumn<int>("expectedRoll");
        QTest::newRow("ends accepted") << -180 << 100 << -180 << 100;
        QTest::newRow("other ends") << 180 << -100 << 180 << -100;
        QTest::newRow("beyond dropped") << 181 << 101 << 5 << 5;
        QTest::newRow("below dropped") << -181 << -101 << 5 << 5;
    }
    void planeSetters()
    {
        QFETCH(int, deg);
        QFETCH(int, roll);
        GaugePlane plane;
        plane.setDegValue(5);
        plane.setRollValue(5);
        plane.setDegValue(deg);
        plane.setRollValue(roll);
        QTEST(plane.degValue(), "expectedDeg");
        QTEST(plane.rollValue(), "expectedRoll");
    }

    // Where the horizon and the bank pointer are drawn over roll and pitch. A right bank (roll
    // positive, right side down) shows as an aircraft sees it: the horizon rises on the right
    // and the pointer leans left; the nose up lowers the horizon. The probes right and left of
    // the centre, 30 pixels above it, tell which side the ground rose on; every point of a
    // grid over the dial is checked against the horizon line turned by the roll. The ladder,
    // the scale and the aircraft symbol are drawn transparent, the pointer in green.
    void attitudeIndicator_data()
    {
        QTest::addColumn<int>("roll");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<QString>("rightProbe");
        QTest::addColumn<QString>("leftProbe");
        QTest::addColumn<QPoint>("pointer");
        QTest::newRow("level") << 0 << 0 << "sky"
                               << "sky" << QPoint(100, 37);
        QTest::newRow("right bank 30: rises on the right, pointer at 11 o'clock")
            << 30 << 0 << "ground"
            << "sky" << QPoint(68, 45);
        QTest::newRow("left bank 30: rises on the left, pointer at 1 o'clock")
            << -30 << 0 << "sky"
            << "ground" << QPoint(132, 45);
        QTest::newRow("right bank 30, nose up 20") << 30 << 20 << "sky"
                                                   << "sky" << QPoint(68, 45);
        QTest::newRow("nose down 30") << 0 << -30 << "ground"
                                      << "ground" << QPoint(100, 37);
        QTest::newRow("right bank 90: ground on the right, pointer at 9 o'clock")
            << 90 << 0 << "ground"
            << "sky" << QPoint(37, 100);
        QTest::newRow("left bank 150, nose up 10") << -150 << 10 << "sky"
                                                   << "ground" << QPoint(132, 155);
    }
    void attitudeIndicator()
    {
        QFETCH(int, roll);
        QFETCH(int, pitch);
        QFETCH(QPoint, pointer);
        GaugePlane plane;
        plane.setLineColor(Qt::transparent);
        plane.setScaleColor(Qt::transparent);
        plane.setHandleColor(Qt::transparent);
        plane.setPointerColor(Qt::green);
        plane.setDegValue(roll);
        plane.setRollValue(pitch);
        const QImage image = render(plane);
        const auto kind = [&](int x, int y) {
            const QRgb c = image.pixel(x, y);
            if (qGreen(c) > qRed(c) + 80 && qGreen(c) > qBlue(c) + 40) return QString("pointer");
            return reddish(c) ? QString("ground") : bluish(c) ? QString("sky") : QString("?");
        };
        QTEST(kind(165, 70), "rightProbe");
        QTEST(kind(35, 70), "leftProbe");
        QCOMPARE(kind(pointer.x(), pointer.y()), QString("pointer"));
        if (roll != 0) QVERIFY(kind(200 - pointer.x(), pointer.y()) != "pointer");

        // The dial's ground: below the horizon, which lies 90 sin(0.9 pitch) below the centre
        // on the dial turned counter-clockwise by the roll.
        const double a = roll * M_PI / 180, edge = 90 * std::sin(0.9 * pitch * M_PI / 180);
        const QPointF tip(100 + 63 * std::sin(-a), 100 - 63 * std::cos(-a));
        for (int y = 15; y <= 185; y += 10) {
            for (int x = 15; x <= 185; x += 10) {
                const double dx = x - 100, dy = y - 100;
                if (std::hypot(dx, dy) > 86 || QLineF(QPointF(x, y), tip).length() < 12) continue;
                const double below = dx * std::sin(a) + dy * std::cos(a) - edge;
                if (std::abs(below) < 3) continue;  // the antialiased edge
                QVERIFY2(kind(x, y) == (below > 0 ? "ground" : "sky"),
                         qPrintable(QString("(%1, %2): %3").arg(x).arg(y).arg(kind(x, y))));
            }
        }
    }

    void dialRange()
    {
        GaugeSimple dial;
        QSignalSpy spy(&dial, &GaugeSimple::valueChanged);
        const std::initializer_list<std::pair<double, double>> refused = {
            {10, 10}, {20, 10}, {kNaN, 10}, {0, kInf}};
        for (const auto &range : refused) dial.setRange(range.first, range.second);
        dial.setMinValue(100);
        dial.setMaxValue(0);
        QCOMPARE(dial.minValue(), 0.0);
        QCOMPARE(dial.maxValue(), 100.0);

        dial.setValue(150);
        QCOMPARE(dial.value(), 100.0);
        dial.setValue(100);
        dial.setValue(kNaN);
        QCOMPARE(spy.count(), 1);

        dial.setValue(80);
        dial.setRange(0, 50);
        QCOMPARE(dial.value(), 50.0);
        QCOMPARE(spy.last().at(0).toDouble(), 50.0);
        dial.setValue(20);
        const int before = spy.count();
        dial.setRange(0, 50);
        dial.setMaxValue(60);
        QCOMPARE(spy.count(), before);
        QCOMPARE(dial.value(), 20.0);

        dial.setRange(0, 100);
        for (double user : {120.0, -1.0, kNaN}) dial.setUserValue(user);
        QCOMPARE(dial.userValue(), 80.0);
        dial.setUserValue(30);
        QCOMPARE(dial.userValue(), 30.0);
    }

    // Unlike the compass, the dial lands exactly on its target.
    void dialAnimation()
    {
        GaugeSimple dial;
        dial.setAnimation(true);
        dial.setAnimationStep(kInf);  // ignored: the step stays 3
        dial.setValue(10);
        QCOMPARE(animate(dial), (QVector<double>{3, 6, 9, 12, 10}));
        dial.setValue(4);
        QCOMPARE(animate(dial), (QVector<double>{7, 4, 4}));
    }

    // Division counts below one are drawn as one instead of dividing by zero.
    void dialScaleCountsBelowOne_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::newRow("both zero") << 0 << 0;
        QTest::newRow("negative major") << -3 << 10;
        QTest::newRow("negative minor") << 10 << -2;
    }
    void dialScaleCountsBelowOne()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        GaugeSimple dial;
        dial.setScaleMajor(major);
        dial.setScaleMinor(minor);
        dial.setValue(50);
        QCOMPARE(dial.scaleMajor(), major);
        QVERIFY(!render(dial).isNull());
    }

    // The pointer dot (radius 42) of the inclinometer's full-circle X dial and half Y dial.
    void dialPointerPixels_data()
    {
        QTest::addColumn<bool>("halfDial");
        QTest::addColumn<double>("value");
        QTest::addColumn<QPoint>("dot");
        QTest::addColumn<QPoint>("opposite");
        QTest::newRow("full circle, 90 at three o'clock")
            << false << 90.0 << QPoint(142, 100) << QPoint(58, 100);
        QTest::newRow("full circle, 0 at the bottom")
            << false << 0.0 << QPoint(100, 142) << QPoint(100, 58);
        QTest::newRow("half dial, -90 at the top")
            << true << -90.0 << QPoint(100, 58) << QPoint(100, 142);
        QTest::newRow("half dial, 0 at three o'clock")
            << true << 0.0 << QPoint(142, 100) << QPoint(58, 100);
    }
    void dialPointerPixels()
    {
        QFETCH(bool, halfDial);
        QFETCH(double, value);
        QFETCH(QPoint, dot);
        QFETCH(QPoint, opposite);
        GaugeSimple dial;
        dial.setPointerStyle(GaugeSimple::PointerStyle_Circle);
        if (halfDial) {
            dial.setStartAngle(180);
            dial.setEndAngle(0);
            dial.setRange(-90, 90);
        } else {
            dial.setClockwise(false);
            dial.setStartAngle(180);
            dial.setEndAngle(-180);
            dial.setRange(-180, 180);
        }
        dial.setValue(value);
        const QImage image = render(dial);
        QVERIFY(reddish(image.pixel(dot)));
        QVERIFY(!reddish(image.pixel(opposite)));
    }
};

QUORSEL_REGISTER_TEST(TestGauges)
#include "tst_gauges.moc"
