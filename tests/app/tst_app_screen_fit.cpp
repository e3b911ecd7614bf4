// Windows within their screen at every UI scale: the rule that fits a window's frame into the
// screen's available area and scales a size saved under another scale; then, on a real window
// system, the main window and the tool windows at scales that make their contents larger than
// the screen, sizes saved under one scale and reopened under another, the main window back at
// 1.0, and texts of the shell's small windows whole at a large scale. The window-system class
// runs twice: on a 1600 x 1000 screen without a window manager (the
// tst_app_screen_fit_desktop entry) and on a 1920 x 1080 screen under openbox, which frames
// every window only after it is shown (tst_app_screen_fit_framed); there each window is
// judged once the manager has framed it, with its frame. Its main window rows run a third time
// on a 1024 x 700 screen without a window manager, smaller than the main window's form
// (tst_app_screen_fit_small). Runs in tst_app_window.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "appearance.h"
#include "data_bus.h"
#include "dialog_bit_status.h"
#include "dialog_connection_center.h"
#include "env_scope.h"
#include "form_data_selector.h"
#include "link_fixtures.h"
#include "loopback_peers.h"
#include "mainwindow.h"
#include "program_look.h"
#include "quorsel_resources.h"
#include "screen_fit.h"
#include "service_registry.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

constexpr int kSettleMs = 5000;
// The main window's form: its size without a saved one, before it is fitted.
constexpr QSize kMainFormSize(1174, 775);

