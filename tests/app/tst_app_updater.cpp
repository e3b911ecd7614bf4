// The self-updater against real HTTP servers on 127.0.0.1: Python's http.server for version
// documents and files, and an in-process server for the faults (silence, stalls, early close,
// missing length, odd status, redirects). The apply step runs for real on a copy of a stand-in
// program in a temporary folder.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "app_updater.h"
#include "http_fault_server.h"
#include "python_http_server.h"
#include "update_manifest.h"
#include "update_marker.h"
#include "update_scripts.h"

namespace {

// Messages of the "quorsel.update" category, kept for the tests that check log lines.
QStringList g_updateLog;
QtMessageHandler g_previousHandler = nullptr;

// Messages of the update category are recorded whatever their type. Debug and info messages of
// every category are then dropped, while warnings and worse go on to the previous handler if there
// is one. The tests' log checks can therefore read info lines that never reach the console.
void captureUpdateLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category is compared by its text, and a null category pointer is skipped first, so
    // messages logged without a category are never recorded.
    if (context.category && qstrcmp(context.category, "quorsel.update") == 0) {
        g_updateLog << message;
    }
    if (g_previousHandler && type != QtDebugMsg && type != QtInfoMsg) {
        g_previousHandler(type, context, message);
    }
}

// Creates the parent folders first and truncates any earlier content. It succeeds only when the
// whole buffer was written, so a short write fails the QVERIFY that wraps each call.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// An unreadable or missing file gives the text "<missing>" rather than an empty array. A
// comparison against expected content then fails with a readable value instead of matching an
// empty expectation.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Builds a document with one top-level key whose object holds version, URL, a fixed update time
// and the release note "Fixes". The check rows compare against that fixed text as `notes`.
QByteArray entryDoc(const QString &key, const QString &version, const QString &url,
                    const QString &sha256 = QString())
{
    QJsonObject entry{{"LatestVersion", version},
                      {"Url", url},
                      {"UpdateTime", "2024-05-01"},
                      {"ReleaseNote", "Fixes"}};
    // An empty digest leaves the Sha256 key out entirely, so rows without a checksum exercise the
    // digest-less path.
    if (!sha256.isEmpty()) entry.insert("Sha256", sha256);
    return QJsonDocument(QJsonObject{{key, entry}}).toJson();
}

// Attaches a spy to each of five updater signals. A spy only sees signals emitted after it was
// built, so every test creates its Spies before calling check.
struct Spies {
    explicit Spies(AppUpdater *u)
        : available(u, &AppUpdater::updateAvailable),
          ready(u, &AppUpdater::readyToInstall),
          progress(u, &AppUpdater::downloadProgress),
          failed(u, &AppUpdater::checkFailed),
          none(u, &AppUpdater::noUpdateAvailable)
    {
    }
    // Counts terminal results only; progress is left out because it may fire many times. Tests
    // wait for this to reach 1 and then assert it stays 1, which catches a check that reports
    // twice.
    int outcomes() const
    {
        return available.count() + ready.count() + failed.count() + none.count();
    }
    QSignalSpy available, ready, progress, failed, none;
};

// JSON written with single quotes, to keep the tables readable.
QString json(const char *text)
{
    // Every single quote becomes a double quote, so a table written with this helper cannot hold a
    // literal apostrophe inside a JSON string.
    return QString::fromLatin1(text).replace('\'', '"');
}

// Hidden files are listed too, so a leftover partial file with a dot-prefixed name still shows up.
// A folder that does not exist gives an empty list.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
}

}  // namespace

