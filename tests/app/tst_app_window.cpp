// The desktop program's window in-process under the offscreen platform: the frame activity list,
// the status bar controller, the frame statistics dialog and the main window with its menus,
// tool windows, device stream, teardown order and close.
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTranslator>
#include <QtTest>
#include <functional>
#include <memory>

#include "appearance.h"
#include "connection_manager.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "devsim_process.h"
#include "dialog_dev_information.h"
#include "dialog_frame_stats.h"
#include "dialog_modbus_config.h"
#include "dialog_ntrip_client.h"
#include "env_scope.h"
#include "file_logger.h"
#include "form_3d.h"
#include "frame_activity.h"
#include "link_fixtures.h"
#include "log_recorder.h"
#include "loopback_peers.h"
#include "mainwindow.h"
#include "program_look.h"
#include "quorsel_resources.h"
#include "replay_controller.h"
#include "service_registry.h"
#include "startup_settings.h"
#include "status_bar_controller.h"
#include "status_field_label.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

// Rich text in a status field turns into what a reader sees: formatStatusField("Link", "a<b")
// gives "<span style='color:#888'>Link:</span> a&lt;b", and this returns "Link: a<b".
QString plain(const QLabel *label)
{
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

// A device with three types at 100 Hz and one at 1 Hz, and an NTRIP message longer than any
// status bar has room for.
const QStringList kFourTypes = {
    "--stream",  "KR91,KR81,KR83,GGA", "--rate",    "100",   "--output", "GGA=1000",
    "--product", "KR62N-232",          "--app-ver", "1.7.0", "--build",  "Jan  5 2024"};
// Set with NtripError in three tests; the NTRIP field must keep "NTRIP: " plus this whole text
// even when it shows less of it or nothing.
const QString kLongNtripMessage =
    "Authentication failed — check username and password. The caster said: 401 Unauthorized, "
    "realm \"NTRIP corrections for the whole of the northern region\"";

// The field's text before any shortening for width, as against plain(), which gives what is shown;
// a shown text that differs from this one has been cut or shortened.
QString wholeField(const QLabel *label)
{
    return qobject_cast<const StatusFieldLabel *>(label)->wholeText();
}

// Until the frame field lists the four types, each with a rate.
bool waitForFourTypes(QStatusBar *bar)
{
    // The frame field is found by object name anywhere under the bar.
    const QLabel *frames = bar->findChild<QLabel *>("framesLabel");
    // Names in name order, each with its rate; GGA's rate must be at least 1 (no leading zero), so
    // the slow type has been counted, while the others may still read 0.
    const QRegularExpression four(
        "^Frames: GGA [1-9]\\d* \\| KR81 \\d+ \\| KR83 \\d+ \\| "
        "KR91 \\d+ Hz$");
    // Polled for up to 8 s, since the field fills only as frames arrive and the controller
    // refreshes.
    return QTest::qWaitFor([&] { return four.match(wholeField(frames)).hasMatch(); }, 8000);
}

// Empty when the device's product and the link's port are readable (`whole`: both fields
// whole); the frame field shows the busiest types whole (all, or fewer in name order with how
// many are left out, all of them in its tool tip); the NTRIP message has given way (cut, or
// gone beside its lamp), whole in the tool tips; and every field lies inside `within`. Else
// what is not so. The widths are shared out after the layout has run: a test waits for this.
QString unreadableStatusFields(QStatusBar *bar, QWidget *within, const QString &firmware,
                               const QString &port, bool whole)
{
    // The device and link labels must exist under these object names; a missing one is not checked
    // for.
    QLabel *device = bar->findChild<QLabel *>("deviceLabel");
    QLabel *link = bar->findChild<QLabel *>("linkLabel");
    // Example: firmware "1.7.0" gives "Device: KR62N-232 1.7.0 240105", the build "Jan  5 2024"
    // written as year, month and day.
    const QString wholeDevice = QString("Device: KR62N-232 %1 240105").arg(firmware);
    const QString wholeLink = QString("Link: Serial: %1,921600").arg(port);
    // The held text must be whole at any width; only what is shown may differ.
    if (wholeField(device) != wholeDevice) return "device field " + wholeField(device);
    if (wholeField(link) != wholeLink) return "link field " + wholeField(link);
    if (whole) {
        // At scale 1.0 both fields must be shown exactly as their whole text.
        if (plain(device) != wholeDevice) return "device shown as " + plain(device);
        if (plain(link) != wholeLink) return "link shown as " + plain(link);
    } else {
        // Otherwise the device text may lose trailing words but must be a prefix of the whole one
        // (so no added ellipsis) and must still name the product.
        if (!wholeDevice.startsWith(plain(device)) ||
            !plain(device).startsWith("Device: KR62N-232"))
            return "device shown as " + plain(device);
        // The link may instead drop the port's folder: "Link: Serial: /tmp/q…/ttyUSB0,921600" may
        // read "Link: Serial: ttyUSB0,921600", and nothing else.
        if (plain(link) != wholeLink && plain(link) != "Link: Serial: ttyUSB0,921600")
            return "link shown as " + plain(link);
    }
    // Each of the two fields has a tool tip just when it is not shown whole, and then the tool tip
    // holds the whole text.
    for (QLabel *field : {device, link})
        if (field->toolTip() != (plain(field) == wholeField(field) ? QString() : wholeField(field)))
            return field->objectName() + " tool tip " + field->toolTip();
    QLabel *frames = bar->findChild<QLabel *>("framesLabel");
    const QString shown = plain(frames);
    // The frame field never ends a name in an ellipsis: it drops whole types instead.
    if (shown.contains("…")) return "frames shown as " + shown;
    // Shortened form, for example "Frames: KR81 100 | KR83 100 | KR91 100 Hz (+1)": only KR types,
    // the count of those left out in brackets, the whole list in the tool tip.
    if (shown != wholeField(frames)) {
        // The 1 Hz type goes first.
        if (!QRegularExpression("^Frames: KR8\\d \\d+( \\| KR\\d\\d \\d+)* Hz \\(\\+\\d\\)$")
                 .match(shown)
                 .hasMatch())
            return "frames shown as " + shown;
        if (frames->toolTip() != wholeField(frames)) return "frames tool tip " + frames->toolTip();
    }
    QLabel *ntrip = bar->findChild<QLabel *>("ntripLabel");
    // The NTRIP field's own text stays whole; only its display gives way.
    if (wholeField(ntrip) != "NTRIP: " + kLongNtripMessage)
        return "NTRIP field " + wholeField(ntrip);
    // Shown either cut with an ellipsis or empty, never whole at this width.
    if (!plain(ntrip).endsWith("…") && !plain(ntrip).isEmpty())
        return "NTRIP shown as " + plain(ntrip);
    if (ntrip->toolTip() != wholeField(ntrip)) return "NTRIP tool tip " + ntrip->toolTip();
    // The lamp beside the NTRIP field carries the same tool tip, so the message stays readable
    // when the label shows nothing.
    if (bar->findChild<QLabel *>("ntripLed")->toolTip() != wholeField(ntrip))
        return "NTRIP lamp tool tip " + bar->findChild<QLabel *>("ntripLed")->toolTip();
    // findChildren is recursive here, so every visible label under the bar, not only the fields,
    // is mapped into `within`'s coordinates and must fit in its rect.
    for (QLabel *field : bar->findChildren<QLabel *>()) {
        if (!field->isVisible()) continue;
        const QRect inside(field->mapTo(within, QPoint(0, 0)), field->size());
        if (!within->rect().contains(inside)) return field->objectName() + " outside";
    }
    // Empty means every rule held; callers retry this with QTRY_COMPARE until the layout has
    // settled.
    return QString();
}

// A serial port path as short as a real one ("/dev/ttyUSB0"): the simulator's terminal
// through a link in a short temporary folder.
struct ShortPortPath {
    // A short template under the temporary folder keeps the whole port path short; the folder, and
    // the link in it, are removed when this object goes.
    QTemporaryDir dir{QDir::tempPath() + "/qXXXXXX"};
    QString path;
    explicit ShortPortPath(const QString &target)
    {
        // The link is named ttyUSB0, so the link field can show the port as "ttyUSB0" when it
        // drops the folder.
        path = dir.filePath("ttyUSB0");
        // A symbolic link to the simulator's terminal: the program opens the link as its serial
        // port.
        QFile::link(target, path);
    }
};

// Where the status bar's parts lie: each visible field and, while a message shows, the stretch
// its text is painted on (from the bar's left edge, as wide as the text with the bar's small
// margin, never past the first permanent field). Empty when no two of them overlap and each
// lies inside the bar; otherwise what is wrong.
QString statusBarOverlap(const QStatusBar *bar)
{
    // Pairs of a name and the rectangle, in the bar's coordinates, that each part takes.
    QVector<QPair<QString, QRect>> parts;
    // Without a visible indicator field the message may reach the bar's right edge.
    int permanentLeft = bar->width();
    // Direct children only: the inner widgets of a field would lie inside it and read as overlaps.
    for (QWidget *field : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden or zero-sized widgets take no room and are left out.
        if (!field->isVisible() || field->geometry().isEmpty()) continue;
        // An unnamed widget gets its class name and its place in the list, for example "QLabel#8",
        // so a report can still tell parts apart.
        const QString name =
            field->objectName().isEmpty()
                ? QString("%1#%2").arg(field->metaObject()->className()).arg(parts.size())
                : field->objectName();
        parts.append({name, field->geometry()});
        // The indicator is where the message's stretch must end.
        if (field->objectName() == "indicatorLabel") permanentLeft = field->x();
    }
    const QString message = bar->currentMessage();
    if (!message.isEmpty()) {
        // The text's width plus 12 px of margin: a message 300 px wide takes 312 px, or less if
        // the indicator starts sooner.
        const int textWidth = bar->fontMetrics().horizontalAdvance(message) + 12;
        // The message is painted from the bar's left edge over its full height.
        parts.append({"message", QRect(0, 0, qMin(textWidth, permanentLeft), bar->height())});
    }
    // Formats a part for a report as "name [left..right, top..bottom]".
    const auto text = [](const QPair<QString, QRect> &part) {
        const QRect &r = part.second;
        return QString("%1 [%2..%3, %4..%5]")
            .arg(part.first)
            .arg(r.left())
            .arg(r.right())
            .arg(r.top())
            .arg(r.bottom());
    };
    // Each part is first checked against the bar's rectangle, then against every later part; the
    // first fault found is returned.
    for (int i = 0; i < parts.size(); ++i) {
        if (!bar->rect().contains(parts[i].second))
            return text(parts[i]) +
                   QString(" outside the bar (%1 x %2)").arg(bar->width()).arg(bar->height());
        for (int j = i + 1; j < parts.size(); ++j)
            if (parts[i].second.intersects(parts[j].second))
                return text(parts[i]) + " over " + text(parts[j]);
    }
    return QString();
}

// Until the status bar controller has refreshed its fields `ticks` more times.
bool waitForStatusRefreshes(const QStatusBar *bar, int ticks)
{
    // The controller is looked up on the bar's window, so the bar must sit in a window that has
    // one.
    const auto *controller = bar->window()->findChild<StatusBarController *>();
    QTimer *refresh = nullptr;
    // The controller's 500 ms timer is taken as its refresh timer; if several have that interval,
    // the last one found is used.
    for (QTimer *timer : controller->findChildren<QTimer *>())
        if (timer->interval() == 500) refresh = timer;
    // False at once when no such timer exists.
    if (!refresh) return false;
    // The spy counts timeouts only from now on, so earlier refreshes do not count toward `ticks`.
    QSignalSpy spy(refresh, &QTimer::timeout);
    // At 500 ms a tick, two refreshes take about 1 s; 3 s leaves room for a busy event loop.
    return QTest::qWaitFor([&] { return spy.count() >= ticks; }, 3000);
}

// One entry in the shape the statistics readers take: a name, a rate and a running total.
QJsonObject stat(const QString &name, int fps, int total)
{
    return QJsonObject{{"name", name}, {"fps", fps}, {"total", total}};
}

// A menu written as a list: "-" for a separator, the submenu's object name for a submenu, else the
// action's object name, or its text when it has none.
QStringList menuLayout(const QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            out << "-";
        else if (action->menu())
            out << action->menu()->objectName();
        else
            out << (action->objectName().isEmpty() ? action->text() : action->objectName());
    }
    return out;
}

