// The main window's self-update handling against real HTTP servers on 127.0.0.1 (Python's
// http.server for version documents and files, the in-process fault server for downloads that
// stall or trickle), its hand-over of recordings to the replay controller, and closing.
#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTranslator>
#include <QtTest>

#include "app_updater.h"
#include "appearance.h"
#include "connection_manager.h"
#include "data_bus.h"
#include "file_size_limit.h"
#include "http_fault_server.h"
#include "link_fixtures.h"
#include "log_recorder.h"
#include "loopback_peers.h"
#include "mainwindow.h"
#include "program_look.h"
#include "python_http_server.h"
#include "quorsel_resources.h"
#include "replay_controller.h"
#include "replay_fixtures.h"
#include "service_registry.h"
#include "tavrel_frame_builder.h"
#include "test_frames.h"
#include "test_main.h"
#include "window_test_support.h"

namespace {

// Warnings of the "quorsel.update" category, for the tests that check the window's log line.
QStringList g_updateWarnings;
// Holds the handler that `captureUpdateWarnings` replaced when `initTestCase` installed it. Calls
// are forwarded to it, and `cleanupTestCase` puts it back.
QtMessageHandler g_previousHandler = nullptr;

// Records every warning of the "quorsel.update" category into `g_updateWarnings` and passes
// warnings, criticals and fatals on to the previous handler. Debug and info messages go nowhere
// while this handler is installed.
void captureUpdateWarnings(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
{
    // The category pointer is checked before `qstrcmp`, so a message logged without a context
    // category is neither compared nor recorded.
    if (type == QtWarningMsg && context.category &&
        qstrcmp(context.category, "quorsel.update") == 0)
        g_updateWarnings << message;
    // A recorded warning still reaches the previous handler, so it shows in the test output as
    // well as in the list.
    if (g_previousHandler && type != QtDebugMsg && type != QtInfoMsg)
        g_previousHandler(type, context, message);
}

// True only when the file opened and every byte was written. `Truncate` drops any earlier, longer
// content at the same path. If opening fails, no write is tried.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// One channel's entry in a version document: the version and download address vary per test, while
// the update time and release note stay fixed unless a test overwrites a key afterwards.
QJsonObject entry(const QString &version, const QString &url)
{
    return QJsonObject{{"LatestVersion", version},
                       {"Url", url},
                       {"UpdateTime", "2024-05-01"},
                       {"ReleaseNote", "Fixes"}};
}

// The Check for Updates dialogs the window built (a closed one may wait for its deletion).
QList<QDialog *> updateDialogs(mainwindow &window)
{
    // Matches by object name, so it also returns dialogs that are closed but not yet deleted.
    // Tests that count dialogs or look for leftovers rely on this.
    return window.findChildren<QDialog *>(QStringLiteral("dialog_check_updates"));
}

// The Check for Updates dialog on screen, if any.
QDialog *shownDialog(mainwindow &window)
{
    // The first visible one wins. Closed dialogs still waiting for deletion are skipped, so this
    // returns null when only such dialogs remain.
    for (QDialog *dialog : updateDialogs(window))
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

// Finds the dialog's message label by object name. Callers dereference the result without a null
// check.
QLabel *statusOf(QDialog *dialog)
{
    return dialog->findChild<QLabel *>("lb_status");
}

// Finds the one button whose text changes with the state (download, cancel, install). The close
// button is found separately, as "btn_close".
QPushButton *actionOf(QDialog *dialog)
{
    return dialog->findChild<QPushButton *>("btn_action");
}

// A download that runs for 20 s with its length declared, so that progress shows.
const char kSlowDownload[] = "/trickle?chunks=200&bytes=10&ms=100&length=1";
// Anchored at both ends and allowing 1 to 99 only: "Downloading... 7%" and "Downloading... 42%"
// match, while "0%", "100%" and a text with no number do not. A match therefore shows a download
// that has started and not finished.
const QRegularExpression kProgressText("^Downloading\\.\\.\\. [1-9][0-9]?%$");

// Turns a label's rich text into what it displays, so a status label that wraps its text in markup
// still compares equal to the plain expected string.
QString plain(const QLabel *label)
{
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

// What the label's text lacks of room: the text laid out at the label's width (words wrapped,
// a word longer than a line broken where the line ends) must fit inside the label. Empty when
// it fits; otherwise the text and the room it needs and has.
QString roomShortFor(const QLabel *label)
{
    // `contentsRect` excludes the widget's contents margins but not `QLabel::margin`, so that
    // margin is taken off each side. With margin 4 and a 292 x 40 contents rect, the room is 284 x
    // 32.
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    // Lines break at word boundaries, and inside a word only when that word alone is wider than
    // the line. This is how a long address with no spaces is expected to wrap.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    qreal widest = 0;
    // Every line gets the room's full width and sits below the previous one. `height` ends as the
    // sum of all line heights, and `widest` as the widest line's natural width. Because over-long
    // words are broken, a shortfall usually shows in the height.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounding up means a layout of 40.2 pixels needs 41, so a fractional overflow of a 40-pixel
    // room still counts as too little.
    const QSize needed(qCeil(widest), qCeil(height));
    // The empty string means the text fits. `shownWhole` polls for exactly that, and otherwise
    // prints the returned text with both sizes.
    if (needed.width() <= room.width() && needed.height() <= room.height()) return QString();
    return QString("\"%1\" needs %2 x %3, has %4 x %5")
        .arg(label->text())
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}
}  // namespace

class TestWindowUpdates : public QObject {
    Q_OBJECT
private:
    // Holds the "served" folder and the "tmp" folder used as TMPDIR. Both are removed along with
    // the object when the test class ends.
    QTemporaryDir m_root;
    // The folder Python's server publishes: a file written here is fetched at
    // `m_python.url(name)`.
    QString m_served;
    // TMPDIR as it was before the tests. A null value means it was unset, so cleanup unsets it
    // instead of leaving an empty value.
    QByteArray m_savedTmpDir;
    PythonHttpServer m_python;
    HttpFaultServer m_fault;
    // Counts calls to the updater's `quit` hook. `init` resets it, so each test sees only its own
    // quits.
    int m_quits = 0;
    // Never reset, so every document served in this run gets a name of its own.
    int m_serial = 0;

    // Serves a version document with the given channel entries; returns its URL.
    QString serveDoc(const QJsonObject &root)
    {
        // Names run doc1.json, doc2.json and so on. Because no two tests share a document path,
        // request counts by path belong to one document only. A failed write returns an empty URL.
        const QString name = QStringLiteral("doc%1.json").arg(++m_serial);
        if (!writeFile(m_served + "/" + name, QJsonDocument(root).toJson())) return QString();
        return m_python.url(name);
    }

    int requestsFor(const QString &url) { return m_python.requests().count(QUrl(url).path()); }

    // The window's updater in test surroundings: applying an update never quits the tests.
    AppUpdater *updaterOf(mainwindow &window)
    {
        // Takes the window's first `AppUpdater` and gives it a default-constructed `Environment`
        // whose only change is `quit`. Applying an update then only increments `m_quits` and does
        // not end the test process.
        auto *updater = window.findChild<AppUpdater *>();
        AppUpdater::Environment env;
        env.quit = [this] { ++m_quits; };
        updater->setEnvironment(env);
        return updater;
    }

    // Fires the menu action by its object name, the same path a user's click takes.
    static void clickCheckForUpdates(mainwindow &window)
    {
        window.findChild<QAction *>("action_sw_upt")->trigger();
    }

    // A shown window whose server offers version 1.8.0 on the stable channel, to be downloaded
    // from `fileUrl`; `docUrl` receives the version document's address.
    std::unique_ptr<mainwindow> windowOffering(SettingsFixture &fixture, const QString &fileUrl,
                                               QString *docUrl = nullptr)
    {
        // The address is stored before the window exists, so even a check the window starts on its
        // own reads this document.
        const QString url = serveDoc({{"stable", entry("1.8.0", fileUrl)}});
        if (docUrl) *docUrl = url;
        fixture.settings->setValue("app_update/check_url", url);
        auto window = std::make_unique<mainwindow>();
        window->show();
        return window;
    }

    // Opens Check for Updates and waits until it offers 1.8.0; null when it does not.
    static QDialog *openOffering(mainwindow &window)
    {
        // The dialog is looked up right after the trigger. It is null if none showed, and the wait
        // is then skipped entirely.
        clickCheckForUpdates(window);
        QDialog *dialog = shownDialog(window);
        const bool offered = dialog && QTest::qWaitFor(
                                           [dialog] {
                                               return statusOf(dialog)->text() ==
                                                      QLatin1String("Version 1.8.0 available.");
                                           },
                                           5000);
        // Null when the offer text did not appear within 5 s, so callers can `QVERIFY` the result.
        return offered ? dialog : nullptr;
    }

    // Opens Check for Updates, starts the download and waits until a percentage shows.
    static QDialog *openDownloading(mainwindow &window)
    {
        QDialog *dialog = openOffering(window);
        if (!dialog) return nullptr;
        // Starts the download from the "Download && Update" button. The wait below accepts only a
        // percentage from 1 to 99, so it needs a download whose length is declared.
        actionOf(dialog)->click();
        const bool progressing = QTest::qWaitFor(
            [dialog] { return kProgressText.match(statusOf(dialog)->text()).hasMatch(); }, 5000);
        return progressing ? dialog : nullptr;
    }

private slots:
    // The order matters: the folders and TMPDIR come before any window downloads, the version
    // before any document is compared, and the message handler last, once the servers are up.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_served = m_root.filePath("served");
        QVERIFY(QDir().mkpath(m_served));
        QVERIFY(QDir().mkpath(m_root.filePath("tmp")));
        // Downloads land in the temporary location: keep them inside this test's folder.
        m_savedTmpDir = qgetenv("TMPDIR");
        // `QFile::encodeName` turns the path into the file system's encoding, as environment
        // values are bytes.
        qputenv("TMPDIR", QFile::encodeName(m_root.filePath("tmp")));
        QCoreApplication::setApplicationVersion("1.7.8.8");
        QVERIFY2(m_python.start(m_served), "python3 -m http.server did not start");
        QVERIFY(m_fault.start());
        // The returned handler is kept so that `captureUpdateWarnings` can forward to it and
        // `cleanupTestCase` can restore it.
        g_previousHandler = qInstallMessageHandler(captureUpdateWarnings);
    }

    void cleanupTestCase()
    {
        // The handler is restored first, so nothing logged after this point reaches the capture
        // list.
        qInstallMessageHandler(g_previousHandler);
        if (m_savedTmpDir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmpDir);
    }

    // Each test starts with no recorded warnings and no counted quits, so its counts and filters
    // see only its own events.
    void init()
    {
        g_updateWarnings.clear();
        m_quits = 0;
    }

    // Runs after every test, whether it passed or failed, so scripted answers a failing test left
    // waiting cannot answer boxes in the next test.
    void cleanup() { ModalScript::stopAll(); }

    // Four cases: a newer stable version, the same version, no document at all, and the automatic
    // check turned off while a newer version is served.
    void automaticCheckAfterStart_data()
    {
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<QString>("served");  // the stable version; empty: no document
        QTest::addColumn<bool>("dialog");
        QTest::newRow("newer stable version: the dialog opens by itself")
            << true << QString("1.8.0") << true;
        QTest::newRow("same version: nothing shows") << true << QString("1.7.8.8") << false;
        QTest::newRow("no document: a log line only") << true << QString() << false;
        QTest::newRow("automatic check off: no request") << false << QString("1.8.0") << false;
    }
    void automaticCheckAfterStart()
    {
        QFETCH(bool, autoUpdate);
        QFETCH(QString, served);
        QFETCH(bool, dialog);
        SettingsFixture fixture;
        // "missing.json" is never written into the served folder, so a request for it fails at the
        // server.
        const QString url =
            served.isEmpty()
                ? m_python.url("missing.json")
                : serveDoc({{"stable", entry(served, m_python.url("Quorsel_setup.run"))}});
        fixture.settings->setValue("mainwindow/auto_update", autoUpdate);
        fixture.settings->setValue("app_update/check_url", url);

        // Started before the window is built, so `openedAt` counts from construction, not from the
        // first event loop turn.
        QElapsedTimer sinceStart;
        sinceStart.start();
        mainwindow window;
        window.show();
        AppUpdater *updater = updaterOf(window);

        if (dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(shownDialog(window), 5000);
            const qint64 openedAt = sinceStart.elapsed();
            // The dialog must appear between 1.4 s and 4 s after construction: the automatic check
            // waits a while after start and must not come at once.
            QVERIFY2(openedAt >= 1400 && openedAt < 4000, qPrintable(QString::number(openedAt)));
            QDialog *shown = shownDialog(window);
            QCOMPARE(shown->windowTitle(), QString("Check for Updates"));
            QCOMPARE(statusOf(shown)->text(), QString("Version 1.8.0 available."));
            QCOMPARE(actionOf(shown)->text(), QString("Download && Update"));
            QVERIFY(actionOf(shown)->isVisible());
            QVERIFY(!shown->isModal());
            // The dialog showed what the automatic check found; it asked the server nothing more.
            QCOMPARE(requestsFor(url), 1);
            QCOMPARE(updater->channel(), QString("stable"));
        } else if (!autoUpdate) {
            // 2.5 s is past the 1.4 s at which the dialog row already sees a finished check, so a
            // check that was going to start has had time to do so.
            QTest::qWait(2500);
            QCOMPARE(requestsFor(url), 0);
            QCOMPARE(updater->state(), AppUpdater::Idle);
        } else {
            // Applies to both the same-version row and the missing-document row. The updater has
            // to settle back to Idle after its single request.
            QTRY_COMPARE_WITH_TIMEOUT(requestsFor(url), 1, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(updater->state(), AppUpdater::Idle, 5000);
            if (served.isEmpty()) {
                // Exactly one failure line is logged, and it carries a reason after the prefix,
                // not the bare prefix alone.
                QTRY_COMPARE(g_updateWarnings.filter("auto update check failed:").size(), 1);
                const QString line = g_updateWarnings.filter("auto update check failed:").first();
                QVERIFY2(line.startsWith("auto update check failed: ") &&
                             line.size() > int(strlen("auto update check failed: ")),
                         qPrintable(line));
            }
        }
        // In every row the dialog is non-modal, so no modal widget may be active once the test
        // ends.
        if (!dialog) QVERIFY(!shownDialog(window));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // One dialog at a time; what was found shows again without a new check; Shift checks the
    // beta channel anew; a failure shows red in the dialog and not in the log.
    void checkForUpdatesDialog()
    {
        // One document offers 1.8.0 on stable and 2.0.0 on beta, so the channel a check used can
        // be read off the version it reports.
        SettingsFixture fixture;
        const QString setup = m_python.url("Quorsel_setup.run");
        const QString url =
            serveDoc({{"stable", entry("1.8.0", setup)}, {"beta", entry("2.0.0", setup)}});
        fixture.settings->setValue("app_update/check_url", url);
        mainwindow window;
        window.show();
        AppUpdater *updater = updaterOf(window);

        clickCheckForUpdates(window);
        // A `QPointer` turns null when the dialog is deleted, so `QTRY_VERIFY(!dialog)` below
        // proves that closing deletes it.
        QPointer<QDialog> dialog = shownDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Check for Updates"));
        QCOMPARE(statusOf(dialog)->text(), QString("Checking..."));
        QVERIFY(statusOf(dialog)->wordWrap());
        QVERIFY(!actionOf(dialog)->isVisible());
        // At scale 1.0 the width is fixed at exactly 300, since the minimum and maximum are equal.
        QCOMPARE(dialog->minimumWidth(), 300);
        QCOMPARE(dialog->maximumWidth(), 300);
        QCOMPARE(dialog->layout()->contentsMargins(), QMargins(16, 16, 16, 12));
        QCOMPARE(dialog->findChild<QPushButton *>("btn_close")->text(), QString("Close"));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog)->text(), QString("Version 1.8.0 available."),
                                  5000);
        QCOMPARE(actionOf(dialog)->text(), QString("Download && Update"));
        QVERIFY(actionOf(dialog)->isVisible());

        // Triggering again while the dialog shows neither builds a second dialog nor starts a new
        // check; the state stays UpdateAvailable.
        clickCheckForUpdates(window);
        QCOMPARE(updateDialogs(window).size(), 1);
        QCOMPARE(updater->state(), AppUpdater::UpdateAvailable);

        dialog->findChild<QPushButton *>("btn_close")->click();
        QTRY_VERIFY(!dialog);
        clickCheckForUpdates(window);
        dialog = shownDialog(window);
        QVERIFY(dialog);
        QCOMPARE(statusOf(dialog)->text(), QString("Version 1.8.0 available."));
        QCOMPARE(updater->state(), AppUpdater::UpdateAvailable);
        // Still one request: the reopened dialog shows the stored result without asking the
        // server.
        QCOMPARE(requestsFor(url), 1);
        dialog->findChild<QPushButton *>("btn_close")->click();
        QTRY_VERIFY(!dialog);

        // `keyPress` updates the application's keyboard modifiers, and the action reads them when
        // it fires, so this click counts as Shift+click. The check that follows asks for the beta
        // channel.
        QTest::keyPress(&window, Qt::Key_Shift, Qt::ShiftModifier);
        QVERIFY(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
        clickCheckForUpdates(window);
        QTest::keyRelease(&window, Qt::Key_Shift);  // a release without modifiers clears them
        QCOMPARE(QGuiApplication::keyboardModifiers(), Qt::KeyboardModifiers(Qt::NoModifier));
        dialog = shownDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Check for Updates [beta]"));
        QCOMPARE(statusOf(dialog)->text(), QString("Checking..."));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog)->text(), QString("Version 2.0.0 available."),
                                  5000);
        QCOMPARE(updater->channel(), QString("beta"));
        // The beta check fetched the same document once more, so there are two requests in total.
        QCOMPARE(requestsFor(url), 2);
        dialog->findChild<QPushButton *>("btn_close")->click();
        QTRY_VERIFY(!dialog);

        // Without Shift again: an update found on beta says nothing about stable.
        fixture.settings->setValue("app_update/check_url", m_python.url("missing.json"));
        // The address now points at a missing file, so this stable check fails. The updater's
        // channel returns to "stable" even though the last success was on beta.
        clickCheckForUpdates(window);
        dialog = shownDialog(window);
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(dialog)->text().startsWith("Failed: "), 5000);
        QVERIFY(statusOf(dialog)->text().size() > int(strlen("Failed: ")));
        QCOMPARE(statusOf(dialog)->styleSheet(), QString("color:red;"));
        QCOMPARE(updater->channel(), QString("stable"));
        // A failure of a check the user started goes into the dialog only and is not logged as an
        // automatic-check failure.
        QVERIFY(g_updateWarnings.filter("auto update check failed:").isEmpty());
        dialog->findChild<QPushButton *>("btn_close")->click();
        QTRY_VERIFY(!dialog);

        fixture.settings->setValue("app_update/check_url",
                                   serveDoc({{"stable", entry("1.7.8.8", setup)}}));
        clickCheckForUpdates(window);
        dialog = shownDialog(window);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog)->text(),
                                  QString("Already up to date (1.7.8.8)."), 5000);
        QVERIFY(!actionOf(dialog)->isVisible());
        QVERIFY(statusOf(dialog)->styleSheet().isEmpty());
    }

    // At a UI scale the dialog grows with its font: the texts of its buttons stay whole.
    void updateDialogButtonsWholeAtScale_data()
    {
        // Three UI scales. The dialog's width and font are expected to grow with each.
        QTest::addColumn<double>("scale");
        QTest::newRow("1.0") << 1.0;
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2.0") << 2.0;
    }
    void updateDialogButtonsWholeAtScale()
    {
        QFETCH(double, scale);
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/scale", scale);
        // Kept in a named variable so the returned object lives until the test ends.
        const auto look = restoreLook();
        const auto window = windowOffering(fixture, m_python.url("Quorsel_setup.run"));
        QDialog *dialog = openOffering(*window);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        // Exactly two buttons: the action button and Close. Both must show their whole text.
        QCOMPARE(buttons.size(), 2);
        for (QPushButton *button : buttons) {
            QVERIFY(button->isVisible());
            // Retried for up to 2 s, since the layout may settle only after the window is exposed.
            // A failure prints the button text, its width and the width it needs.
            QTRY_VERIFY2_WITH_TIMEOUT(button->width() >= button->sizeHint().width(),
                                      qPrintable(QStringLiteral("%1: %2 < %3")
                                                     .arg(button->text())
                                                     .arg(button->width())
                                                     .arg(button->sizeHint().width())),
                                      2000);
        }
        dialog->close();
    }

    // Every text the dialog shows has room in it at each UI scale, in English and Chinese:
    // checking, a new version (with release notes), the download's progress, a failure whose
    // reason holds a long address, and up to date.
    void updateDialogTextsWholeAtScale_data()
    {
        // Six rows, each language at each scale, named for example "en, 1.5" or "zh, 2".
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("chinese");
        for (bool chinese : {false, true})
            for (double scale : {1.0, 1.5, 2.0})
                QTest::newRow(qPrintable(QString("%1, %2").arg(chinese ? "zh" : "en").arg(scale)))
                    << scale << chinese;
    }
    void updateDialogTextsWholeAtScale()
    {
        QFETCH(double, scale);
        QFETCH(bool, chinese);
        QTranslator translator;
        if (chinese) {
            // The translation file is loaded from the program's resources, so they are registered
            // before `load`.
            initQuorselResources();
            QVERIFY(translator.load(QString::fromLatin1(kTranslationFile)));
            QCoreApplication::installTranslator(&translator);
        }
        // Removes the translator however the test ends, including an early return from a failed
        // check. In English rows the translator was never installed.
        const auto removeTranslator =
            qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        // Expected strings go through the same "mainwindow" context the dialog uses, so they match
        // in Chinese rows and stay the source text in English rows.
        const auto text = [](const char *source) {
            return QCoreApplication::translate("mainwindow", source);
        };
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/scale", scale);
        const auto look = restoreLook();
        // An address with a long name: no place to break it but where a line ends.
        fixture.settings->setValue(
            "app_update/check_url",
            m_python.url("softwareupdatedistributionmanifestforallstablereleases.json"));
        mainwindow window;
        window.show();
        updaterOf(window);

        // Shared with the lambdas below: `open` sets it to the new dialog's status label, and
        // `shownWhole` reads it.
        QLabel *status = nullptr;
        const auto open = [&]() -> QDialog * {
            clickCheckForUpdates(window);
            QDialog *dialog = shownDialog(window);
            status = dialog ? statusOf(dialog) : nullptr;
            return dialog;
        };
        // Checks the width first, e.g. 300 * 1.5 = 450. It then closes the dialog, waits up to 10
        // s for its deletion, and fails if any Check for Updates dialog is left, naming each one's
        // text and whether it shows.
        const auto close = [&](QDialog *dialog) {
            // The dialog keeps its width, the UI scale times 300.
            QCOMPARE(dialog->width(), qRound(300 * scale));
            const QPointer<QDialog> closed(dialog);
            dialog->close();
            QTRY_VERIFY_WITH_TIMEOUT(!closed, 10000);
            // No other took its place.
            QStringList left;
            for (QDialog *other : updateDialogs(window))
                left << QString("%1 (%2)").arg(statusOf(other)->text(),
                                               other->isVisible() ? "shown" : "hidden");
            QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
        };
        // The label must be visible and its whole text must fit its room within 1 s. A failure
        // names the state and what room was missing.
        const auto shownWhole = [&](const QString &what) {
            QVERIFY2(status->isVisible(), qPrintable(what));
            QTRY_VERIFY2_WITH_TIMEOUT(roomShortFor(status).isEmpty(),
                                      qPrintable(what + ": " + roomShortFor(status)), 1000);
        };

        QDialog *dialog = open();
        QVERIFY(dialog);
        QCOMPARE(status->text(), text("Checking..."));
        shownWhole("checking");
        // The red style marks the failure state. The label text is read only after it has
        // switched.
        QTRY_COMPARE_WITH_TIMEOUT(status->styleSheet(), QString("color:red;"), 5000);
        QVERIFY2(status->text().contains("softwareupdatedistributionmanifestforallstablereleases"),
                 qPrintable(status->text()));
        shownWhole("failure");
        close(dialog);

        // The entry that later offers 1.8.0 is built here. Its slow download address also goes
        // into the up-to-date document, where it is never fetched.
        QJsonObject offer = entry("1.8.0", m_fault.url(kSlowDownload));
        fixture.settings->setValue(
            "app_update/check_url",
            serveDoc({{"stable", entry("1.7.8.8", offer["Url"].toString())}}));
        dialog = open();
        QVERIFY(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), text("Already up to date (%1).").arg("1.7.8.8"),
                                  5000);
        shownWhole("up to date");
        close(dialog);

        // A long release note, to check that the available state's text also fits once the note is
        // part of it.
        offer["ReleaseNote"] =
            "Faster start-up; the map follows the device; the firmware update checks the image "
            "before it erases anything; many smaller repairs.";
        fixture.settings->setValue("app_update/check_url", serveDoc({{"stable", offer}}));
        dialog = open();
        QVERIFY(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), text("Version %1 available.").arg("1.8.0"), 5000);
        shownWhole("available");
        actionOf(dialog)->click();
        // Splits the translated format at "%1", e.g. into "Downloading... " and "%". A number from
        // 1 to 99 is required between the escaped parts, so the pattern holds wherever the
        // translation puts the number.
        const QStringList around = text("Downloading... %1%").split("%1");
        const QRegularExpression progress(QRegularExpression::escape(around.value(0)) +
                                          "[1-9][0-9]?" +
                                          QRegularExpression::escape(around.value(1)));
        QTRY_VERIFY_WITH_TIMEOUT(progress.match(status->text()).hasMatch(), 5000);
        shownWhole("progress");
        actionOf(dialog)->click();  // Cancel
        // Cancel checks again. Its answer belongs in this dialog: one that came after the
        // dialog was closed would rightly open a new one with the offer, as any check does.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), text("Version %1 available.").arg("1.8.0"),
                                  30000);
        close(dialog);
    }

    // Download with the dialog open, then "Install Now": the dialog goes and the downloaded
    // installer runs; the window's own question stays away while the dialog shows the news.
    void downloadAndInstallFromTheDialog()
    {
        SettingsFixture fixture;
        // The installer script writes this marker file, so its existence proves the downloaded
        // file was executed. It is removed first so an earlier run cannot satisfy the check.
        const QString ran = m_root.filePath("installer-ran");
        QFile::remove(ran);
        QVERIFY(writeFile(m_served + "/Quorsel_1.8.0.run",
                          "#!/bin/sh\necho installed > '" + QFile::encodeName(ran) + "'\n"));
        const auto window = windowOffering(fixture, m_python.url("Quorsel_1.8.0.run"));
        AppUpdater *updater = updaterOf(*window);
        // Records every progress value the updater emits. The last one must be 100 once the
        // download is complete.
        QSignalSpy progress(updater, &AppUpdater::downloadProgress);

        QPointer<QDialog> dialog = openOffering(*window);
        QVERIFY(dialog);
        actionOf(dialog)->click();
        // The button becomes Cancel as soon as it is clicked, before any data arrives.
        QCOMPARE(actionOf(dialog)->text(), QString("Cancel"));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog)->text(), QString("Version 1.8.0 ready."), 5000);
        QCOMPARE(actionOf(dialog)->text(), QString("Install Now"));
        QVERIFY(actionOf(dialog)->isVisible());
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), 100);
        // While the dialog shows "ready", the window's own "Update Ready" question must not appear
        // as a modal box.
        QVERIFY(!QApplication::activeModalWidget());

        // "Install Now" deletes the dialog, runs the installer and calls `quit` exactly once. The
        // test counts that call and keeps running.
        actionOf(dialog)->click();
        QTRY_VERIFY(!dialog);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ran), 5000);
        QCOMPARE(m_quits, 1);
    }

    // The label follows the download; closing the dialog lets it go on and reopening shows it;
    // "Cancel" drops the partial file and checks again on the dialog's channel.
    void progressCancelAndReopen()
    {
        SettingsFixture fixture;
        QString url;
        // `url` receives the version document's address, so the requests for it can be counted
        // before and after Cancel.
        const auto holder = windowOffering(fixture, m_fault.url(kSlowDownload), &url);
        mainwindow &window = *holder;
        AppUpdater *updater = updaterOf(window);

        QPointer<QDialog> dialog = openDownloading(window);
        QVERIFY(dialog);
        // While the download runs, the download path names a partial file that already exists on
        // disk.
        const QString partial = updater->downloadPath();
        QVERIFY(QFile::exists(partial));

        // Closing the dialog only deletes the dialog; the updater stays in Downloading.
        dialog->findChild<QPushButton *>("btn_close")->click();
        QTRY_VERIFY(!dialog);
        QCOMPARE(updater->state(), AppUpdater::Downloading);
        clickCheckForUpdates(window);
        dialog = shownDialog(window);
        QVERIFY(dialog);
        // The reopened dialog starts with the text without a percentage, and has made no new
        // request to the server.
        QCOMPARE(statusOf(dialog)->text(), QString("Downloading..."));
        QCOMPARE(actionOf(dialog)->text(), QString("Cancel"));
        QVERIFY(actionOf(dialog)->isVisible());
        QCOMPARE(requestsFor(url), 1);

        // Cancel acts at once: the action hides, "Checking..." shows without the red style and the
        // partial file is deleted. Only then does the new check on the stable channel bring the
        // offer back.
        actionOf(dialog)->click();
        QVERIFY(!actionOf(dialog)->isVisible());
        QCOMPARE(statusOf(dialog)->text(), QString("Checking..."));
        QVERIFY(statusOf(dialog)->styleSheet().isEmpty());
        QVERIFY(!QFile::exists(partial));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog)->text(), QString("Version 1.8.0 available."),
                                  5000);
        QCOMPARE(actionOf(dialog)->text(), QString("Download && Update"));
        QVERIFY(actionOf(dialog)->isVisible());
        QCOMPARE(requestsFor(url), 2);
    }

    void finishedDownloadWithoutTheDialogAsksToInstall()
    {
        SettingsFixture fixture;
        // A short trickled download, so it finishes soon after the dialog has been closed.
        const auto window =
            windowOffering(fixture, m_fault.url("/trickle?chunks=5&bytes=100&ms=100"));
        AppUpdater *updater = updaterOf(*window);
        QPointer<QDialog> dialog = openOffering(*window);
        QVERIFY(dialog);
        actionOf(dialog)->click();
        // The dialog is closed right after the download starts, so the finished download finds no
        // dialog to report to.
        dialog->findChild<QPushButton *>("btn_close")->click();
        QCOMPARE(updater->state(), AppUpdater::Downloading);

        // Set up before the box appears. It answers No and records the title and text of each box
        // it handles.
        const auto seen = ModalScript::run({ModalScript::answer(QMessageBox::No)});
        QTRY_COMPARE_WITH_TIMEOUT(seen->titles.size(), 1, 5000);
        QCOMPARE(seen->titles.first(), QString("Update Ready"));
        QCOMPARE(seen->texts.first(),
                 QString("Version 1.8.0 is ready.\n\nAll running Quorsel instances will be closed "
                         "before the update is applied.\n\nInstall and restart now?"));
        // "No" leaves the update ready: nothing quits and the downloaded file stays on disk.
        QCOMPARE(updater->state(), AppUpdater::ReadyToInstall);
        QCOMPARE(m_quits, 0);
        QVERIFY(QFile::exists(updater->downloadPath()));
    }

    // Closing while a download runs asks; "No" keeps the window and the download, "Yes" cancels
    // it (the partial file goes) and closes as usual.
    void closeDuringDownloadAsks()
    {
        SettingsFixture fixture;
        const auto holder = windowOffering(fixture, m_fault.url(kSlowDownload));
        mainwindow &window = *holder;
        AppUpdater *updater = updaterOf(window);
        QPointer<QDialog> dialog = openDownloading(window);
        QVERIFY(dialog);
        const QString partial = updater->downloadPath();

        // `close()` returns false when the close event is ignored. After "No", the window, the
        // dialog, the download and its partial file all remain.
        auto seen = ModalScript::run({ModalScript::answer(QMessageBox::No)});
        QVERIFY(!window.close());
        QCOMPARE(seen->titles, QStringList{"Download in Progress"});
        QCOMPARE(seen->texts.first(),
                 QString("A software update is downloading.\n\nCancel the download and exit?"));
        QVERIFY(window.isVisible());
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(updater->state(), AppUpdater::Downloading);
        QVERIFY(QFile::exists(partial));
        // A refused close must not store the window's geometry. Only the accepted close below
        // does.
        QVERIFY(!fixture.settings->contains("mainwindow/geometry"));

        seen = ModalScript::run({ModalScript::answer(QMessageBox::Yes)});
        // "Yes" cancels the download (state Idle, partial file gone), deletes the dialog and
        // finishes the close, storing geometry and window state.
        QVERIFY(window.close());
        QCOMPARE(seen->titles, QStringList{"Download in Progress"});
        QVERIFY(!window.isVisible());
        QCOMPARE(updater->state(), AppUpdater::Idle);
        QVERIFY(!QFile::exists(partial));
        QTRY_VERIFY(!dialog);
        QVERIFY(fixture.settings->contains("mainwindow/geometry"));
        QVERIFY(fixture.settings->contains("mainwindow/windowState"));
    }
};

