// The program's look: UI scale, style sheets and font, the legacy theme key, the language, the
// About box and the embedded artwork the themes and windows refer to.
#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "about_info.h"
#include "appearance.h"
#include "application_style_sheet.h"
#include "data_bus.h"
#include "dialog_about.h"
#include "dialog_connection_center.h"
#include "form_inclination.h"
#include "form_ins.h"
#include "mainwindow.h"
#include "message_capture.h"
#include "quorsel_resources.h"
#include "startup_settings.h"
#include "widget_scale.h"
#include "window_test_support.h"

namespace {

QString fontRule(int px)
{
    return QStringLiteral("\nQWidget { font-size: %1px; }").arg(px);
}

}  // namespace

// The themes' embedded files gone, and back (the resource macros work outside any namespace).
static void unregisterArtwork()
{
    Q_CLEANUP_RESOURCE(quorsel_artwork);
}

static void registerArtwork()
{
    Q_INIT_RESOURCE(quorsel_artwork);
}

class TestAppearance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initQuorselResources();
        m_startFont = QApplication::font();
    }

    void init()
    {
        // The main window takes the settings from here; no update check over the network.
        m_fixture = std::make_unique<SettingsFixture>();
        QVERIFY(m_fixture->dir.isValid());
        m_settings = m_fixture->settings.get();
        qApp->setStyleSheet(QString());
        // A test that applied a scale leaves a scaled application font behind.
        QApplication::setFont(m_startFont);
        m_translator = std::make_unique<QTranslator>();
    }

    void cleanup()
    {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
        m_settings = nullptr;
        m_fixture.reset();
    }

    void scaledSizeRules_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("both dimensions") << QSize(100, 30) << 1.5 << QSize(150, 45);
        QTest::newRow("rounds half away") << QSize(5, 3) << 0.5 << QSize(3, 2);
        QTest::newRow("never below 1") << QSize(1, 1) << 0.5 << QSize(1, 1);
        QTest::newRow("zero stays") << QSize(0, 40) << 2.0 << QSize(0, 80);
        QTest::newRow("negative stays") << QSize(-1, 10) << 3.0 << QSize(-1, 30);
    }
    void scaledSizeRules()
    {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        QFETCH(QSize, expected);
        QCOMPARE(scaledSize(size, scale), expected);
    }

    void clampsScale_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside") << 1.7 << 1.7;
        QTest::newRow("above top") << 3.1 << 3.0;
        QTest::newRow("top") << 3.0 << 3.0;
        QTest::newRow("bottom") << 0.5 << 0.5;
        QTest::newRow("below bottom") << 0.49999 << 0.5;
        QTest::newRow("negative") << -2.0 << 0.5;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.5;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 3.0;
    }
    void clampsScale()
    {
        QFETCH(double, requested);
        QFETCH(double, expected);
        QCOMPARE(clampUiScale(requested), expected);
    }

    // The designed sizes come back exactly after any number of zoom steps, in every window: the
    // main window applies the stored scale as it is built, then the zoom actions step it. A
    // window keeps its own sizes; only what is inside it scales.
    void fixedWidgetFollowsScaleAndReturns()
    {
        QWidget window;
        window.setMinimumSize(200, 100);
        auto *button = new QPushButton(QStringLiteral("Fixed"), &window);
        button->setFixedSize(100, 30);
        auto *bounded = new QLabel(&window);
        bounded->setMaximumHeight(40);
        bounded->setMinimumSize(20, 0);
        auto *inner = new QWidget(&window);
        inner->setMinimumSize(10, 10);

        m_settings->setValue(QLatin1String(kScaleKey), 1.5);
        mainwindow main;
        QCOMPARE(button->size(), QSize(150, 45));
        QCOMPARE(button->minimumSize(), button->maximumSize());

        for (const char *step : {"action_zoom_in", "action_zoom_out", "action_zoom_out",
                                 "action_zoom_in", "action_zoom_in", "action_zoom_in"})
            action(main, step)->trigger();
        action(main, "action_zoom_reset")->trigger();
        QCOMPARE(button->size(), QSize(100, 30));
        QCOMPARE(bounded->minimumSize(), QSize(20, 0));
        QCOMPARE(bounded->maximumSize(), QSize(QWIDGETSIZE_MAX, 40));

        for (int i = 0; i < 10; ++i) action(main, "action_zoom_in")->trigger();  // 2.0
        QVERIFY(qFuzzyCompare(m_settings->value(QLatin1String(kScaleKey)).toDouble(), 2.0));
        QCOMPARE(bounded->maximumWidth(), QWIDGETSIZE_MAX);
        QCOMPARE(bounded->maximumHeight(), 80);
        QCOMPARE(bounded->minimumSize(), QSize(40, 0));
        QCOMPARE(bounded->property(kBaseMaxSizeProperty).toSize(), QSize(0, 40));
        QCOMPARE(window.minimumSize(), QSize(200, 100));
        QCOMPARE(inner->minimumSize(), QSize(20, 20));
    }

    // A scale equal to the one in force (after the clamp, or within rounding) changes nothing:
    // neither the style sheet nor the font is set again. It is stored all the same.
    void unchangedScaleDoesNothing()
    {
        const QString marker = QStringLiteral("/* not reloaded */");
        {
            mainwindow main;
            qApp->setStyleSheet(marker);
            action(main, "action_zoom_reset")->trigger();
            QCOMPARE(qApp->styleSheet(), marker);
        }

        m_settings->setValue(QLatin1String(kScaleKey), 2.9);
        {
            mainwindow main;
            action(main, "action_zoom_in")->trigger();
            QVERIFY(qApp->styleSheet().endsWith(fontRule(42)));
            qApp->setStyleSheet(marker);
            action(main, "action_zoom_in")->trigger();  // 3.1, clamped to the 3.0 in force
            QCOMPARE(qApp->styleSheet(), marker);
            QCOMPARE(m_settings->value(QLatin1String(kScaleKey)).toDouble(), 3.0);
        }

        // 0.7 and three steps of 0.1 make 0.9999999999999999, which Reset finds equal to 1.0.
        m_settings->setValue(QLatin1String(kScaleKey), 0.7);
        QApplication::setFont(m_startFont);
        mainwindow main;
        for (int i = 0; i < 3; ++i) action(main, "action_zoom_in")->trigger();
        const double zoomed = m_settings->value(QLatin1String(kScaleKey)).toDouble();
        QVERIFY(zoomed != 1.0 && qFuzzyCompare(zoomed, 1.0));
        qApp->setStyleSheet(marker);
        const QFont font = QApplication::font();
        action(main, "action_zoom_reset")->trigger();
        QCOMPARE(qApp->styleSheet(), marker);
        QCOMPARE(QApplication::font(), font);
    }

    void zoomStepsClampAndStore_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("zoom");
        QTest::addColumn<double>("expected");
        QTest::newRow("in at the top") << 3.0 << "action_zoom_in" << 3.0;
        QTest::newRow("in below the top") << 2.95 << "action_zoom_in" << 3.0;
        QTest::newRow("out from 0.6") << 0.6 << "action_zoom_out" << 0.5;
        QTest::newRow("out at the bottom") << 0.5 << "action_zoom_out" << 0.5;
        QTest::newRow("in from 1.0") << 1.0 << "action_zoom_in" << 1.1;
        QTest::newRow("reset") << 2.4 << "action_zoom_reset" << 1.0;
    }
    void zoomStepsClampAndStore()
    {
        QFETCH(double, start);
        QFETCH(QString, zoom);
        QFETCH(double, expected);
        m_settings->setValue(QLatin1String(kScaleKey), start);
        mainwindow main;
        m_settings->remove(QLatin1String(kScaleKey));
        action(main, zoom.toLatin1().constData())->trigger();
        // Stored even when the clamp left the scale where it was.
        QVERIFY(qFuzzyCompare(m_settings->value(QLatin1String(kScaleKey)).toDouble(), expected));
        QVERIFY(qApp->styleSheet().endsWith(fontRule(scaledFontPixelSize(14, expected))));
    }

    void styleSheetEndsWithScaledFontRule_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("storedFont");
        QTest::addColumn<int>("expectedPx");
        QTest::newRow("1.5 x 14") << 1.5 << 14 << 21;
        QTest::newRow("0.5 x 14 raised to 8") << 0.5 << 14 << 8;
        QTest::newRow("3.0 x 20") << 3.0 << 20 << 60;
        QTest::newRow("hand-written 40 kept") << 1.2 << 40 << 48;
    }
    void styleSheetEndsWithScaledFontRule()
    {
        QFETCH(double, scale);
        QFETCH(int, storedFont);
        QFETCH(int, expectedPx);
        m_settings->setValue(QLatin1String(kFontSizeKey), storedFont);
        m_settings->setValue(QLatin1String(kScaleKey), scale);
        mainwindow main;
        const QString sheet = qApp->styleSheet();
        QVERIFY2(sheet.endsWith(fontRule(expectedPx)), qPrintable(sheet.right(60)));
        QVERIFY(sheet.contains(QLatin1String("Quorsel Light theme")));
        QCOMPARE(QApplication::font().pixelSize(), expectedPx);
    }

    // A new sheet set with each widget polished once leaves every widget of every window, shown
    // or hidden, as Qt's own repolish leaves it: font, palette, size limits, size hint.
    void styleSheetSetOnceAsQtSetsIt_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("px");
        QTest::newRow("light at 2.0") << kLightStyleSheet << 28;
        QTest::newRow("dark at 1.5") << kDarkStyleSheet << 21;
    }
    void styleSheetSetOnceAsQtSetsIt()
    {
        QFETCH(QString, theme);
        QFETCH(int, px);
        mainwindow main;
        main.show();
        for (const char *name : {"dialog_shell", "dialog_ntrip_client", "dialog_record"})
            main.findChild<QWidget *>(QLatin1String(name))->show();
        QCoreApplication::processEvents();
        QFile file(theme);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString sheet = withFontSizeRule(QString::fromUtf8(file.readAll()), px);
        const QString before = qApp->styleSheet();
        QVERIFY(!before.isEmpty());
        // Each as the user sees it: once the layouts asked for meanwhile are done.
        const auto settled = [] {
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            return styledWidgets();
        };
        qApp->setStyleSheet(sheet);
        const QStringList byQt = settled();
        qApp->setStyleSheet(before);
        settled();
        setApplicationStyleSheet(sheet);
        QCOMPARE(qApp->styleSheet(), sheet);
        const QStringList once = settled();
        QCOMPARE(once.size(), byQt.size());
        for (int i = 0; i < once.size(); ++i) QCOMPARE(once.at(i), byQt.at(i));
        QVERIFY(once.filter(QStringLiteral("font %1px").arg(px)).size() > once.size() / 2);
    }

    // Without its themes' files the program still sets the font size rule, and only that.
    void missingSheetLeavesOnlyTheFontRule()
    {
        unregisterArtwork();
        const auto restore = qScopeGuard([] { registerArtwork(); });
        QVERIFY(!QFile::exists(QString::fromLatin1(kLightStyleSheet)));
        mainwindow main;
        QCOMPARE(qApp->styleSheet(), fontRule(14));
    }

    void themeNameSelectsSheet_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("path");
        QTest::newRow("dark") << "dark"
                              << ":/dark/stylesheet.qss";
        QTest::newRow("light") << "light"
                               << ":/light/stylesheet.qss";
        QTest::newRow("case matters") << "Dark"
                                      << ":/light/stylesheet.qss";
        QTest::newRow("anything else") << "blacksoft"
                                       << ":/light/stylesheet.qss";
    }
    void themeNameSelectsSheet()
    {
        QFETCH(QString, theme);
        QFETCH(QString, path);
        QCOMPARE(styleSheetPathForTheme(theme), path);
    }

    void legacyStyleKeyMigrates_data()
    {
        QTest::addColumn<QVariant>("style");
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<QString>("expectedTheme");
        QTest::addColumn<bool>("styleRemains");
        QTest::newRow("blacksoft to dark")
            << QVariant(":/qss/blacksoft.css") << QVariant() << "dark" << false;
        QTest::newRow("other to light")
            << QVariant(":/qss/lightblue.css") << QVariant() << "light" << false;
        QTest::newRow("case-sensitive")
            << QVariant(":/qss/BlackSoft.css") << QVariant() << "light" << false;
        QTest::newRow("theme already stored")
            << QVariant(":/qss/blacksoft.css") << QVariant("light") << "light" << true;
        QTest::newRow("no legacy key") << QVariant() << QVariant() << "" << false;
    }
    void legacyStyleKeyMigrates()
    {
        QFETCH(QVariant, style);
        QFETCH(QVariant, theme);
        QFETCH(QString, expectedTheme);
        QFETCH(bool, styleRemains);
        if (style.isValid()) m_settings->setValue(QLatin1String(kStyleKey), style);
        if (theme.isValid()) m_settings->setValue(QLatin1String(kThemeKey), theme);
        migrateLegacyThemeKey(m_settings);
        QCOMPARE(m_settings->value(QLatin1String(kThemeKey)).toString(), expectedTheme);
        QCOMPARE(m_settings->contains(QLatin1String(kStyleKey)), styleRemains);
    }

    void chosenFontSize_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("expected");
        QFont points;
        points.setPointSizeF(12);
        QFont big;
        big.setPixelSize(40);
        QFont tiny;
        tiny.setPixelSize(5);
        QFont pixels;
        pixels.setPixelSize(17);
        QTest::newRow("12 pt is 16 px") << points << 16;
        QTest::newRow("40 px clamped") << big << 32;
        QTest::newRow("5 px raised") << tiny << 8;
        QTest::newRow("17 px kept") << pixels << 17;
    }
    void chosenFontSize()
    {
        QFETCH(QFont, font);
        QFETCH(int, expected);
        QCOMPARE(chosenFontPixelSize(font), expected);
    }

    // Font... at scale 1.5: the dialog starts from the stored, unscaled size; a 12-point font
    // is stored as 16 px with its family, and applied at once at 24 px, the rule too.
    void chosenFontIsStoredAndScaled()
    {
        m_settings->setValue(QLatin1String(kScaleKey), 1.5);
        mainwindow main;
        QFont chosen(QStringLiteral("DejaVu Serif"));
        chosen.setPointSizeF(12);
        // The dialog works in points: whether what it shows of the start font is `pixels` px.
        // Qt's font engine for a pixel size keeps the point size of the request that made it
        // first, at the screen's resolution (100 dpi offscreen) or at an image's 96 dpi (an icon
        // painted first), so 14 px shows as 10 or 11 pt, now one, now the other; the scaled size,
        // 21 px, would show as 15 or 16.
        const auto showsPixels = [](int points, int pixels) {
            const double dpi = QApplication::primaryScreen()->logicalDotsPerInchY();
            return points >= qRound(pixels * 72.0 / qMax(dpi, 96.0)) &&
                   points <= qRound(pixels * 72.0 / qMin(dpi, 96.0));
        };
        const auto shown = [](int points, int pixels) {
            return QString("%1 pt for %2 px").arg(points).arg(pixels);
        };
        int startPoints = 0;
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFontDialog *>(modal);
            if (!dialog) return;
            startPoints = dialog->currentFont().pointSize();
            dialog->setCurrentFont(chosen);
            dialog->accept();
        });
        action(main, "action_font")->trigger();
        QVERIFY2(showsPixels(startPoints, 14), qPrintable(shown(startPoints, 14)));
        QCOMPARE(m_settings->value(QLatin1String(kFontSizeKey)).toInt(), 16);
        QCOMPARE(m_settings->value(QLatin1String(kFontFamilyKey)).toString(),
                 QStringLiteral("DejaVu Serif"));
        QCOMPARE(QApplication::font().pixelSize(), 24);
        QVERIFY(qApp->styleSheet().endsWith(fontRule(24)));

        onNextModal([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFontDialog *>(modal)) {
                startPoints = dialog->currentFont().pointSize();
                dialog->reject();
            }
        });
        action(main, "action_font")->trigger();
        QVERIFY2(showsPixels(startPoints, 16), qPrintable(shown(startPoints, 16)));
        QCOMPARE(QApplication::font().pixelSize(), 24);
    }

    void languageChoiceIsExact_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("zh") << "zh" << true;
        QTest::newRow("ZH") << "ZH" << false;
        QTest::newRow("leading space") << " zh" << false;
        QTest::newRow("en") << "en" << false;
    }
    void languageChoiceIsExact()
    {
        QFETCH(QString, language);
        QFETCH(bool, chinese);
        m_settings->setValue(QLatin1String(kLanguageKey), language);
        QVERIFY(loadTranslation());
        const QString title = QCoreApplication::translate("dialog_about", "About Quorsel");
        QCOMPARE(title, chinese ? QStringLiteral("关于 Quorsel") : QStringLiteral("About Quorsel"));
    }

    void aboutDialogInChinese()
    {
        m_settings->setValue(QLatin1String(kLanguageKey), QStringLiteral("zh"));
        QVERIFY(loadTranslation());
        dialog_about about(m_settings, 5883, 5890, 5886);
        QCOMPARE(about.windowTitle(), QStringLiteral("关于 Quorsel"));
        QCOMPARE(label(about, "lbl_info_header"), QStringLiteral("运行信息"));
        QCOMPARE(label(about, "lbl_ports_title"), QStringLiteral("端口"));
        QCOMPARE(label(about, "lbl_tagline"),
                 QStringLiteral("面向 Tavrel IMU 与组合导航产品的专业桌面工具。"));
        QCOMPARE(label(about, "lbl_product_name"), QStringLiteral("Quorsel"));
        QCOMPARE(label(about, "lbl_ports_value"),
                 QStringLiteral("RAW 5883   JSON 5890   CAN 5886"));
    }

    // The INS and inclinometer pages keep their own texts, mostly Chinese, in every language:
    // the translation changes four of the INS page's (its title, "Undulation(m)", "Unknown" and
    // the yaw caption) and none of the inclinometer page's labels; the roll and pitch caption is
    // never translated.
    void devicePageTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("insTexts");  // object=text
        QTest::addColumn<QString>("yawCaption");
        QTest::newRow("en") << "en"
                            << QStringList{"groupBox_4=组合导航数据", "label_20=横滚角Roll(deg)",
                                           "label_27=Undulation(m)", "le_lat=Unknown"}
                            << "Yaw:  330.00°";
        QTest::newRow("zh") << "zh"
                            << QStringList{"groupBox_4=组合导航数据", "label_20=横滚角Roll(deg)",
                                           "label_27=大地起伏(m)", "le_lat=未知"}
                            << "航向:  330.00°";
    }
    void devicePageTexts()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, insTexts);
        m_settings->setValue(QLatin1String(kLanguageKey), language);
        QVERIFY(loadTranslation());
        DataBus bus;
        form_ins ins(&bus);
        form_inclination inclination(&bus);
        ins.show();
        emit bus.nodeValuesUpdated("uart_0", QString(),
                                   {{"roll", 1}, {"pitch", -2}, {"imu_yaw", 30}});
        QCOMPARE(ins.findChild<QLabel *>("label_gague_pitch_roll")->text(),
                 QString("横滚:    1.00° 俯仰:   -2.00°"));
        QTEST(ins.findChild<QLabel *>("label_gague_yaw")->text(), "yawCaption");
        for (const QString &entry : insTexts) {
            const QString name = entry.section('=', 0, 0);
            const QWidget *widget = ins.findChild<QWidget *>(name);
            QVERIFY2(widget, qPrintable(name));
            QString text;
            if (auto *box = qobject_cast<const QGroupBox *>(widget))
                text = box->title();
            else if (auto *label = qobject_cast<const QLabel *>(widget))
                text = label->text();
            else
                text = static_cast<const QLineEdit *>(widget)->text();
            QCOMPARE(text, entry.section('=', 1));
        }
        QCOMPARE(inclination.findChild<QLabel *>("lb_incli_x")->text(),
                 QString("倾角仪X(横滚角,Roll)"));
        QCOMPARE(inclination.findChild<QGroupBox *>("groupBox_2")->title(), QString("倾角仪数据"));
        QCOMPARE(inclination.findChild<QLabel *>("label_17")->text(), QString("航向角Yaw(deg)"));
    }

    void mainWindowInChinese()
    {
        m_settings->setValue(QLatin1String(kLanguageKey), QStringLiteral("zh"));
        QVERIFY(loadTranslation());
        mainwindow window;
        QStringList titles;
        for (QAction *menu : window.menuBar()->actions()) titles << menu->text();
        QCOMPARE(titles, QStringList({QStringLiteral("连接"), QStringLiteral("工具"),
                                      QStringLiteral("视图"), QStringLiteral("语言"),
                                      QStringLiteral("文档与教程"), QStringLiteral("帮助")}));
        QCOMPARE(action(window, "action_about")->text(), QStringLiteral("关于"));
        QCOMPARE(action(window, "action_zoom_in")->text(), QStringLiteral("放大"));
        QCOMPARE(action(window, "action_connect")->text(), QStringLiteral("连接设备"));
        QCOMPARE(action(window, "action_theme_dark")->text(), QStringLiteral("深色"));
        const auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        QVERIFY(tabs && tabs->count() == 3);
        QCOMPARE(tabs->tabText(1), QStringLiteral("组合导航"));
        // Every menu entry and status bar text has its Chinese text (none left in English).
        const QRegularExpression latinWord(QStringLiteral("^[A-Za-z .()]+$"));
        for (const QAction *a : window.findChildren<QAction *>()) {
            if (a->isSeparator() || a->text().isEmpty() || a->objectName() == "action_CN") continue;
            QVERIFY2(!latinWord.match(a->text()).hasMatch(), qPrintable(a->text()));
        }
        for (const QLabel *l : window.statusBar()->findChildren<QLabel *>()) {
            QVERIFY2(!latinWord.match(l->text()).hasMatch(), qPrintable(l->text()));
        }
    }

    // The main window's own actions: the theme waits for a restart, but any later reload (here
    // a zoom) reads the stored theme; zoom applies at once and is stored.
    void mainWindowThemeAndZoomActions()
    {
        mainwindow window;
        window.show();
        QVERIFY(qApp->styleSheet().contains(QLatin1String("Quorsel Light theme")));
        QVERIFY(action(window, "action_theme_light")->isChecked());

        MessageBoxCloser closer;
        action(window, "action_theme_dark")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts.size(), 1, 2000);
        QCOMPARE(closer.titles.first(), QStringLiteral("Info"));
        QCOMPARE(closer.texts.first(), QStringLiteral("Restart required"));
        QVERIFY(action(window, "action_theme_dark")->isChecked());
        QVERIFY(!action(window, "action_theme_light")->isChecked());
        QCOMPARE(m_settings->value(QLatin1String(kThemeKey)).toString(), QStringLiteral("dark"));
        QVERIFY(qApp->styleSheet().contains(QLatin1String("Quorsel Light theme")));

        action(window, "action_zoom_in")->trigger();
        QVERIFY(qApp->styleSheet().contains(QLatin1String("Quorsel Dark theme")));
        QVERIFY(qApp->styleSheet().endsWith(fontRule(15)));
        QVERIFY(qFuzzyCompare(m_settings->value(QLatin1String(kScaleKey)).toDouble(), 1.1));
        action(window, "action_zoom_reset")->trigger();
        QVERIFY(qApp->styleSheet().endsWith(fontRule(14)));
        QVERIFY(qFuzzyCompare(m_settings->value(QLatin1String(kScaleKey)).toDouble(), 1.0));
        // As wide as its pages need, where the screen has the room (the offscreen one has
        // 800 x 600).
        QVERIFY(window.width() >= qMin(window.minimumSizeHint().width(),
                                       window.screen()->availableGeometry().width()));

        action(window, "action_ZH")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts.size(), 2, 2000);
        QCOMPARE(m_settings->value(QLatin1String(kLanguageKey)).toString(), QStringLiteral("zh"));
        action(window, "action_CN")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts.size(), 3, 2000);
        QCOMPARE(m_settings->value(QLatin1String(kLanguageKey)).toString(), QStringLiteral("en"));
    }

    // Windows whose size is their own rather than their contents' (a chart, a 3D scene, the
    // frame statistics' table): at scale 1.5 they ask for their designed size times 1.5, whether
    // built before the scale was applied (the GNSS view and the status word dialog, built with
    // the main window) or after it (opened from the menu), and open with it; back at 1.0 they ask
    // for the designed size again.
    void toolWindowsFollowTheScale_data()
    {
        QTest::addColumn<QString>("actionName");  // empty: not opened
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QSize>("designed");
        // Built when the menu action runs, at 1.5 (else with the main window, at 1.0).
        QTest::addColumn<bool>("builtScaled");
        QTest::newRow("GNSS Signals") << "action_gnss_signals"
                                      << "form_satellite_signals" << QSize(720, 270) << false;
        QTest::newRow("3D View") << "action_3d"
                                 << "form_3d" << QSize(640, 480) << true;
        QTest::newRow("Frame Statistics") << "action_frame_stats"
                                          << "dialog_frame_stats" << QSize(480, 320) << true;
        QTest::newRow("Status word") << ""
                                     << "dialog_bit_status" << QSize(548, 488) << false;
    }

    void toolWindowsFollowTheScale()
    {
        QFETCH(QString, actionName);
        QFETCH(QString, objectName);
        QFETCH(QSize, designed);
        QFETCH(bool, builtScaled);
        QSize builtSize;  // as the main window builds it, at 1.0
        if (!builtScaled) {
            mainwindow window;
            builtSize = window.findChild<QDialog *>(objectName)->size();
        }
        m_settings->setValue(QLatin1String(kScaleKey), 1.5);
        mainwindow window;
        window.show();
        if (!actionName.isEmpty()) action(window, actionName.toLatin1().constData())->trigger();
        auto *tool = window.findChild<QDialog *>(objectName);
        QVERIFY(tool);
        QCOMPARE(tool->sizeHint(), designed * 1.5);
        if (!builtScaled) tool->show();
        // As far as the screen has room with its frame (the offscreen one has 800 x 600; not two
        // thirds of the screen, as the contents' size hint is capped).
        const QSize room = tool->screen()->availableGeometry().size() -
                           (tool->frameGeometry().size() - tool->size());
        if (builtScaled) {
            QCOMPARE(tool->size(), (designed * 1.5).boundedTo(room));
        } else {
            // Built at 1.0, it keeps that size scaled by 1.5, taken as it is shown.
            QCOMPARE(tool->size(),
                     (builtSize * 1.5).expandedTo(tool->minimumSize()).boundedTo(room));
        }
        action(window, "action_zoom_reset")->trigger();
        QCOMPARE(tool->sizeHint(), designed);
        tool->close();
    }

    // The connection dialog, built at a larger scale: no button is narrower than its text (the
    // Connect button's designed minimum used to let the layout cut it to "Connec").
    void connectDialogButtonsWholeAtScale()
    {
        m_settings->setValue(QLatin1String(kScaleKey), 1.5);
        mainwindow window;
        window.show();
        dialog_connection_center dialog(m_settings, &window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->isVisible())
                QVERIFY2(button->width() >= button->sizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(button->text())
                                        .arg(button->width())
                                        .arg(button->sizeHint().width())));
    }

    void mainWindowStartsWithStoredLook()
    {
        m_settings->setValue(QLatin1String(kStyleKey), QStringLiteral(":/qss/blacksoft.css"));
        m_settings->setValue(QLatin1String(kScaleKey), 1.5);
        mainwindow window;
        QCOMPARE(m_settings->value(QLatin1String(kThemeKey)).toString(), QStringLiteral("dark"));
        QVERIFY(!m_settings->contains(QLatin1String(kStyleKey)));
        QVERIFY(action(window, "action_theme_dark")->isChecked());
        QVERIFY(qApp->styleSheet().contains(QLatin1String("Quorsel Dark theme")));
        QVERIFY(qApp->styleSheet().endsWith(fontRule(21)));
        QCOMPARE(QApplication::font().pixelSize(), 21);
    }

    void aboutDialogRuntimeInformation()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("1.7.8.8"));
        dialog_about about(m_settings, 5884, 5891, 5887);
        QCOMPARE(about.windowTitle(), QStringLiteral("About Quorsel"));
        QCOMPARE(label(about, "lbl_version"), QStringLiteral("Version 1.7.8.8"));
        QCOMPARE(label(about, "lbl_ports_value"),
                 QStringLiteral("RAW 5884   JSON 5891   CAN 5887"));
        // The Qt the program was built against, fixed at build time.
        QCOMPARE(label(about, "lbl_runtime_value"),
                 QStringLiteral("Qt %1 | %2").arg(QT_VERSION_STR, QSysInfo::prettyProductName()));
        // The compiler's stamp as it is: a one-digit day padded with a blank ("Dec  5 2026").
        const QString build = label(about, "lbl_build_value");
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^[A-Z][a-z]{2} [ 1-3]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                     .match(build)
                     .hasMatch(),
                 qPrintable(build));
        QCOMPARE(label(about, "lbl_website_value"),
                 QStringLiteral("<a href=\"https://www.tavrel.com\" style=\"color:#2f7de1; "
                                "text-decoration:none\">www.tavrel.com</a>"));
        QVERIFY(label(about, "lbl_footer").contains(QLatin1String("2026")));
        const auto *logo = about.findChild<QLabel *>(QStringLiteral("lbl_logo"));
        QVERIFY(logo && !logo->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(logo->pixmap(Qt::ReturnByValue).width() <= 52);
        QVERIFY(logo->pixmap(Qt::ReturnByValue).height() <= 52);
    }

    // The About box keeps its fixed sizes whatever the UI scale (the box is built after the
    // scale was applied): its style sheet's pixel sizes, the 52 px picture in its 70 px frame
    // and its 440 px minimum width.
    void aboutKeepsItsFixedSizes_data()
    {
        QTest::addColumn<int>("fontPixels");
        QTest::newRow("1.0") << 14;
        QTest::newRow("1.5") << 21;
        QTest::newRow("2.0") << 28;
    }
    void aboutKeepsItsFixedSizes()
    {
        QFETCH(int, fontPixels);
        QFont font = QApplication::font();
        font.setPixelSize(fontPixels);
        QApplication::setFont(font);
        dialog_about about(m_settings, 1, 2, 3);
        // The light-blue palette (no "mainwindow/style") in the box's sheet.
        QCOMPARE(about.styleSheet(),
                 QStringLiteral(
                     "QDialog#dialog_about {  background:#f3faff;}"
                     "QFrame#frame_branding_card {  background:#ffffff;  border:1px solid "
                     "#c8def0;  border-radius:14px;}"
                     "QFrame#frame_info_card {  background:#edf6ff;  border:1px solid #c8def0;  "
                     "border-radius:14px;}"
                     "QFrame#frame_separator {  color:#c8def0;  background:transparent;}"
                     "QLabel {  color:#386487;  background:transparent;  border:none;}"
                     "QLabel#lbl_logo {  background:#dcefff;  border:1px solid #c8def0;  "
                     "border-radius:18px;  padding:8px;}"
                     "QLabel#lbl_product_name {  color:#21486c;  font-size:24px;  "
                     "font-weight:700;}"
                     "QLabel#lbl_version {  color:#386487;  font-size:15px;  font-weight:600;}"
                     "QLabel#lbl_tagline, QLabel#lbl_footer {  color:#6d89a2;  font-size:13px;  "
                     "line-height:1.45em;}"
                     "QLabel#lbl_info_header {  color:#21486c;  font-size:15px;  "
                     "font-weight:600;}"
                     "QLabel#lbl_website_title, QLabel#lbl_build_title, QLabel#lbl_runtime_title, "
                     "QLabel#lbl_ports_title {  color:#6d89a2;  font-size:12px;  "
                     "font-weight:600;  min-width:76px;}"
                     "QLabel#lbl_website_value, QLabel#lbl_build_value, QLabel#lbl_runtime_value, "
                     "QLabel#lbl_ports_value {  color:#386487;  font-size:13px;}"
                     "QLabel#lbl_website_value {  color:#2f7de1;}"
                     "QLabel#lbl_footer {  padding-left:2px;}"
                     "a {  color:#2f7de1;  text-decoration:none;}"
                     "a:hover {  text-decoration:underline;}"));
        const auto *logo = about.findChild<QLabel *>(QStringLiteral("lbl_logo"));
        QCOMPARE(logo->minimumSize(), QSize(70, 70));
        QCOMPARE(logo->maximumSize(), QSize(70, 70));
        const QPixmap picture = logo->pixmap(Qt::ReturnByValue);
        QVERIFY(qMax(picture.width(), picture.height()) == 52);
        QCOMPARE(about.minimumWidth(), 440);
    }

    // The About box links the maker's site whatever the settings hold: it reads only the style
    // key and writes only the developer-mode flag.
    void aboutTouchesOnlyItsKeys()
    {
        m_settings->setValue(QStringLiteral("mainwindow/website_url"),
                             QStringLiteral("https://support.example.org/products?a=1&b=2"));
        const QStringList before = m_settings->allKeys();
        dialog_about about(m_settings, 1, 2, 3);
        QCOMPARE(label(about, "lbl_website_value"),
                 QStringLiteral("<a href=\"https://www.tavrel.com\" style=\"color:#2f7de1; "
                                "text-decoration:none\">www.tavrel.com</a>"));
        QCOMPARE(m_settings->allKeys(), before);
        // Markup in a link stays text.
        QCOMPARE(websiteLinkHtml(QStringLiteral("<b>x</b>")),
                 QStringLiteral("<a href=\"%3Cb%3Ex%3C/b%3E\">&lt;b&gt;x&lt;/b&gt;</a>"));
    }

    void aboutPaletteFollowsStyleKey_data()
    {
        QTest::addColumn<QVariant>("style");
        QTest::addColumn<QString>("background");
        QTest::newRow("no key: light blue") << QVariant() << "#f3faff";
        QTest::newRow("blacksoft") << QVariant("x/blacksoft.css") << "#2b2b2b";
        QTest::newRow("blacksoft wins over lightblue")
            << QVariant("lightblue-blacksoft") << "#2b2b2b";
        QTest::newRow("flatgray") << QVariant("flatgray") << "#f5f5f5";
        QTest::newRow("other") << QVariant("custom.css") << "#f7f9fb";
    }
    void aboutPaletteFollowsStyleKey()
    {
        QFETCH(QVariant, style);
        QFETCH(QString, background);
        if (style.isValid()) m_settings->setValue(QLatin1String(kStyleKey), style);
        dialog_about about(m_settings, 1, 2, 3);
        QVERIFY(about.styleSheet().startsWith(
            QStringLiteral("QDialog#dialog_about {  background:%1;}").arg(background)));
        QVERIFY(!about.styleSheet().contains(QLatin1Char('%')));
        dialog_about withoutSettings(nullptr, 1, 2, 3);
        QVERIFY(withoutSettings.styleSheet().contains(QLatin1String("background:#f3faff;")));
    }

    // The hidden code only stores a flag; a key that is not a letter starts over.
    void accessCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("messages");
        QTest::newRow("lower case") << "vultem" << 1;
        QTest::newRow("upper case") << "VULTEM" << 1;
        QTest::newRow("after other letters") << "abcVulTem" << 1;
        QTest::newRow("digit in between") << "vul1tem" << 0;
        QTest::newRow("space in between") << "vult em" << 0;
        QTest::newRow("twice") << "vultemvultem" << 2;
        QTest::newRow("incomplete") << "vulte" << 0;
    }
    void accessCode()
    {
        QFETCH(QString, typed);
        QFETCH(int, messages);
        dialog_about about(m_settings, 1, 2, 3);
        about.show();
        MessageBoxCloser closer;
        QTest::keyClicks(&about, typed);
        QTRY_COMPARE_WITH_TIMEOUT(closer.titles.size(), messages, 2000);
        QCOMPARE(m_settings->value(QLatin1String(kDeveloperModeKey), false).toBool(), messages > 0);
        if (messages) {
            QCOMPARE(closer.titles.first(), QStringLiteral("Developer Mode"));
            QCOMPARE(closer.texts.first(),
                     QStringLiteral("Developer mode enabled.\nRestart the application to apply "
                                    "the change."));
        }
        QVERIFY(about.isVisible());
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
    }

    void accessCodeWatcherArrows()
    {
        AccessCodeWatcher watcher;
        for (const QChar c : QStringLiteral("vult"))
            watcher.feed(Qt::Key_A + c.toUpper().unicode() - 'A', c);
        QCOMPARE(watcher.typed(), QStringLiteral("vult"));
        QVERIFY(!watcher.feed(Qt::Key_Left, QString()));
        QVERIFY(watcher.typed().isEmpty());
    }

    // Every device picture the device window looks up renders, with a transparent ground.
    void devicePicturesExist_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *name : {"vz6x6", "kr68", "kr65", "kr61", "kr69", "kr62", "kr38", "kr31",
                                 "kr58", "kr96", "kr46", "kr43"}) {
            QTest::newRow(name) << QStringLiteral(":/images/%1.png").arg(QLatin1String(name));
        }
    }
    void devicePicturesExist()
    {
        QFETCH(QString, path);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QVERIFY(image.width() >= 256 && image.height() >= 256);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    }

    // Every image a theme sheet refers to is embedded and readable, so no indicator is blank.
    void themeSheetsReferToExistingImages_data()
    {
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"light", "dark", "light-blue", "dark-blue"}) {
            QTest::newRow(theme) << QString::fromLatin1(theme);
        }
    }
    void themeSheetsReferToExistingImages()
    {
        QFETCH(QString, theme);
        QFile file(QStringLiteral(":/%1/stylesheet.qss").arg(theme));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString sheet = QString::fromUtf8(file.readAll());
        QVERIFY(!sheet.contains(QRegularExpression(QStringLiteral("font-size\\s*:"))));
        QVERIFY(sheet.count(QLatin1Char('{')) == sheet.count(QLatin1Char('}')));
        auto it = QRegularExpression(QStringLiteral("url\\((:[^)]+)\\)")).globalMatch(sheet);
        int images = 0;
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            QVERIFY2(path.startsWith(QStringLiteral(":/%1/").arg(theme)), qPrintable(path));
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
            ++images;
        }
        QVERIFY(images > 10);

        // Qt drops a whole sheet that it cannot parse, and says so only as a warning.
        QStringList warnings;
        {
            MessageCapture capture(MessageCapture::notDebug());
            qApp->setStyleSheet(withFontSizeRule(sheet, 14));
            QWidget probe;
            new QPushButton(QStringLiteral("probe"), &probe);
            probe.ensurePolished();
            warnings = capture.messages;
        }
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void iconSetAndApplicationIcon()
    {
        for (const char *name :
             {"settings_24dp_5F6368.svg", "cable_24dp_5F6368.svg", "time_to_leave_24dp_5F6368.svg",
              "settings_suggest_24dp_5F6368.svg", "quorsel.svg"}) {
            const QString path = QStringLiteral(":/icons/%1").arg(QLatin1String(name));
            QVERIFY2(!QIcon(path).pixmap(24, 24).isNull(), qPrintable(path));
        }
        QCOMPARE(QImage(QStringLiteral(":/icons/quorsel.png")).size(), QSize(256, 256));
    }

