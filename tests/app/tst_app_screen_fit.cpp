// Windows within their screen at every UI scale: the rule that fits a window's frame into the
// screen's available area and scales a size saved under another scale; then, on a real window
// system (a 1600 x 1000 screen, as the tst_app_screen_fit_desktop entry runs it), the main
// window and the tool windows at scales that make their contents larger than the screen,
// sizes saved under one scale and reopened under another, and the main window back at 1.0.
// Runs in tst_app_window.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "appearance.h"
#include "dialog_bit_status.h"
#include "mainwindow.h"
#include "program_look.h"
#include "quorsel_resources.h"
#include "screen_fit.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

QString rectText(const QRect &r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window of that object name (the main window itself for "mainwindow"), shown as the
// program shows it; the status word dialog with a word whose descriptions are long.
QWidget *showWindow(mainwindow &main, const QString &name)
{
    if (name == QLatin1String("mainwindow")) return &main;
    if (name == QLatin1String("dialog_bit_status")) {
        auto *dialog = main.findChild<dialog_bit_status *>();
        dialog->setStatusWord(0x00f8);
        dialog->show();
        return dialog;
    }
    auto *window = main.findChild<QWidget *>(name);
    if (window) window->show();
    return window;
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
};

class TestWindowsFitTheScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a window system: run by the tst_app_screen_fit_desktop entry");
        initQuorselResources();
    }

    // At scales where their contents ask for more than the screen has, the windows stay within
    // its available area; the main window's pages scroll rather than squeeze.
    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("scale");
        QTest::newRow("main window at 1.5") << "mainwindow" << 1.5;
        QTest::newRow("main window at 2.0") << "mainwindow" << 2.0;
        QTest::newRow("status word dialog at 2.0") << "dialog_bit_status" << 2.0;
        QTest::newRow("CANopen configuration at 2.0") << "dialog_co_config" << 2.0;
    }
    void windowFitsTheScreen()
    {
        QFETCH(QString, window);
        QFETCH(double, scale);
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/scale", scale);
        const auto look = restoreLook();
        mainwindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QWidget *shown = showWindow(main, window);
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QTest::qWait(100);
        const QRect available = shown->screen()->availableGeometry();
        QVERIFY2(available.contains(shown->frameGeometry()),
                 qPrintable(rectText(shown->frameGeometry()) + " in " + rectText(available)));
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

    // A window closed under one scale reopens, in the next run under another, at its size
    // scaled accordingly (one saved at 1.0 cut its texts at 1.5), within the screen.
    void sizeSavedUnderAnotherScale_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("savedScale");
        QTest::addColumn<double>("scale");
        QTest::newRow("terminal, 1.0 then 1.5") << "dialog_shell" << 1.0 << 1.5;
        QTest::newRow("recording, 1.0 then 1.5") << "dialog_record" << 1.0 << 1.5;
        QTest::newRow("magnetic calibration, 1.0 then 1.5") << "dialog_magcal" << 1.0 << 1.5;
        QTest::newRow("device information, 2.0 then 1.5") << "dialog_dev_information" << 2.0 << 1.5;
        QTest::newRow("NTRIP client, 1.5 then 1.0") << "dialog_ntrip_client" << 1.5 << 1.0;
        QTest::newRow("main window, 2.0 then 1.5") << "mainwindow" << 2.0 << 1.5;
    }
    void sizeSavedUnderAnotherScale()
    {
        QFETCH(QString, window);
        QFETCH(double, savedScale);
        QFETCH(double, scale);
        SettingsFixture fixture;
        const auto look = restoreLook();
        QSize saved;
        {
            fixture.settings->setValue("mainwindow/scale", savedScale);
            mainwindow main;
            main.show();
            QWidget *tool = showWindow(main, window);
            QVERIFY(QTest::qWaitForWindowExposed(tool));
            saved = tool->size();
            if (tool == &main)
                main.close();
            else
                tool->hide();
        }
        fixture.settings->setValue("mainwindow/scale", scale);
        mainwindow main;
        main.show();
        QWidget *tool = showWindow(main, window);
        QVERIFY(QTest::qWaitForWindowExposed(tool));
        QTest::qWait(100);
        const QRect available = tool->screen()->availableGeometry();
        const QSize expected = sizeForScale(saved, savedScale, scale)
                                   .expandedTo(tool->minimumSize())
                                   .boundedTo(available.size());
        const QString sizes = QString("%1x%2 saved, %3x%4 now, %5x%6 expected")
                                  .arg(saved.width())
                                  .arg(saved.height())
                                  .arg(tool->width())
                                  .arg(tool->height())
                                  .arg(expected.width())
                                  .arg(expected.height());
        QVERIFY2(qAbs(tool->width() - expected.width()) <= 1 &&
                     qAbs(tool->height() - expected.height()) <= 1,
                 qPrintable(sizes));
        QVERIFY2(available.contains(tool->frameGeometry()), qPrintable(sizes));
    }

    // Zoomed in, the main window grows with its pages, within the screen; Appearance > Reset
    // gives it back the minimum of its pages at 1.0 and leaves its size to the user.
    void mainWindowAfterZoomInAndReset()
    {
        SettingsFixture fixture;
        const auto look = restoreLook();
        mainwindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QSize start = main.size();
        const QSize startMinimum = main.minimumSize();
        auto *zoomIn = main.findChild<QAction *>("action_zoom_in");
        for (int i = 0; i < 5; ++i) zoomIn->trigger();
        const QSize zoomed = main.size();
        QVERIFY2(zoomed.width() > start.width() || zoomed.height() > start.height(),
                 "the pages at 1.5 need more room than at 1.0");
        QVERIFY(main.screen()->availableGeometry().contains(main.frameGeometry()));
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
