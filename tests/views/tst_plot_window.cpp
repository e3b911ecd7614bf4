// PlotWindow fed from a real history store: the time span ("All", Ctrl+wheel), the automatic
// value range against the default one, scale and relative mode, hiding curves from the legend,
// the crosshair readout, legend values, a cleared history and values that are not finite.
#include <qcustomplot.h>

#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <limits>

#include "plot_rules.h"
#include "plot_window.h"
#include "signal_history_store.h"
#include "test_frames.h"
#include "test_main.h"
#include "view_fixtures.h"

namespace {

const QString kKey = QStringLiteral("uart_0:");
constexpr quint64 kOriginUs = 1700000000000000ull;

// Appends one frame at `seconds` after the origin with the given fields.
void append(SignalHistoryStore &store, double seconds, const QStringList &names,
            const QVector<double> &values)
{
    QJsonArray data;
    for (double v : values) data.append(v);
    store.append(kKey, testFrame("uart_0", "", "KR91",
                                 kOriginUs + quint64(std::llround(seconds * 1e6)), names, data));
}

// acc_x = t/10, acc_y = 100 - t, every 0.1 s from 0 to `until` seconds.
void fill(SignalHistoryStore &store, double until)
{
    for (int k = 0; k * 0.1 <= until + 1e-9; ++k)
        append(store, k * 0.1, {"acc_x", "acc_y"}, {k * 0.01, 100 - k * 0.1});
}

FieldSpec accelerationField(double rangeMin = -2, double rangeMax = 2, double scale = 1,
                            bool relative = false)
{
    FieldSpec s;
    s.label = "Acceleration (G)";
    s.unit = "G";
    s.signalNames = QStringList{"acc_x", "acc_y"};
    s.rangeMin = rangeMin;
    s.rangeMax = rangeMax;
    s.scale = scale;
    s.relative = relative;
    return s;
}

// A shown window with its plot, ticked by hand (its own timer may tick too; results converge).
struct Fixture {
    SignalHistoryStore store;
    QPointer<PlotWindow> window;
    QCustomPlot *plot = nullptr;

    explicit Fixture(const FieldSpec &s = accelerationField(), int capacity = 200000)
        : store(capacity)
    {
        window = new PlotWindow(s, subgroupOf(kKey), &store);
        plot = window->findChild<QCustomPlot *>();
        window->show();
    }
    ~Fixture() { delete window; }

    void tick() { QVERIFY(QMetaObject::invokeMethod(window, "onRenderTick")); }
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(name); }
    QCPGraph *graph(int i) { return plot->graph(i); }
    void wheel(int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(plot->width() / 2.0, plot->height() / 2.0);
        QWheelEvent event(at, plot->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(plot, &event);
    }
    void layout() { plot->replot(QCustomPlot::rpImmediateRefresh); }
    void hover(const QPoint &at)
    {
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(plot, &move);
    }
};

QStringList repeated(const QString &action, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i) out << action;
    return out;
}

bool near(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance;
}

QString rangeText(const QCPRange &r)
{
    return QStringLiteral("%1 .. %2").arg(r.lower, 0, 'g', 12).arg(r.upper, 0, 'g', 12);
}

}  // namespace

class TestPlotWindow : public QObject {
    Q_OBJECT
private slots:
    // A new UI scale (the window's font) or theme (its palette) restyles the plot, which paints
    // its own canvas: the title, the legend and the curves follow at once.
    void followsScaleAndTheme()
    {
        Fixture f;
        auto *title = qobject_cast<QCPTextElement *>(f.plot->plotLayout()->element(0, 0));
        QVERIFY(title);
        QFont font = f.window->font();
        font.setPixelSize(14);
        f.window->setFont(font);
        QCOMPARE(title->font().pointSizeF(), 10.0);
        QCOMPARE(f.plot->legend->font().pointSizeF(), 8.0);
        font.setPixelSize(21);
        f.window->setFont(font);
        QCOMPARE(title->font().pointSizeF(), 15.0);
        QCOMPARE(f.plot->legend->font().pointSizeF(), 12.0);

        QCOMPARE(f.graph(0)->pen().color(), QColor(Qt::blue));
        QPalette dark = f.window->palette();
        dark.setColor(QPalette::Window, QColor(30, 34, 40));
        dark.setColor(QPalette::WindowText, QColor(220, 224, 230));
        f.window->setPalette(dark);
        QVERIFY(f.graph(0)->pen().color().lightness() >= 150);  // lifted off the dark canvas
        QCOMPARE(f.plot->xAxis->tickLabelColor(), QColor(220, 224, 230));
    }

