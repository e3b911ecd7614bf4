// The data selector (sources from the bus, greying of what the current source never sent, the
// language of the catalogue) and the signal picker that opens plots and spectra from it.
#include <qcustomplot.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include "data_bus.h"
#include "data_catalog_model.h"
#include "data_selector_widget.h"
#include "fft_window.h"
#include "form_data_selector.h"
#include "plot_window.h"
#include "signal_history_store.h"
#include "temp_settings.h"
#include "test_main.h"

namespace {

using Values = QMap<QString, double>;

// Turns a comma-separated list of field names into a value map with every value 1.0, because the
// selector tests only care which fields arrived. "acc_x,acc_y" gives two entries, and an empty
// string gives an empty map, which is how the steps write a cleared node.
Values fields(const QString &names)
{
    Values v;
    for (const QString &n : names.split(',', Qt::SkipEmptyParts)) v.insert(n, 1.0);
    return v;
}

// The proxy index of the item reached through these display texts.
QModelIndex find(const QAbstractItemModel *model, const QStringList &path)
{
    QModelIndex parent;
    // Each text is looked up among the children of the item found for the previous text, starting
    // from the invalid index that stands for the root. An empty path therefore returns that
    // invalid index.
    for (const QString &text : path) {
        QModelIndex found;
        // The scan stops at the first row whose column-0 display text matches, so among duplicate
        // texts the topmost row wins.
        for (int row = 0; row < model->rowCount(parent) && !found.isValid(); ++row)
            if (model->index(row, 0, parent).data().toString() == text)
                found = model->index(row, 0, parent);
        // One missing level makes the whole lookup invalid instead of going on below the wrong
        // parent.
        if (!found.isValid()) return QModelIndex();
        parent = found;
    }
    return parent;
}

bool isGrey(const QAbstractItemModel *model, const QString &path)
{
    // Levels are joined with " > ", as in the data rows, e.g. "IMU Sensors > Acceleration (G) >
    // acc_z".
    const QModelIndex index = find(model, path.split(" > "));
    // A missing item aborts the run, so a renamed catalogue entry cannot pass quietly as "not
    // grey".
    if (!index.isValid()) qFatal("no catalogue item %s", qPrintable(path));
    // A foreground counts as grey only when it equals Qt::gray exactly; any other colour, or none,
    // reads as normal.
    return index.data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::gray);
}

QStringList comboTexts(const QComboBox *combo)
{
    QStringList out;
    // Texts are kept in combo order, so the "combo" column checks the order as well as the
    // content.
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// Makes `path` the tree's current item.
void pick(DataSelectorWidget &selector, const QStringList &path)
{
    // The tree is found by object name, and the path is resolved through the tree's own model; an
    // unknown path sets an invalid current index.
    auto *tree = selector.findChild<QTreeView *>("catalogTree");
    tree->setCurrentIndex(find(tree->model(), path));
}

}  // namespace