// ---------------------------------------------------------------------------------------------

class TestWindowReplay : public QObject {
    Q_OBJECT
private:
    // Holds both files for every test in this class. Parametrised tests may add more files
    // alongside them.
    QTemporaryDir m_dir;
    QString m_good;
    QString m_garbage;

    // A recording of `count` KR91 frames 10 ms apart, written by the program's own recorder.
    static bool writeRecording(const QString &path, int count)
    {
        LogRecorder recorder;
        QString error;
        // False only when the recorder cannot start. Writing the frames reports nothing back.
        if (!recorder.start(path, false, &error)) return false;
        const quint64 t0 = DataFrameUtils::hostTimeUs();
        for (int i = 0; i < count; ++i) {
            DataFrame frame;
            frame.sessionId = "uart_0";
            frame.type = "KR91";
            frame.timestampUs = t0 + quint64(i) * 10000;
            frame.header = QStringList{"pc_counter", "acc_x"};
            frame.data = QJsonArray{i + 1, 0.01 * i};
            recorder.recordFrame(frame);
        }
        recorder.stop();
        return true;
    }

    // Fires the open-replay action by its object name, as the menu would.
    static void openReplay(mainwindow &window)
    {
        window.findChild<QAction *>("openReplayAction")->trigger();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_good = m_dir.filePath("good.mcap");
        // 300 frames 10 ms apart give about 3 s of recording, enough to keep replay running while
        // the test looks at it.
        QVERIFY(writeRecording(m_good, 300));
        m_garbage = m_dir.filePath("garbage.mcap");
        // Plain text with an .mcap name, which the replay controller has to refuse.
        QVERIFY(writeFile(m_garbage, "this is not a recording\n"));
    }