// The program's main window at `scale`, `width` pixels wide (0: as wide as it opens) and shown,
// with nothing else to open on a connection (no information window); the application's font
// and style sheet, which the window sets, are put back afterwards.
struct ShownWindow {
    // Declared first, so it is destroyed last: the look is put back after the window and the
    // settings have gone.
    decltype(restoreLook()) look = restoreLook();
    // Destroyed after the window (members go in reverse order), so the window can still write its
    // settings while it is torn down.
    SettingsFixture fixture;
    std::unique_ptr<mainwindow> window;

    explicit ShownWindow(double scale, int width = 0)
    {
        fixture.settings->setValue("mainwindow/show_info", false);
        // The window reads its scale as it is built, so both values must be set before it is
        // created.
        fixture.settings->setValue("mainwindow/scale", scale);
        window = std::make_unique<mainwindow>();
        // Height 800 matches the size the other tests give the window; only the width is chosen.
        if (width > 0) window->resize(width, 800);
        window->show();
    }
    QStatusBar *bar() const { return window->findChild<QStatusBar *>("statusBar"); }
    ConnectionManager *manager() const
    {
        // The connection manager is reached through the registry the window owns as a child.
        return window->findChild<ServiceRegistry *>()->connectionManager();
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

class TestFrameActivity : public QObject {
    Q_OBJECT
private slots:
    void listsActiveTypesByName()
    {
        // Last time each type was seen with a rate of at least 1; the call reads and updates it.
        QMap<QString, QDateTime> last;
        // Besides two good entries: one with rate 0 and no earlier sighting, a value that is not
        // an object, one without a name and one without a rate.
        const QJsonArray stats{stat("KR91", 100, 500),  stat("GGA", 1, 5),
                               stat("KR81", 0, 0),      QJsonValue(7),
                               QJsonObject{{"fps", 3}}, QJsonObject{{"name", "X"}}};
        // Five seconds is the idle window the other tests use.
        const QVector<FrameTypeActivity> rows = collectFrameTypeActivity(stats, &last, 5);
        // Only GGA and KR91 pass, and rows come out sorted by name, so GGA comes first though it
        // was reported second.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].name, QString("GGA"));
        QCOMPARE(rows[1].name, QString("KR91"));
        QCOMPARE(rows[1].fps, 100);
        QCOMPARE(rows[1].total, 500);
        QVERIFY(!last.contains("KR81"));  // first reported with fps 0: never listed
        QVERIFY(!last.contains("X"));     // missing fps reads as 0
    }

    void idleTypesStayForTheWindowThenGo_data()
    {
        QTest::addColumn<int>("idleSeconds");
        QTest::addColumn<bool>("listed");
        QTest::newRow("idle 5 s: still within the window") << 5 << true;
        QTest::newRow("idle 6 s: more than 5 whole seconds") << 6 << false;
    }
    void idleTypesStayForTheWindowThenGo()
    {
        QFETCH(int, idleSeconds);
        QFETCH(bool, listed);
        // A type last seen `idleSeconds` ago that now reports rate 0.
        const QDateTime seen = QDateTime::currentDateTime().addSecs(-idleSeconds);
        QMap<QString, QDateTime> last{{"KR91", seen}};
        const auto rows = collectFrameTypeActivity(QJsonArray{stat("KR91", 0, 900)}, &last, 5);
        // Example: seen 5 s ago is still within the 5 s window and listed; seen 6 s ago is over
        // it, so the row goes and the type is also removed from `last`.
        QCOMPARE(rows.size(), listed ? 1 : 0);
        QCOMPARE(last.contains("KR91"), listed);
        if (listed) {
            QCOMPARE(rows[0].fps, 0);            // the row shows the current rate
            QCOMPARE(rows[0].lastActive, seen);  // and the last tick with fps >= 1
        }
    }

    void typeGoneFromStatsIsNotListedAndLaterDuplicateWins()
    {
        // A type known in `last` but absent from the new statistics.
        QMap<QString, QDateTime> last{{"OLD", QDateTime::currentDateTime()}};
        // KR91 appears twice; the later entry is the one kept.
        const auto rows = collectFrameTypeActivity(
            QJsonArray{stat("KR91", 10, 1), stat("KR91", 20, 2)}, &last, 5);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].fps, 20);
        QCOMPARE(rows[0].total, 2);
        // Empty statistics give no rows, whatever `last` still holds.
        QVERIFY(collectFrameTypeActivity(QJsonArray(), &last, 5).isEmpty());
    }

    void statisticsDialogTable()
    {
        // Built with no parent and nothing to read from; the table and buttons exist all the same.
        dialog_frame_stats dialog(nullptr, nullptr);
        QCOMPARE(dialog.objectName(), QString("dialog_frame_stats"));
        QCOMPARE(dialog.windowTitle(), QString("Frame Statistics"));
        auto *table = dialog.findChild<QTableWidget *>("table");
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, QStringList({"Type", "Rate (Hz)", "Total", "Last Seen"}));

        // Rows sorted by name: GGA in row 0, KR91 in row 1, with columns type, rate, total and
        // last-seen time as hh:mm:ss.
        dialog.onStatsUpdated(QJsonArray{stat("KR91", 100, 100), stat("GGA", 1, 1)});
        QCOMPARE(table->rowCount(), 2);
        const QString seen = table->item(1, 3)->text();
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(seen).hasMatch());
        QCOMPARE(table->item(0, 0)->text(), QString("GGA"));
        QCOMPARE(table->item(1, 1)->text(), QString("100"));
        QCOMPARE(table->item(1, 2)->text(), QString("100"));
        // An empty update clears every row rather than keeping old ones.
        dialog.onStatsUpdated(QJsonArray());
        QCOMPARE(table->rowCount(), 0);

        // Without a pipeline the reset still clears the table; Close only hides.
        dialog.onStatsUpdated(QJsonArray{stat("KR91", 100, 200)});
        dialog.show();
        dialog.findChild<QPushButton *>("btn_reset")->click();
        QCOMPARE(table->rowCount(), 0);
        dialog.findChild<QPushButton *>("btn_close")->click();
        QVERIFY(!dialog.isVisible());
    }

    void startupFontAndLanguage_data()
    {
        QTest::addColumn<QVariant>("family");
        QTest::addColumn<QVariant>("size");
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("chinese");
        // The list used when no family is set: several families in turn, ending with the generic
        // sans-serif.
        const QStringList fallback{"Segoe UI Variable", "Segoe UI",    "Microsoft YaHei UI",
                                   "Microsoft YaHei",   "PingFang SC", "sans-serif"};
        // With nothing set: the fallback families at 14 px and no Chinese translation.
        QTest::newRow("defaults") << QVariant() << QVariant() << QVariant() << fallback << 14
                                  << false;
        // A family that is set is used alone, with no fallback after it, and its size comes from
        // the font key.
        QTest::newRow("a family that is not installed stays the only one")
            << QVariant("No Such Font Family") << QVariant(18) << QVariant("zh")
            << QStringList{"No Such Font Family"} << 18 << true;
        // The language must be exactly "zh": neither upper case nor surrounding blanks are
        // accepted.
        QTest::newRow("ZH is not zh")
            << QVariant() << QVariant() << QVariant("ZH") << fallback << 14 << false;
        QTest::newRow("leading blank is not zh")
            << QVariant() << QVariant() << QVariant(" zh") << fallback << 14 << false;
        // A size that is not a number leaves the font's size in points, so pixelSize() reports -1.
        QTest::newRow("non-numeric size: framework keeps its own")
            << QVariant() << QVariant("big") << QVariant("en") << fallback << -1 << false;
    }
    void startupFontAndLanguage()
    {
        QFETCH(QVariant, family);
        QFETCH(QVariant, size);
        QFETCH(QVariant, language);
        QFETCH(QStringList, families);
        QFETCH(int, pixelSize);
        QFETCH(bool, chinese);
        QTemporaryDir dir;
        // A settings file of its own in a temporary folder, so keys that are not set stay absent.
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        if (family.isValid()) settings.setValue("mainwindow/fontFamily", family);
        if (size.isValid()) settings.setValue("mainwindow/font", size);
        if (language.isValid()) settings.setValue("mainwindow/language", language);
        const QFont font = startupFont(settings);
        // families() may be empty when the font was given a single family; the one family is
        // compared then.
        QCOMPARE(font.families().isEmpty() ? QStringList{font.family()} : font.families(),
                 families);
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(wantsChineseTranslation(settings), chinese);
    }
};