// Drives DataSelectorWidget and form_data_selector by emitting DataBus::nodeValuesUpdated
// directly, then reads the source combo, the grey colours of the catalogue tree and the windows
// the picker opens.
class TestDataSelector : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and data row, so settings published by one catalogueLanguage
    // row cannot reach the next case.
    void init() { qApp->setProperty("globalSettings", QVariant()); }

    // Steps: "session|node|field,field" publishes (no fields: the node was cleared) and
    // "pick|key" chooses a source in the combo.
    void sourcesAndGreying_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("emitted");  // sourceChanged, in order
        QTest::addColumn<QStringList>("combo");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("grey");
        QTest::addColumn<QStringList>("normal");
        // One update from session uart_0 with an empty node and four fields. Source keys join
        // session and node with a colon, so this source is "uart_0:", while can_0 node 5 becomes
        // "can_0:5" and is listed as "can_0 / node 5".
        const QString acc = "uart_0||acc_x,acc_y,acc_z,temperature";
        // The first source becomes current and sends one sourceChanged. Items with nothing
        // received under them are grey, such as Attitude and acc_norm, while Acceleration (G),
        // acc_z and the temperature stay normal.
        QTest::newRow("first source")
            << QStringList{acc} << QStringList{"uart_0:"} << QStringList{"uart_0"} << "uart_0:"
            << QStringList{"IMU Sensors > Angular Rate (deg/s)",
                           "IMU Sensors > Acceleration (G) > acc_norm", "Attitude",
                           "Attitude > Euler Angles (deg) > roll", "IMU Bias"}
            << QStringList{"IMU Sensors", "IMU Sensors > Acceleration (G)",
                           "IMU Sensors > Acceleration (G) > acc_z",
                           "IMU Sensors > Temperature (°C)"};
        // can_0:5 joins the combo behind uart_0, yet greying still follows uart_0, so roll stays
        // grey although can_0 sent roll and pitch. The spy records "uart_0:" a second time here.
        QTest::newRow("second source: listed, not current, its fields not recorded")
            << QStringList{acc, "can_0|5|roll", "can_0|5|roll,pitch"}
            << QStringList{"uart_0:", "uart_0:"} << QStringList{"uart_0", "can_0 / node 5"}
            << "uart_0:" << QStringList{"Attitude", "Attitude > Euler Angles (deg) > roll"}
            << QStringList{"IMU Sensors"};
        // Choosing can_0:5 in the combo emits its key. Its seen set is empty because its roll
        // arrived while it was not current, so nothing is grey.
        QTest::newRow("picking a source that sent nothing while current greys nothing")
            << QStringList{acc, "can_0|5|roll", "pick|can_0:5"}
            << QStringList{"uart_0:", "uart_0:", "can_0:5"}
            << QStringList{"uart_0", "can_0 / node 5"} << "can_0:5" << QStringList{}
            << QStringList{"Attitude", "IMU Sensors > Angular Rate (deg/s)"};
        // Now that can_0:5 is current, the roll it sends is recorded: IMU Sensors and pitch turn
        // grey, roll does not.
        QTest::newRow("its next update greys by its own fields")
            << QStringList{acc, "can_0|5|roll", "pick|can_0:5", "can_0|5|roll"}
            << QStringList{"uart_0:", "uart_0:", "can_0:5"}
            << QStringList{"uart_0", "can_0 / node 5"} << "can_0:5"
            << QStringList{"IMU Sensors", "Attitude > Euler Angles (deg) > pitch"}
            << QStringList{"Attitude", "Attitude > Euler Angles (deg) > roll"};
        // The empty field map removes can_0:5 from the combo. uart_0 becomes current again, emits
        // its key and greys by the fields it recorded earlier.
        QTest::newRow("current cleared: the first one left takes over with its seen set")
            << QStringList{acc, "can_0|5|roll", "pick|can_0:5", "can_0|5|roll", "can_0|5|"}
            << QStringList{"uart_0:", "uart_0:", "can_0:5", "uart_0:"} << QStringList{"uart_0"}
            << "uart_0:" << QStringList{"Attitude"} << QStringList{"IMU Sensors"};
        // A session that was never listed changes nothing and emits nothing.
        QTest::newRow("an unknown node cleared: nothing")
            << QStringList{acc, "tcp_0||"} << QStringList{"uart_0:"} << QStringList{"uart_0"}
            << "uart_0:" << QStringList{"Attitude"} << QStringList{"IMU Sensors"};
        // Clearing uart_0 hands over to can_0:5. Clearing that one leaves no source, so an empty
        // key is emitted and the combo ends up empty and disabled.
        QTest::newRow("every source gone: empty, nothing grey")
            << QStringList{acc, "can_0|5|roll", "uart_0||", "can_0|5|"}
            << QStringList{"uart_0:", "uart_0:", "can_0:5", ""} << QStringList{} << ""
            << QStringList{} << QStringList{"Attitude", "IMU Sensors"};
        // uart_0 clears and comes back, with the empty key in between. Its old acc_x and the new
        // roll together leave IMU Sensors and Attitude normal and Aiding Sensors grey.
        QTest::newRow("a source that comes back keeps what it sent before")
            << QStringList{"uart_0||acc_x", "uart_0||", "uart_0||roll"}
            << QStringList{"uart_0:", "", "uart_0:"} << QStringList{"uart_0"}
            << "uart_0:" << QStringList{"Aiding Sensors"} << QStringList{"IMU Sensors", "Attitude"};
    }

    void sourcesAndGreying()
    {
        QFETCH(QStringList, steps);
        DataBus bus;
        DataSelectorWidget selector(&bus);
        QSignalSpy changed(&selector, &DataSelectorWidget::sourceChanged);
        QSignalSpy selections(&selector, &DataSelectorWidget::selectionChanged);
        auto *combo = selector.findChild<QComboBox *>("sourceCombo");
        // A selection is made before the steps so the later checks have one to compare. The
        // baseline is counted after it, so only emissions caused by the steps matter.
        pick(selector, {"IMU Sensors", "Acceleration (G)", "acc_x"});
        const int selectionsBefore = selections.count();
        for (const QString &step : steps) {
            // "pick|can_0:5" splits into two parts. "uart_0||acc_x" splits into three: the
            // session, an empty node and the field list handed to fields().
            const QStringList p = step.split('|');
            if (p[0] == "pick")
                combo->setCurrentIndex(combo->findData(p[1]));
            else
                emit bus.nodeValuesUpdated(p[0], p[1], fields(p[2]));
        }
        QStringList emitted;
        // The first argument of each sourceChanged, in emission order.
        for (const QList<QVariant> &args : changed) emitted << args.at(0).toString();
        QTEST(emitted, "emitted");
        QTEST(comboTexts(combo), "combo");
        // The combo must be enabled exactly when it lists a source.
        QCOMPARE(combo->isEnabled(), combo->count() > 0);
        QTEST(selector.currentSourceKey(), "current");
        // Skipped on an empty combo, whose current data is invalid.
        if (combo->count() > 0)
            QCOMPARE(combo->currentData().toString(), selector.currentSourceKey());
        QCOMPARE(selections.count(), selectionsBefore);  // source changes never re-emit it
        // The selection follows the current source without any selectionChanged.
        QCOMPARE(selector.currentSelection().sourceKey, selector.currentSourceKey());

        const QAbstractItemModel *model = selector.findChild<QTreeView *>()->model();
        QFETCH(QStringList, grey);
        QFETCH(QStringList, normal);
        for (const QString &path : grey) QVERIFY2(isGrey(model, path), qPrintable(path));
        for (const QString &path : normal) QVERIFY2(!isGrey(model, path), qPrintable(path));
    }

    // Grey items are still picked and activated like any other; nothing expands on a double
    // click or can be edited.
    void itemsBehaveAlike()
    {
        DataBus bus;
        DataSelectorWidget selector(&bus);
        // A fixed size and a shown, exposed window give the items real geometry, which visualRect
        // and the mouse events need.
        selector.resize(300, 600);
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        auto *tree = selector.findChild<QTreeView *>("catalogTree");
        pick(selector, {"Attitude"});
        QCOMPARE(selector.currentSelection().kind, 0);  // no source yet: no selection
        // Only acc_x arrives, so Attitude is grey from here on.
        emit bus.nodeValuesUpdated("uart_0", "", fields("acc_x"));

        QSignalSpy activated(&selector, &DataSelectorWidget::selectionActivated);
        const QModelIndex attitude = find(tree->model(), {"Attitude"});
        QVERIFY(isGrey(tree->model(), "Attitude"));
        // The flags are exactly selectable and enabled. Greying does not disable an item, and
        // without ItemIsEditable a double click cannot open an editor.
        QCOMPARE(tree->model()->flags(attitude), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        const QPoint centre = tree->visualRect(attitude).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
        // The click and the double click together activate the item once, and the tree does not
        // expand it.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(activated.count(), 1);
        const DataSelection s = activated.at(0).at(0).value<DataSelection>();
        // The top-level item comes back with kind 1, its group filled in and the key of the
        // current source.
        QCOMPARE(s.kind, 1);
        QCOMPARE(s.group, QString("Attitude"));
        QCOMPARE(s.sourceKey, QString("uart_0:"));
        QVERIFY(!tree->isExpanded(attitude));
    }

    void catalogueLanguage_data()
    {
        QTest::addColumn<bool>("haveSettings");
        QTest::addColumn<QString>("stored");  // empty: no key
        QTest::addColumn<QString>("firstGroup");
        // Without published settings the catalogue is in English. Published settings without a
        // language key give the Chinese captions, and "en" or "zh" choose the language explicitly.
        QTest::newRow("no settings: English") << false << ""
                                              << "IMU Sensors";
        QTest::newRow("settings without a language: Chinese") << true << ""
                                                              << "惯性数据";
        QTest::newRow("en") << true << "en"
                            << "IMU Sensors";
        QTest::newRow("zh") << true << "zh"
                            << "惯性数据";
    }

    void catalogueLanguage()
    {
        QFETCH(bool, haveSettings);
        QFETCH(QString, stored);
        TempSettings settings;
        if (haveSettings) {
            // Publishing without setValue gives the "settings without a language" row.
            settings.publish();
            if (!stored.isEmpty()) settings.settings->setValue("mainwindow/language", stored);
        }
        // No bus is needed to build the catalogue; only the text of its first top-level row is
        // read.
        DataSelectorWidget selector(nullptr);
        QTEST(selector.findChild<QTreeView *>()->model()->index(0, 0).data().toString(),
              "firstGroup");
    }

    // Which buttons a picked item enables, with and without a data source.
    void pickerButtons_data()
    {
        QTest::addColumn<bool>("source");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<bool>("plot");
        QTest::addColumn<bool>("fft");
        const QStringList signal{"IMU Sensors", "Acceleration (G)", "acc_x"};
        // Without a source even a signal enables nothing. With a source, a group enables neither
        // button, a subgroup only the plot button, and a signal both.
        QTest::newRow("no source") << false << signal << false << false;
        QTest::newRow("group") << true << QStringList{"IMU Sensors"} << false << false;
        QTest::newRow("subgroup") << true << QStringList{"IMU Sensors", "Acceleration (G)"} << true
                                  << false;
        QTest::newRow("signal") << true << signal << true << true;
    }

    void pickerButtons()
    {
        QFETCH(bool, source);
        QFETCH(QStringList, path);
        DataBus bus;
        form_data_selector picker(&bus, nullptr);
        auto *selector = picker.findChild<DataSelectorWidget *>();
        auto *plot = picker.findChild<QPushButton *>("btn_plot");
        auto *fft = picker.findChild<QPushButton *>("btn_fft");
        // Both buttons start disabled before anything is picked.
        QVERIFY(!plot->isEnabled() && !fft->isEnabled());
        QCOMPARE(picker.windowTitle(), QString("Curve View"));
        QCOMPARE(picker.objectName(), QString("form_data_selector"));
        pick(*selector, path);
        // The item is picked before the source appears, so the buttons must react to the source
        // arriving as well as to the pick.
        if (source) emit bus.nodeValuesUpdated("uart_0", "", fields("acc_x"));
        QTEST(plot->isEnabled(), "plot");
        QTEST(fft->isEnabled(), "fft");
    }

    // One plot per subgroup and source, one spectrum per signal and source; a request for an
    // open one raises it, a closed one is built anew.
    void pickerWindows()
    {
        DataBus bus;
        SignalHistoryStore store(100);
        form_data_selector picker(&bus, &store);
        picker.show();
        auto *selector = picker.findChild<DataSelectorWidget *>();
        auto *plotButton = picker.findChild<QPushButton *>("btn_plot");
        auto *fftButton = picker.findChild<QPushButton *>("btn_fft");
        auto *combo = picker.findChild<QComboBox *>("sourceCombo");
        // uart_0 arrives first and becomes current; combo row 0 is uart_0 and row 1 is can_0 /
        // node 5.
        emit bus.nodeValuesUpdated("uart_0", "", fields("acc_x"));
        emit bus.nodeValuesUpdated("can_0", "5", fields("acc_x"));

        pick(*selector, {"IMU Sensors", "Acceleration (G)", "acc_x"});
        // The plot button on a signal opens the plot of its subgroup, titled by subgroup and
        // source. It has a graph for each of the four signals, although only acc_x was sent.
        plotButton->click();
        QList<PlotWindow *> plots = picker.findChildren<PlotWindow *>();
        QCOMPARE(plots.size(), 1);
        PlotWindow *accPlot = plots.first();
        QCOMPARE(accPlot->windowTitle(), QString("Acceleration (G) [uart_0]"));
        auto *qcp = accPlot->findChild<QCustomPlot *>();
        QCOMPARE(qcp->graphCount(), 4);
        QStringList names;
        for (int i = 0; i < 4; ++i) names << qcp->graph(i)->name();
        QCOMPARE(names, (QStringList{"acc_x", "acc_y", "acc_z", "acc_norm"}));

        pick(*selector, {"IMU Sensors", "Acceleration (G)", "acc_y"});
        plotButton->click();
        pick(*selector, {"IMU Sensors", "Acceleration (G)"});
        // acc_y and the subgroup itself ask for the same subgroup and source, so the open window
        // is reused.
        plotButton->click();
        QCOMPARE(picker.findChildren<PlotWindow *>().size(), 1);

        combo->setCurrentIndex(1);  // the same subgroup of another source
        plotButton->click();
        QCOMPARE(picker.findChildren<PlotWindow *>().size(), 2);

        pick(*selector, {"IMU Sensors", "Acceleration (G)", "acc_x"});
        // The combo still points at can_0:5 here, which the spectrum titles show.
        fftButton->click();
        pick(*selector, {"IMU Sensors", "Acceleration (G)", "acc_y"});
        fftButton->click();
        pick(*selector, {"IMU Sensors", "Acceleration (G)", "acc_x"});
        fftButton->click();
        // acc_x asked for twice gives one spectrum, and acc_y gives another.
        QList<FftWindow *> spectra = picker.findChildren<FftWindow *>();
        QCOMPARE(spectra.size(), 2);
        QStringList titles{spectra[0]->windowTitle(), spectra[1]->windowTitle()};
        // Sorted so the check does not depend on the order findChildren returns.
        titles.sort();
        QCOMPARE(titles,
                 (QStringList{"FFT – acc_x  [can_0 / node 5]", "FFT – acc_y  [can_0 / node 5]"}));

        // Closing deletes; the next request builds a fresh window.
        QPointer<PlotWindow> closed(accPlot);
        accPlot->close();
        // The window is deleted after the close returns, so the guarded pointer is polled until it
        // is null.
        QTRY_VERIFY(closed.isNull());
        combo->setCurrentIndex(0);
        plotButton->click();
        // The new uart_0 plot plus the can_0:5 plot still open.
        QCOMPARE(picker.findChildren<PlotWindow *>().size(), 2);

        // Closing the picker only hides it; its windows stay.
        picker.close();
        QVERIFY(!picker.isVisible());
        QCOMPARE(picker.findChildren<PlotWindow *>().size(), 2);
        QVERIFY(picker.findChildren<PlotWindow *>().first()->isVisible());
    }

    // The plot's description from the selection's properties, with their defaults.
    void plotSpecDefaults()
    {
        DataBus bus;
        form_data_selector picker(&bus, nullptr);
        DataSelection s;
        s.sourceKey = "uart_0:";
        s.kind = CatalogSubgroup;
        s.group = "G";
        s.subgroup = "S";
        s.displayText = "S";
        s.signalList = QStringList{"a"};
        s.properties.insert("default_range", QVariantList{3.0});
        // Opened directly, without a button and without a history store.
        picker.openPlot(s);
        PlotWindow *window = picker.findChild<PlotWindow *>();
        QVERIFY(window);
        // No usable range: automatic value range, no relative marker on the axis.
        QVERIFY(window->findChild<QPushButton *>("btn_AutoY")->isChecked());
        QCOMPARE(window->findChild<QCustomPlot *>()->yAxis->label(), QString());
        // The plot key joins the source key, "@", the group and the subgroup with "/". The
        // spectrum key adds the signal, giving "uart_0:@G/S/a".
        QCOMPARE(form_data_selector::plotKey(s), QString("uart_0:@G/S"));
        s.kind = CatalogSignal;
        s.signal = "a";
        QCOMPARE(form_data_selector::fftKey(s), QString("uart_0:@G/S/a"));
    }
};

QUORSEL_REGISTER_TEST(TestDataSelector)
#include "tst_data_selector.moc"