    void cleanup() { ModalScript::stopAll(); }

    // The chosen recording replays: the link state is Replay, the control window shows and the
    // recorded frames reach the data bus; another replay asks first; closing ends the replay.
    void openReplayPlaysTheRecording()
    {
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        ReplayController *replay = registry->replayController();
        QWidget *control = window.findChild<QWidget *>("dialog_replay_control");
        // Counts the frames the data bus receives, to prove that replay feeds the same path live
        // data takes.
        QSignalSpy frames(registry->dataBus(), &DataBus::frameReceived);

        QStringList offered;
        // `offered` collects what the file dialog presented; here its name filters are checked.
        auto seen = ModalScript::run({ModalScript::chooseFile(m_good, &offered)});
        openReplay(window);
        QCOMPARE(seen->titles, QStringList{"Open Replay"});
        QVERIFY2(offered.contains("MCAP Files (*.mcap)") && offered.contains("All Files (*)"),
                 qPrintable(offered.join('|')));
        // The chosen file is stored as the path to start from next time.
        QCOMPARE(fixture.settings->value("mainwindow/replay_file_path").toString(), m_good);
        QCOMPARE(manager->state(), ConnectionManager::Replay);
        QCOMPARE(manager->replayFilePath(), m_good);
        QVERIFY(replay->isOpen() && replay->isPlaying());
        QVERIFY(control->isVisible());
        // At least 20 frames within 3 s shows replay is running, not only open.
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 20, 3000);
        const auto frame = frames.first().at(0).value<DataFrame>();
        QCOMPARE(frame.type, QString("KR91"));
        QCOMPARE(frame.sessionId, QString("uart_0"));
        // Compared as plain text, since the status bar label may hold markup.
        QCOMPARE(
            plain(window.findChild<QStatusBar *>("statusBar")->findChild<QLabel *>("deviceLabel")),
            QString("Replay: good.mcap"));

