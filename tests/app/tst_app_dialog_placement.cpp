// Where the shell's dialogs open and reopen, on a 1920 x 1080 screen under openbox (the
// tst_app_dialog_placement_framed entry), which frames a window only after it is shown: a dialog
// with nothing of the user's opens centred over the main window by its frame, with its frame
// inside the screen, also the Check for Updates dialog whose result comes at once; a tool window
// the user moved reopens where the user left it, frame included. Runs in tst_app_window.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTranslator>
#include <QWindow>
#include <QtTest>

#include "appearance.h"
#include "can_fixtures.h"
#include "http_fault_server.h"
#include "mainwindow.h"
#include "program_look.h"
#include "quorsel_resources.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

constexpr int kSettleMs = 10000;
// A place is taken as settled once the window is framed and this many looks 100 ms apart found
// its frame unchanged: while a window manager frames a window, the window system may report a
// place or two that the window leaves again.
constexpr int kSteadyLooks = 4;

QString rectText(const QRect &r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window's outer rectangle as the window system has it.
QRect frameOf(const QWidget *window)
{
    return window->windowHandle() ? window->windowHandle()->frameGeometry()
                                  : window->frameGeometry();
}

// The window's frame once the window manager has framed it and it stays in one place; an empty
// rectangle when that does not happen in time.
QRect settledFrame(const QWidget *window)
{
    QElapsedTimer timer;
    timer.start();
    QRect last;
    int steady = 0;
    while (timer.elapsed() < kSettleMs) {
        const QRect frame = frameOf(window);
        const bool framed = window->isVisible() && frame.size() != window->size();
        steady = framed && frame == last ? steady + 1 : 0;
        last = frame;
        if (steady >= kSteadyLooks) return frame;
        QTest::qWait(100);
    }
    return QRect();
}

// Empty when `frame` lies centred over `over` (its centre within half a pixel of over's), moved
// no further than into `available`, and inside `available`; else where it lies.
QString offCentre(const QRect &frame, const QRect &over, const QRect &available)
{
    const auto centred = [](int start, int length, int overStart, int overLength, int areaStart,
                            int areaLength) {
        const double middle = overStart + (overLength - length) / 2.0;
        const double within =
            qBound(double(areaStart), middle, double(areaStart + areaLength - length));
        return qAbs(start - within) <= 0.5;
    };
    const bool inside = available.contains(frame);
    if (inside &&
        centred(frame.x(), frame.width(), over.x(), over.width(), available.x(),
                available.width()) &&
        centred(frame.y(), frame.height(), over.y(), over.height(), available.y(),
                available.height()))
        return QString();
    return QString("frame %1 over %2 in %3")
        .arg(rectText(frame), rectText(over), rectText(available));
}

// Where a shown window's frame lies against the main window's, once settled.
QString placeOver(const QWidget *window, const QWidget *main)
{
    const QRect frame = settledFrame(window);
    if (frame.isEmpty()) return "not settled: " + rectText(frameOf(window));
    return offCentre(frame, frameOf(main), window->screen()->availableGeometry());
}

// The main window under a UI scale (and the program's translation), shown and framed.
struct FramedMainWindow {
    FramedMainWindow(double scale, bool chinese)
    {
        fixture.settings->setValue("mainwindow/scale", scale);
        if (chinese && translator.load(QString::fromLatin1(kTranslationFile)))
            QCoreApplication::installTranslator(&translator);
        main = std::make_unique<mainwindow>();
        main->show();
    }
    ~FramedMainWindow()
    {
        main.reset();
        QCoreApplication::removeTranslator(&translator);
    }
    SettingsFixture fixture;
    decltype(restoreLook()) look = restoreLook();
    QTranslator translator;
    std::unique_ptr<mainwindow> main;
};

QAction *action(mainwindow &main, const QString &name)
{
    return main.findChild<QAction *>(name);
}

}  // namespace