    void titleAndSubscriptions()
    {
        SignalHistoryStore store(10);
        auto *window = new PlotWindow(accelerationField(), subgroupOf(kKey), &store);
        QCOMPARE(window->windowTitle(), QString("Acceleration (G) [uart_0]"));
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        append(store, 0, {"acc_x"}, {1});
        QCOMPARE(store.latestTime(kKey), 0.0);  // subscribed: the first frame is the origin
        append(store, 1, {"acc_x"}, {1});
        QCOMPARE(store.latestTime(kKey), 1.0);
        delete window;
        append(store, 2, {"acc_x"}, {1});
        QCOMPARE(store.latestTime(kKey), 0.0);  // unsubscribed: the source is gone
    }

    // Actions: "all" toggles the All button, "fwd"/"back" are Ctrl+wheel steps, "wheel" a plain
    // wheel step. History from 0 to 25 s; each action is followed by a tick.
    void span_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<double>("span");  // shown time range ends at 25 s
        QTest::addColumn<bool>("allChecked");
        QTest::newRow("default 10 s") << QStringList{} << 10.0 << false;
        QTest::newRow("All") << QStringList{"all"} << 25.0 << true;
        QTest::newRow("All off: back to 10 s") << QStringList{"all", "all"} << 10.0 << false;
        QTest::newRow("Ctrl+wheel forward") << QStringList{"fwd"} << 8.0 << false;
        QTest::newRow("Ctrl+wheel backward") << QStringList{"back"} << 12.5 << false;
        QTest::newRow("stops at 0.5 s") << repeated("fwd", 20) << 0.5 << false;
        QTest::newRow("stops at 3600 s") << repeated("back", 40) << 3600.0 << false;
        QTest::newRow("Ctrl+wheel in All: off, zoomed from the saved span")
            << QStringList{"back", "all", "fwd"} << 10.0 << false;
        QTest::newRow("plain wheel: span kept") << QStringList{"wheel"} << 10.0 << false;
    }

    void span()
    {
        QFETCH(QStringList, actions);
        QFETCH(double, span);
        Fixture f;
        fill(f.store, 25);
        f.tick();
        for (const QString &a : actions) {
            if (a == "all")
                f.button("btn_All")->toggle();
            else if (a == "wheel")
                f.wheel(120, Qt::NoModifier);
            else
                f.wheel(a == "fwd" ? 120 : -120, Qt::ControlModifier);
            f.tick();
        }
        const QCPRange x = f.plot->xAxis->range();
        QVERIFY2(near(x.upper, 25.0) && near(x.lower, span >= 25 && span < 3600 ? 0.0 : 25 - span),
                 qPrintable(rangeText(x)));
        QTEST(f.button("btn_All")->isChecked(), "allChecked");
    }

    // A larger span reloads the curves from the new start; a shorter one keeps what is loaded.
    void reloadOnWiderSpan()
    {
        Fixture f;
        fill(f.store, 25);
        f.tick();
        QVERIFY(near(f.graph(0)->data()->constBegin()->key, 15.0, 1e-3));
        f.wheel(120, Qt::ControlModifier);
        f.tick();
        QVERIFY(near(f.graph(0)->data()->constBegin()->key, 15.0, 1e-3));
        f.button("btn_All")->toggle();
        f.tick();
        QVERIFY(near(f.graph(0)->data()->constBegin()->key, 0.0));
        QCOMPARE(f.graph(0)->data()->size(), 251);
        // New samples extend the curves.
        append(f.store, 25.1, {"acc_x", "acc_y"}, {7, 7});
        f.tick();
        QCOMPARE(f.graph(0)->data()->size(), 252);
        QCOMPARE((f.graph(0)->data()->constEnd() - 1)->value, 7.0);
    }

    // Value range: the default one when the subgroup has it, else (or with Auto Y) what the
    // visible curves hold plus 5 %. Toggles: "auto" clicks Auto Y, "hide" hides both curves.
    void valueRange_data()
    {
        QTest::addColumn<double>("rangeMin");
        QTest::addColumn<double>("rangeMax");
        QTest::addColumn<double>("constant");  // NaN: the ramps of fill()
        QTest::addColumn<QStringList>("toggles");
        QTest::addColumn<bool>("autoY");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        const double ramps = std::numeric_limits<double>::quiet_NaN();
        // Ramps over 15..25 s: acc_x 1.5..2.5, acc_y 75..85, padded by 5 % of 83.5.
        QTest::newRow("[-2, 2]: fixed")
            << -2.0 << 2.0 << ramps << QStringList{} << false << -2.0 << 2.0;
        QTest::newRow("[0, 0]: automatic")
            << 0.0 << 0.0 << ramps << QStringList{} << true << 1.5 - 4.175 << 85 + 4.175;
        QTest::newRow("Auto Y on a fixed range")
            << -2.0 << 2.0 << ramps << QStringList{"auto"} << true << 1.5 - 4.175 << 85 + 4.175;
        QTest::newRow("Auto Y off again: the default range")
            << -2.0 << 2.0 << ramps << QStringList{"auto", "auto"} << false << -2.0 << 2.0;
        QTest::newRow("constant: never narrower than 1e-10")
            << 0.0 << 0.0 << 3.0 << QStringList{} << true << 3 - 5e-11 << 3 + 5e-11;
        QTest::newRow("everything hidden: the range stays")
            << 0.0 << 0.0 << ramps << QStringList{"hide"} << true << 1.5 - 4.175 << 85 + 4.175;
    }

    void valueRange()
    {
        QFETCH(double, rangeMin);
        QFETCH(double, rangeMax);
        QFETCH(double, constant);
        QFETCH(QStringList, toggles);
        Fixture f(accelerationField(rangeMin, rangeMax));
        if (std::isnan(constant)) {
            fill(f.store, 25);
        } else {
            for (int k = 0; k < 50; ++k) append(f.store, k * 0.1, {"acc_x"}, {constant});
            f.graph(1)->setVisible(false);
        }
        f.tick();
        for (const QString &t : toggles) {
            if (t == "auto") f.button("btn_AutoY")->toggle();
            if (t == "hide")
                for (int i = 0; i < 2; ++i) f.graph(i)->setVisible(false);
            for (int i = 0; i < 30; ++i) f.tick();
        }
        QTEST(f.button("btn_AutoY")->isChecked(), "autoY");
        const QCPRange y = f.plot->yAxis->range();
        QFETCH(double, lower);
        QFETCH(double, upper);
        QVERIFY2(near(y.lower, lower, 1e-3 * std::max(1e-7, std::abs(upper - lower))) &&
                     near(y.upper, upper, 1e-3 * std::max(1e-7, std::abs(upper - lower))),
                 qPrintable(rangeText(y)));
    }

    // A plain wheel zooms the value axis: it lasts under a fixed range and is undone by the
    // next tick under Auto Y.
    void plainWheelZoomsValues()
    {
        Fixture fixed;
        fill(fixed.store, 25);
        fixed.tick();
        fixed.wheel(120, Qt::NoModifier);
        fixed.tick();
        QVERIFY(fixed.plot->yAxis->range().size() < 4.0);
        Fixture automatic(accelerationField(0, 0));
        fill(automatic.store, 25);
        automatic.tick();
        const QCPRange before = automatic.plot->yAxis->range();
        automatic.wheel(120, Qt::NoModifier);
        QVERIFY(automatic.plot->yAxis->range().size() < before.size());
        automatic.tick();
        QVERIFY(near(automatic.plot->yAxis->range().size(), before.size()));
    }

    // Relative with scale 2: the first loaded raw value 5.0 reads 0, a later 6.0 reads 2; a
    // reload takes the first value of the new window as its baseline.
    void relativeWithScale()
    {
        Fixture f(accelerationField(0, 0, 2.0, true));
        QCOMPARE(f.plot->yAxis->label(), QString("G [Δ]"));
        append(f.store, 0, {"acc_x"}, {5.0});
        f.tick();
        append(f.store, 0.5, {"acc_x"}, {6.0});
        f.tick();
        QCOMPARE(f.graph(0)->data()->size(), 2);
        QCOMPARE(f.graph(0)->data()->at(0)->value, 0.0);
        QCOMPARE(f.graph(0)->data()->at(1)->value, 2.0);
        for (int k = 2; k <= 240; ++k) append(f.store, k * 0.5, {"acc_x"}, {5.0 + k});
        f.tick();
        f.wheel(-120, Qt::ControlModifier);  // wider: reloaded from 107.5 s, raw 220
        f.tick();
        QCOMPARE(f.graph(0)->data()->at(0)->value, 0.0);
        QCOMPARE((f.graph(0)->data()->constEnd() - 1)->value, 2.0 * (245 - 220));
    }

    // Under Auto Y the value range is what the visible curves hold, tick after tick, while
    // points come, leave with the history (a spike the history has dropped counts no more),
    // are reloaded (a wider span, "All", a curve shown again, with relative mode's new
    // baseline) or cleared. The reference reads every point of the curves.
    void autoRangeFollowsTheCurves_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QStringList>("steps");
        // "feed N": N more samples 0.1 s apart; the history keeps 300.
        QTest::newRow("the history wraps past a spike")
            << false << QStringList{"feed 40", "feed 100", "feed 150", "feed 100", "feed 30"};
        QTest::newRow("a wider span and All reload the curves")
            << false << QStringList{"feed 200", "wider", "feed 50", "all", "feed 120", "all"};
        QTest::newRow("a curve hidden and shown again")
            << false << QStringList{"feed 120", "hide", "feed 200", "show", "feed 60"};
        QTest::newRow("relative: a reload takes a new baseline")
            << true << QStringList{"feed 150", "all", "feed 250", "all", "hide", "show"};
        QTest::newRow("the history cleared and filled again")
            << false << QStringList{"feed 200", "clear", "feed 80", "feed 300"};
    }
    void autoRangeFollowsTheCurves()
    {
        QFETCH(bool, relative);
        QFETCH(QStringList, steps);
        Fixture f(accelerationField(0, 0, 1, relative), 300);
        int k = 0;
        auto sample = [](int i, int curve) {
            if (i == 5 && curve == 0) return 500.0;  // a spike either way, early
            if (i == 7 && curve == 1) return -500.0;
            return std::sin(0.37 * i + curve) * (1 + (i * 7 + curve) % 11) - 0.01 * i;
        };
        for (const QString &step : steps) {
            if (step.startsWith("feed ")) {
                for (int n = step.mid(5).toInt(); n > 0; --n, ++k)
                    append(f.store, k * 0.1, {"acc_x", "acc_y"}, {sample(k, 0), sample(k, 1)});
            } else if (step == "wider") {
                f.wheel(-120, Qt::ControlModifier);
            } else if (step == "all") {
                f.button("btn_All")->toggle();
            } else if (step == "hide" || step == "show") {
                f.graph(0)->setVisible(step == "show");
            } else if (step == "clear") {
                f.store.clearSession(kKey);
                f.tick();
            }
            f.tick();
            bool any = false;
            QCPRange expected;
            for (int i = 0; i < 2; ++i) {
                bool found = false;
                const QCPRange r = f.graph(i)->getValueRange(found);
                if (!f.graph(i)->visible() || !found) continue;
                expected = any ? QCPRange(std::min(expected.lower, r.lower),
                                          std::max(expected.upper, r.upper))
                               : r;
                any = true;
            }
            if (!any) continue;  // nothing to show: the axis stays as it was
            const auto padded = paddedValueRange(expected.lower, expected.upper);
            const QCPRange y = f.plot->yAxis->range();
            QVERIFY2(y.lower == padded.first && y.upper == padded.second,
                     qPrintable(step + ": " + rangeText(y) + " against " +
                                rangeText(QCPRange(padded.first, padded.second))));
        }
        // The spikes have left with the history.
        QVERIFY(f.plot->yAxis->range().upper < 100 && f.plot->yAxis->range().lower > -100);
    }

    // A click on a legend entry hides the curve (grey entry, no points, out of the readout and
    // of the automatic range); another click shows it again with the whole window reloaded.
    void legendHidesCurves()
    {
        Fixture f(accelerationField(0, 0));
        fill(f.store, 25);
        f.tick();
        f.layout();
        auto *item = f.plot->legend->itemWithPlottable(f.graph(1));
        QVERIFY(item);
        QTest::mouseClick(f.plot, Qt::LeftButton, {}, item->rect().center());
        QVERIFY(!f.graph(1)->visible());
        QCOMPARE(item->textColor(), QColor(Qt::lightGray));
        f.tick();
        QVERIFY(f.graph(1)->data()->isEmpty());
        QVERIFY2(f.plot->yAxis->range().upper < 3, qPrintable(rangeText(f.plot->yAxis->range())));

        f.button("btn_Crosshair")->toggle();
        f.layout();
        f.hover(
            QPoint(int(f.plot->xAxis->coordToPixel(20.02)), int(f.plot->yAxis->coordToPixel(2))));
        auto *readout = f.plot->findChild<QCPItemText *>();
        QVERIFY(!readout->text().contains("acc_y"));

        f.layout();
        QTest::mouseClick(f.plot, Qt::LeftButton, {}, item->rect().center());
        QCOMPARE(item->textColor(), QColor(Qt::black));
        f.tick();
        QVERIFY(near(f.graph(1)->data()->constBegin()->key, 15.0, 1e-3));
        QVERIFY(f.plot->yAxis->range().upper > 85);
    }

    // The crosshair: dashed lines and a box with the cursor time and each curve's nearest
    // sample; gone when the mouse leaves the axes or the plot.
    void crosshair()
    {
        Fixture f;
        fill(f.store, 25);
        f.tick();
        f.layout();
        const QPoint at(int(f.plot->xAxis->coordToPixel(20.02)),
                        int(f.plot->yAxis->coordToPixel(0)));
        f.hover(at);
        auto *readout = f.plot->findChild<QCPItemText *>();
        QVERIFY(!readout->visible());  // off until switched on

        f.button("btn_Crosshair")->toggle();
        f.hover(at + QPoint(1, 0));
        f.hover(at);
        QVERIFY(readout->visible());
        const QStringList lines = readout->text().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(QRegularExpression("^t = 20\\.0\\d{3} s$").match(lines[0]).hasMatch(),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QString("acc_x: 2.0000"));  // the sample at 20.0 s
        QCOMPARE(lines[2], QString("acc_y: 80.0000"));
        const QList<QCPItemStraightLine *> cross = f.plot->findChildren<QCPItemStraightLine *>();
        QCOMPARE(cross.size(), 2);
        QVERIFY(cross[0]->visible() && cross[1]->visible());
        QCOMPARE(cross[0]->pen().style(), Qt::DashLine);
        // The box sits right of the cursor, or at the left edge for a cursor in the right 40 %.
        QVERIFY(near(readout->position->coords().x(), 20.22, 0.05));
        QVERIFY(near(readout->position->coords().y(), f.plot->yAxis->range().upper));
        f.hover(QPoint(int(f.plot->xAxis->coordToPixel(23)), at.y()));
        QVERIFY(near(readout->position->coords().x(), 15.2));

        f.hover(QPoint(at.x(), 2));  // above the axes, on the title
        QVERIFY(!readout->visible() && !cross[0]->visible());
        f.hover(at);
        QVERIFY(readout->visible());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(f.plot, &leave);
        QVERIFY(!readout->visible() && !cross[1]->visible());
    }

    // Legend entries carry the newest value; a cleared history (a disconnect) empties every
    // curve and its legend value, and the next frames draw from a new origin.
    void legendValuesAndClearedHistory()
    {
        Fixture f;
        QCOMPARE(f.graph(0)->name(), QString("acc_x"));
        fill(f.store, 25);
        f.tick();
        QCOMPARE(f.graph(0)->name(), QString("acc_x: 2.500"));
        QCOMPARE(f.graph(1)->name(), QString("acc_y: 75.000"));
        f.store.clearSession(kKey);
        f.tick();
        QVERIFY(f.graph(0)->data()->isEmpty() && f.graph(1)->data()->isEmpty());
        QCOMPARE(f.graph(0)->name(), QString("acc_x"));
        QCOMPARE(f.graph(1)->name(), QString("acc_y"));
        append(f.store, 500, {"acc_x"}, {1.5});
        append(f.store, 501, {"acc_x"}, {0.25});
        f.tick();
        QCOMPARE(f.graph(0)->data()->size(), 2);
        QCOMPARE(f.graph(0)->data()->constBegin()->key, 0.0);
        QCOMPARE(f.graph(0)->name(), QString("acc_x: 0.250"));
        QCOMPARE(f.graph(1)->name(), QString("acc_y"));
    }

    // NaN and infinities never reach a curve or the automatic range.
    void nonFiniteValuesSkipped()
    {
        Fixture f(accelerationField(0, 0));
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const QVector<double> values{1, nan, 2, inf, -inf, 3};
        for (int k = 0; k < values.size(); ++k) append(f.store, k * 0.1, {"acc_x"}, {values[k]});
        f.tick();
        QCOMPARE(f.graph(0)->data()->size(), 3);
        for (auto it = f.graph(0)->data()->constBegin(); it != f.graph(0)->data()->constEnd(); ++it)
            QVERIFY(std::isfinite(it->value));
        const QCPRange y = f.plot->yAxis->range();
        QVERIFY2(near(y.lower, 0.9) && near(y.upper, 3.1), qPrintable(rangeText(y)));
    }
};

QUORSEL_REGISTER_TEST(TestPlotWindow)
#include "tst_plot_window.moc"