        // A second open while replay runs asks first, and "No" leaves the running replay
        // untouched.
        seen = ModalScript::run({ModalScript::answer(QMessageBox::No)});
        openReplay(window);
        QCOMPARE(seen->titles, QStringList{"Connection Active"});
        QCOMPARE(seen->texts.first(),
                 QString("An active session already exists. Disconnect and open replay?"));
        QCOMPARE(manager->state(), ConnectionManager::Replay);
        QVERIFY(replay->isPlaying());

        // Closing the window ends the replay: the link is disconnected, the controller closed and
        // the control window hidden.
        QVERIFY(window.close());
        QCOMPARE(manager->state(), ConnectionManager::Disconnected);
        QVERIFY(!replay->isOpen());
        QVERIFY(!control->isVisible());
    }

    // A file the replay controller refuses shows the controller's own error and leaves the
    // program disconnected; the file dialog starts at the file chosen last time.
    void unreadableRecordingShowsTheError_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("not an MCAP file") << QString("garbage.mcap");
        QTest::newRow("a recording without frames") << QString("empty.mcap");
    }
    void unreadableRecordingShowsTheError()
    {
        QFETCH(QString, file);
        const QString path = m_dir.filePath(file);
        // Only the empty row writes its file here, with zero frames. The garbage file comes from
        // `initTestCase`.
        if (file == "empty.mcap") QVERIFY(writeRecording(path, 0));
        QString expected;
        {
            ReplayController probe;
            QVERIFY(!probe.open(path, &expected));
        }
        QVERIFY(!expected.isEmpty());
        SettingsFixture fixture;
        // The last used path, so the file dialog is expected to start at it: `offered.value(0)`
        // must be this file.
        fixture.settings->setValue("mainwindow/replay_file_path", m_good);
        mainwindow window;
        window.show();
        auto *registry = window.findChild<ServiceRegistry *>();

        QStringList offered;
        const auto seen = ModalScript::run(
            {ModalScript::chooseFile(path, &offered), ModalScript::answer(QMessageBox::Ok)});
        openReplay(window);
        QCOMPARE(seen->titles, QStringList({"Open Replay", "Open Replay"}));
        QCOMPARE(seen->texts.at(1), expected);
        QCOMPARE(offered.value(0), m_good);
        // The chosen path is stored even though opening it failed.
        QCOMPARE(fixture.settings->value("mainwindow/replay_file_path").toString(), path);
        QCOMPARE(registry->connectionManager()->state(), ConnectionManager::Disconnected);
        QVERIFY(!registry->replayController()->isOpen());
        QVERIFY(!window.findChild<QWidget *>("dialog_replay_control")->isVisible());
    }

    void openReplayWhileASessionRuns_data()
    {
        // The state column is a plain int and is compared against `int(manager->state())`.
        QTest::addColumn<bool>("replaying");  // else a device link
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("choose");  // empty: cancel the file dialog
        QTest::addColumn<int>("state");
        QTest::newRow("link, No: the link stays")
            << false << false << QString() << int(ConnectionManager::Connected);
        QTest::newRow("link, Yes, file dialog cancelled: disconnected")
            << false << true << QString() << int(ConnectionManager::Disconnected);
        QTest::newRow("replay, Yes, unreadable file: the old replay is over")
            << true << true << QString("garbage") << int(ConnectionManager::Disconnected);
    }
    void openReplayWhileASessionRuns()
    {
        QFETCH(bool, replaying);
        QFETCH(bool, yes);
        QFETCH(QString, choose);
        QFETCH(int, state);
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        // The local device a link row connects to over TCP, through its port.
        LoopbackDevice device;
        mainwindow window;
        window.show();
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        if (replaying) {
            ModalScript::run({ModalScript::chooseFile(m_good)});
            openReplay(window);
            QCOMPARE(manager->state(), ConnectionManager::Replay);
        } else {
            DeviceIdentity identity;  // known, so that no identity probe runs
            identity.productName = "KR69-232";
            manager->connectDevice(tcpConfig(device.port()), identity);
            QTRY_COMPARE_WITH_TIMEOUT(manager->state(), ConnectionManager::Connected, 5000);
        }

        // One step per expected box: the question always; the file dialog only after "Yes"; and
        // the error box only when a file is chosen. The rows thus script 1, 2 and 3 steps.
        std::vector<ModalScript::Step> steps{
            ModalScript::answer(yes ? QMessageBox::Yes : QMessageBox::No)};
        // The column's text only decides between cancelling and choosing the garbage file; it is
        // not itself a path.
        if (yes) steps.push_back(ModalScript::chooseFile(choose.isEmpty() ? QString() : m_garbage));
        if (!choose.isEmpty()) steps.push_back(ModalScript::answer(QMessageBox::Ok));
        const auto seen = ModalScript::run(steps);
        openReplay(window);
        // Exactly as many boxes as steps appeared, so none was skipped and no extra box showed.
        QCOMPARE(seen->titles.size(), int(steps.size()));
        QCOMPARE(seen->titles.first(), QString("Connection Active"));
        QCOMPARE(int(manager->state()), state);
        // No row ends with a replay open. In the replay row, "Yes" ended the old replay before the
        // garbage file failed.
        QVERIFY(!registry->replayController()->isOpen());
    }
};