QString rectText(const QRect &r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The entry that runs the class under a window manager says so.
bool underWindowManager()
{
    return qEnvironmentVariableIsSet("QUORSEL_XVFB_WM");
}

// The window's outer rectangle as the window system has it (the widget's own copy of its frame
// can lag behind: a window manager may frame a window without moving its contents).
QRect frameOf(const QWidget *window)
{
    return window->windowHandle() ? window->windowHandle()->frameGeometry()
                                  : window->frameGeometry();
}

// Empty once the window's frame lies inside its screen's available area (under a window manager
// once the manager has framed it: before that the window has no frame to judge); else where it
// lies.
QString offTheScreen(const QWidget *window)
{
    const QRect frame = frameOf(window);
    if (underWindowManager() && frame.size() == window->size())
        return "not framed yet at " + rectText(frame);
    const QRect available = window->screen()->availableGeometry();
    return available.contains(frame) ? QString() : rectText(frame) + " in " + rectText(available);
}

// Settings of its own for the main window, under a UI scale.
struct ScaleSettings : SettingsFixture {
    explicit ScaleSettings(double scale) { settings->setValue("mainwindow/scale", scale); }
};

// The main window of a new start under a UI scale, shown; the program's font and style sheet,
// which the scale changes, are put back when it goes.
struct ScaledMainWindow {
    explicit ScaledMainWindow(double scale) : fixture(scale) { main.show(); }
    ScaleSettings fixture;
    decltype(lookOfANewProcess(*fixture.settings)) look = lookOfANewProcess(*fixture.settings);
    mainwindow main;
};

// Zoom steps as the user takes them, from the scale in force to `scale`: Reset, then Zoom In.
void zoomTo(mainwindow &main, double scale)
{
    main.findChild<QAction *>("action_zoom_reset")->trigger();
    for (int i = 0; i < qRound((scale - 1.0) / kUiScaleStep); ++i)
        main.findChild<QAction *>("action_zoom_in")->trigger();
}

// The information window of the main window, shown as a named device's link comes up.
QWidget *connectNamedDevice(mainwindow &main, const LoopbackDevice &device)
{
    ConnectionManager *manager = main.findChild<ServiceRegistry *>()->connectionManager();
    manager->connectDevice(tcpConfig(device.port()), namedIdentity("KR69-232"));
    if (!QTest::qWaitFor([&] { return manager->state() == ConnectionManager::Connected; },
                         kSettleMs))
        return nullptr;
    return main.findChild<QWidget *>("dialog_dev_information");
}

// A plot ("plot") or spectrum ("spectrum") window of the picker, as its buttons open them.
QWidget *openPickerWindow(mainwindow &main, const QString &kind)
{
    auto *picker = main.findChild<form_data_selector *>();
    QWidget *opened = nullptr;
    const QMetaObject::Connection told = QObject::connect(
        picker, &form_data_selector::windowOpened, [&opened](QWidget *window) { opened = window; });
    DataSelection selection;
    selection.sourceKey = "uart_0:";
    selection.group = "Attitude";
    selection.subgroup = "Euler";
    selection.displayText = "Euler (deg)";
    selection.signalList = QStringList{"roll", "pitch"};
    if (kind == QLatin1String("plot")) {
        selection.kind = CatalogSubgroup;
        picker->openPlot(selection);
    } else {
        selection.kind = CatalogSignal;
        selection.signal = "roll";
        picker->openFft(selection);
    }
    QObject::disconnect(told);
    return opened;
}

// The window of that object name (the main window itself for "mainwindow"), shown as the
// program shows it: the status word dialog with a word whose descriptions are long, the
// information window as a named device connects, a plot or spectrum window ("plot",
// "spectrum") as the picker opens it, the others from their menu actions.
QWidget *showWindow(mainwindow &main, const QString &name, const LoopbackDevice &device)
{
    if (name == QLatin1String("mainwindow")) return &main;
    if (name == QLatin1String("plot") || name == QLatin1String("spectrum"))
        return openPickerWindow(main, name);
    if (name == QLatin1String("dialog_bit_status")) {
        auto *dialog = main.findChild<dialog_bit_status *>();
        dialog->setStatusWord(0x00f8);
        dialog->show();
        return dialog;
    }
    if (name == QLatin1String("dialog_dev_information")) return connectNamedDevice(main, device);
    if (name == QLatin1String("dialog_frame_stats") || name == QLatin1String("form_3d")) {
        main.findChild<QAction *>(name == QLatin1String("form_3d") ? "action_3d"
                                                                   : "action_frame_stats")
            ->trigger();
        return main.findChild<QWidget *>(name);
    }
    auto *window = main.findChild<QWidget *>(name);
    if (window) window->show();
    return window;
}

// Shown, framed where a window manager frames it, and within its screen.
bool settled(QWidget *window)
{
    return QTest::qWaitForWindowExposed(window) &&
           QTest::qWaitFor([window] { return offTheScreen(window).isEmpty(); }, kSettleMs);
}

// The size of that window shown in a fresh start under `scale`: the program's first run, with
// nothing saved. An invalid size when it could not be shown.
QSize freshSize(const QString &name, double scale, const LoopbackDevice &device)
{
    ScaledMainWindow fresh(scale);
    QWidget *window = showWindow(fresh.main, name, device);
    const QSize size = window && settled(window) ? window->size() : QSize();
    if (window) window->hide();
    return size;
}

// One run of the program under `scale`, with the settings of `fixture` and the look a new
// process has: `before` given the main window once it is shown, the window of that name shown,
// settled and handed to `use`, then closed as a user ends the run (a tool window hidden, the
// main window closed), which keeps its geometry.
void runShowing(SettingsFixture &fixture, double scale, const QString &name,
                const LoopbackDevice &device, const std::function<void(QWidget *)> &use,
                const std::function<void(mainwindow &)> &before = {})
{
    fixture.settings->setValue("mainwindow/scale", scale);
    const auto look = lookOfANewProcess(*fixture.settings);
    mainwindow main;
    main.show();
    if (before) before(main);
    QWidget *window = showWindow(main, name, device);
    QVERIFY(window);
    QVERIFY(settled(window));
    use(window);
    if (window == &main)
        main.close();
    else
        window->hide();
}

// Within 3 px of `fresh` each way (a frame and rounding may shift a size by a pixel or two).
QString notNear(const QWidget *window, const QSize &fresh, const QString &what)
{
    if (qAbs(window->width() - fresh.width()) <= 3 && qAbs(window->height() - fresh.height()) <= 3)
        return QString();
    return QString("%1x%2, %3 %4x%5")
        .arg(window->width())
        .arg(window->height())
        .arg(what)
        .arg(fresh.width())
        .arg(fresh.height());
}

// The frame types as the statistics name them, one of each kind of decoder.
QJsonArray someFrameStatistics()
{
    QJsonArray stats;
    for (const char *name : {"CANOPEN_TPDO3", "GGA", "KR91", "RTCM3(1074)"})
        stats.append(QJsonObject{{"name", name}, {"fps", 100}, {"total", 123456}});
    return stats;
}

// What the table does not show whole: a column narrower than its header or its widest cell,
// or columns wider than the table (the last ones then scroll out of view).
QString cutColumns(QTableWidget *table)
{
    QStringList cut;
    QHeaderView *header = table->horizontalHeader();
    for (int column = 0; column < table->columnCount(); ++column) {
        const int need = qMax(static_cast<QAbstractItemView *>(table)->sizeHintForColumn(column),
                              header->sectionSizeHint(column));
        if (header->sectionSize(column) < need)
            cut << QString("%1 %2 < %3")
                       .arg(table->horizontalHeaderItem(column)->text())
                       .arg(header->sectionSize(column))
                       .arg(need);
    }
    if (header->length() > table->viewport()->width())
        cut << QString("columns %1 wide in %2")
                   .arg(header->length())
                   .arg(table->viewport()->width());
    return cut.join("; ");
}

// Where a caption of the CANopen window's device information comes closer to its value than a
// blank of its font.
QString captionsTouchingValues(QWidget *dialog)
{
    QStringList touching;
    for (const char *field : {"product", "swver", "node", "baud"}) {
        auto *caption = dialog->findChild<QLabel *>(QString("lbl_hdr_%1").arg(field));
        auto *value = dialog->findChild<QLabel *>(QString("lbl_status_%1").arg(field));
        const int captionEnd = caption->mapTo(dialog, caption->contentsRect().topLeft()).x() +
                               caption->fontMetrics().horizontalAdvance(caption->text());
        const int valueStart = value->mapTo(dialog, value->contentsRect().topLeft()).x();
        const int blank = caption->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        if (valueStart - captionEnd < blank)
            touching << QString("%1 %2 px from %3 (a blank %4)")
                            .arg(caption->text())
                            .arg(valueStart - captionEnd)
                            .arg(value->text())
                            .arg(blank);
    }
    return touching.join("; ");
}

// The CAN interface list of the connection dialog narrower than its entries.
QString cutInterfaceList(QWidget *dialog)
{
    auto *list = dialog->findChild<QComboBox *>("cbCanIface");
    if (list->count() == 0) return "no CAN interface listed";
    if (list->width() >= list->sizeHint().width()) return QString();
    return QString("\"%1\" in %2 of %3 px")
        .arg(list->currentText())
        .arg(list->width())
        .arg(list->sizeHint().width());
}

// The serial configuration dialog's tabs that are not whole, icons included, inside its tab
// widget above the Factory Reset row, each with where it lies; and the tab bar's scroll buttons
// when they show (over the tabs' ends).
QString cutConfigTabs(QWidget *dialog)
{
    auto *tabs = dialog->findChild<QTabWidget *>("tb_main");
    const QTabBar *bar = tabs->tabBar();
    const QRect tabWidget(tabs->mapTo(dialog, QPoint()), tabs->size());
    const int resetRow = dialog->findChild<QWidget *>("btn_freset")->mapTo(dialog, QPoint()).y();
    QStringList cut;
    for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        const QRect inDialog(bar->mapTo(dialog, tab.topLeft()), tab.size());
        if (!bar->rect().contains(tab) || !tabWidget.contains(inDialog) ||
            inDialog.bottom() >= resetRow)
            cut << QString("\"%1\" at %2 in %3 (tab bar %4x%5), Factory Reset at y %6")
                       .arg(bar->tabText(i), rectText(inDialog), rectText(tabWidget))
                       .arg(bar->width())
                       .arg(bar->height())
                       .arg(resetRow);
    }
    const QList<QToolButton *> scroll = bar->findChildren<QToolButton *>();
    if (std::any_of(scroll.begin(), scroll.end(), [](QToolButton *b) { return b->isVisible(); }))
        cut << "scroll buttons shown";
    return cut.join("; ");
}

}  // namespace