// ---------------------------------------------------------------------------------------------

class TestStatusBar : public QObject {
    Q_OBJECT
private slots:
    void formats()
    {
        // The lamp style: a 14 px lamp (its size is checked below) with a radius of 7, half its
        // side, so it draws as a circle.
        QCOMPARE(ledStyle("#2e8b57"),
                 QString("background:#2e8b57;border-radius:7px;border:1px solid #999;"));
        // The name is greyed and followed by a colon; the value is HTML-escaped, so "<" in it
        // reaches the label as "&lt;".
        QCOMPARE(formatStatusField("Link", "a<b"),
                 QString("<span style='color:#888'>Link:</span> a&lt;b"));
        QStatusBar bar;
        // A separator is a disabled "|" label, which draws it dimmed.
        QLabel *separator = makeSeparator(&bar);
        QCOMPARE(separator->text(), QString("|"));
        QVERIFY(!separator->isEnabled());
    }

    void idleWidgetsInOrder()
    {
        ServiceRegistry registry(5890, 100);
        QStatusBar bar;
        // The controller builds its labels into the bar when it is constructed.
        StatusBarController controller(&registry, &bar, nullptr);
        bar.show();
        QStringList names;
        // Direct children in creation order; the empty name is an unnamed label between the rate
        // field and the NTRIP lamp.
        for (QLabel *label : bar.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            names << label->objectName();
        const QStringList expected{"linkLed",       "deviceLabel",     "linkSeparator",
                                   "linkLabel",     "framesSeparator", "framesLabel",
                                   "rateSeparator", "rateLabel",       "",
                                   "ntripLed",      "ntripLabel",      "indicatorLabel"};
        QCOMPARE(names, expected);
        // With no connection the device field reads "No Connection" and the NTRIP field "NTRIP:
        // --".
        QCOMPARE(plain(bar.findChild<QLabel *>("deviceLabel")), QString("No Connection"));
        QCOMPARE(plain(bar.findChild<QLabel *>("ntripLabel")), QString("NTRIP: --"));
        QCOMPARE(bar.findChild<QLabel *>("linkLed")->size(), QSize(14, 14));
        // While idle only the lamps, the device field and the NTRIP field show; link, frames and
        // rate, with their separators, wait for a connection.
        for (const char *hidden : {"linkSeparator", "linkLabel", "framesSeparator", "framesLabel",
                                   "rateSeparator", "rateLabel"})
            QVERIFY2(!bar.findChild<QLabel *>(hidden)->isVisible(), hidden);
        QVERIFY(bar.findChild<QLabel *>("ntripLabel")->isVisible());
    }

    // A status bar 1280 px wide, at UI scale 1.0 and 1.5, on a serial device with four frame
    // types and a long NTRIP message: the device, the link and the busiest frame types stay
    // readable; the NTRIP message gives way first.
    void readableAt1280_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("scale 1.0") << 1.0;
        QTest::newRow("scale 1.5") << 1.5;
    }
    void readableAt1280()
    {
        QFETCH(double, scale);
        // The simulator serves the device on a terminal at device.path.
        DevsimPty device(kFourTypes);
        QVERIFY2(device.devsim.start(), qPrintable(device.devsim.error()));
        // Opened through the short link so the link field's text is as long as with a real port.
        const ShortPortPath port(device.path);
        // The window at 1280 px; the bar spans its full width.
        ShownWindow shown(scale, 1280);
        QStatusBar *bar = shown.bar();
        ConnectionManager *manager = shown.manager();

        // 921600 is the speed the expected link text carries.
        manager->connectDevice(serialConfig(port.path, 921600));
        // The device names itself, so the probe fills the identity; up to 10 s is allowed for it.
        QTRY_VERIFY_WITH_TIMEOUT(!manager->identity().productName.isEmpty(), 10000);
        // The signal is emitted directly: no NTRIP client runs, the controller only follows this
        // signal.
        emit shown.window->findChild<dialog_ntrip_client *>()->ntripStateChanged(NtripError,
                                                                                 kLongNtripMessage);
        QVERIFY(waitForFourTypes(bar));
        QCOMPARE(bar->width(), 1280);
        // Retried for 5 s because the widths are shared out after the layout has run; only at
        // scale 1.0 must device and link be whole.
        QTRY_COMPARE_WITH_TIMEOUT(
            unreadableStatusFields(bar, bar, manager->identity().firmwareVersion, port.path,
                                   scale == 1.0),
            QString(), 5000);
        manager->disconnectDevice();
    }