class TestAppUpdater : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QString m_served;  // the folder Python serves
    QString m_tmp;     // TMPDIR of this process: the updater's download folder lives here
    // Serves files from m_served over plain HTTP; the check and download URLs of most rows point
    // here.
    PythonHttpServer m_python;
    // Serves the fault routes (/silent, /stall, /short, /trickle, /endless, /status, /moved) that
    // the tables name.
    HttpFaultServer m_fault;
    // Held by pointer because its file lives inside m_root and is created only in initTestCase.
    // Every updater reads its check URL from these settings.
    std::unique_ptr<QSettings> m_settings;

    // The folder the updater downloads into, given that TMPDIR is m_tmp. init() deletes it before
    // each row, and tests compare downloadPath against it.
    QString downloadFolder() const { return m_tmp + QStringLiteral("/Quorsel_update"); }

    // Every updater shares the test's settings. An environment given without a quit callback gets
    // one that records a failure, so an unexpected quit shows up as a failed test instead of
    // ending the run.
    std::unique_ptr<AppUpdater> makeUpdater(AppUpdater::Environment env = {})
    {
        auto updater = std::make_unique<AppUpdater>(m_settings.get());
        if (!env.quit) env.quit = [] { QFAIL("the updater quit the test"); };
        updater->setEnvironment(env);
        return updater;
    }

    // The URL is written to the settings before each call because checkForUpdates reads it from
    // there, not from an argument. The channel defaults to "stable".
    void check(AppUpdater *updater, const QString &url, const QString &channel = "stable")
    {
        m_settings->setValue(QStringLiteral("app_update/check_url"), url);
        updater->checkForUpdates(channel);
    }

    // Checks `docUrl`, downloads what it announces and waits until it is ready to install.
    bool bringToReady(AppUpdater *updater, const QString &docUrl)
    {
        // These spies only serve this call's waits. Callers that need the signals keep their own
        // Spies, built before the call. A failed check or download is not detected here; it simply
        // makes the 15 s or 10 s wait run out and return false.
        Spies spies(updater);
        check(updater, docUrl);
        if (!spies.available.wait(15000)) return false;
        updater->downloadUpdate();
        return spies.ready.wait(10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_served = m_root.filePath("served");
        m_tmp = m_root.filePath("tmp");
        QVERIFY(QDir().mkpath(m_served));
        QVERIFY(QDir().mkpath(m_tmp));
        // The download folder follows the temporary location, so no test touches the real one.
        qputenv("TMPDIR", QFile::encodeName(m_tmp));
        // versionComparison changes this per row and sets it back to the same value afterwards.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.7.8.8"));
        m_settings =
            std::make_unique<QSettings>(m_root.filePath("settings.ini"), QSettings::IniFormat);
        QVERIFY2(m_python.start(m_served), "python3 -m http.server did not start");
        QVERIFY(m_fault.start());
        // The returned handler is kept so captureUpdateLog can forward warnings to it and
        // cleanupTestCase can restore it.
        g_previousHandler = qInstallMessageHandler(captureUpdateLog);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        m_python.stop();
    }

    // Runs before every test function and every data row. It clears the captured log and deletes
    // the download folder, so files left by one row can neither satisfy nor break the next.
    void init()
    {
        g_updateLog.clear();
        QDir(downloadFolder()).removeRecursively();
    }

    // ------------------------------------------------------------ pure parts

    void downloadFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        // The last path segment is decoded and reduced to safe characters. When nothing usable is
        // left, the name falls back to one built from the version with a "_setup.exe" suffix.
        auto row = [](const char *tag, const QString &url, const QString &version,
                      const QString &name) { QTest::newRow(tag) << url << version << name; };
        row("archive", "http://h/dl/Quorsel_1.8.0.zip", "1.8.0", "Quorsel_1.8.0.zip");
        row("folder URL falls back", "http://h/dl/", "1.8.0", "Quorsel_1.8.0_setup.exe");
        // The query is ignored even though it contains ".zip", and the decoded space is removed,
        // giving "QuorselSetup.exe".
        row("encoded space and query", "http://h/dl/Quorsel%20Setup.exe?token=a/b.zip", "1.8.0",
            "QuorselSetup.exe");
        // Semicolons, spaces, dollar signs, parentheses and backticks are dropped, while letters,
        // the hyphen and the dot remain: "a;rm -rf $(id)`x`.zip" becomes "arm-rfidx.zip".
        row("shell text", "http://h/dl/a;rm%20-rf%20$(id)`x`.zip", "1", "arm-rfidx.zip");
        // "%2E%2E" decodes to "..", which counts as nothing usable, so the fallback name is used.
        row("encoded dot-dot falls back", "http://h/dl/%2E%2E", "1.8.0", "Quorsel_1.8.0_setup.exe");
        // The decoded "../../evil.sh" leaves only "evil.sh", so no folder climbing survives into
        // the name.
        row("encoded separators", "http://h/dl/..%2F..%2Fevil.sh", "1", "evil.sh");
        // The decoded non-ASCII characters are dropped. Only ".zip" would be left, which is
        // treated as empty, so the fallback is used.
        row("only a suffix left", "http://h/dl/%E6%9B%B4.zip", "1.9", "Quorsel_1.9_setup.exe");
        // The version is reduced as well: "1.8/../../$(x) y" loses slashes, the dollar sign,
        // parentheses and the space, giving "1.8....xy".
        row("version reduced too", "http://h/", "1.8/../../$(x) y", "Quorsel_1.8....xy_setup.exe");
    }
    void downloadFileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, version);
        QFETCH(QString, name);
        // Tolerant mode lets the raw shell characters in the row URLs through instead of rejecting
        // the URL.
        QCOMPARE(UpdateScripts::downloadFileName(QUrl(url, QUrl::TolerantMode), version), name);
    }

    // What the version document offers, or why it is refused with which log line; the table of
    // the version check below runs the same documents through the updater.
    void manifestReading_data()
    {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("offer");  // key|version|url|sha256, or the refusal's reason
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("keys");
        // The document names "stable" twice. The expected reading is a refusal as invalid JSON,
        // not an object, with no keys, so neither duplicate entry is chosen. The warning quotes
        // the document's size in UTF-8 bytes.
        const QString repeated = json(
            "{'stable':{'LatestVersion':'1.9','Url':'http://h/a.zip'},"
            "'stable':{'LatestVersion':'2.0','Url':'http://h/b.zip'}}");
        // The empty "beta" object is ignored for a stable reading. The digest "AB" is passed
        // through exactly as written, and the top-level keys come back sorted.
        QTest::newRow("channel entry with digest")
            << json(
                   "{'stable':{'LatestVersion':'1.9','Url':'http://h/a.zip','Sha256':'AB'},"
                   "'beta':{}}")
            << "stable"
            << "stable|1.9|http://h/a.zip|AB"
            << "" << QStringList({"beta", "stable"});
        // Asked for "beta", the flat form is used because no channel key exists. The key reported
        // is "latest_version", and the URL and digest come from the first element of downloads.
        QTest::newRow("flat with digest")
            << json("{'latest_version':'1.9','downloads':[{'url':'http://h/f.zip','sha256':'cd'}]}")
            << "beta"
            << "latest_version|1.9|http://h/f.zip|cd"
            << "" << QStringList({"downloads", "latest_version"});
        QTest::newRow("repeated key") << repeated << "stable"
                                      << "invalid JSON"
                                      << QString(
                                             "version check failed: response is not a JSON "
                                             "object (size=%1 bytes)")
                                             .arg(repeated.toUtf8().size())
                                      << QStringList();
        // The warning lists the keys tried in order: the channel, then the product key, then the
        // flat key.
        QTest::newRow("unknown keys") << json("{'other':1}") << "beta"
                                      << "unrecognized JSON format"
                                      << "unrecognized JSON format: no expected key found (tried: "
                                         "beta / Quorsel / latest_version)"
                                      << QStringList({"other"});
        QTest::newRow("product entry without Url")
            << json("{'Quorsel':{'LatestVersion':'1.9'}}") << "stable"
            << "Incomplete server response (key: Quorsel)"
            << "required fields missing in key: Quorsel LatestVersion=1.9 Url="
            << QStringList({"Quorsel"});
    }
    // The "offer" column is compared through QTEST. It holds the joined offer fields when the
    // reading is ok and the refusal reason otherwise. The warning is compared only on refusal.
    // isObject is expected exactly when the row lists keys, since every object row here has at
    // least one key.
    void manifestReading()
    {
        QFETCH(QString, doc);
        QFETCH(QString, channel);
        QFETCH(QString, warning);
        QFETCH(QStringList, keys);
        const UpdateManifest::Reading reading = UpdateManifest::read(doc.toUtf8(), channel);
        const UpdateManifest::Offer &o = reading.offer;
        QTEST(reading.ok ? QStringList({o.key, o.version, o.url, o.sha256}).join('|')
                         : reading.reason,
              "offer");
        QCOMPARE(reading.ok ? QString() : reading.warning, warning);
        QCOMPARE(reading.isObject, !keys.isEmpty());
        QCOMPARE(reading.topLevelKeys, keys);
    }

    // The whole batch text is compared, with CRLF endings. The script polls the task list each
    // second until the executable is gone, then writes the marker and expands the archive. If
    // expansion fails, it removes the marker and exits 1. Otherwise it deletes the listed plug-in
    // folders and copies with robocopy, where an exit code of 8 or more is a copy failure that
    // leaves the marker. On success it removes the temporary files and the marker and starts the
    // program.
    void windowsScriptIsExactText()
    {
        // The field order is marker, archive, program folder, executable, as the posix failure
        // test uses it too.
        const UpdateScripts::ApplyPaths paths{
            "C:\\Program Files\\Quorsel\\Quorsel.updating",
            "C:\\Users\\eng\\AppData\\Local\\Temp\\Quorsel_update\\Quorsel_1.8.0.zip",
            "C:\\Program Files\\Quorsel", "C:\\Program Files\\Quorsel\\Quorsel.exe"};
        const QString expected = QStringLiteral(
            "@echo off\r\n"
            ":wait\r\n"
            "tasklist /FI \"IMAGENAME eq Quorsel.exe\" 2>nul | find \"Quorsel.exe\" >nul\r\n"
            "if not errorlevel 1 (timeout /t 1 /nobreak >nul & goto wait)\r\n"
            "echo. > \"C:\\Program Files\\Quorsel\\Quorsel.updating\"\r\n"
            "powershell -NoProfile -ExecutionPolicy Bypass -Command \"Expand-Archive -Path "
            "'C:\\Users\\eng\\AppData\\Local\\Temp\\Quorsel_update\\Quorsel_1.8.0.zip' "
            "-DestinationPath '%TEMP%\\vz_upd' -Force\"\r\n"
            "if errorlevel 1 (\r\n"
            "    del /F /Q \"C:\\Program Files\\Quorsel\\Quorsel.updating\"\r\n"
            "    exit /b 1\r\n"
            ")\r\n"
            "for %%d in (platforms imageformats styles bearer sqldrivers position) do (\r\n"
            "    if exist \"C:\\Program Files\\Quorsel\\%%d\" rd /s /q \"C:\\Program "
            "Files\\Quorsel\\%%d\"\r\n"
            ")\r\n"
            "robocopy \"%TEMP%\\vz_upd\" \"C:\\Program Files\\Quorsel\" /E /IS /IT /NP /NFL /NDL "
            "/NJS 2>nul\r\n"
            "if errorlevel 8 (\r\n"
            "    exit /b 1\r\n"
            ")\r\n"
            "rmdir /S /Q \"%TEMP%\\vz_upd\"\r\n"
            "del /F /Q \"C:\\Users\\eng\\AppData\\Local\\Temp\\Quorsel_update\\Quorsel_1.8.0.zip\""
            "\r\n"
            "del /F /Q \"C:\\Program Files\\Quorsel\\Quorsel.updating\"\r\n"
            "start \"\" \"C:\\Program Files\\Quorsel\\Quorsel.exe\"\r\n");
        QCOMPARE(UpdateScripts::windowsBatchScript(paths), expected);

        // The forward slashes of the input come out as doubled backslashes. The path sits in
        // double quotes inside a single-quoted PowerShell argument that runs the batch through cmd
        // /c in a hidden window.
        QCOMPARE(UpdateScripts::powershellLaunchCommand(
                     "C:/Users/eng/AppData/Local/Temp/Quorsel_update/apply_update.bat"),
                 QStringLiteral("Start-Process -FilePath cmd -ArgumentList "
                                "'/c','\"C:\\\\Users\\\\eng\\\\AppData\\\\Local\\\\Temp\\\\Quorsel_"
                                "update\\\\apply_update.bat\"' -WindowStyle Hidden"));
        // Only the start and the end are fixed. The marker path is held in $l, and a timer closes
        // the form once that file is gone, so the progress window stays up exactly as long as the
        // batch keeps the marker.
        const QString progress = UpdateScripts::powershellProgressCommand(paths.marker);
        QVERIFY(progress.startsWith(
            "Add-Type -Assembly System.Windows.Forms;$l='C:\\\\Program "
            "Files\\\\Quorsel\\\\Quorsel.updating';$f=New-Object System.Windows.Forms.Form;"));
        QVERIFY(
            progress.endsWith("$t.Add_Tick({if(-not(Test-Path $l)){$f.Close()}});$t.Start();"
                              "$f.ShowDialog();"));
    }

    // A quote or a percent sign in a folder name is escaped for the interpreter that reads it.
    void windowsScriptEscapesQuotesAndPercent()
    {
        // A folder name with an apostrophe and a percent sign, the two characters that can be
        // escaped.
        const UpdateScripts::ApplyPaths paths{"C:\\O'Neil 100%\\Quorsel.updating",
                                              "C:\\Temp\\O'Neil\\Quorsel.zip", "C:\\O'Neil 100%",
                                              "C:\\O'Neil 100%\\Quorsel.exe"};
        const QStringList lines =
            UpdateScripts::windowsBatchScript(paths).split("\r\n", Qt::SkipEmptyParts);
        // 21 non-empty lines, the same count as the exact script above. Index 4 is the marker
        // line, index 5 the PowerShell expansion and index 20 the start line.
        QCOMPARE(lines.size(), 21);
        // In the batch text the percent sign is doubled so cmd does not read it as a variable; the
        // apostrophe needs nothing.
        QCOMPARE(lines.at(4), QStringLiteral("echo. > \"C:\\O'Neil 100%%\\Quorsel.updating\""));
        // Inside PowerShell's single-quoted string the apostrophe is doubled.
        QVERIFY2(lines.at(5).contains("-Path 'C:\\Temp\\O''Neil\\Quorsel.zip'"),
                 qPrintable(lines.at(5)));
        QCOMPARE(lines.at(20), QStringLiteral("start \"\" \"C:\\O'Neil 100%%\\Quorsel.exe\""));
        // The progress command doubles the apostrophe and the backslashes but leaves the percent
        // sign single.
        QVERIFY(UpdateScripts::powershellProgressCommand(paths.marker)
                    .contains("$l='C:\\\\O''Neil 100%\\\\Quorsel.updating'"));
        QVERIFY(UpdateScripts::powershellLaunchCommand("C:/Temp/It's/apply_update.bat")
                    .contains("'/c','\"C:\\\\Temp\\\\It''s\\\\apply_update.bat\"'"));

        // The apostrophe and the percent sign are accepted because they can be escaped. A double
        // quote or a line break cannot be carried inside the quoted paths, so those are refused.
        QVERIFY(UpdateScripts::isWindowsScriptSafe("C:\\O'Neil 100%\\x"));
        QVERIFY(!UpdateScripts::isWindowsScriptSafe("C:\\a\"b"));
        QVERIFY(!UpdateScripts::isWindowsScriptSafe("C:\\a\r\nb"));
        // For the launch command alone, a percent sign is refused.
        QVERIFY(!UpdateScripts::isWindowsLaunchSafe("C:\\100%\\apply_update.bat"));
    }

    // The quoting is checked by a real shell: what it prints must be the text unchanged.
    void posixQuotingSurvivesTheShell_data()
    {
        // Each text goes through shellQuote and then a real /bin/sh. The rows cover dollar
        // expansion, command substitution, globs, the tilde, backslashes before quotes and
        // multibyte UTF-8.
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "/opt/quorsel/Quorsel";
        QTest::newRow("space and quote") << "/home/o'neil/my apps/Quorsel";
        QTest::newRow("expansions") << "/tmp/$HOME/`id`/$(id)/\"q\"/*/~";
        QTest::newRow("backslashes") << "/tmp/a\\b\\\\c\\'";
        QTest::newRow("non-ASCII") << QString::fromUtf8(
            "/tmp/\xc3\xbcnic\xc3\xb6"
            "de/\xe6\x9b\xb4");
    }
    void posixQuotingSurvivesTheShell()
    {
        QFETCH(QString, text);
        QProcess sh;
        // printf %s prints the argument exactly as received. Unlike echo, it neither interprets
        // backslashes nor adds a newline, so any change comes from the quoting alone.
        sh.start("/bin/sh", {"-c", "printf %s " + UpdateScripts::shellQuote(text)});
        QVERIFY(sh.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), text);
        // Every text that survives the shell must also be reported as safe for a script.
        QVERIFY(UpdateScripts::isPosixScriptSafe(text));
    }

    void posixPathsThatCannotBeCarried()
    {
        // An empty path, a newline anywhere including at the end, and a tab are all refused.
        QVERIFY(!UpdateScripts::isPosixScriptSafe(QString()));
        QVERIFY(!UpdateScripts::isPosixScriptSafe("/tmp/line\nbreak"));
        QVERIFY(!UpdateScripts::isPosixScriptSafe("/tmp/ends-in-newline\n"));
        QVERIFY(!UpdateScripts::isPosixScriptSafe(QStringLiteral("/tmp/tab\there")));
    }

    // The script's own failure paths, run for real: a bad archive removes the marker and touches
    // nothing; a copy that fails leaves the marker for the next start to warn about.
    void posixScriptFailures_data()
    {
        QTest::addColumn<bool>("validArchive");
        QTest::addColumn<bool>("markerLeft");
        QTest::newRow("archive is no zip") << false << false;
        QTest::newRow("copy fails") << true << true;
    }
    // The program folder holds an old plug-in and a plain file named "data". The valid archive
    // contains a folder "data", so the copy cannot create it. The invalid archive only begins like
    // a zip. The executable path points at a file that does not exist.
    void posixScriptFailures()
    {
        QFETCH(bool, validArchive);
        QFETCH(bool, markerLeft);
        const QString base = m_root.filePath("script-failure");
        QDir(base).removeRecursively();
        const QString program = base + "/program";
        QVERIFY(QDir().mkpath(program + "/platforms"));
        QVERIFY(writeFile(program + "/platforms/libold.so", "old"));
        // A file where the archive has a folder: the copy cannot put the folder there.
        QVERIFY(writeFile(program + "/data", "a file"));
        const QString archive = base + "/Quorsel_3.0.zip";
        if (validArchive) {
            QVERIFY(writeFile(base + "/stage/data/new.txt", "new"));
            QProcess zip;
            zip.setWorkingDirectory(base + "/stage");
            // The build supplies the Python interpreter. Its zipfile module packs the "data"
            // folder relative to the stage folder, so entries begin with "data/".
            zip.start(QStringLiteral(QUORSEL_PYTHON), {"-m", "zipfile", "-c", archive, "data"});
            QVERIFY(zip.waitForFinished(10000));
            QCOMPARE(zip.exitCode(), 0);
        } else {
            QVERIFY(writeFile(archive, "PK but not really"));
        }
        const UpdateScripts::ApplyPaths paths{UpdateMarker::path(program), archive, program,
                                              program + "/not-running"};
        QVERIFY(writeFile(base + "/apply.sh", UpdateScripts::posixShellScript(paths).toUtf8()));
        QProcess sh;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The script's temporary extraction folder follows TMPDIR, so it lands in base, where the
        // final check looks for leftover "quorsel_upd.*" folders.
        environment.insert("TMPDIR", base);
        sh.setProcessEnvironment(environment);
        sh.start("/bin/sh", {base + "/apply.sh"});
        QVERIFY(sh.waitForFinished(10000));
        // Both failures end with exit code 1. Only the marker differs: it is removed for a bad
        // archive and left after a failed copy.
        QCOMPARE(sh.exitCode(), 1);
        QCOMPARE(QFile::exists(paths.marker), markerLeft);
        QVERIFY(QFile::exists(archive));
        QCOMPARE(readFile(program + "/data"), QByteArray("a file"));
        // With a valid archive the old plug-in is gone although the copy failed, because plug-in
        // folders are removed after extraction and before copying. With a bad archive nothing in
        // the program folder is touched.
        QCOMPARE(QFile::exists(program + "/platforms/libold.so"), !validArchive);
        QCOMPARE(QDir(base).entryList({"quorsel_upd.*"}, QDir::Dirs), QStringList());
    }

    void updateMarker_data()
    {
        // Only -1 means no marker is written. -3600 writes a marker dated an hour ahead.
        QTest::addColumn<int>("ageSeconds");  // < 0: no marker
        QTest::addColumn<int>("verdict");
        QTest::newRow("absent") << -1 << int(UpdateMarker::Verdict::Absent);
        QTest::newRow("just written") << 0 << int(UpdateMarker::Verdict::Fresh);
        // The limit is 600 seconds and it is inclusive: 600 is still fresh, 601 is stale. A future
        // date counts as fresh.
        QTest::newRow("600 s is still fresh") << 600 << int(UpdateMarker::Verdict::Fresh);
        QTest::newRow("601 s is stale") << 601 << int(UpdateMarker::Verdict::Stale);
        QTest::newRow("dated in the future") << -3600 << int(UpdateMarker::Verdict::Fresh);
    }
    void updateMarker()
    {
        QFETCH(int, ageSeconds);
        QFETCH(int, verdict);
        const QString dir = m_root.filePath("marker");
        QVERIFY(QDir().mkpath(dir));
        const QString path = UpdateMarker::path(dir);
        // The marker sits in the given folder under a fixed name, in native separators.
        QCOMPARE(path, QDir::toNativeSeparators(dir + "/Quorsel.updating"));
        // The rows share one folder, so the previous row's marker is removed first.
        QFile::remove(path);
        // One `now` serves both as the reference for the file time and as the judge's clock, so
        // the run time cannot push the 600 s row over the limit.
        const QDateTime now = QDateTime::currentDateTime();
        if (ageSeconds != -1) {
            QFile marker(path);
            QVERIFY(marker.open(QIODevice::WriteOnly));
            QVERIFY(
                marker.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        }
        QCOMPARE(int(UpdateMarker::judge(path, now)), verdict);
    }

    // ------------------------------------------------------------ version check

    void checkDocuments_data()
    {
        QTest::addColumn<QString>("doc");    // body served as <row>.json; empty: use `where`
        QTest::addColumn<QString>("where");  // URL when not a served document
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("ssl");          // 1 supported, 0 missing
        QTest::addColumn<QString>("outcome");  // available, none, failed
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("text");  // notes, or the start of the failure reason
        QTest::addColumn<QString>("url");
        // The defaults mean most rows give only tag, document, outcome and optionally version,
        // text and URL. The channel is "stable", SSL is supported, and `where` is empty, which
        // means the document is served by Python.
        struct Row {
            const char *tag;
            QString doc;
            QString outcome;
            QString version{};
            QString text{};
            QString url{};
            QString channel = QStringLiteral("stable");
            int ssl = 1;
            QString where{};
        };
        // The updater's notes are ReleaseNote, then "\nUpdated: ", then UpdateTime, which is what
        // entryDoc documents produce.
        const QString notes = QStringLiteral("Fixes\nUpdated: 2024-05-01");
        // A document with both a channel entry and a product entry. "stable" takes the channel
        // entry; "beta", which is absent, falls back to the product entry.
        const QString both = json(
            "{'stable':{'LatestVersion':'1.8.0','Url':'http://h/s.zip','UpdateTime':'t1',"
            "'ReleaseNote':'S'},'Quorsel':{'LatestVersion':'1.9.0','Url':'http://h/q.zip',"
            "'UpdateTime':'t2','ReleaseNote':'Q'}}");
        // The fault server's /moved route answers with a redirect to the percent-encoded target on
        // the Python server.
        const QString moved =
            m_fault.url("/moved?to=" + QUrl::toPercentEncoding(m_python.url("redirected.json")));
        // Flat documents take the first download URL, and one without downloads is still available
        // with an empty URL. Empty, string and number entries give "none" rather than failure,
        // while a numeric version fails as incomplete. A missing UpdateTime leaves "Updated: "
        // with nothing after it. An https URL without SSL keeps the version but clears the URL
        // instead of falling back to http.
        const Row rows[] = {
            {"channel entry", entryDoc("stable", "1.8.0", "http://h/a.zip"), "available", "1.8.0",
             notes, "http://h/a.zip"},
            {"channel wins over product", both, "available", "1.8.0", "S\nUpdated: t1",
             "http://h/s.zip"},
            {"product entry for absent beta", both, "available", "1.9.0", "Q\nUpdated: t2",
             "http://h/q.zip", "beta"},
            {"flat",
             json("{'latest_version':'1.7.10','release_notes':'n','downloads':"
                  "[{'url':'http://h/f.zip'},{'url':'x'}]}"),
             "available", "1.7.10", "n", "http://h/f.zip"},
            {"flat without downloads", json("{'latest_version':'1.9','release_notes':'n'}"),
             "available", "1.9", "n", ""},
            {"flat, same version", json("{'latest_version':'1.7.8.8'}"), "none", "1.7.8.8"},
            {"empty entry", json("{'stable':{}}"), "none"},
            {"string entry", json("{'stable':'1.9'}"), "none"},
            {"number entry", json("{'stable':5}"), "none"},
            {"version as number", json("{'stable':{'LatestVersion':1.9,'Url':'http://h/a.zip'}}"),
             "failed", "", "Incomplete server response (key: stable)"},
            {"no Url", json("{'Quorsel':{'LatestVersion':'1.9'}}"), "failed", "",
             "Incomplete server response (key: Quorsel)"},
            {"no UpdateTime",
             json("{'stable':{'LatestVersion':'1.9','Url':'http://h/a.zip','ReleaseNote':'R'}}"),
             "available", "1.9", "R\nUpdated: ", "http://h/a.zip"},
            {"not newer", entryDoc("stable", "1.7.8.8", "http://h/a.zip"), "none", "1.7.8.8",
             notes},
            {"array", "[1,2]", "failed", "", "invalid JSON"},
            {"lone brace", "{", "failed", "", "invalid JSON"},
            {"unknown keys", json("{'other':{'LatestVersion':'9'}}"), "failed", "",
             "unrecognized JSON format"},
            {"https kept with SSL", entryDoc("stable", "1.9", "https://h/a.zip"), "available",
             "1.9", notes, "https://h/a.zip"},
            {"https without SSL is no downgrade", entryDoc("stable", "1.9", "https://h/a.zip"),
             "failed", "1.9", "The update needs a secure (https) download", "", "stable", 0},
            {"404", "", "failed", "", "Error transferring", "", "stable", 1,
             m_python.url("missing.json")},
            {"followed 301", "", "available", "1.8.0", notes, "http://h/a.zip", "stable", 1, moved},
        };
        for (const Row &r : rows) {
            QTest::newRow(r.tag) << r.doc << r.where << r.channel << r.ssl << r.outcome << r.version
                                 << r.text << r.url;
        }
    }

    void checkDocuments()
    {
        QFETCH(QString, doc);
        QFETCH(QString, where);
        QFETCH(QString, channel);
        QFETCH(int, ssl);
        QFETCH(QString, outcome);
        QFETCH(QString, version);
        QFETCH(QString, text);
        QFETCH(QString, url);

        // Rewritten for every row, though only the redirect row reads it, so that row finds it
        // regardless of the order rows run in.
        QVERIFY(writeFile(m_served + "/redirected.json",
                          entryDoc("stable", "1.8.0", "http://h/a.zip")));
        QString target = where;
        if (target.isEmpty()) {
            // The file name comes from the data tag's hash, so every row is served its own
            // document and never an earlier row's.
            const QString name = QString::number(qHash(QTest::currentDataTag())) + ".json";
            QVERIFY(writeFile(m_served + "/" + name, doc.toUtf8()));
            target = m_python.url(name);
        }
        AppUpdater::Environment env;
        env.sslSupported = ssl == 1;
        auto updater = makeUpdater(env);
        Spies spies(updater.get());
        check(updater.get(), target, channel);
        // The state switches to Checking within checkForUpdates itself, before any reply arrives.
        QCOMPARE(updater->state(), AppUpdater::Checking);
        QTRY_COMPARE_WITH_TIMEOUT(spies.outcomes(), 1, 15000);
        QCOMPARE(updater->channel(), channel);

        if (outcome == "available") {
            QCOMPARE(spies.available.count(), 1);
            QCOMPARE(spies.available.at(0).at(0).toString(), version);
            QCOMPARE(spies.available.at(0).at(1).toString(), text);
            QCOMPARE(updater->state(), AppUpdater::UpdateAvailable);
        } else if (outcome == "none") {
            QCOMPARE(spies.none.count(), 1);
            QCOMPARE(updater->state(), AppUpdater::Idle);
        } else {
            QCOMPARE(spies.failed.count(), 1);
            const QString reason = spies.failed.at(0).at(0).toString();
            // Only the start of the reason is fixed, because transport failures append details
            // such as the URL.
            QVERIFY2(reason.startsWith(text), qPrintable(reason));
            QCOMPARE(updater->state(), AppUpdater::Idle);
        }
        // Version and URL are compared for every outcome. A failed or "none" row can still carry a
        // version, and the https-without-SSL row shows that the URL is cleared.
        QCOMPARE(updater->latestVersion(), version);
        QCOMPARE(updater->downloadUrl(), url);
    }

    // The real ten seconds, once: a server that takes the request and never answers.
    void checkTimesOutAfterTenSeconds()
    {
        auto updater = makeUpdater();
        Spies spies(updater.get());
        QElapsedTimer timer;
        timer.start();
        check(updater.get(), m_fault.url("/silent"));
        // The 13 s wait leaves a margin over the default 10 s limit, and the 9900 ms floor allows
        // for timer granularity.
        QVERIFY(spies.failed.wait(13000));
        QVERIFY2(timer.elapsed() >= 9900, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(g_updateLog.contains("version check timed out after 10s"),
                 qPrintable(g_updateLog.join('|')));
        // The reason is the aborted reply's own error text, while the log line is the one that
        // names the time-out.
        QCOMPARE(spies.failed.at(0).at(0).toString(), QStringLiteral("Operation canceled"));
        QCOMPARE(spies.outcomes(), 1);
        QCOMPARE(updater->state(), AppUpdater::Idle);
    }

    // A second check drops the first: only the second reports, even after the first's time-out.
    void secondCheckReplacesFirst()
    {
        QVERIFY(writeFile(m_served + "/second.json", entryDoc("beta", "2.0", "http://h/b.zip")));
        AppUpdater::Environment env;
        // The first check would time out after 1 s if it were still active.
        env.checkTimeoutMs = 1000;
        auto updater = makeUpdater(env);
        Spies spies(updater.get());
        QElapsedTimer timer;
        timer.start();
        check(updater.get(), m_fault.url("/silent"), "stable");
        check(updater.get(), m_python.url("second.json"), "beta");
        QVERIFY(spies.available.wait(15000));
        // Waits until at least 1.3 s after the first check started, past its 1 s limit. A timer
        // left over from the dropped check would have fired and reported by then.
        QTest::qWait(qMax<qint64>(0, 1300 - timer.elapsed()));  // past the first one's time-out
        QCOMPARE(spies.outcomes(), 1);
        QCOMPARE(spies.available.at(0).at(0).toString(), QStringLiteral("2.0"));
        QCOMPARE(updater->channel(), QStringLiteral("beta"));
        QVERIFY2(!g_updateLog.join('|').contains("timed out"), qPrintable(g_updateLog.join('|')));
    }

    // Which version counts as newer than the running one: through the check, on the flat
    // document (it has no completeness test, so an empty version is compared too).
    void versionComparison_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        auto row = [](const char *tag, const QString &candidate, const QString &current,
                      bool newer) { QTest::newRow(tag) << candidate << current << newer; };
        // Parts are compared as numbers: 1=1, 7=7, then 10>8, so "1.7.10" is newer although it has
        // fewer parts.
        row("longer minor", "1.7.10", "1.7.8.8", true);
        row("equal", "1.7.8.8", "1.7.8.8", false);
        row("shorter, older", "1.7.8", "1.7.8.8", false);
        // A trailing zero part makes no difference, so "1.7.8.8.0" equals the running version and
        // is not newer.
        row("trailing zero part", "1.7.8.8.0", "1.7.8.8", false);
        row("last part higher", "1.7.8.9", "1.7.8.8", true);
        row("minor higher", "1.8", "1.7.8.8", true);
        // The suffix turns "0-beta" into 0, but the major part 2 is greater than 1, so the
        // candidate is still newer.
        row("suffix makes its part 0, major wins", "2.0-beta", "1.7.8.8", true);
        row("suffix makes last part 0", "1.7.8.8-beta", "1.7.8.8", false);
        row("leading letter", "v2.0", "1.7.8.8", false);
        row("empty", "", "1.7.8.8", false);
        // An empty first part counts as 0, so ".9" against "0.8" compares 0=0 and then 9>8.
        row("leading dot is a 0 part", ".9", "0.8", true);
        row("negative part", "1.-1", "1.0", false);
        // A part too large for an int does not count as a large number, so this candidate is not
        // newer than 1.5.
        row("out of range part", "1.99999999999", "1.5", false);
    }
    void versionComparison()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        const QString name = QString::number(qHash(QTest::currentDataTag())) + "-version.json";
        QVERIFY(writeFile(
            m_served + "/" + name,
            QJsonDocument(
                QJsonObject{{"latest_version", candidate},
                            {"downloads", QJsonArray{QJsonObject{{"url", "http://h/a.zip"}}}}})
                .toJson()));
        QCoreApplication::setApplicationVersion(current);
        auto updater = makeUpdater();
        Spies spies(updater.get());
        check(updater.get(), m_python.url(name));
        // qWaitFor is used instead of a QTRY macro so that the version is restored on the next
        // line before any check can return early.
        const bool answered = QTest::qWaitFor([&] { return spies.outcomes() == 1; }, 15000);
        QCoreApplication::setApplicationVersion(QStringLiteral("1.7.8.8"));
        QVERIFY(answered);
        QCOMPARE(spies.available.count(), newer ? 1 : 0);
        QCOMPARE(spies.none.count(), newer ? 0 : 1);
    }

    // The version document is read up to 1 MiB and no further: a longer one, one announced as
    // longer and one without end fail the check at once with the reason, and what the server
    // sent stays near the bound.
    void versionDocumentIsBounded_data()
    {
        QTest::addColumn<qint64>("servedSize");  // a padded document served by Python; 0: `route`
        QTest::addColumn<QString>("route");      // a route of the fault server
        QTest::addColumn<bool>("accepted");
        // The bound is 1048576 bytes, as the expected log line says.
        const qint64 bound = UpdateManifest::kMaxDocumentBytes;
        QTest::newRow("exactly the bound") << bound << QString() << true;
        QTest::newRow("one byte over") << bound + 1 << QString() << false;
        // Only the announced length exceeds the bound and no body byte is sent, so the length
        // alone must cause the refusal.
        QTest::newRow("announced over, nothing sent")
            << qint64(0) << QString("/stall?size=%1&sent=0").arg(bound + 1) << false;
        QTest::newRow("without end and without a length")
            << qint64(0) << QString("/endless") << false;
    }
    void versionDocumentIsBounded()
    {
        QFETCH(qint64, servedSize);
        QFETCH(QString, route);
        QFETCH(bool, accepted);
        QString url = m_fault.url(route);
        if (servedSize > 0) {
            QByteArray doc = entryDoc("stable", "1.9", "http://h/a.zip");
            // The document is padded with trailing spaces, which still parse as JSON. The row at
            // the bound is therefore accepted, and the row one byte over differs only in its size.
            doc += QByteArray(int(servedSize - doc.size()), ' ');
            const QString name = QString::number(qHash(QTest::currentDataTag())) + "-big.json";
            QVERIFY(writeFile(m_served + "/" + name, doc));
            url = m_python.url(name);
        }
        // The fault server's counter grows across all tests, so only the difference made during
        // this check is measured.
        const qint64 sentBefore = m_fault.endlessBytesSent();
        auto updater = makeUpdater();
        Spies spies(updater.get());
        QElapsedTimer timer;
        timer.start();
        check(updater.get(), url);
        QTRY_COMPARE_WITH_TIMEOUT(spies.outcomes(), 1, 12000);
        if (accepted) {
            QCOMPARE(spies.available.count(), 1);
            return;
        }
        QCOMPARE(spies.failed.count(), 1);
        QCOMPARE(spies.failed.at(0).at(0).toString(),
                 QStringLiteral("The version document is larger than 1 MiB"));
        // Under 5 s shows the refusal comes at once rather than from the 10 s time-out.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(updater->state(), AppUpdater::Idle);
        QVERIFY2(g_updateLog.join('|').contains("version check failed: response larger than "
                                                "1048576 bytes"),
                 qPrintable(g_updateLog.join('|')));
        // Socket buffers on both sides may hold some tens of MiB; reading on would take
        // gigabytes in the ten seconds before the time-out.
        const qint64 sent = m_fault.endlessBytesSent() - sentBefore;
        QVERIFY2(sent < 96 * 1024 * 1024, qPrintable(QString::number(sent)));
    }

    // ------------------------------------------------------------ download

    void downloadsServedFileExactly_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("percentages");

        // 1.5 MiB plus 7 bytes, large enough to produce several progress steps and not a round
        // buffer multiple.
        const QByteArray payload = HttpFaultServer::payload(1536 * 1024 + 7);
        QVERIFY(writeFile(m_served + "/Quorsel_1.9.0.zip", payload));
        const QString sha = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
        QTest::newRow("from http.server")
            << m_python.url("Quorsel_1.9.0.zip") << "" << payload << true;
        // The digest is given in upper case while hashing produces lower-case hex, so the
        // comparison must ignore case.
        QTest::newRow("matching checksum")
            << m_python.url("Quorsel_1.9.0.zip") << sha.toUpper() << payload << true;
        QTest::newRow("after a 301")
            << m_fault.url("/moved?to=" +
                           QUrl::toPercentEncoding(m_python.url("Quorsel_1.9.0.zip")))
            << "" << payload << true;
        // No length: no percentages, and the download runs on while data keeps coming.
        QTest::newRow("no length, slow but steady")
            << m_fault.url("/trickle?chunks=10&bytes=3000&ms=100") << ""
            << HttpFaultServer::payload(10 * 3000) << false;
    }
    void downloadsServedFileExactly()
    {
        QFETCH(QString, url);
        QFETCH(QString, sha256);
        QFETCH(QByteArray, expected);
        QFETCH(bool, percentages);

        QVERIFY(writeFile(m_served + "/download.json", entryDoc("stable", "1.9.0", url, sha256)));
        AppUpdater::Environment env;
        // 800 ms is longer than the 100 ms gaps but shorter than the whole trickle of about a
        // second, so only data that keeps arriving keeps the download alive.
        env.stallTimeoutMs = 800;  // shorter than the slow download, longer than its gaps
        auto updater = makeUpdater(env);
        Spies spies(updater.get());
        check(updater.get(), m_python.url("download.json"));
        QVERIFY(spies.available.wait(15000));
        updater->downloadUpdate();
        QCOMPARE(updater->state(), AppUpdater::Downloading);
        QVERIFY(spies.ready.wait(15000));
        QCOMPARE(spies.failed.count(), 0);
        QCOMPARE(updater->state(), AppUpdater::ReadyToInstall);
        QCOMPARE(spies.ready.at(0).at(0).toString(), QStringLiteral("1.9.0"));
        QCOMPARE(spies.ready.at(0).at(1).toString(), QStringLiteral("Fixes\nUpdated: 2024-05-01"));

        const QString path = updater->downloadPath();
        QCOMPARE(QFileInfo(path).absolutePath(), downloadFolder());
        QVERIFY(readFile(path) == expected);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(downloadFolder()).constData(), &st), 0);
        // The download folder is created with mode 0700, owner access only.
        QCOMPARE(int(st.st_mode & 0777), 0700);

        // With a known length, percentages never go down and end at exactly 100. Without one, no
        // progress signal fires at all.
        if (percentages) {
            QVERIFY(!spies.progress.isEmpty());
            int last = -1;
            for (const auto &args : spies.progress) {
                QVERIFY(args.at(0).toInt() >= last);
                last = args.at(0).toInt();
            }
            QCOMPARE(last, 100);
        } else {
            QCOMPARE(spies.progress.count(), 0);
        }
    }

    // Whatever goes wrong, nothing half-downloaded stays and the updater never offers to install.
    void downloadFailures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QString>("reason");  // its start

        QVERIFY(writeFile(m_served + "/small.zip", HttpFaultServer::payload(40000)));
        auto row = [](const char *tag, const QString &url, const QString &sha256,
                      const QString &reason) { QTest::newRow(tag) << url << sha256 << reason; };
        row("404", m_python.url("nothing-here.zip"), "", "Error transferring");
        row("stall", m_fault.url("/stall?size=100000&sent=20000"), "", "Download timed out");
        // The empty expected reason matches any start, since only the failure itself and the
        // cleanup are checked for an early close.
        row("closed early", m_fault.url("/short?size=100000&sent=20000"), "", "");
        row("status 203", m_fault.url("/status?code=203&size=5000"), "",
            "unexpected HTTP status 203");
        // A well-formed digest that does not match and a malformed one both fail as a mismatch.
        row("wrong checksum", m_python.url("small.zip"), QString(64, 'a'),
            "downloaded file does not match");
        row("malformed checksum", m_python.url("small.zip"), "xyz",
            "downloaded file does not match");
        row("local file", "file:///etc/hostname", "", "unsupported download URL");
        // The flat document without downloads is offered with an empty URL, and the download then
        // fails with the network layer's unknown-protocol message.
        row("no URL at all", "", "", "Protocol \"\" is unknown");
    }
    void downloadFailures()
    {
        QFETCH(QString, url);
        QFETCH(QString, sha256);
        QFETCH(QString, reason);

        const QByteArray doc = url.isEmpty() ? json("{'latest_version':'1.9'}").toUtf8()
                                             : entryDoc("stable", "1.9.0", url, sha256);
        QVERIFY(writeFile(m_served + "/failing.json", doc));
        AppUpdater::Environment env;
        // 400 ms lets the /stall row fail well within the 8 s wait.
        env.stallTimeoutMs = 400;
        auto updater = makeUpdater(env);
        Spies spies(updater.get());
        check(updater.get(), m_python.url("failing.json"));
        QVERIFY(spies.available.wait(15000));
        updater->downloadUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(spies.failed.count(), 1, 8000);
        QVERIFY2(spies.failed.at(0).at(0).toString().startsWith(reason),
                 qPrintable(spies.failed.at(0).at(0).toString()));
        QCOMPARE(updater->state(), AppUpdater::Idle);
        // Gives a late finish of the failed reply time to arrive. It must neither signal ready nor
        // report a second failure.
        QTest::qWait(100);  // a late finish must change nothing
        QCOMPARE(spies.ready.count(), 0);
        QCOMPARE(spies.failed.count(), 1);
        // No file, not even a hidden partial one, may remain in the download folder.
        QCOMPARE(filesIn(downloadFolder()), QStringList());
    }

    // A full disk, simulated by a file size limit: the short write is noticed at once.
    void downloadWriteFailure()
    {
        QVERIFY(writeFile(m_served + "/big.zip", HttpFaultServer::payload(600 * 1024)));
        QVERIFY(writeFile(m_served + "/big.json",
                          entryDoc("stable", "1.9.0", m_python.url("big.zip"))));
        auto updater = makeUpdater();
        Spies spies(updater.get());
        check(updater.get(), m_python.url("big.json"));
        QVERIFY(spies.available.wait(15000));

        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of the default
        // action killing the test process.
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // Only the soft limit is lowered, to 64 KiB against a 600 KiB download, so it can be
        // raised back afterwards.
        limited.rlim_cur = 64 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        updater->downloadUpdate();
        // The result is stored and the limit and signal are restored before any QVERIFY can return
        // early. The limit covers the whole process, so it must not outlive this test.
        const bool failed = spies.failed.wait(8000);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousSignal);

        QVERIFY(failed);
        QCOMPARE(spies.failed.at(0).at(0).toString(), QStringLiteral("cannot write download file"));
        QCOMPARE(spies.ready.count(), 0);
        QCOMPARE(updater->state(), AppUpdater::Idle);
        QCOMPARE(filesIn(downloadFolder()), QStringList());
    }

    // Cancelling (or closing the program) during a download: no signal, no partial file.
    void stopDownload_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancel") << false;
        QTest::newRow("updater destroyed") << true;
    }
    void stopDownload()
    {
        QFETCH(bool, destroy);
        QVERIFY(
            writeFile(m_served + "/stall.json",
                      entryDoc("stable", "1.9.0", m_fault.url("/stall?size=90000&sent=30000"))));
        auto updater = makeUpdater();
        Spies spies(updater.get());
        check(updater.get(), m_python.url("stall.json"));
        QVERIFY(spies.available.wait(15000));
        updater->downloadUpdate();
        // Waits until bytes reach the partial file, so there is a file whose removal can be
        // checked.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(updater->downloadPath()).size() > 0, 15000);
        const QString path = updater->downloadPath();
        if (destroy) {
            // Destroying the updater must delete the partial file before reset returns.
            updater.reset();
            QVERIFY(!QFile::exists(path));
            return;
        }
        updater->cancelDownload();
        QCOMPARE(updater->state(), AppUpdater::Idle);
        QVERIFY(!QFile::exists(path));
        // Gives any late finish or error time to arrive; neither may produce a signal.
        QTest::qWait(200);
        QCOMPARE(spies.failed.count() + spies.ready.count(), 0);
        // A second cancel, with no download running, must leave the state unchanged.
        updater->cancelDownload();  // outside a download: nothing
        QCOMPARE(updater->state(), AppUpdater::Idle);
    }

    // The download folder is reused only while it is private to this user.
    void downloadFolderStaysPrivate_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("foreignOwner");
        QTest::addColumn<bool>("symlink");
        QTest::addColumn<bool>("reused");
        QTest::newRow("own private folder") << 0700 << false << false << true;
        QTest::newRow("writable by all") << 0777 << false << false << false;
        QTest::newRow("readable by group") << 0750 << false << false << false;
        QTest::newRow("other owner") << 0700 << true << false << false;
        QTest::newRow("link to a private folder") << 0700 << false << true << false;
    }
    void downloadFolderStaysPrivate()
    {
        QFETCH(int, mode);
        QFETCH(bool, foreignOwner);
        QFETCH(bool, symlink);
        QFETCH(bool, reused);

        const QByteArray folder = QFile::encodeName(downloadFolder());
        QByteArray real = folder;
        // For the link row, the real folder lives elsewhere and a symbolic link takes the download
        // folder's place. Any earlier copy of that folder is removed first.
        if (symlink) {
            real = QFile::encodeName(m_root.filePath("elsewhere"));
            QDir(QFile::decodeName(real)).removeRecursively();
        }
        // Must succeed because init() removed the download folder.
        QCOMPARE(::mkdir(real.constData(), 0700), 0);
        // chmod after mkdir, since the umask may clear bits requested from mkdir, such as the
        // write bits of 0777.
        QCOMPARE(::chmod(real.constData(), mode_t(mode)), 0);
        // Changing the owner to a uid other than this process's needs root; otherwise the row is
        // skipped.
        if (foreignOwner && ::chown(real.constData(), 65534, 65534) != 0) {
            QSKIP("changing a folder's owner needs root");
        }
        if (symlink) QCOMPARE(::symlink(real.constData(), folder.constData()), 0);

        QVERIFY(writeFile(m_served + "/tiny.zip", "tiny"));
        QVERIFY(writeFile(m_served + "/tiny.json",
                          entryDoc("stable", "1.9.0", m_python.url("tiny.zip"))));
        auto updater = makeUpdater();
        QVERIFY(bringToReady(updater.get(), m_python.url("tiny.json")));
        // The folder actually used, which equals the download folder only when it was reused.
        const QString used = QFileInfo(updater->downloadPath()).absolutePath();
        QCOMPARE(used == downloadFolder(), reused);
        struct stat st {};
        // lstat does not follow links. Whether reused or replaced, the folder used must be a real
        // directory with mode 0700 owned by this user.
        QCOMPARE(::lstat(QFile::encodeName(used).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(readFile(updater->downloadPath()), QByteArray("tiny"));

        // The link and any replacement folder are removed here. init() removes the prepared folder
        // before the next row.
        if (symlink) QFile::remove(QFile::decodeName(folder));
        if (!reused) QDir(used).removeRecursively();
    }

    // ------------------------------------------------------------ apply

    // An installer is started detached, allowed to run, and the program quits.
    void applyStartsInstaller()
    {
        const QString proof = m_root.filePath("installer-ran");
        QFile::remove(proof);
        // The installer is a shell script that writes "ran" into the proof file. The path is
        // passed through shellQuote because it lies inside the temporary root.
        QVERIFY(
            writeFile(m_served + "/setup.run",
                      "#!/bin/sh\necho ran > " + UpdateScripts::shellQuote(proof).toUtf8() + "\n"));
        QVERIFY(writeFile(m_served + "/installer.json",
                          entryDoc("stable", "1.9.0", m_python.url("setup.run"))));
        int quits = 0;
        AppUpdater::Environment env;
        env.quit = [&quits] { ++quits; };
        auto updater = makeUpdater(env);
        Spies spies(updater.get());
        QVERIFY(bringToReady(updater.get(), m_python.url("installer.json")));
        updater->applyUpdate();
        // Applying an installer calls quit exactly once, within applyUpdate itself.
        QCOMPARE(quits, 1);
        QCOMPARE(spies.failed.count(), 0);
        // The downloaded installer must have been made executable by its owner.
        QVERIFY(QFileInfo(updater->downloadPath()).permissions() & QFileDevice::ExeOwner);
        // Started detached: a busy machine may take seconds to run even this.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(proof), QByteArray("ran\n"), 30000);
    }

    // When the script's launcher cannot be started the marker goes again and the step can be
    // retried; on Linux that is the fate of the Windows launcher.
    void applyLauncherFailure_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("script");
        QTest::newRow("Windows batch")
            << int(AppUpdater::ApplyMethod::WindowsBatch) << "apply_update.bat";
        QTest::newRow("POSIX shell")
            << int(AppUpdater::ApplyMethod::PosixShell) << "apply_update.sh";
    }
    void applyLauncherFailure()
    {
        QFETCH(int, method);
        QFETCH(QString, script);
        const QString program = m_root.filePath("program");
        QVERIFY(QDir().mkpath(program));
        QVERIFY(writeFile(m_served + "/Quorsel_2.0.zip", "not run"));
        QVERIFY(writeFile(m_served + "/archive.json",
                          entryDoc("stable", "2.0", m_python.url("Quorsel_2.0.zip"))));
        int quits = 0;
        AppUpdater::Environment env;
        env.applyMethod = AppUpdater::ApplyMethod(method);
        // Both launcher programs point at files that do not exist, so starting the script fails
        // whichever method is chosen.
        env.powershellProgram = m_root.filePath("no-such-powershell");
        env.shellProgram = m_root.filePath("no-such-shell");
        env.applicationDirPath = program;
        env.applicationFilePath = program + "/Quorsel";
        env.quit = [&quits] { ++quits; };
        auto updater = makeUpdater(env);
        Spies spies(updater.get());
        QVERIFY(bringToReady(updater.get(), m_python.url("archive.json")));

        // Two attempts show the step can be retried. Each failure is reported, the updater stays
        // ReadyToInstall, the marker is removed and the download is kept.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            updater->applyUpdate();
            QCOMPARE(spies.failed.count(), attempt);
            QCOMPARE(spies.failed.last().at(0).toString(),
                     QStringLiteral("Failed to launch installer."));
            QCOMPARE(updater->state(), AppUpdater::ReadyToInstall);
            QVERIFY(!QFile::exists(UpdateMarker::path(program)));
            QVERIFY(QFile::exists(updater->downloadPath()));
        }
        QCOMPARE(quits, 0);
        // The script is still written into the download folder, and it contains the program folder
        // in native separators.
        const QByteArray text = readFile(downloadFolder() + "/" + script);
        QVERIFY2(text.contains(QFile::encodeName(QDir::toNativeSeparators(program))),
                 text.constData());
        if (AppUpdater::ApplyMethod(method) == AppUpdater::ApplyMethod::WindowsBatch) {
            // The batch ends with a quote and CRLF, and no line has a doubled CR, so the CRLF
            // endings are written only once.
            QVERIFY(text.endsWith("\"\r\n") && !text.contains("\r\r\n"));
        }
    }

    void applyRefusesUnquotablePath()
    {
        // A folder name with a line break cannot be carried in a script, as
        // posixPathsThatCannotBeCarried shows.
        const QString program = m_root.filePath("line\nbreak");
        QVERIFY(QDir().mkpath(program));
        QVERIFY(writeFile(m_served + "/Quorsel_2.0.zip", "not run"));
        QVERIFY(writeFile(m_served + "/archive.json",
                          entryDoc("stable", "2.0", m_python.url("Quorsel_2.0.zip"))));
        int quits = 0;
        AppUpdater::Environment env;
        env.applicationDirPath = program;
        env.applicationFilePath = program + "/Quorsel";
        env.quit = [&quits] { ++quits; };
        auto updater = makeUpdater(env);
        Spies spies(updater.get());
        QVERIFY(bringToReady(updater.get(), m_python.url("archive.json")));
        // The refusal comes before any marker or script file exists, and quit is never called.
        updater->applyUpdate();
        QCOMPARE(spies.failed.count(), 1);
        QVERIFY(spies.failed.at(0).at(0).toString().startsWith("Update refused"));
        QCOMPARE(quits, 0);
        QVERIFY(!QFile::exists(UpdateMarker::path(program)));
        QVERIFY(!QFile::exists(downloadFolder() + "/apply_update.sh"));
    }

    // The whole road for real: a stand-in program in a temporary folder checks, downloads and
    // applies an archive and quits; the script waits for it, replaces its files and starts it.
    void applyArchiveReplacesProgramAndRestarts()
    {
        // The apostrophe, the "$(...)" and the spaces test the script's quoting on a real run.
        const QString program = m_root.filePath("Quorsel's $(app) folder");
        const QString exe = program + "/updater_apply_helper";
        QDir(program).removeRecursively();
        QVERIFY(QDir().mkpath(program + "/platforms"));
        // The build supplies the helper. It runs an update from the URL given as its argument, and
        // its log must report the marker present after the apply step.
        QVERIFY(QFile::copy(QStringLiteral(UPDATER_APPLY_HELPER), exe));
        QVERIFY(writeFile(program + "/platforms/libold.so", "old plug-in"));
        QVERIFY(writeFile(program + "/keep.txt", "user file"));

        // The new release: a program that tells whether the marker was gone when it started.
        const QString stage = m_root.filePath("stage");
        QDir(stage).removeRecursively();
        // The new release's program is a shell script. It writes "restarted" only if the marker
        // was already gone when it started, which proves the script removes the marker before
        // starting the program.
        QVERIFY(writeFile(stage + "/updater_apply_helper",
                          "#!/bin/sh\nd=$(dirname \"$0\")\n"
                          "if [ -e \"$d/Quorsel.updating\" ]; then s=marker-present; "
                          "else s=restarted; fi\necho $s > \"$d/restarted.txt\"\n"));
        // The staged script gets the helper's permissions, so it is executable when packed and
        // carried into place.
        QVERIFY(QFile::setPermissions(stage + "/updater_apply_helper", QFile::permissions(exe)));
        QVERIFY(writeFile(stage + "/platforms/libnew.so", "new plug-in"));
        QVERIFY(writeFile(stage + "/data/new.txt", "new data"));
        QProcess zip;
        zip.setWorkingDirectory(stage);
        // keep.txt is not in the archive, so the user file must survive. Plug-ins and data arrive
        // from the archive.
        zip.start(QStringLiteral(QUORSEL_PYTHON),
                  {"-m", "zipfile", "-c", m_served + "/Quorsel_3.0.zip", "updater_apply_helper",
                   "platforms", "data"});
        QVERIFY(zip.waitForFinished(10000));
        QCOMPARE(zip.exitCode(), 0);
        QVERIFY(writeFile(m_served + "/restart.json",
                          entryDoc("stable", "3.0", m_python.url("Quorsel_3.0.zip"))));

        // The helper gets its own TMPDIR, so its download folder, the script log and extraction
        // folders are kept apart from this process's.
        const QString helperTmp = m_root.filePath("helper-tmp");
        QVERIFY(QDir().mkpath(helperTmp));
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", helperTmp);
        helper.setProcessEnvironment(environment);
        helper.setStandardOutputFile(m_root.filePath("helper.log"));
        helper.setStandardErrorFile(m_root.filePath("helper.log"), QIODevice::Append);
        helper.start(exe, {m_python.url("restart.json")});
        // The helper must quit on its own after applying, within 25 s.
        QVERIFY(helper.waitForFinished(25000));
        const QByteArray helperLog = readFile(m_root.filePath("helper.log"));
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
                 helperLog.constData());
        QVERIFY2(helperLog.contains("marker-after-apply=1"), helperLog.constData());

        // The script runs beside a loaded machine's other work: it took 16 s once on two cores
        // shared with two busy loops and a browser, against about 2 s there otherwise.
        const QString scriptLog = helperTmp + "/Quorsel_update/apply_update.log";
        // The script's log is shown if the restart never happens.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(program + "/restarted.txt"),
                                  readFile(scriptLog).constData(), 60000);
        QCOMPARE(readFile(program + "/restarted.txt"), QByteArray("restarted\n"));
        // After the run the marker is gone, the old plug-in folder is replaced, new files are
        // present, the user file is kept, and neither the downloaded archive nor an extraction
        // folder remains.
        QVERIFY(!QFile::exists(program + "/Quorsel.updating"));
        QVERIFY(!QFile::exists(program + "/platforms/libold.so"));
        QCOMPARE(readFile(program + "/platforms/libnew.so"), QByteArray("new plug-in"));
        QCOMPARE(readFile(program + "/data/new.txt"), QByteArray("new data"));
        QCOMPARE(readFile(program + "/keep.txt"), QByteArray("user file"));
        QVERIFY(!QFile::exists(helperTmp + "/Quorsel_update/Quorsel_3.0.zip"));
        const QStringList leftovers =
            QDir(helperTmp).entryList({"quorsel_upd.*"}, QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(leftovers, QStringList());
    }
};

// Runs the tests under a QCoreApplication without any GUI.
QTEST_GUILESS_MAIN(TestAppUpdater)
#include "tst_app_updater.moc"