class TestScreenFitRules : public QObject {
    Q_OBJECT
private slots:
    void fitRectInto_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 1600, 1000);
        QTest::newRow("inside: unchanged")
            << QRect(10, 20, 300, 200) << screen << QRect(10, 20, 300, 200);
        QTest::newRow("taller by 1 px: shrunk")
            << QRect(0, 0, 1594, 1001) << screen << QRect(0, 0, 1594, 1000);
        QTest::newRow("larger both ways: the whole area")
            << QRect(0, 0, 2079, 1309) << screen << screen;
        QTest::newRow("past the right and bottom edges: moved back")
            << QRect(1400, 900, 591, 745) << screen << QRect(1009, 255, 591, 745);
        QTest::newRow("left of and above the area: moved in")
            << QRect(-300, -50, 400, 300) << QRect(0, 30, 1600, 970) << QRect(0, 30, 400, 300);
        QTest::newRow("a second screen to the right")
            << QRect(1500, 100, 800, 600) << QRect(1600, 0, 1280, 800)
            << QRect(1600, 100, 800, 600);
        QTest::newRow("no screen: unchanged")
            << QRect(5, 5, 4000, 3000) << QRect() << QRect(5, 5, 4000, 3000);
    }
    void fitRectInto()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QTEST(::fitRectInto(frame, available), "fitted");
    }

    // A dialog's frame centred over its parent's frame, the odd pixel to the right and below,
    // then moved no further than into the screen's available area.
    void centredFrame_data()
    {
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("frame");
        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("centred") << QRect(100, 100, 1000, 700) << QSize(400, 300) << screen
                                 << QRect(400, 300, 400, 300);
        QTest::newRow("odd room: the extra pixel right and below")
            << QRect(0, 0, 1001, 701) << QSize(400, 300) << screen << QRect(300, 200, 400, 300);
        QTest::newRow("larger than its parent")
            << QRect(500, 400, 300, 200) << QSize(601, 401) << screen << QRect(349, 299, 601, 401);
        QTest::newRow("past the screen's top: moved down into it")
            << QRect(300, 10, 800, 400) << QSize(600, 700) << screen << QRect(400, 0, 600, 700);
        QTest::newRow("taller than the screen: from its top, not shrunk")
            << screen << QSize(600, 1200) << screen << QRect(660, 0, 600, 1200);
        QTest::newRow("no screen: centred only")
            << QRect(0, 0, 1000, 700) << QSize(400, 900) << QRect() << QRect(300, -100, 400, 900);
    }
    void centredFrame()
    {
        QFETCH(QRect, over);
        QFETCH(QSize, frameSize);
        QFETCH(QRect, available);
        QTEST(::centredFrame(over, frameSize, available), "frame");
    }

    void sizeForScale_data()
    {
        QTest::addColumn<QSize>("saved");
        QTest::addColumn<double>("savedScale");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1.0 to 1.5") << QSize(744, 513) << 1.0 << 1.5 << QSize(1116, 770);
        QTest::newRow("2.0 to 1.5") << QSize(591, 745) << 2.0 << 1.5 << QSize(443, 559);
        QTest::newRow("same scale") << QSize(591, 745) << 1.5 << 1.5 << QSize(591, 745);
        QTest::newRow("no scale saved: as it was")
            << QSize(591, 745) << 0.0 << 1.5 << QSize(591, 745);
    }
    void sizeForScale()
    {
        QFETCH(QSize, saved);
        QFETCH(double, savedScale);
        QFETCH(double, scale);
        QTEST(::sizeForScale(saved, savedScale, scale), "size");
    }
    // What a window means through scale steps: the size a step gave it, whatever the screen or
    // its contents made of it, is scaled from what it meant; a size of its own is taken.
    void scaleStepSize_data()
    {
        QTest::addColumn<QSize>("meant");  // at 1.0, as built
        QTest::addColumn<double>("to");
        QTest::addColumn<QSize>("given");    // what the step to `to` left the window at
        QTest::addColumn<QSize>("leftAt");   // its size at the next step, back to 1.0 or on
        QTest::addColumn<QSize>("minimum");  // what its contents needed then
        QTest::addColumn<double>("next");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("cut by the screen at 2.0: whole again at 1.0")
            << QSize(682, 790) << 2.0 << QSize(1364, 1055) << QSize(1364, 1055) << QSize(700, 600)
            << 1.0 << QSize(682, 790);
        QTest::newRow("grown by Qt to its contents at a show: its form's size scaled")
            << QSize(401, 478) << 1.0 << QSize(401, 478) << QSize(422, 478) << QSize(422, 368)
            << 2.0 << QSize(802, 956);
        QTest::newRow("larger than its contents need: the user's size")
            << QSize(401, 478) << 1.0 << QSize(401, 478) << QSize(422, 500) << QSize(422, 368)
            << 2.0 << QSize(844, 1000);
        QTest::newRow("resized by the user at 2.0")
            << QSize(744, 513) << 2.0 << QSize(1488, 1026) << QSize(1200, 900) << QSize(600, 400)
            << 1.0 << QSize(600, 450);
        // Given before its frame was known, fitted again once framed.
        QTest::newRow("cut to the screen with its frame once framed: whole again at 1.0")
            << QSize(682, 790) << 2.0 << QSize(1364, 1080) << QSize(1364, 1055) << QSize(700, 600)
            << 1.0 << QSize(682, 790);
    }
    void scaleStepSize()
    {
        QFETCH(QSize, meant);
        QFETCH(double, to);
        QFETCH(QSize, given);
        QFETCH(QSize, leftAt);
        QFETCH(QSize, minimum);
        QFETCH(double, next);
        QFETCH(QSize, expected);
        // The room a 1920 x 1080 screen has for a window framed by openbox.
        const QSize room(1918, 1055);
        ScaleStepSize size;
        size.take(meant, 1.0);
        size.given(meant);
        QCOMPARE(size.meantFor(to), ::sizeForScale(meant, 1.0, to));
        size.given(given);
        size.take(leftAt, to, minimum, room);
        QCOMPARE(size.meantFor(next), expected);
    }

    // Zoom In ten times and Reset: the size it started from, not one rounded step by step.
    void scaleStepSizeWithoutCreep()
    {
        const QSize start(421, 487);
        ScaleStepSize size;
        size.take(start, 1.0);
        size.given(start);
        double scale = 1.0;
        for (int i = 0; i < 10; ++i, scale += kUiScaleStep) {
            size.take(size.lastGiven(), scale);
            size.given(size.meantFor(scale + kUiScaleStep));
        }
        QCOMPARE(size.lastGiven(), QSize(842, 974));
        size.take(size.lastGiven(), scale);
        QCOMPARE(size.meantFor(1.0), start);
    }
};

class TestWindowsFitTheScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP(
                "needs a window system: run by the tst_app_screen_fit_desktop and "
                "tst_app_screen_fit_framed entries");
        initQuorselResources();
    }

    // At scales where their contents ask for more than the screen has, the windows stay within
    // its available area with their frames; the main window's pages scroll rather than
    // squeeze. (Fitted to the whole available height before openbox framed it, the main window
    // at 2.0 on 1920 x 1080 reached 25 px below the screen, its status bar cut in half.)
    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("scale");
        QTest::newRow("main window at 1.0") << "mainwindow" << 1.0;
        QTest::newRow("main window at 1.5") << "mainwindow" << 1.5;
        QTest::newRow("main window at 2.0") << "mainwindow" << 2.0;
        QTest::newRow("status word dialog at 2.0") << "dialog_bit_status" << 2.0;
        QTest::newRow("CANopen configuration at 2.0") << "dialog_co_config" << 2.0;
        QTest::newRow("frame statistics at 3.0") << "dialog_frame_stats" << 3.0;
        QTest::newRow("device information at 1.0") << "dialog_dev_information" << 1.0;
        QTest::newRow("device information at 2.0") << "dialog_dev_information" << 2.0;
    }
    void windowFitsTheScreen()
    {
        QFETCH(QString, window);
        QFETCH(double, scale);
        LoopbackDevice device;
        ScaledMainWindow scaled(scale);
        mainwindow &main = scaled.main;
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QWidget *shown = showWindow(main, window, device);
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QTRY_COMPARE_WITH_TIMEOUT(offTheScreen(shown), QString(), kSettleMs);
        if (shown != &main) QCOMPARE(offTheScreen(&main), QString());
        if (window == QLatin1String("dialog_dev_information")) {
            // Beside the main window, over none of its menus.
            const auto *menu = main.findChild<QMenuBar *>("menubar");
            const QRect menuBar(menu->mapToGlobal(QPoint(0, 0)), menu->size());
            QVERIFY2(!frameOf(shown).intersects(menuBar),
                     qPrintable(rectText(frameOf(shown)) + " over " + rectText(menuBar)));
        }
        if (auto *dialog = qobject_cast<dialog_bit_status *>(shown)) {
            // Every row and the whole of every description in view, or within a scroll.
            auto *tree = dialog->findChild<QTreeWidget *>("treeWidget");
            const QRect last = tree->visualItemRect(tree->topLevelItem(15));
            QVERIFY2(last.bottom() < tree->viewport()->height() ||
                         tree->verticalScrollBar()->isVisible(),
                     qPrintable(QString("bit 0 at %1 of %2")
                                    .arg(last.bottom())
                                    .arg(tree->viewport()->height())));
            QVERIFY(tree->header()->length() <= tree->viewport()->width() ||
                    tree->horizontalScrollBar()->isVisible());
        }
        if (shown == &main) {
            // Which way it asks for more than the screen has (its form's size, or what its pages
            // need at the scale), its frame spans the available area, also when no window
            // manager frames it (and so fits it): its form's 1174 x 775 on 1024 x 700 reached
            // 150 px past the right edge and 75 px past the bottom. At 2.0 on 1920 x 1080 the
            // frame fills the screen.
            const QRect available = main.screen()->availableGeometry();
            const auto notSpanning = [&] {
                const QRect frame = frameOf(&main);
                const QSize asked =
                    kMainFormSize.expandedTo(main.minimumSizeHint()) + (frame.size() - main.size());
                QRect expected = frame;
                if (asked.width() > available.width())
                    expected.setCoords(available.left(), frame.top(), available.right(),
                                       frame.bottom());
                if (asked.height() > available.height())
                    expected.setCoords(expected.left(), available.top(), expected.right(),
                                       available.bottom());
                return frame == expected ? QString()
                                         : rectText(frame) + ", expected " + rectText(expected);
            };
            QTRY_COMPARE_WITH_TIMEOUT(notSpanning(), QString(), kSettleMs);
            // The pages keep the room they need (less a scroll bar's width) and scroll.
            auto *pages = main.findChild<QTabWidget *>("tabWidget");
            auto *area = main.findChild<QScrollArea *>("pagesScrollArea");
            const QSize need = pages->minimumSizeHint();
            const int slack = area->verticalScrollBar()->sizeHint().width();
            QVERIFY2(
                pages->width() >= need.width() - slack && pages->height() >= need.height() - slack,
                qPrintable(QString("%1x%2 for %3x%4")
                               .arg(pages->width())
                               .arg(pages->height())
                               .arg(need.width())
                               .arg(need.height())));
        }
    }

    // A dialog run modally with its geometry (the firmware updates, the connection dialog):
    // made larger than the screen by the scale, it is fitted before it is shown, and again with
    // its frame once framed.
    void modalDialogFitsTheScreen_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("scale");
        QTest::newRow("serial firmware update at 2.5") << "action_serial_update" << 2.5;
        QTest::newRow("connection dialog at 2.0") << "action_connect" << 2.0;
    }
    void modalDialogFitsTheScreen()
    {
        QFETCH(QString, action);
        QFETCH(double, scale);
        ScaledMainWindow scaled(scale);
        mainwindow &main = scaled.main;
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QString where = "never shown";
        onNextModal([&where](QWidget *dialog) {
            if (!QTest::qWaitFor([&] { return (where = offTheScreen(dialog)).isEmpty(); },
                                 kSettleMs))
                where += QString(" after %1 ms").arg(kSettleMs);
            qobject_cast<QDialog *>(dialog)->reject();
        });
        main.findChild<QAction *>(action)->trigger();
        QCOMPARE(where, QString());
    }

    // The shell's small windows at a large scale, in both languages: the frame statistics'
    // columns each whole and all in view (at 480 x 320 they read "…", "K…", "CA…" at 2.0 and
    // cut "Last Seen"), the connection dialog's CAN interface whole (it was cut to "can0: Qt
    // Virtu"), the CANopen window's device information captions apart from their values (at
    // 2.0 "节点 ID" touched its "5"), the serial configuration's tabs whole with their icons
    // (at 2.0 the tabs ran 60 px past the tab widget's height on 1920 x 1080, the Advanced
    // tab's icon cut by the Factory Reset row).
    void textsWholeAtScale_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("frame statistics at 1.0") << "dialog_frame_stats" << 1.0 << false;
        QTest::newRow("frame statistics at 1.5") << "dialog_frame_stats" << 1.5 << false;
        QTest::newRow("frame statistics at 2.0") << "dialog_frame_stats" << 2.0 << false;
        QTest::newRow("frame statistics at 2.0, Chinese") << "dialog_frame_stats" << 2.0 << true;
        QTest::newRow("connection dialog at 2.0") << "dialog_connection_center" << 2.0 << false;
        QTest::newRow("connection dialog at 2.0, Chinese")
            << "dialog_connection_center" << 2.0 << true;
        QTest::newRow("CANopen configuration at 2.0") << "dialog_co_config" << 2.0 << false;
        QTest::newRow("CANopen configuration at 2.0, Chinese") << "dialog_co_config" << 2.0 << true;
        QTest::newRow("serial configuration at 1.5") << "dialog_config" << 1.5 << false;
        QTest::newRow("serial configuration at 1.5, Chinese") << "dialog_config" << 1.5 << true;
        QTest::newRow("serial configuration at 2.0") << "dialog_config" << 2.0 << false;
        QTest::newRow("serial configuration at 2.0, Chinese") << "dialog_config" << 2.0 << true;
    }
    void textsWholeAtScale()
    {
        QFETCH(QString, window);
        QFETCH(double, scale);
        QFETCH(bool, chinese);
        QTranslator translator;
        if (chinese) {
            QVERIFY(translator.load(QString::fromLatin1(kTranslationFile)));
            QCoreApplication::installTranslator(&translator);
        }
        const auto untranslate =
            qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        EnvScope adapters("QUORSEL_TEST_CAN_ADAPTERS", "can0=can0@500000");
        // The serial configuration reads the device when it is shown; with none on the link it
        // says so in a box, which is closed.
        MessageBoxCloser boxes;
        LoopbackDevice device;
        ScaledMainWindow scaled(scale);
        mainwindow &main = scaled.main;
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        std::unique_ptr<QWidget> own;
        QWidget *shown = nullptr;
        if (window == QLatin1String("dialog_connection_center")) {
            // As Connect Device makes it, shown without running it modally.
            own = std::make_unique<dialog_connection_center>(scaled.fixture.settings.get(), &main);
            own->findChild<QTabWidget *>("typeTab")->setCurrentIndex(1);
            own->show();
            shown = own.get();
        } else {
            shown = showWindow(main, window, device);
        }
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QTRY_COMPARE_WITH_TIMEOUT(offTheScreen(shown), QString(), kSettleMs);
        if (window == QLatin1String("dialog_frame_stats")) {
            DataBus *bus = main.findChild<ServiceRegistry *>()->dataBus();
            auto *table = shown->findChild<QTableWidget *>("table");
            const auto cutWithTypesListed = [&] {
                // The pipeline's own statistics (no traffic) empty the table once a second: the
                // types are listed again before each look.
                emit bus->statsUpdated(someFrameStatistics());
                return table->rowCount() == 4 ? cutColumns(table)
                                              : QString("%1 rows").arg(table->rowCount());
            };
            QTRY_COMPARE_WITH_TIMEOUT(cutWithTypesListed(), QString(), kSettleMs);
            // Its form's size grown with the scale, as the screen has room for it.
            const QSize designed = QSize(480, 320) * scale;
            QVERIFY2(shown->width() >= designed.width() && shown->height() >= designed.height(),
                     qPrintable(QString("%1x%2").arg(shown->width()).arg(shown->height())));
        } else if (window == QLatin1String("dialog_connection_center")) {
            QTRY_COMPARE_WITH_TIMEOUT(cutInterfaceList(shown), QString(), kSettleMs);
        } else if (window == QLatin1String("dialog_config")) {
            QTRY_COMPARE_WITH_TIMEOUT(cutConfigTabs(shown), QString(), kSettleMs);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(captionsTouchingValues(shown), QString(), kSettleMs);
        }
    }

    // A window closed under one scale reopens, in the next run under another, within the screen
    // at the size a fresh start (and a step within one run) gives it under that scale: the size
    // it means is kept, not the one its screen cut or Qt grew to its texts (one saved at 1.0 cut
    // its texts at 1.5; Configure Module closed at 2.0, cut by the screen, reopened at 1.0 at
    // 682 x 528 on 1920 x 1080, "Advanced" behind the tab bar's arrow; Data Record and NTRIP
    // closed at 1.0 reopened at 2.0 42 and 93 px wider). The main window, whose size is its own,
    // reopens at that size scaled.
    void sizeSavedUnderAnotherScale_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("savedScale");
        QTest::addColumn<double>("scale");
        QTest::newRow("terminal, 1.0 then 1.5") << "dialog_shell" << 1.0 << 1.5;
        QTest::newRow("recording, 1.0 then 1.5") << "dialog_record" << 1.0 << 1.5;
        QTest::newRow("recording, 1.0 then 2.0") << "dialog_record" << 1.0 << 2.0;
        QTest::newRow("magnetic calibration, 1.0 then 1.5") << "dialog_magcal" << 1.0 << 1.5;
        QTest::newRow("device information, 2.0 then 1.5") << "dialog_dev_information" << 2.0 << 1.5;
        QTest::newRow("NTRIP client, 1.5 then 1.0") << "dialog_ntrip_client" << 1.5 << 1.0;
        QTest::newRow("NTRIP client, 1.0 then 2.0") << "dialog_ntrip_client" << 1.0 << 2.0;
        QTest::newRow("serial configuration, 2.0 then 1.0") << "dialog_config" << 2.0 << 1.0;
        QTest::newRow("main window, 2.0 then 1.5") << "mainwindow" << 2.0 << 1.5;
    }
    void sizeSavedUnderAnotherScale()
    {
        QFETCH(QString, window);
        QFETCH(double, savedScale);
        QFETCH(double, scale);
        // The serial configuration reads the device when it is shown; with none on the link it
        // says so in a box, which is closed.
        MessageBoxCloser boxes;
        LoopbackDevice device;
        const bool isMain = window == QLatin1String("mainwindow");
        const QSize fresh = isMain ? QSize() : freshSize(window, scale, device);
        QVERIFY(isMain || fresh.isValid());
        SettingsFixture fixture;
        QSize saved;
        runShowing(fixture, savedScale, window, device,
                   [&](QWidget *tool) { saved = tool->size(); });
        runShowing(fixture, scale, window, device, [&](QWidget *tool) {
            if (!isMain) {
                QTRY_COMPARE_WITH_TIMEOUT(notNear(tool, fresh, "a fresh start"), QString(),
                                          kSettleMs);
                return;
            }
            const QRect available = tool->screen()->availableGeometry();
            const auto expected = [&] {
                return sizeForScale(saved, savedScale, scale)
                    .expandedTo(tool->minimumSize())
                    .boundedTo(available.size() - (frameOf(tool).size() - tool->size()));
            };
            QTRY_COMPARE_WITH_TIMEOUT(notNear(tool, expected(), "expected"), QString(), kSettleMs);
        });
    }

    // A size the user gave a window comes back through restarts under other scales scaled from
    // the scale it was given under, and whole again under that scale: 801 x 816 at 1.0, then
    // runs at 1.5 (cut by the screen) and 1.25, came back at 1.0 as 802 x 703.
    void handSizeAcrossRestarts()
    {
        MessageBoxCloser boxes;
        LoopbackDevice device;
        SettingsFixture fixture;
        const QString name = "dialog_config";
        const QSize hand(801, 816);
        runShowing(fixture, 1.0, name, device, [&](QWidget *tool) {
            tool->resize(hand);  // as a drag of its border leaves it
            QTRY_COMPARE_WITH_TIMEOUT(tool->size(), hand, kSettleMs);
        });
        for (const double scale : {1.5, 1.25}) {
            runShowing(fixture, scale, name, device, [&](QWidget *tool) {
                const QRect available = tool->screen()->availableGeometry();
                const QSize expected =
                    sizeForScale(hand, 1.0, scale)
                        .boundedTo(available.size() - (frameOf(tool).size() - tool->size()));
                QTRY_COMPARE_WITH_TIMEOUT(notNear(tool, expected, "expected"), QString(),
                                          kSettleMs);
            });
        }
        runShowing(fixture, 1.0, name, device,
                   [&](QWidget *tool) { QCOMPARE(tool->size(), hand); });
    }

    // The tool windows built when first opened (Frame Statistics, each 3D view, the picker's plot
    // windows) follow the scale steps from then on, as those built with the main window do: a
    // restart, a Reset before they are built again, or a step gives them the size a fresh start
    // gives under the scale in force, also where their screen cut them. (Opened at 1.0, zoomed to
    // 1.5 and closed, Frame Statistics and the 3D view came back after a restart at 1.0, or at 1.5
    // and Reset, at their 1.5 sizes, 720 x 480 and 960 x 720; on 1366 x 768 a 3D view first shown
    // at 2.0 came back at 1.0 as 640 x 372, and Frame Statistics left at 3.0 as 455 x 248.)
    void builtOnDemandFollowsTheScale_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("first");      // the first run's scale
        QTest::addColumn<double>("zoomedTo");   // in that run with the window open; 0: no step
        QTest::addColumn<double>("restartAt");  // the next run's scale; 0: judged after the step
        QTest::addColumn<bool>("reset");        // in the next run, before the window is opened
        for (const char *window : {"dialog_frame_stats", "form_3d"}) {
            QTest::newRow(qPrintable(QString("%1, 1.0 zoomed to 1.5, restart at 1.0").arg(window)))
                << window << 1.0 << 1.5 << 1.0 << false;
            QTest::newRow(
                qPrintable(QString("%1, 1.0 zoomed to 1.5, restart at 1.5, Reset").arg(window)))
                << window << 1.0 << 1.5 << 1.5 << true;
        }
        QTest::newRow("form_3d, 2.0, restart at 1.0") << "form_3d" << 2.0 << 0.0 << 1.0 << false;
        QTest::newRow("dialog_frame_stats, 3.0, restart at 1.0")
            << "dialog_frame_stats" << 3.0 << 0.0 << 1.0 << false;
        QTest::newRow("dialog_frame_stats, 3.0, Reset")
            << "dialog_frame_stats" << 3.0 << 1.0 << 0.0 << false;
        QTest::newRow("plot, 3.0, Reset") << "plot" << 3.0 << 1.0 << 0.0 << false;
    }
    void builtOnDemandFollowsTheScale()
    {
        QFETCH(QString, window);
        QFETCH(double, first);
        QFETCH(double, zoomedTo);
        QFETCH(double, restartAt);
        QFETCH(bool, reset);
        LoopbackDevice device;
        const double last = restartAt > 0 ? (reset ? 1.0 : restartAt) : zoomedTo;
        const QSize fresh = freshSize(window, last, device);
        QVERIFY(fresh.isValid());
        const auto judge = [&](QWidget *tool) {
            QTRY_COMPARE_WITH_TIMEOUT(notNear(tool, fresh, "a fresh start"), QString(), kSettleMs);
            QTRY_COMPARE_WITH_TIMEOUT(offTheScreen(tool), QString(), kSettleMs);
        };
        SettingsFixture fixture;
        runShowing(fixture, first, window, device, [&](QWidget *tool) {
            if (!(zoomedTo > 0)) return;
            QWidget *main = tool->parentWidget();
            while (main && !qobject_cast<mainwindow *>(main)) main = main->parentWidget();
            zoomTo(*qobject_cast<mainwindow *>(main), zoomedTo);
            if (!(restartAt > 0)) judge(tool);
        });
        if (!(restartAt > 0)) return;
        runShowing(fixture, restartAt, window, device, judge, [&](mainwindow &main) {
            if (reset) main.findChild<QAction *>("action_zoom_reset")->trigger();
        });
    }

    // Configure Module means its whole form, whatever its screen makes of it: the size it keeps
    // is its form's, grown with the text. (Cut to the screen without its frame as it was built,
    // it kept 682 x 768 on 1366 x 768, which every later scale and restart scaled.)
    void configuredSizeIsTheWholeForm()
    {
        MessageBoxCloser boxes;
        LoopbackDevice device;
        SettingsFixture fixture;
        QSize form;
        runShowing(fixture, 1.0, "dialog_config", device,
                   [&](QWidget *tool) { form = tool->sizeHint(); });
        QCOMPARE(fixture.settings->value("dialog_config/geometry_size").toSize(), form);
        QCOMPARE(fixture.settings->value("dialog_config/geometry_scale").toDouble(), 1.0);
    }

    // Every tool window's first show with nothing saved, at 1.0 and at 2.0: its whole frame
    // within the screen's available area, also on a laptop's screen (Configure Module's form,
    // cut to the screen's height without its frame, reached 25 px below 1366 x 768 at 1.0, the
    // Factory Reset, Apply and Close buttons cut in half; a plot window, 1120 x 800 at 2.0, was
    // not fitted at all).
    void firstShowWithinTheScreen_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("at 1.0") << 1.0;
        QTest::newRow("at 2.0") << 2.0;
    }
    void firstShowWithinTheScreen()
    {
        QFETCH(double, scale);
        MessageBoxCloser boxes;
        LoopbackDevice device;
        ScaledMainWindow scaled(scale);
        QVERIFY(QTest::qWaitForWindowExposed(&scaled.main));
        QStringList off;
        for (const char *name :
             {"dialog_shell", "dialog_ntrip_client", "dialog_record", "dialog_replay_control",
              "dialog_config", "dialog_magcal", "dialog_co_config", "dialog_j9_config",
              "dialog_modbus_config", "form_data_selector", "form_satellite_signals",
              "dialog_frame_stats", "dialog_dev_information", "form_3d", "plot", "spectrum"}) {
            QWidget *tool = showWindow(scaled.main, name, device);
            QVERIFY2(tool, name);
            if (!settled(tool)) off << QString("%1 %2").arg(name, offTheScreen(tool));
            tool->hide();
        }
        QCOMPARE(off.join("; "), QString());
    }

    // A tool window keeps its size through scale steps, scaled as the scale, whether it was shown
    // or hidden meanwhile: up and back, or down and back, it has the size a fresh start gives it
    // at each scale, within its screen. (Every step used to give a hidden window the size its
    // contents would like, capped at two thirds of the screen, and it reopened there: Configure
    // Module at 1198 x 720 after 2.0, 1.0 and 2.0 again, its last tab behind scroll arrows; the
    // terminal narrower after 1.0, 2.0 and 1.0, its command field cut.) Under a window manager,
    // where every window has its frame.
    void sizeKeptThroughScaleSteps_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("other");
        QTest::addColumn<bool>("shown");  // through the steps
        QTest::newRow("serial configuration, 2.0, 1.0, 2.0, hidden")
            << "dialog_config" << 2.0 << 1.0 << false;
        QTest::newRow("terminal, 1.0, 2.0, 1.0, shown") << "dialog_shell" << 1.0 << 2.0 << true;
        QTest::newRow("NTRIP client, 1.0, 2.0, 1.0, hidden")
            << "dialog_ntrip_client" << 1.0 << 2.0 << false;
        QTest::newRow("recording, 1.0, 1.1, 1.0, shown") << "dialog_record" << 1.0 << 1.1 << true;
        QTest::newRow("magnetic calibration, 2.0, 1.0, 2.0, shown")
            << "dialog_magcal" << 2.0 << 1.0 << true;
    }
    void sizeKeptThroughScaleSteps()
    {
        if (!underWindowManager()) QSKIP("judged with frames: run by tst_app_screen_fit_framed");
        QFETCH(QString, window);
        QFETCH(double, start);
        QFETCH(double, other);
        QFETCH(bool, shown);
        // The serial configuration reads the device when it is shown; with none on the link it
        // says so in a box, which is closed.
        MessageBoxCloser boxes;
        LoopbackDevice device;
        const QSize freshAtStart = freshSize(window, start, device);
        const QSize freshAtOther = freshSize(window, other, device);
        QVERIFY(freshAtStart.isValid() && freshAtOther.isValid());

        ScaledMainWindow scaled(start);
        mainwindow &main = scaled.main;
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QWidget *tool = showWindow(main, window, device);
        QVERIFY(tool);
        QVERIFY(settled(tool));
        const auto stepTo = [&](double scale) {
            if (!shown) tool->hide();
            zoomTo(main, scale);
            if (!shown) tool->show();
            return settled(tool);
        };
        QCOMPARE(notNear(tool, freshAtStart, "a fresh start"), QString());
        QVERIFY(stepTo(other));
        QTRY_COMPARE_WITH_TIMEOUT(notNear(tool, freshAtOther, "a fresh start"), QString(),
                                  kSettleMs);
        QVERIFY(stepTo(start));
        QTRY_COMPARE_WITH_TIMEOUT(notNear(tool, freshAtStart, "a fresh start"), QString(),
                                  kSettleMs);
        tool->hide();
    }

    // A maximised or full-screen tool window stays so through a scale step, and once the user
    // restores it, it has the size a fresh start gives it under the new scale (a step took it
    // out of its maximised state).
    void sizedByTheWindowManagerThroughScaleStep_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("maximised") << false;
        QTest::newRow("full screen") << true;
    }
    void sizedByTheWindowManagerThroughScaleStep()
    {
        if (!underWindowManager())
            QSKIP("needs a window manager: run by tst_app_screen_fit_framed");
        QFETCH(bool, fullScreen);
        const Qt::WindowState state = fullScreen ? Qt::WindowFullScreen : Qt::WindowMaximized;
        const QString name = "dialog_shell";
        LoopbackDevice device;
        const QSize freshAfterStep = freshSize(name, 1.0 + kUiScaleStep, device);
        QVERIFY(freshAfterStep.isValid());
        ScaledMainWindow scaled(1.0);
        QVERIFY(QTest::qWaitForWindowExposed(&scaled.main));
        QWidget *tool = showWindow(scaled.main, name, device);
        QVERIFY(tool);
        QVERIFY(settled(tool));
        const QSize normal = tool->size();
        fullScreen ? tool->showFullScreen() : tool->showMaximized();
        // Once the window manager has given it the screen.
        QTRY_VERIFY_WITH_TIMEOUT(tool->width() > normal.width(), kSettleMs);
        const QSize whole = tool->size();
        scaled.main.findChild<QAction *>("action_zoom_in")->trigger();
        // What a resize the window manager was asked for would do comes within this time.
        QVERIFY2(!QTest::qWaitFor(
                     [&] { return !(tool->windowState() & state) || tool->size() != whole; }, 2000),
                 qPrintable(QString("state %1, %2x%3 where it was %4x%5")
                                .arg(int(tool->windowState()))
                                .arg(tool->width())
                                .arg(tool->height())
                                .arg(whole.width())
                                .arg(whole.height())));
        tool->showNormal();
        QTRY_COMPARE_WITH_TIMEOUT(notNear(tool, freshAfterStep, "a fresh start"), QString(),
                                  kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(offTheScreen(tool), QString(), kSettleMs);
        tool->hide();
    }

    // Zoomed in, the main window grows with its pages, within the screen; Appearance > Reset
    // gives it back the minimum of its pages at 1.0 and leaves its size to the user.
    void mainWindowAfterZoomInAndReset()
    {
        ScaledMainWindow scaled(1.0);
        mainwindow &main = scaled.main;
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QTRY_COMPARE_WITH_TIMEOUT(offTheScreen(&main), QString(), kSettleMs);
        const QSize start = main.size();
        const QSize startMinimum = main.minimumSize();
        auto *zoomIn = main.findChild<QAction *>("action_zoom_in");
        for (int i = 0; i < 5; ++i) zoomIn->trigger();
        const QSize zoomed = main.size();
        QVERIFY2(zoomed.width() > start.width() || zoomed.height() > start.height(),
                 "the pages at 1.5 need more room than at 1.0");
        QCOMPARE(offTheScreen(&main), QString());
        main.findChild<QAction *>("action_zoom_reset")->trigger();
        const QString sizes = QString(
                                  "%1x%2 (minimum %3x%4), zoomed %5x%6, reset %7x%8 "
                                  "(minimum %9x%10)")
                                  .arg(start.width())
                                  .arg(start.height())
                                  .arg(startMinimum.width())
                                  .arg(startMinimum.height())
                                  .arg(zoomed.width())
                                  .arg(zoomed.height())
                                  .arg(main.width())
                                  .arg(main.height())
                                  .arg(main.minimumWidth())
                                  .arg(main.minimumHeight());
        QVERIFY2(main.size() == zoomed, qPrintable(sizes));
        QVERIFY2(main.minimumSize() == startMinimum, qPrintable(sizes));
    }
};

QUORSEL_REGISTER_TEST(TestScreenFitRules)
QUORSEL_REGISTER_TEST(TestWindowsFitTheScreen)
#include "tst_app_screen_fit.moc"