    // Eight frame types, more than any bar has room for, and NTRIP idle: the NTRIP field gives
    // way first (its lamp stays, its tool tip says it), the frame types shorten to the busiest,
    // and the byte rates stay whole.
    void manyTypesKeepTheRates_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        QTest::newRow("scale 1.0, 1174 px") << 1.0 << 1174;
        QTest::newRow("scale 1.5, 1594 px") << 1.5 << 1594;
    }
    void manyTypesKeepTheRates()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        // The frame field, once filled, holds eight names joined by " | ", more than the bar has
        // room for.
        DevsimPty device({"--stream", "KR91,KR81,KR83,GGA,RMC,SXT,RTCM3", "--rate", "100",
                          "--product", "KR62N-232"});
        QVERIFY2(device.devsim.start(), qPrintable(device.devsim.error()));
        const ShortPortPath port(device.path);
        ShownWindow shown(scale, width);
        QStatusBar &bar = *shown.bar();
        ConnectionManager *manager = shown.manager();
        // The window takes exactly the chosen width.
        QCOMPARE(bar.width(), width);

        manager->connectDevice(serialConfig(port.path, 921600));
        QLabel *frames = bar.findChild<QLabel *>("framesLabel");
        // Seven separators in the whole text mean all eight types are in the field.
        QVERIFY(QTest::qWaitFor([&] { return wholeField(frames).count('|') >= 7; }, 8000));
        // After the next refresh, once the fields are shared out, the frame types give way to
        // their busiest and the rates stay whole.
        QLabel *rate = bar.findChild<QLabel *>("rateLabel");
        // A closing bracket means the field has been shortened and shows how many types it left
        // out.
        QTRY_VERIFY2_WITH_TIMEOUT(plain(frames).endsWith(")"), qPrintable(plain(frames)), 5000);
        QVERIFY2(!plain(frames).contains("…"), qPrintable(plain(frames)));
        QTRY_VERIFY2_WITH_TIMEOUT(plain(rate) == wholeField(rate), qPrintable(plain(rate)), 5000);
        QVERIFY2(plain(rate).startsWith("Rate: ↓"), qPrintable(plain(rate)));
        QLabel *ntrip = bar.findChild<QLabel *>("ntripLabel");
        // The NTRIP label is narrower than its text asks for: it gave up its room first.
        QVERIFY2(
            ntrip->width() < ntrip->sizeHint().width(),
            qPrintable(QString("%1 of %2").arg(ntrip->width()).arg(ntrip->sizeHint().width())));
        // Idle NTRIP still reads "NTRIP: --" in the lamp's tool tip.
        QCOMPARE(bar.findChild<QLabel *>("ntripLed")->toolTip(), QString("NTRIP: --"));
        QVERIFY(bar.findChild<QLabel *>("ntripLed")->isVisible());
        manager->disconnectDevice();
    }

    // No two parts of the status bar overlap and each stays inside it, at every UI scale and
    // window width: with a device whose identity probe fails (its warning in the bar), four
    // frame types, a long NTRIP message and a running recording; while a long warning shows,
    // through the refreshes of the fields, and after it.
    void statusFieldsNeverOverlap_data()
    {
        QTest::addColumn<double>("scale");
        // From half to three times the normal scale; each scale is a separate row.
        for (double scale : {0.5, 1.0, 1.5, 2.0, 3.0})
            QTest::newRow(qPrintable(QString("scale %1").arg(scale))) << scale;
    }
    void statusFieldsNeverOverlap()
    {
        QFETCH(double, scale);
        // The device pauses its output for the probe but refuses to name itself.
        DevsimProcess devsim({"--stream", "KR91,KR81,KR83,GGA", "--rate", "100", "--output",
                              "GGA=1000", "--refuse", "LOG VERSION"});
        // Listening on TCP; its port is passed to the link below.
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));
        ShownWindow shown(scale);
        mainwindow &window = *shown.window;
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = shown.manager();
        QStatusBar *bar = shown.bar();
        // Connected with no identity given, so the program probes the device, and the probe fails.
        manager->connectDevice(tcpConfig(devsim.port()));
        emit window.findChild<dialog_ntrip_client *>()->ntripStateChanged(NtripError,
                                                                          kLongNtripMessage);
        QString error;
        // A recording running adds the recording indicator to the bar.
        QVERIFY2(
            registry->logRecorder()->start(shown.fixture.dir.filePath("r.mcap"), false, &error),
            qPrintable(error));
        // The probe's failure shows as the bar's message, the part whose painted stretch
        // statusBarOverlap measures.
        QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(),
                                  QString("Device probe failed: Device identity not found"), 8000);
        QLabel *frames = bar->findChild<QLabel *>("framesLabel");
        // Exactly three separators: the four types are listed whole.
        QVERIFY(QTest::qWaitFor([&] { return wholeField(frames).count('|') == 3; }, 8000));
        // Two refreshes so the fields hold all of this before the layout is checked.
        QVERIFY(waitForStatusRefreshes(bar, 2));
        // The fields are shared out after each layout pass: what must hold holds once it ran.
        QTRY_VERIFY2_WITH_TIMEOUT(statusBarOverlap(bar).isEmpty(),
                                  qPrintable(statusBarOverlap(bar)), 1000);

        // Longer than the bar's free room at any width tried here.
        const QString longWarning =
            "CAN: the adapter reported a bus error on every frame of the last second; check the "
            "termination and the bit rate of every node on the bus (warning repeated)";
        // The window's smallest width is always tried; 1280 and 2400 only when wider than it, e.g.
        // a minimum of 1400 gives 1400 and 2400.
        QList<int> widths{window.minimumWidth()};
        for (int width : {1280, 2400})
            if (width > widths.first()) widths << width;
        for (int width : widths) {
            // The window must take the width exactly, or the row would test another width.
            window.resize(width, window.height());
            QCOMPARE(window.width(), width);
            // The manager's warning is emitted directly; the bar shows it at once, checked on the
            // next line.
            emit manager->warningOccurred(longWarning);
            QCOMPARE(bar->currentMessage(), longWarning);
            // One refresh while the message shows, since the fields are laid out anew on each.
            QVERIFY(waitForStatusRefreshes(bar, 1));
            QTRY_VERIFY2_WITH_TIMEOUT(
                statusBarOverlap(bar).isEmpty(),
                qPrintable(QString("%1 px, warning: %2").arg(width).arg(statusBarOverlap(bar))),
                1000);
            // The warning goes: every field is back, shared out anew.
            bar->clearMessage();
            // After the message is cleared a refresh must bring every field back.
            QVERIFY(waitForStatusRefreshes(bar, 1));
            for (const char *name : {"deviceLabel", "linkLabel", "framesLabel", "rateLabel",
                                     "indicatorLabel", "linkLed", "ntripLed"})
                QVERIFY2(bar->findChild<QWidget *>(name)->isVisible(), name);
            QTRY_VERIFY2_WITH_TIMEOUT(
                statusBarOverlap(bar).isEmpty(),
                qPrintable(QString("%1 px: %2").arg(width).arg(statusBarOverlap(bar))), 1000);
        }
        // Stopped before the device goes, ending the recording the test started.
        registry->logRecorder()->stop();
        manager->disconnectDevice();
    }

    void ntripState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("color");
        // State 0 shows "--" whatever message comes with it.
        QTest::newRow("idle shows -- whatever the message")
            << 0 << QString("Disconnected") << QString("--") << QString("#6c757d");
        QTest::newRow("connecting")
            << 1 << QString("Connecting...") << QString("Connecting...") << QString("#d48806");
        QTest::newRow("authenticating") << 2 << QString("Authenticating...")
                                        << QString("Authenticating...") << QString("#d48806");
        QTest::newRow("streaming") << 3 << QString("Receiving RTCM corrections")
                                   << QString("Receiving RTCM corrections") << QString("#2e8b57");
        QTest::newRow("error shows the message in red")
            << 4 << QString("401 Unauthorized") << QString("401 Unauthorized")
            << QString("#c0392b");
        // A value that is no known state is shown like idle, in grey, with its message.
        QTest::newRow("unknown value: grey")
            << 9 << QString("?") << QString("?") << QString("#6c757d");
    }
    void ntripState()
    {
        QFETCH(int, state);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(QString, color);
        ServiceRegistry registry(5890, 100);
        QStatusBar bar;
        StatusBarController controller(&registry, &bar, nullptr);
        // The dialog is built from the registry's bus and port, the same parts the window gives
        // it.
        dialog_ntrip_client ntrip(registry.dataBus(), nullptr, registry.jsonApiPort());
        // From here the controller follows the dialog's state signal.
        controller.attachNtripClient(&ntrip);
        // The int is cast as it stands, so value 9, no named state, reaches the controller too.
        emit ntrip.ntripStateChanged(NtripState(state), message);
        QCOMPARE(plain(bar.findChild<QLabel *>("ntripLabel")), "NTRIP: " + shown);
        // The lamp's colour comes with the state, in the same style ledStyle builds.
        QCOMPARE(bar.findChild<QLabel *>("ntripLed")->styleSheet(), ledStyle(color));
    }

    void recordingAndReplayIndicator()
    {
        QTemporaryDir dir;
        ServiceRegistry registry(5890, 100);
        QStatusBar bar;
        StatusBarController controller(&registry, &bar, nullptr);
        QLabel *indicator = bar.findChild<QLabel *>("indicatorLabel");

        // A play-state change without an open replay changes nothing.
        emit registry.replayController()->playStateChanged(true);
        QVERIFY(indicator->text().isEmpty());

        QString error;
        // Starting a recording shows the indicator at once with the clock at zero.
        QVERIFY2(registry.logRecorder()->start(dir.filePath("a.mcap"), false, &error),
                 qPrintable(error));
        QCOMPARE(indicator->text(), QString("● REC  00:00"));
        QCOMPARE(indicator->styleSheet(), QString("color:#e53935; font-weight:bold;"));
        // Closing a replay while recording leaves the recording indicator alone.
        emit registry.replayController()->closed();
        QCOMPARE(indicator->text(), QString("● REC  00:00"));
        // Stopping clears both the text and the colour.
        registry.logRecorder()->stop();
        QVERIFY(indicator->text().isEmpty());
        QVERIFY(indicator->styleSheet().isEmpty());
    }

    void withoutStatusBarNothingShows()
    {
        ServiceRegistry registry(5890, 100);
        // No status bar: the controller must take these calls without a bar to write to.
        StatusBarController controller(&registry, nullptr, nullptr);
        controller.onConnectionStateChanged(ConnectionManager::Connected);
        controller.showMessage("nowhere to show");
        // Nothing may have been shown as a window of its own instead.
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));
    }

    void recordingClock()
    {
        // Milliseconds become minutes and seconds, cut down: 59999 ms is 00:59.
        QCOMPARE(StatusBarController::recordingClockText(0), QString("● REC  00:00"));
        QCOMPARE(StatusBarController::recordingClockText(59999), QString("● REC  00:59"));
        // Minutes go past 59 with no hours field: 75 min 3 s reads 75:03.
        QCOMPARE(StatusBarController::recordingClockText((75 * 60 + 3) * 1000),
                 QString("● REC  75:03"));
    }

    // While frames keep coming the LED alternates between the two greens at each tick; without
    // frames it rests dark green.
    void linkLedBlinksWithFrames()
    {
        ServiceRegistry registry(5890, 100);
        QStatusBar bar;
        StatusBarController controller(&registry, &bar, nullptr);
        QLabel *led = bar.findChild<QLabel *>("linkLed");
        // The slot is called by name through the meta-object, since the test does not wait for the
        // controller's own timer.
        const auto tick = [&] { QVERIFY(QMetaObject::invokeMethod(&controller, "onBlinkTick")); };
        QStringList colors;
        for (int i = 0; i < 3; ++i) {
            // One frame before each tick, so each tick sees fresh frames.
            emit registry.dataBus()->frameReceived(DataFrame());
            tick();
            colors << led->styleSheet();
        }
        // A tick with no frame since the last one.
        tick();
        colors << led->styleSheet();
        // Traced: bright, dark and bright again while frames arrive, then the dark green rest with
        // none.
        QCOMPARE(colors, QStringList({ledStyle("#00e676"), ledStyle("#2e8b57"), ledStyle("#00e676"),
                                      ledStyle("#2e8b57")}));
    }

    void replayStateNamesTheFile()
    {
        ServiceRegistry registry(5890, 100);
        QStatusBar bar;
        StatusBarController controller(&registry, &bar, nullptr);
        bar.show();
        // Enters replay with a file path; the field shows only the file's name.
        registry.connectionManager()->enterReplay("/data/runs/field-test.mcap");
        // The slot is called directly; here the test sets the state itself.
        controller.onConnectionStateChanged(ConnectionManager::Replay);
        QCOMPARE(plain(bar.findChild<QLabel *>("deviceLabel")), QString("Replay: field-test.mcap"));
        // A replay has no link or byte rate to show.
        QVERIFY(!bar.findChild<QLabel *>("linkLabel")->isVisible());
        QVERIFY(!bar.findChild<QLabel *>("rateLabel")->isVisible());
        // While connecting the device field shows the bare state text, with no "Device:" name.
        controller.onConnectionStateChanged(ConnectionManager::Connecting);
        QCOMPARE(plain(bar.findChild<QLabel *>("deviceLabel")), QString("Connecting..."));
    }

    void warningsShowForFiveSeconds()
    {
        ServiceRegistry registry(5890, 100);
        QStatusBar bar;
        StatusBarController controller(&registry, &bar, nullptr);
        // The message shows at once; only that is checked here.
        controller.showMessage("link warning");
        QCOMPARE(bar.currentMessage(), QString("link warning"));
    }

    void deviceField_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shown");
        // An empty identity reads "Device: --".
        QTest::newRow("empty identity")
            << QString("") << QString("") << QString("") << QString("Device: --");
        // Month and day apart by two blanks still parse: "Jan  5 2024" becomes 240105.
        QTest::newRow("two blanks between month and day")
            << QString("KR69") << QString("1.7.0") << QString("Jan  5 2024")
            << QString("Device: KR69 1.7.0 240105");
        // A build time in another form is not read as a date and is left out.
        QTest::newRow("build time that is no date is left out")
            << QString("KR62N") << QString("1.8.2") << QString("2024-01-05")
            << QString("Device: KR62N 1.8.2");
        // Blanks around the build are ignored, and the missing product and firmware take no place.
        QTest::newRow("only a build date")
            << QString("") << QString("") << QString(" Dec 31 2023 ") << QString("Device: 231231");
    }
    void deviceField()
    {
        QFETCH(QString, product);
        QFETCH(QString, firmware);
        QFETCH(QString, build);
        QFETCH(QString, shown);
        // A local TCP peer to connect to.
        LoopbackDevice device;
        ServiceRegistry registry(5890, 100);
        QStatusBar bar;
        StatusBarController controller(&registry, &bar, nullptr);
        ConnectionManager *manager = registry.connectionManager();
        // Here the test itself passes the manager's state to the controller.
        connect(
            manager, &ConnectionManager::stateChanged, &controller,
            [&controller](ConnectionManager::State s) { controller.onConnectionStateChanged(s); });
        DeviceIdentity identity;
        identity.productName = product;
        identity.firmwareVersion = firmware;
        identity.buildTime = build;
        // The identity is handed over with the connection, and the device field is built from it.
        manager->connectDevice(tcpConfig(device.port()), identity);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        QLabel *deviceLabel = bar.findChild<QLabel *>("deviceLabel");
        QCOMPARE(plain(deviceLabel), shown);
        // The link field shows the configuration's own text form.
        QCOMPARE(plain(bar.findChild<QLabel *>("linkLabel")),
                 "Link: " + tcpConfig(device.port()).toString());
        // Nothing received or sent yet: both rates at 0.0.
        QCOMPARE(plain(bar.findChild<QLabel *>("rateLabel")), QString("Rate: ↓0.0 ↑0.0 KB/s"));

        // The state change reaches the field before disconnectDevice returns.
        manager->disconnectDevice();
        QCOMPARE(plain(deviceLabel), QString("No Connection"));
        // An identity update while disconnected changes nothing.
        controller.onIdentityUpdated();
        QCOMPARE(plain(deviceLabel), QString("No Connection"));
        // The lamp is grey once disconnected.
        QCOMPARE(bar.findChild<QLabel *>("linkLed")->styleSheet(), ledStyle("#6c757d"));
    }
};