class TestDialogPlacement : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") ||
            !qEnvironmentVariableIsSet("QUORSEL_XVFB_WM"))
            QSKIP("needs a window manager: run by the tst_app_dialog_placement_framed entry");
        initQuorselResources();
    }

    // With fresh settings, a tool window opens centred over the main window by its frame, and
    // within the screen. (Qt's own centring put the frame 20 px above the centre; the CANopen
    // window at 2.0 in Chinese, nearly as tall as the screen, had its title bar 3 px above the
    // screen's top.) A dialog run modally, the connection dialog, alike.
    void firstShowCentred_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("CANopen at 2.0, Chinese") << "dialog_co_config" << 2.0 << true;
        QTest::newRow("CANopen at 2.0") << "dialog_co_config" << 2.0 << false;
        QTest::newRow("CANopen at 1.0") << "dialog_co_config" << 1.0 << false;
        QTest::newRow("Data Record at 1.5") << "dialog_record" << 1.5 << false;
        QTest::newRow("connection dialog at 2.0, Chinese")
            << "dialog_connection_center" << 2.0 << true;
    }
    void firstShowCentred()
    {
        QFETCH(QString, window);
        QFETCH(double, scale);
        QFETCH(bool, chinese);
        FramedMainWindow framed(scale, chinese);
        mainwindow &main = *framed.main;
        QVERIFY(!settledFrame(&main).isEmpty());
        if (window == QLatin1String("dialog_connection_center")) {
            QString where = "never shown";
            onNextModal([&](QWidget *dialog) {
                where = placeOver(dialog, &main);
                qobject_cast<QDialog *>(dialog)->reject();
            });
            action(main, "action_connect")->trigger();
            QCOMPARE(where, QString());
            return;
        }
        auto *shown = main.findChild<QWidget *>(window);
        QVERIFY(shown);
        // The CANopen window reads its node once it is on screen; with no node its read waits
        // over 12 s, and only then do the looks at its frame come round.
        if (window == QLatin1String("dialog_co_config"))
            QVERIFY(showAndAwaitRead(qobject_cast<QDialog *>(shown)));
        else
            shown->show();
        QCOMPARE(placeOver(shown, &main), QString());
    }

    // Dragged by the user (a move by the window manager), closed and opened again in the session
    // that first showed it, a tool window comes back where the user left it, frame included, at
    // every reopening. (It came back at the centre, and the first reopening moved it by its
    // frame: 1 px right and 20 px down.)
    void reopensWhereTheUserLeftIt_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("scale");
        QTest::newRow("Data Record") << "action_record"
                                     << "dialog_record" << 1.0;
        QTest::newRow("NTRIP") << "action_ntrip_client"
                               << "dialog_ntrip_client" << 1.0;
        QTest::newRow("Frame Statistics") << "action_frame_stats"
                                          << "dialog_frame_stats" << 1.0;
        QTest::newRow("Curve View") << "action_data_selector"
                                    << "form_data_selector" << 1.0;
        // At 2.0 it is its form's size times two, nearly the screen's height: no room left to
        // move it.
        QTest::newRow("Serial Terminal at 1.5") << "action_serial_shell"
                                                << "dialog_shell" << 1.5;
    }
    void reopensWhereTheUserLeftIt()
    {
        QFETCH(QString, action);
        QFETCH(QString, window);
        QFETCH(double, scale);
        FramedMainWindow framed(scale, false);
        mainwindow &main = *framed.main;
        QVERIFY(!settledFrame(&main).isEmpty());
        ::action(main, action)->trigger();
        auto *tool = main.findChild<QWidget *>(window);
        QVERIFY(tool);
        const QRect first = settledFrame(tool);
        QVERIFY(!first.isEmpty());

        // Towards the screen's top-left corner, where the window still fits.
        const QPoint target = first.topLeft() / 2 + QPoint(7, 9);
        QCOMPARE(QProcess::execute("xdotool",
                                   {"windowmove", QString::number(tool->winId()),
                                    QString::number(target.x()), QString::number(target.y())}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(frameOf(tool).topLeft() != first.topLeft(), kSettleMs);
        const QRect left = settledFrame(tool);
        QVERIFY(!left.isEmpty());

        for (int reopening = 1; reopening <= 2; ++reopening) {
            tool->close();
            QTRY_VERIFY_WITH_TIMEOUT(!tool->isVisible(), kSettleMs);
            ::action(main, action)->trigger();
            const QRect back = settledFrame(tool);
            QVERIFY2(back == left, qPrintable(QString("reopening %1: %2, left at %3")
                                                  .arg(reopening)
                                                  .arg(rectText(back), rectText(left))));
        }
    }

    // Check for Updates whose check fails at once: opened again and again (ten times where the
    // failure's text changes its height), it opens centred over the main window with its frame
    // inside the screen each time, also as its height follows the text. (Resized while openbox
    // framed it, it went to the screen's corner in 8 of 20 openings, its title bar off the screen;
    // otherwise it grew downwards from where it was centred for its first height.)
    void updateDialogCentred_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("openings");
        QTest::newRow("1.0, server answers 404") << 1.0 << false << 10;
        QTest::newRow("1.0, port refuses") << 1.0 << true << 3;
        QTest::newRow("1.5, server answers 404") << 1.5 << false << 3;
        QTest::newRow("2.0, server answers 404") << 2.0 << false << 10;
    }
    void updateDialogCentred()
    {
        QFETCH(double, scale);
        QFETCH(bool, refused);
        QFETCH(int, openings);
        HttpFaultServer server;
        QVERIFY(server.start());
        QString url = server.url("/software_update.json");
        if (refused) {
            // A port that was free a moment ago and is closed again.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
            url = QString("http://127.0.0.1:%1/software_update.json").arg(gone.serverPort());
        }
        FramedMainWindow framed(scale, false);
        framed.fixture.settings->setValue("app_update/check_url", url);
        mainwindow &main = *framed.main;
        QVERIFY(!settledFrame(&main).isEmpty());
        for (int opening = 1; opening <= openings; ++opening) {
            action(main, "action_sw_upt")->trigger();
            QPointer<QDialog> dialog = main.findChild<QDialog *>("dialog_check_updates");
            QVERIFY(dialog);
            auto *status = dialog->findChild<QLabel *>("lb_status");
            QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Failed: "), kSettleMs);
            const QString place = placeOver(dialog, &main);
            QVERIFY2(place.isEmpty(),
                     qPrintable(QString("opening %1: %2").arg(opening).arg(place)));
            dialog->findChild<QPushButton *>("btn_close")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog, kSettleMs);
        }
    }
};

QUORSEL_REGISTER_TEST(TestDialogPlacement)
#include "tst_app_dialog_placement.moc"