// The recording window inside the program, when the recorder fails (a full disk, here the file
// size limit): one "Recording Error" box with the reason, and the recording window says why it
// stopped and is ready for a new start.
class TestWindowRecording : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ModalScript::stopAll(); }

    void recorderErrorReachesTheUser()
    {
        SettingsFixture fixture;
        mainwindow window;
        window.show();
        // The window's own recorder, reached through its service registry, so the recording window
        // reacts to its state.
        LogRecorder *recorder = window.findChild<ServiceRegistry *>()->logRecorder();
        window.findChild<QAction *>("action_record")->trigger();
        QWidget *dialog = window.findChild<QWidget *>("dialog_record");
        QVERIFY(dialog->isVisible());
        // Started directly on the recorder, not through the button. The button text still switches
        // to "Stop Recording", so the window follows the recorder's state.
        QVERIFY(recorder->start(fixture.dir.filePath("full.mcap"), false));
        auto *button = dialog->findChild<QPushButton *>("btn_record");
        QCOMPARE(button->text(), QString("Stop Recording"));

        // Scripted before the failure, so the error box that the failure raises is answered and
        // recorded.
        const auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        {
            // A 256 KiB (262144-byte) size limit on files written while `limit` is in scope. It
            // ends at the closing brace, before the checks below.
            FileSizeLimit limit(256 * 1024);
            QVERIFY(limit.ok());
            // The bound of 100000 frames keeps the loop finite if the limit never trips. The loop
            // stops as soon as the recorder stops by itself, and the `QVERIFY` below catches the
            // case where it never did.
            for (int i = 0; i < 100000 && recorder->isRecording(); ++i)
                recorder->recordFrame(numberedFrame(i));
        }
        QVERIFY(!recorder->isRecording());
        QCOMPARE(seen->titles, QStringList{"Recording Error"});
        const QString reason = seen->texts.value(0);
        QVERIFY2(reason.startsWith("MCAP write failed: "), qPrintable(reason));
        // The recording window shows the same reason the box gave, after the prefix "Recording
        // failed: ".
        QCOMPARE(dialog->findChild<QLabel *>("label_info")->text(), "Recording failed: " + reason);
        QCOMPARE(button->text(), QString("Start Recording"));
    }

    // The device ends the connection right after its last frames: leaving the link ends the
    // recording, and the frames still on their way from the decoder go into it first.
    void linkLossKeepsTheLastFrames()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("mainwindow/show_info", false);
        mainwindow window;
        window.show();
        auto *registry = window.findChild<ServiceRegistry *>();
        ConnectionManager *manager = registry->connectionManager();
        LogRecorder *recorder = registry->logRecorder();
        LoopbackDevice device;
        manager->connectDevice(tcpConfig(device.port()));
        // Waits for both the connected state and the device's side of the socket, since frames are
        // written through `device.peer` below.
        QTRY_VERIFY_WITH_TIMEOUT(manager->state() == ConnectionManager::Connected && device.peer,
                                 5000);
        const QString path = fixture.dir.filePath("lost.mcap");
        QVERIFY(recorder->start(path, false));

        // Each frame gets its own system time i, so the 3000 frames differ from one another.
        constexpr int kFrames = 3000;
        QByteArray stream;
        for (int i = 0; i < kFrames; ++i) {
            testframes::Kr91Values values;
            values.sysTime = quint32(i);
            stream += testframes::frame(testframes::kr91Packet(values));
        }
        // Answers the link-loss notice the window shows once the device hangs up.
        const auto seen = ModalScript::run({ModalScript::answer(QMessageBox::Ok)});
        // All frames are written and the connection closed straight away, so the end of the link
        // arrives while frames are still being decoded.
        device.peer->write(stream);
        device.peer->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(!recorder->isRecording(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(seen->titles.size(), 1, 5000);  // the link-loss notice

        QString error;
        RecordingDamage damage;
        // Reads the recording back. `damage` reports any defects found in the file, and `error`
        // reports a failure to read it.
        const QList<DataFrame> replayed = replayedFrames(path, &damage, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        int frames = 0;
        for (const DataFrame &frame : replayed)
            if (frame.type == "KR91") ++frames;
        // Every one of the 3000 frames made it into the file, including those decoded after the
        // link was already gone.
        QCOMPARE(frames, kFrames);
        QVERIFY(damage.isEmpty());
    }
};

QUORSEL_REGISTER_TEST(TestWindowUpdates)
QUORSEL_REGISTER_TEST(TestWindowReplay)
QUORSEL_REGISTER_TEST(TestWindowRecording)

#include "tst_app_window_session.moc"