// ---------------------------------------------------------------------------------------------

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // The title is the program's name followed by this version.
    void initTestCase() { QCoreApplication::setApplicationVersion("1.7.8.8"); }

    void titleMenusAndActions()
    {
        // The window reads and writes its settings in the fixture's file, so every test starts
        // from the keys it sets.
        SettingsFixture fixture;
        mainwindow window;
        QCOMPARE(window.objectName(), QString("mainwindow"));
        QCOMPARE(window.windowTitle(), QString("Quorsel 1.7.8.8"));

        auto *bar = window.findChild<QMenuBar *>("menubar");
        QStringList top;
        // Each top-level action carries a menu; its object name and text are listed together.
        for (QAction *a : bar->actions()) top << a->menu()->objectName() + "=" + a->text();
        QCOMPARE(top,
                 QStringList({"menuF=Connection", "menuC=Tools", "menuV=View", "menuL=Language",
                              "menu_2=Documentation and Tutorials", "menuH=Help"}));
        // A menu by object name, as menuLayout writes it.
        const auto layout = [&](const char *name) {
            return menuLayout(window.findChild<QMenu *>(name));
        };
        QCOMPARE(layout("menuF"),
                 QStringList({"action_connect", "openReplayAction", "action_disconnect"}));
        QCOMPARE(window.findChild<QAction *>("openReplayAction")->text(),
                 QString("Open Replay (.mcap)..."));
        QCOMPARE(layout("menuC"),
                 QStringList({"action_config", "action_modbus_panel", "action_serial_shell",
                              "action_frame_stats", "-", "action_magcal", "action_j1939_config",
                              "action_co_config", "-", "action_record", "action_ntrip_client", "-",
                              "action_serial_update", "action_can_update"}));
        QCOMPARE(layout("menuV"),
                 QStringList({"action_data_selector", "action_webmap", "action_gnss_signals",
                              "action_3d", "-", "-", "menu_3"}));
        QCOMPARE(layout("menu_3"), QStringList({"-", "action_zoom_in", "action_zoom_out",
                                                "action_zoom_reset", "-", "action_font"}));
        QCOMPARE(layout("menuL"), QStringList({"action_CN", "action_ZH"}));
        QCOMPARE(layout("menu_2"),
                 QStringList({"action_zhihu", "action_QQ", "action_example_download"}));
        QCOMPARE(
            layout("menuH"),
            QStringList({"action_webside", "-", "action_open_ini", "action_open_log_file",
                         "action_open_log", "action_sw_upt", "-", "menu_style", "action_about"}));
        QCOMPARE(layout("menu_style"), QStringList({"action_theme_light", "action_theme_dark"}));
        QCOMPARE(window.findChild<QMenu *>("menu_3")->title(), QString("Appearance"));
        QCOMPARE(window.findChild<QMenu *>("menu_style")->title(), QString("Theme"));

        QList<QAction *> formActions;
        // Direct children named "action_" are the form's actions; 34 of them.
        for (QAction *a : window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
            if (a->objectName().startsWith("action_")) formActions << a;
        QCOMPARE(formActions.size(), 34);
        // None has a shortcut, an icon or a tool tip of its own, and only the theme actions can be
        // checked.
        for (QAction *a : formActions) {
            // No tool tip of its own: the same as that of a bare action with this text.
            QVERIFY2(a->shortcut().isEmpty() && a->icon().isNull() &&
                         a->toolTip() == QAction(a->text()).toolTip(),
                     qPrintable(a->objectName()));
            QCOMPARE(a->isCheckable(), a->objectName().startsWith("action_theme_"));
        }
        QCOMPARE(window.findChild<QAction *>("action_connect")->text(), QString("Connect Device"));
        // The light theme is checked at first, and the theme actions exclude each other.
        QVERIFY(window.findChild<QAction *>("action_theme_light")->isChecked());
        QVERIFY(window.findChild<QAction *>("action_theme_light")->actionGroup()->isExclusive());

        auto *tabs = window.findChild<QTabWidget *>("tabWidget");
        // Tabs on the left side; the first page is the IMU gauge.
        QCOMPARE(tabs->tabPosition(), QTabWidget::West);
        QStringList tabTexts;
        for (int i = 0; i < tabs->count(); ++i) tabTexts << tabs->tabText(i);
        QCOMPARE(tabTexts, QStringList({"IMU/AHRS", "INS", "Inclinometer"}));
        QCOMPARE(tabs->widget(0)->objectName(), QString("form_imu_gauge"));
    }

    // The menu actions' slots connect by name; those after them are the link's and the
    // reboots'. The window declares no signals.
    void slotsInTheirOrder()
    {
        // Only methods the window class declares itself, from methodOffset on, not those of its
        // bases.
        const QMetaObject &meta = mainwindow::staticMetaObject;
        QStringList slotList;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            // Each must be a private slot: a signal or any other method here fails the test.
            QCOMPARE(method.methodType(), QMetaMethod::Slot);
            QCOMPARE(method.access(), QMetaMethod::Private);
            slotList << QString::fromLatin1(method.methodSignature());
        }
        // 32 slots in declaration order; the last nine, from index 23 on, are compared by
        // signature.
        QCOMPARE(slotList.size(), 32);
        QCOMPARE(
            slotList.mid(23),
            QStringList({"on_action_gnss_signals_triggered()", "on_action_frame_stats_triggered()",
                         "onConnectionStateChanged(ConnectionManager::State)",
                         "onConnectionWarning(QString)", "onConnectionFatalError(QString)",
                         "onIdentityUpdated(DeviceIdentity)", "scheduleCanReconnect(int,uint8_t)",
                         "scheduleSerialReconnect(int)", "notifyDeviceReboot(QString)"}));
    }

    void toolWindowsCreatedOnceInOrder()
    {
        SettingsFixture fixture;
        mainwindow window;
        QStringList created;
        // Tab pages moved into the tab widget; the rest are direct children in creation order.
        for (QObject *child : window.children())
            if (auto *w = qobject_cast<QWidget *>(child); w && w->isWindow())
                created << w->objectName();
        QCOMPARE(created, QStringList({"dialog_shell", "dialog_ntrip_client", "dialog_record",
                                       "dialog_replay_control", "dialog_config", "dialog_magcal",
                                       "dialog_co_config", "dialog_j9_config",
                                       "dialog_modbus_config", "form_data_selector",
                                       "form_satellite_signals", "dialog_dev_information"}));
        for (const QString &name : created) {
            QWidget *w = window.findChild<QWidget *>(name);
            // Each window's class name equals its object name.
            QCOMPARE(QString(w->metaObject()->className()), name);
            // Built hidden, each already with a title.
            QVERIFY2(!w->isVisible(), qPrintable(name));
            QVERIFY2(!w->windowTitle().isEmpty(), qPrintable(name));
        }
        // The data selector is a window of its own with a close button.
        QCOMPARE(window.findChild<QWidget *>("form_data_selector")->windowFlags() &
                     (Qt::Window | Qt::WindowCloseButtonHint),
                 Qt::WindowFlags(Qt::Window | Qt::WindowCloseButtonHint));
        // The Modbus panel can be maximised; the NTRIP dialog cannot.
        QVERIFY(window.findChild<QWidget *>("dialog_modbus_config")->windowFlags() &
                Qt::WindowMaximizeButtonHint);
        QVERIFY(!(window.findChild<QWidget *>("dialog_ntrip_client")->windowFlags() &
                  Qt::WindowMaximizeButtonHint));
        // The J1939 dialog starts for node 0.
        QCOMPARE(window.findChild<QWidget *>("dialog_j9_config")->windowTitle(),
                 QString("J1939 Protocol Configuration - Node ID: 0"));
        // Every page shows "Unknown" in its field before any data comes.
        for (const char *text : {"form_ins", "form_inclination", "form_imu_gauge"})
            QCOMPARE(window.findChild<QWidget *>(text)->findChild<QLineEdit *>("le_acc_x")->text(),
                     QString("Unknown"));
    }

    void actionsReachTheirWindows()
    {
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        const auto trigger = [&](const char *name) {
            window.findChild<QAction *>(name)->trigger();
        };
        // Each action and the window it must show.
        const std::pair<const char *, const char *> shows[] = {
            {"action_serial_shell", "dialog_shell"},
            {"action_ntrip_client", "dialog_ntrip_client"},
            {"action_record", "dialog_record"},
            {"action_config", "dialog_config"},
            {"action_magcal", "dialog_magcal"},
            {"action_co_config", "dialog_co_config"},
            {"action_j1939_config", "dialog_j9_config"},
            {"action_modbus_panel", "dialog_modbus_config"},
            {"action_data_selector", "form_data_selector"},
            {"action_gnss_signals", "form_satellite_signals"}};
        // The J1939 dialog reads the device when shown and reports the failure in a box.
        std::unique_ptr<MessageBoxCloser> boxes = std::make_unique<MessageBoxCloser>();
        // Each action shows its window; closing it hides it, keeps the object, and stores its
        // geometry under "<name>/geometry".
        for (const auto &[action, target] : shows) {
            trigger(action);
            QVERIFY2(window.findChild<QWidget *>(target)->isVisible(), action);
            // Closing hides; the window and its geometry store stay.
            window.findChild<QWidget *>(target)->close();
            QVERIFY2(window.findChild<QWidget *>(target), target);
            QVERIFY2(fixture.settings->contains(QString(target) + "/geometry"), target);
        }

        // Ends the box closer before the modal part below, which closes each box itself.
        boxes.reset();

        // The statistics dialog is created by its first use.
        trigger("action_frame_stats");
        auto *stats = window.findChild<dialog_frame_stats *>();
        QVERIFY(stats && stats->isVisible());
        // A second use shows the same dialog again, not a new one.
        trigger("action_frame_stats");
        QCOMPARE(window.findChildren<dialog_frame_stats *>().size(), 1);

        // Each use opens a new 3D view.
        trigger("action_3d");
        trigger("action_3d");
        const auto views = window.findChildren<form_3d *>();
        QCOMPARE(views.size(), 2);
        QVERIFY(views[0]->testAttribute(Qt::WA_DeleteOnClose));
        // Closed with delete-on-close, the view is deleted later, from the event loop, so the
        // count is polled.
        views[0]->close();
        QTRY_COMPARE(window.findChildren<form_3d *>().size(), 1);
        QVERIFY(fixture.settings->contains("form_3d/geometry"));

        // Modal targets: built per use, run, destroyed.
        const std::pair<const char *, const char *> modals[] = {
            {"action_about", "About Quorsel"},
            {"action_connect", "Connect to Device"},
            {"action_serial_update", "Firmware Update"},
            {"action_can_update", "CAN Firmware Update"},
            {"action_theme_dark", "Info"},
            {"action_ZH", "Info"}};
        // closeNextModal records the next modal's title and closes it; the trigger returns after
        // the modal has run.
        for (const auto &[action, title] : modals) {
            QString seen;
            closeNextModal(&seen);
            trigger(action);
            QCOMPARE(seen, QString(title));
        }
        // The theme and language boxes come after the choice has been saved: "dark" and "zh".
        QCOMPARE(fixture.settings->value("mainwindow/theme").toString(), QString("dark"));
        QCOMPARE(fixture.settings->value("mainwindow/language").toString(), QString("zh"));
        QVERIFY(fixture.settings->contains("dialog_about/geometry"));
        QVERIFY(fixture.settings->contains("dialog_connection_center/geometry"));
        QVERIFY(fixture.settings->contains("dialog_update/geometry"));
        QVERIFY(fixture.settings->contains("dialog_can_update/geometry"));
        QVERIFY(window.findChild<QAction *>("action_theme_dark")->isChecked());
        // No About dialog remains after it closed.
        QVERIFY(!window.findChild<QDialog *>("dialog_about"));
    }

    void settingsShapeTheWindow()
    {
        SettingsFixture fixture;
        // Help menus off, a name of its own, an older style key and a pending update set before
        // the window is built.
        fixture.settings->setValue("mainwindow/load_help", false);
        fixture.settings->setValue("mainwindow/software_name", "Bench Tool");
        fixture.settings->setValue("mainwindow/style", "qss/blacksoft.css");
        fixture.settings->setValue("app_update/pending_version", "9.9");
        mainwindow window;
        // The title takes the configured name with the program's version.
        QCOMPARE(window.windowTitle(), QString("Bench Tool 1.7.8.8"));
        QVERIFY(!window.findChild<QMenu *>("menuH")->menuAction()->isVisible());
        QVERIFY(!window.findChild<QMenu *>("menu_2")->menuAction()->isVisible());
        // The older style key is read as the dark theme, then removed.
        QCOMPARE(fixture.settings->value("mainwindow/theme").toString(), QString("dark"));
        QVERIFY(!fixture.settings->contains("mainwindow/style"));
        // The pending update version is removed as the window starts.
        QVERIFY(!fixture.settings->contains("app_update/pending_version"));
        QVERIFY(window.findChild<QAction *>("action_theme_dark")->isChecked());
        // The application's style sheet ends with a rule giving every widget the 14 px font size.
        QVERIFY(qApp->styleSheet().endsWith("\nQWidget { font-size: 14px; }"));
    }

    // The status bar and the statistics dialog follow the stream of a simulated device whose
    // identity the link reads, and forget its frame types after the output stops.
    void deviceStreamInStatusBarAndStatistics()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        // Two types, KR91 at 100 Hz and GGA held to 1 Hz by its output value; the device names
        // itself for the probe.
        DevsimProcess devsim({"--stream", "KR91,GGA", "--rate", "100", "--output", "GGA=1000",
                              "--product", "KR69-232", "--app-ver", "1.7.0", "--build",
                              "Jan  5 2024"});
        QVERIFY2(devsim.start(), qPrintable(devsim.error()));
        mainwindow window;
        // Room for every status field whole: their texts are compared in full.
        window.resize(1600, window.height());
        window.show();
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        manager->connectDevice(tcpConfig(devsim.port()));
        // The probe must have read the product name, within 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(manager->identity().productName, QString("KR69-232"), 10000);
        QCOMPARE(manager->state(), ConnectionManager::Connected);

        auto *bar = window.findChild<QStatusBar *>("statusBar");
        QLabel *frames = bar->findChild<QLabel *>("framesLabel");
        QLabel *rate = bar->findChild<QLabel *>("rateLabel");
        // The firmware field may carry more than "1.7.0".
        QVERIFY(manager->identity().firmwareVersion.contains("1.7.0"));
        QTRY_COMPARE(
            plain(bar->findChild<QLabel *>("deviceLabel")),
            QString("Device: KR69-232 %1 240105").arg(manager->identity().firmwareVersion));
        // Types in name order, each with its rate.
        const QRegularExpression framesText("^Frames: GGA (\\d+) \\| KR91 (\\d+) Hz$");
        QTRY_VERIFY_WITH_TIMEOUT(framesText.match(plain(frames)).hasMatch(), 5000);
        // First the fast type must have reached 80 of its 100 Hz.
        QTRY_VERIFY_WITH_TIMEOUT(framesText.match(plain(frames)).captured(2).toInt() >= 80, 4000);
        const QRegularExpressionMatch m = framesText.match(plain(frames));
        // Then the rates are bounded: GGA at most 3, KR91 at most 150.
        QVERIFY2(m.captured(1).toInt() <= 3, qPrintable(plain(frames)));
        QVERIFY2(m.captured(2).toInt() <= 150, qPrintable(plain(frames)));
        QVERIFY(frames->isVisible() && bar->findChild<QLabel *>("framesSeparator")->isVisible());
        // Down rate above 0.5 KB/s; up rate 0.0, since nothing has been sent to the device.
        const QRegularExpression rateText("^Rate: ↓(\\d+\\.\\d) ↑0\\.0 KB/s$");
        QTRY_VERIFY(rateText.match(plain(rate)).captured(1).toDouble() > 0.5);
        // For a look at the finished window: QUORSEL_SCREENSHOT_DIR=/tmp/x keeps a picture.
        if (qEnvironmentVariableIsSet("QUORSEL_SCREENSHOT_DIR"))
            window.grab().save(qEnvironmentVariable("QUORSEL_SCREENSHOT_DIR") + "/streaming.png");

        // The statistics dialog lists the same types; Reset empties it and restarts totals.
        window.findChild<QAction *>("action_frame_stats")->trigger();
        // The dialog the action created.
        auto *dialog = window.findChild<dialog_frame_stats *>();
        auto *table = dialog->findChild<QTableWidget *>("table");
        QTRY_COMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QString("GGA"));
        QCOMPARE(table->item(1, 0)->text(), QString("KR91"));
        // A total of at least 300 frames: about 3 s of KR91 at 100 Hz.
        QTRY_VERIFY(table->item(1, 2) && table->item(1, 2)->text().toInt() >= 300);
        // Reset empties the table at once.
        dialog->findChild<QPushButton *>("btn_reset")->click();
        QCOMPARE(table->rowCount(), 0);
        // Rows return from the next statistics, within 2.5 s.
        QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() >= 1, 2500);
        // Totals start again from zero: at 100 Hz, at most 220 frames, about 2.2 s, since the
        // reset.
        QVERIFY2(table->item(table->rowCount() - 1, 2)->text().toInt() <= 220,
                 qPrintable(table->item(table->rowCount() - 1, 2)->text()));

        // The device stops its output: rate 0 in the statistics, gone from the status bar and
        // the dialog after 5 s, while the link stays up.
        QVERIFY(manager->writeBytes("LOG DISABLE\r\n").ok());
        // First the KR91 rate falls to 0 while the type is still listed.
        QTRY_VERIFY_WITH_TIMEOUT(framesText.match(plain(frames)).captured(2) == "0", 3000);
        // Then, once the 5 s window has passed, the field hides; 8 s allows for the timing.
        QTRY_VERIFY_WITH_TIMEOUT(!frames->isVisible(), 8000);
        QVERIFY(!bar->findChild<QLabel *>("framesSeparator")->isVisible());
        // The dialog drops the idle rows too.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 0, 2000);
        QCOMPARE(manager->state(), ConnectionManager::Connected);

        manager->disconnectDevice();
        // Disconnecting brings back "No Connection" at once.
        QCOMPARE(plain(bar->findChild<QLabel *>("deviceLabel")), QString("No Connection"));
    }

    // The window at 1280 px with four frame types and a long NTRIP message: its pages (in
    // English, the longest language) leave it that narrow, and the status bar keeps the device,
    // the link and the busiest frame types readable (TestStatusBar has the rules, also at
    // scale 1.5, where the pages make the window wider than 1280 px).
    void statusBarReadableAt1280()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        DevsimPty device(kFourTypes);
        QVERIFY2(device.devsim.start(), qPrintable(device.devsim.error()));
        const ShortPortPath port(device.path);
        mainwindow window;
        // Set before show: 1280 by 800.
        window.resize(1280, 800);
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(serialConfig(port.path, 921600));
        QTRY_VERIFY_WITH_TIMEOUT(!manager->identity().productName.isEmpty(), 10000);
        emit window.findChild<dialog_ntrip_client *>()->ntripStateChanged(NtripError,
                                                                          kLongNtripMessage);
        auto *bar = window.findChild<QStatusBar *>("statusBar");
        QVERIFY(waitForFourTypes(bar));
        // The window kept 1280 px, so its pages fit that width.
        QCOMPARE(window.width(), 1280);
        // The whole texts are in tool tips, shown also while the information window is active.
        QVERIFY(window.testAttribute(Qt::WA_AlwaysShowToolTips));
        // whole is true and the window itself is the frame every field must fit in.
        QTRY_COMPARE_WITH_TIMEOUT(
            unreadableStatusFields(bar, &window, manager->identity().firmwareVersion, port.path,
                                   true),
            QString(), 5000);
        manager->disconnectDevice();
    }

    // In Chinese the link's own failures reach the Connection Error box in Chinese: a CAN
    // adapter that drops out, a TCP device that ends the connection or is not there, a serial
    // port that cannot be opened (the framework's own reason stays as it is).
    void linkFailuresInChinese_data()
    {
        QTest::addColumn<QString>("link");
        // A row's texts in the order the boxes appear; a text ending in "..." gives only its
        // start.
        QTest::addColumn<QStringList>("shown");  // each box's text, or how it begins ("...")
        // The link's own text as it gave it; the window's title and the manager's own text in
        // Chinese.
        QTest::newRow("CAN adapter drops out")
            << "can" << QStringList{"CAN interface loop disconnected"};
        QTest::newRow("TCP device ends the connection") << "tcp" << QStringList{"TCP Error: ..."};
        QTest::newRow("nobody listens") << "refused" << QStringList{"TCP Error: ..."};
        // A serial port that cannot be opened gives two boxes: the framework's reason, then the
        // manager's own text.
        QTest::newRow("serial port missing")
            << "serial" << QStringList{"/no/such/ttyUSB9 Error: ...", "连接失败"};
    }
    void linkFailuresInChinese()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, shown);
        // The resources must be loaded before the translation file in them can be read.
        initQuorselResources();
        QTranslator translator;
        QVERIFY(translator.load(QString::fromLatin1(kTranslationFile)));
        // Installed for the whole application; the scope guard removes it however the test ends,
        // so later tests stay in English.
        QCoreApplication::installTranslator(&translator);
        const auto removeTranslator =
            qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        // The test CAN plugin, found through the library path main adds, is used while this object
        // lives.
        EnvScope plugin("QUORSEL_CAN_PLUGIN", "quorseltestcan");
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        LoopbackDevice device;
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        // Collects the title and text of every box and closes it.
        MessageBoxCloser boxes;
        const DeviceIdentity known = namedIdentity("KR69-232");  // no identity probe
        std::unique_ptr<CollectingClient> bridge;
        if (link == "can") {
            // The CAN link is connected as soon as connectDevice returns.
            manager->connectDevice(canConfig("loop"), known);
            QCOMPARE(manager->state(), ConnectionManager::Connected);
            // A client on the manager's CAN proxy port sends one JSON line that takes the adapter
            // away.
            bridge = std::make_unique<CollectingClient>(manager->canProxyPort());
            QVERIFY(bridge->waitForConnected(3000));
            bridge->write(QByteArray(R"({"data":[2031,""]})") + '\n');  // 0x7EF: the adapter goes
        } else if (link == "tcp") {
            manager->connectDevice(tcpConfig(device.port()), known);
            // The device's peer exists once the link has connected, and then closes the
            // connection.
            QTRY_VERIFY_WITH_TIMEOUT(device.peer, 5000);
            device.peer->disconnectFromHost();
        } else if (link == "refused") {
            // A port nobody listens on, so the connection is refused.
            manager->connectDevice(tcpConfig(closedPort()), known);
        } else {
            // From the event loop, as the program connects (a failed link is deleted later,
            // and a box shown outside any event loop would delete it within its own call).
            QTimer::singleShot(0, manager, [manager, known] {
                manager->connectDevice(serialConfig("/no/such/ttyUSB9"), known);
            });
        }
        // As many boxes as expected, within 5 s; the link must then be down.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), shown.size(), 5000);
        QCOMPARE(manager->state(), ConnectionManager::Disconnected);
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(boxes.titles[i], QString("连接错误"));
            // "TCP Error: ..." is compared as a prefix: chopped(3) leaves "TCP Error: ".
            if (shown[i].endsWith("..."))
                QVERIFY2(boxes.texts[i].startsWith(shown[i].chopped(3)),
                         qPrintable(boxes.texts[i]));
            else
                QCOMPARE(boxes.texts[i], shown[i]);
        }
    }

    void connectedNamedDeviceShapesTheWindow_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<bool>("modbus");
        // An RS-485 IMU shows only the IMU page and offers the Modbus panel.
        QTest::newRow("RS-485 IMU") << QString("KR69-485") << QStringList{"IMU/AHRS"} << true;
        QTest::newRow("INS") << QString("KR62N-232") << QStringList{"INS"} << false;
        // No name keeps every page and the Modbus panel.
        QTest::newRow("unnamed: all tabs")
            << QString("") << QStringList{"IMU/AHRS", "INS", "Inclinometer"} << true;
    }
    void connectedNamedDeviceShapesTheWindow()
    {
        QFETCH(QString, product);
        QFETCH(QStringList, tabs);
        QFETCH(bool, modbus);
        SettingsFixture fixture;
        LoopbackDevice device;
        mainwindow window;
        window.show();
        ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
        // A named identity, or none.
        DeviceIdentity identity = product.isEmpty() ? DeviceIdentity() : namedIdentity(product);
        manager->connectDevice(tcpConfig(device.port()), identity);
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        auto *tabWidget = window.findChild<QTabWidget *>("tabWidget");
        QStringList shown;
        for (int i = 0; i < tabWidget->count(); ++i) shown << tabWidget->tabText(i);
        QCOMPARE(shown, tabs);
        // The Modbus action shows or hides with the device.
        QCOMPARE(window.findChild<QAction *>("action_modbus_panel")->isVisible(), modbus);
        QWidget *info = window.findChild<QWidget *>("dialog_dev_information");
        // Without show_info set, the information window opens only for a named device.
        QCOMPARE(info->isVisible(), !product.isEmpty());
        if (!product.isEmpty()) {
            // Filled for this device, picture and all, after it had followed the new link.
            QCOMPARE(info->findChild<QLabel *>("lb_product")->text(), product);
            auto *picture = info->findChild<QLabel *>("lb_image");
            // The picture for the product must be shown and loaded.
            QVERIFY(picture->isVisible() && !picture->pixmap(Qt::ReturnByValue).isNull());
        }
        // RS-485: the serial configuration action hides and the Modbus panel opens by itself after
        // a short delay.
        if (product.endsWith("-485")) {
            QVERIFY(!window.findChild<QAction *>("action_config")->isVisible());
            QTRY_VERIFY(window.findChild<QWidget *>("dialog_modbus_config")->isVisible());
        }
    }

    void deviceInformationShowsTheReplyAsText()
    {
        dialog_dev_information info;
        // The product text carries markup; it must be shown as written, not as HTML.
        info.showDeviceInfo("<b>KR69</b>-485", "SN7", "V1.7.0", "V1.1", "Jan  5 2024", "Serial",
                            "/dev/ttyUSB0", "115200");
        auto *product = info.findChild<QLabel *>("lb_product");
        QCOMPARE(product->text(), QString("<b>KR69</b>-485"));
        QCOMPARE(product->textFormat(), Qt::PlainText);
        // The location is the link's kind with its port in brackets.
        QCOMPARE(info.findChild<QLabel *>("lb_location")->text(), QString("Serial(/dev/ttyUSB0)"));
        QCOMPARE(info.findChild<QLabel *>("lb_speed")->text(), QString("115200"));
        QCOMPARE(info.findChild<QLabel *>("lb_build")->text(), QString("Jan  5 2024"));
        QCOMPARE(info.windowTitle(), QString("Device Information"));
    }

    // A window destroyed within 100 ms of an RS-485 connection must not run the delayed
    // Modbus panel call on its remains; nor may the delayed automatic update check run.
    void singleShotTimersDieWithTheWindow()
    {
        SettingsFixture fixture;
        // Automatic update checking on, aimed at a local address, so the delayed check would run.
        fixture.settings->setValue("mainwindow/auto_update", true);
        fixture.settings->setValue("app_update/check_url", "http://127.0.0.1:9/none.json");
        LoopbackDevice device;
        auto window = std::make_unique<mainwindow>();
        ConnectionManager *manager = window->findChild<ServiceRegistry *>()->connectionManager();
        manager->connectDevice(tcpConfig(device.port()), namedIdentity("KR69-485"));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        // Destroyed right after connecting, before the delayed calls are due.
        window.reset();
        // The test passes if nothing runs on the destroyed window in that time.
        QTest::qWait(1700);  // past both the 100 ms and the 1500 ms delay
    }

    // Quitting without closeEvent while recording: the recorder's final "stopped" must find
    // the status bar controller and the tool windows already gone.
    void teardownRunsInReverseOrder()
    {
        SettingsFixture fixture;
        auto window = std::make_unique<mainwindow>();
        auto *registry = window->findChild<ServiceRegistry *>();
        // Each QPointer turns null when its object is deleted, so the order of deletion can be
        // read afterwards.
        QPointer<StatusBarController> controller = window->findChild<StatusBarController *>();
        QPointer<QWidget> shell = window->findChild<QWidget *>("dialog_shell");
        QPointer<QWidget> imu = window->findChild<QWidget *>("form_imu_gauge");
        QPointer<QStatusBar> statusBar = window->findChild<QStatusBar *>("statusBar");
        QVERIFY(controller && shell && imu && statusBar);
        QString error;
        // The recording that must end while the window goes.
        QVERIFY2(registry->logRecorder()->start(fixture.dir.filePath("r.mcap"), true, &error),
                 qPrintable(error));

        // The recording window ends a running recording when it goes: the windows deleted
        // before it are gone, the status bar and its controller are still whole.
        bool sawStop = false;
        bool controllerAlive = false;
        bool earlierWindowsGone = false;
        bool statusBarAlive = false;
        // No context object: the lambda runs even as the window is torn down.
        connect(registry->logRecorder(), &LogRecorder::recordingStateChanged, [&](bool recording) {
            // Only the stop is of interest.
            if (recording) return;
            sawStop = true;
            controllerAlive = !controller.isNull();
            // The IMU page is gone while the shell dialog is still alive when the recording stops.
            earlierWindowsGone = imu.isNull() && !shell.isNull();
            statusBarAlive = !statusBar.isNull();
        });
        // Destroyed without close(), as on quitting.
        window.reset();
        QVERIFY(sawStop);
        QVERIFY(controllerAlive);
        QVERIFY(earlierWindowsGone);
        QVERIFY(statusBarAlive);
        // After teardown the controller and the shell are gone too.
        QVERIFY(controller.isNull() && shell.isNull());
        // The recording file holds data after the stop.
        QVERIFY(QFileInfo(fixture.dir.filePath("r.mcap")).size() > 0);
    }

    void closeSavesGeometryAndDisconnects()
    {
        SettingsFixture fixture;
        LoopbackDevice device;
        {
            mainwindow window;
            window.show();
            // Resized after show; this size must be stored.
            window.resize(1200, 760);
            ConnectionManager *manager = window.findChild<ServiceRegistry *>()->connectionManager();
            manager->connectDevice(tcpConfig(device.port()), namedIdentity("KR69-232"));
            QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
            // A shell, the Modbus panel and a 3D view are open when the window closes.
            window.findChild<QAction *>("action_serial_shell")->trigger();
            window.findChild<QAction *>("action_modbus_panel")->trigger();
            window.findChild<QAction *>("action_3d")->trigger();
            QPointer<QWidget> shell = window.findChild<QWidget *>("dialog_shell");
            QPointer<QWidget> modbus = window.findChild<QWidget *>("dialog_modbus_config");
            QVERIFY(modbus->isVisible());
            // The serial configuration window is told to close even while hidden.
            struct CloseCounter : QObject {
                int closes = 0;
                // Counts Close events and returns false, so every event still reaches the window.
                bool eventFilter(QObject *, QEvent *event) override
                {
                    closes += event->type() == QEvent::Close;
                    return false;
                }
            } configCloses;
            QWidget *config = window.findChild<QWidget *>("dialog_config");
            QVERIFY(!config->isVisible());
            config->installEventFilter(&configCloses);
            // The close is accepted.
            QVERIFY(window.close());
            // Removed before the window is destroyed at the end of the block.
            config->removeEventFilter(&configCloses);
            // One close event, though the window was hidden.
            QCOMPARE(configCloses.closes, 1);
            QVERIFY(!shell->isVisible());
            QVERIFY(!modbus->isVisible());
            // 3D views are deleted later, so the test polls for it.
            QTRY_VERIFY(window.findChildren<form_3d *>().isEmpty());
            QCOMPARE(manager->state(), ConnectionManager::Disconnected);
            // Geometry and window state are saved on close.
            QVERIFY(!fixture.settings->value("mainwindow/geometry").toByteArray().isEmpty());
            QVERIFY(!fixture.settings->value("mainwindow/windowState").toByteArray().isEmpty());
        }
        mainwindow again;
        again.show();
        // Within the screen (the offscreen one has 800 x 600).
        QCOMPARE(again.size(),
                 QSize(1200, 760).boundedTo(again.screen()->availableGeometry().size()));
    }
};