private:
    // Every widget of every window, in tree order, with what a style sheet sets on it.
    static QStringList styledWidgets()
    {
        QStringList lines;
        const std::function<void(QWidget *, const QString &)> walk = [&](QWidget *widget,
                                                                         const QString &path) {
            const QPalette palette = widget->palette();
            QStringList colours;
            for (QPalette::ColorRole role :
                 {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                  QPalette::Button, QPalette::ButtonText, QPalette::Highlight})
                colours << palette.color(QPalette::Active, role).name()
                        << palette.color(QPalette::Disabled, role).name();
            const QSize min = widget->minimumSize(), max = widget->maximumSize(),
                        hint = widget->sizeHint();
            lines << QStringLiteral("%1: font %2px %3; %4; min %5x%6 max %7x%8 hint %9x%10")
                         .arg(path)
                         .arg(widget->font().pixelSize())
                         .arg(widget->font().family(), colours.join(QLatin1Char(' ')))
                         .arg(min.width())
                         .arg(min.height())
                         .arg(max.width())
                         .arg(max.height())
                         .arg(hint.width())
                         .arg(hint.height());
            int n = 0;
            for (QObject *child : widget->children())
                if (child->isWidgetType())
                    walk(static_cast<QWidget *>(child),
                         path + QStringLiteral("/%1#%2")
                                    .arg(child->metaObject()->className())
                                    .arg(n++));
        };
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows)
            walk(window, QString::fromLatin1(window->metaObject()->className()) + QLatin1Char(':') +
                             window->objectName());
        return lines;
    }

    // As main() does it: the program's translation when the settings ask for Chinese.
    bool loadTranslation()
    {
        if (wantsChineseTranslation(*m_settings) &&
            !m_translator->load(QString::fromLatin1(kTranslationFile))) {
            return false;
        }
        QCoreApplication::installTranslator(m_translator.get());
        return true;
    }

    static QAction *action(const QWidget &window, const char *name)
    {
        auto *a = window.findChild<QAction *>(QLatin1String(name));
        if (!a) qFatal("no action %s", name);
        return a;
    }

    static QString label(const QWidget &parent, const char *name)
    {
        const auto *l = parent.findChild<QLabel *>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }

    std::unique_ptr<SettingsFixture> m_fixture;
    QSettings *m_settings = nullptr;
    std::unique_ptr<QTranslator> m_translator;
    QFont m_startFont;
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