// ---------------------------------------------------------------------------------------------

// Menu actions that hand a file, a folder or a web page to the desktop's opener. They need a
// platform with desktop services, so they run in their own ctest entry under Xvfb (xcb).
class TestDesktopOpener : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Only the xcb platform offers the desktop opener these tests need.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("desktop services need xcb: run by the tst_app_window_desktop entry");
        QCoreApplication::setApplicationVersion("1.7.8.8");
    }

    void helpActionsOpenPages_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("web site") << QString("action_webside");
        QTest::newRow("FAQ") << QString("action_zhihu");
        QTest::newRow("support group") << QString("action_QQ");
        QTest::newRow("examples") << QString("action_example_download");
    }
    void helpActionsOpenPages()
    {
        QFETCH(QString, action);
        SettingsFixture fixture;
        mainwindow window;
        // The previous entry is removed so an old one cannot satisfy the check.
        QFile::remove(opener());
        window.findChild<QAction *>(action)->trigger();
        // A web address handed to the opener.
        QTRY_VERIFY(opened().startsWith("https://"));
    }

    void openConfigFile()
    {
        SettingsFixture fixture;
        // Written to disk so the file exists when the window opens it.
        fixture.settings->sync();
        mainwindow window;
        QFile::remove(opener());
        window.findChild<QAction *>("action_open_ini")->trigger();
        // The opener receives the settings file as a file URL.
        QTRY_COMPARE(openedPath(), fixture.settings->fileName());
    }

    void openLogFilePicksCurrentThenNewestThenFolder()
    {
        SettingsFixture fixture;
        QTemporaryDir logDir;
        fixture.settings->setValue("logging/dir", logDir.path());
        // Writes the program's log to the temporary folder.
        QVERIFY(FileLogger::install(fixture.settings.get()));
        // A line written so the current log file exists.
        qInfo() << "a line for the log file";
        const QString current = FileLogger::currentLogFilePath();
        // Logging stops before the window is created, leaving the file in place.
        FileLogger::shutdown();
        mainwindow window;
        QAction *open = window.findChild<QAction *>("action_open_log_file");

        QFile::remove(opener());
        open->trigger();
        // First choice: the log file in use.
        QTRY_COMPARE(openedPath(), current);

        // With it removed, two empty log files are made.
        QFile::remove(current);
        for (const char *name : {"quorsel-20240101-000000.log", "quorsel-20240102-000000.log"}) {
            QFile f(logDir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFile older(logDir.filePath("quorsel-20240102-000000.log"));
        // Opened for reading and writing so its time can be set.
        older.open(QIODevice::ReadWrite);
        // The 0102 file is set two days back, so the 0101 file is the newest by time though its
        // name sorts first.
        older.setFileTime(QDateTime::currentDateTime().addDays(-2),
                          QFileDevice::FileModificationTime);
        older.close();
        QFile::remove(opener());
        open->trigger();
        // The newest file by modification time is opened.
        QTRY_COMPARE(openedPath(), logDir.filePath("quorsel-20240101-000000.log"));

        // With no log file left, the folder itself is opened.
        for (const QString &f : QDir(logDir.path()).entryList(QDir::Files))
            QFile::remove(logDir.filePath(f));
        QFile::remove(opener());
        open->trigger();
        QTRY_COMPARE(openedPath(), QDir(logDir.path()).absolutePath());
    }

public:
    static QString opener() { return qEnvironmentVariable("QUORSEL_TEST_OPENER_LOG"); }
    static QString opened()
    {
        QFile f(opener());
        // Empty when nothing was opened; trimmed drops the newline printf writes.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    // The opened file URL as a local path.
    static QString openedPath() { return QUrl(opened()).toLocalFile(); }
};

// Each class is registered for runAll to run.
QUORSEL_REGISTER_TEST(TestFrameActivity)
QUORSEL_REGISTER_TEST(TestStatusBar)
QUORSEL_REGISTER_TEST(TestMainWindow)
QUORSEL_REGISTER_TEST(TestDesktopOpener)

// The desktop opener is a recording stand-in first on PATH; it must be in place before the
// application object asks the platform for its launcher.
int main(int argc, char **argv)
{
    // Static, so the folder lasts until the program ends.
    static QTemporaryDir bin;
    const QString log = bin.filePath("opened.txt");
    QFile script(bin.filePath("xdg-open"));
    if (!script.open(QIODevice::WriteOnly)) return 1;
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$QUORSEL_TEST_OPENER_LOG\"\n");
    script.close();
    // Executable by its owner.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QUORSEL_TEST_OPENER_LOG", log.toUtf8());
    // Put first on PATH so this xdg-open is found before any other.
    qputenv("PATH", bin.path().toUtf8() + ':' + qgetenv("PATH"));
    // Cleared so that no desktop session is recognised.
    for (const char *var : {"BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                            "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(var);
    // The test CAN adapters: the bus module reads its plugin folders once, at its first use.
    QCoreApplication::addLibraryPath(QStringLiteral(QUORSEL_TEST_PLUGIN_DIR));
    // Created after the environment is set, so the platform sees it.
    QApplication app(argc, argv);
    // Runs every registered class with the command line's arguments.
    return QuorselTest::runAll(argc, argv);
}

#include "tst_app_window.moc"
