/*
 * Builds the self-updater's download file name and its two replacement scripts, a batch file for
 * Windows and an sh script for POSIX. Names that come from the server are cut down to a small
 * ASCII set. Paths are escaped for each interpreter they pass through, and the *Safe checks decide
 * beforehand which paths can be escaped at all. Both scripts take the same steps in order: wait
 * for the program to exit, create the marker, unpack to a temporary folder, delete the old plug-in
 * folders, copy, clean up and start the program again.
 */
#include "update_scripts.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace UpdateScripts {

namespace {

// Framework plug-in folders removed before copying, so no plug-in of the old version stays behind.
const char *const kPluginFolders = "platforms imageformats styles bearer sqldrivers position";

// Only ASCII is accepted, so any non-ASCII letter, a space or a path separator is dropped.
bool isSafeNameChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
           u == '_' || u == '-';
}

// Checks UTF-16 code units: those below 0x20, and 0x7f, count as control characters.
bool hasControlChar(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    }
    return false;
}

// Inside a batch file a '%' starts a variable; "%%" is a literal percent sign.
QString batchEscaped(QString text)
{
    return text.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// A PowerShell single-quoted string takes a quote doubled.
QString psSingleQuoted(QString text)
{
    return text.replace(QLatin1Char('\''), QLatin1String("''"));
}

}  // namespace

// For example, "Quorsel 2.1 (x64).zip" becomes "Quorsel2.1x64.zip"; a text with no allowed
// character becomes empty.
QString reduceToSafeName(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isSafeNameChar(c)) out += c;
    }
    return out;
}

QString downloadFileName(const QUrl &url, const QString &version)
{
    // QFileInfo keeps only the part after the last '/', so a path ending in '/' yields an empty
    // name and takes the fallback.
    const QString name = reduceToSafeName(QFileInfo(url.path(QUrl::FullyDecoded)).fileName());
    // Nothing left, a folder ("." or "..") or a hidden file: use the program's own name instead.
    if (!name.isEmpty() && !name.startsWith(QLatin1Char('.'))) return name;
    // For example, version "2.1/beta" gives "Quorsel_2.1beta_setup.exe", and an empty version
    // gives "Quorsel__setup.exe".
    return QStringLiteral("Quorsel_%1_setup.exe").arg(reduceToSafeName(version));
}

bool isWindowsScriptSafe(const QString &path)
{
    return !path.isEmpty() && !path.contains(QLatin1Char('"')) && !hasControlChar(path);
}

bool isWindowsLaunchSafe(const QString &scriptPath)
{
    return isWindowsScriptSafe(scriptPath) && !scriptPath.contains(QLatin1Char('%'));
}

QString windowsBatchScript(const ApplyPaths &paths)
{
    // Each path is batch-escaped before it goes into the text. The literal %TEMP% and %%d in the
    // templates are for cmd; QString::arg leaves them alone because only a '%' followed by a digit
    // is a placeholder.
    const QString marker = batchEscaped(paths.marker);
    const QString archive = batchEscaped(paths.archive);
    const QString appDir = batchEscaped(paths.appDir);
    const QString exe = batchEscaped(paths.exe);
    // find leaves errorlevel 0 while Quorsel.exe is listed, so the loop sleeps one second and
    // retries until the program has exited, and only then is the marker written. A failed
    // Expand-Archive removes the marker, while a robocopy exit code of 8 or more exits and leaves
    // it, so the next start finds it. The archive path is batch-escaped and then has its quotes
    // doubled, because it sits in a PowerShell single-quoted string inside cmd's double quotes.
    const QStringList lines = {
        QStringLiteral("@echo off"),
        QStringLiteral(":wait"),
        QStringLiteral(
            "tasklist /FI \"IMAGENAME eq Quorsel.exe\" 2>nul | find \"Quorsel.exe\" >nul"),
        QStringLiteral("if not errorlevel 1 (timeout /t 1 /nobreak >nul & goto wait)"),
        QStringLiteral("echo. > \"%1\"").arg(marker),
        QStringLiteral("powershell -NoProfile -ExecutionPolicy Bypass -Command \"Expand-Archive "
                       "-Path '%1' -DestinationPath '%TEMP%\\vz_upd' -Force\"")
            .arg(psSingleQuoted(archive)),
        QStringLiteral("if errorlevel 1 ("),
        QStringLiteral("    del /F /Q \"%1\"").arg(marker),
        QStringLiteral("    exit /b 1"),
        QStringLiteral(")"),
        QStringLiteral("for %%d in (%1) do (").arg(QLatin1String(kPluginFolders)),
        QStringLiteral("    if exist \"%1\\%%d\" rd /s /q \"%1\\%%d\"").arg(appDir),
        QStringLiteral(")"),
        QStringLiteral("robocopy \"%TEMP%\\vz_upd\" \"%1\" /E /IS /IT /NP /NFL /NDL /NJS 2>nul")
            .arg(appDir),
        QStringLiteral("if errorlevel 8 ("),
        QStringLiteral("    exit /b 1"),
        QStringLiteral(")"),
        QStringLiteral("rmdir /S /Q \"%TEMP%\\vz_upd\""),
        QStringLiteral("del /F /Q \"%1\"").arg(archive),
        QStringLiteral("del /F /Q \"%1\"").arg(marker),
        QStringLiteral("start \"\" \"%1\"").arg(exe),
    };
    return lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

QString powershellProgressCommand(const QString &markerPath)
{
    // Backslashes are doubled before the quotes are doubled. The form has no close box, and a 500
    // ms timer closes it once Test-Path no longer finds the marker.
    QString marker = markerPath;
    marker.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1String("Add-Type -Assembly System.Windows.Forms;$l='") + psSingleQuoted(marker) +
           QLatin1String(
               "';$f=New-Object System.Windows.Forms.Form;$f.Text='Quorsel Update';"
               "$f.TopMost=$true;$f.FormBorderStyle='FixedDialog';$f.MaximizeBox=$false;"
               "$f.MinimizeBox=$false;$f.ControlBox=$false;$f.StartPosition='CenterScreen';"
               "$f.Size=New-Object Drawing.Size(300,90);$lb=New-Object "
               "System.Windows.Forms.Label;$lb.Text='Software update in progress.`nPlease "
               "wait...';$lb.Dock='Fill';$lb.TextAlign='MiddleCenter';$f.Controls.Add($lb);"
               "$t=New-Object System.Windows.Forms.Timer;$t.Interval=500;"
               "$t.Add_Tick({if(-not(Test-Path $l)){$f.Close()}});$t.Start();$f.ShowDialog();");
}

QString powershellLaunchCommand(const QString &scriptPath)
{
    QString script = scriptPath;
    script.replace(QLatin1Char('/'), QLatin1Char('\\'));
    script.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1String("Start-Process -FilePath cmd -ArgumentList '/c','\"") +
           psSingleQuoted(script) + QLatin1String("\"' -WindowStyle Hidden");
}

QString shellQuote(const QString &text)
{
    // Each quote closes the string, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool isPosixScriptSafe(const QString &path)
{
    // The path must come back unchanged after being encoded to the file system's encoding and
    // decoded again; a character that encoding cannot hold comes back changed, and the path is
    // refused.
    return !path.isEmpty() && !hasControlChar(path) &&
           QFile::decodeName(QFile::encodeName(path)) == path;
}

QString posixShellScript(const ApplyPaths &paths)
{
    // Paths are assigned once as single-quoted words and then used only inside double quotes, so
    // spaces and shell characters in them stay literal. A failure of mktemp or unzip removes the
    // marker before exiting. exec replaces the shell process with the restarted program.
    const QStringList lines = {
        QStringLiteral("#!/bin/sh"),
        QStringLiteral(
            "# Replaces the program's files with the downloaded archive once it has quit."),
        QStringLiteral("marker=%1").arg(shellQuote(paths.marker)),
        QStringLiteral("archive=%1").arg(shellQuote(paths.archive)),
        QStringLiteral("appdir=%1").arg(shellQuote(paths.appDir)),
        QStringLiteral("exe=%1").arg(shellQuote(paths.exe)),
        // Linux shows every process's executable under /proc; "-ef" (same file) is a shell
        // built-in, so one sweep costs no process per entry.
        QStringLiteral("running() {"),
        QStringLiteral("    for p in /proc/[0-9]*; do"),
        QStringLiteral("        [ \"$p/exe\" -ef \"$exe\" ] && return 0"),
        QStringLiteral("    done"),
        QStringLiteral("    return 1"),
        QStringLiteral("}"),
        QStringLiteral("while running; do sleep 1; done"),
        QStringLiteral(": > \"$marker\""),
        QStringLiteral("work=$(mktemp -d \"${TMPDIR:-/tmp}/quorsel_upd.XXXXXX\") || {"),
        QStringLiteral("    rm -f \"$marker\""),
        QStringLiteral("    exit 1"),
        QStringLiteral("}"),
        QStringLiteral("if ! unzip -q -o \"$archive\" -d \"$work\"; then"),
        QStringLiteral("    rm -rf \"$work\""),
        QStringLiteral("    rm -f \"$marker\""),
        QStringLiteral("    exit 1"),
        QStringLiteral("fi"),
        QStringLiteral("for d in %1; do").arg(QLatin1String(kPluginFolders)),
        QStringLiteral("    if [ -d \"$appdir/$d\" ]; then rm -rf \"$appdir/$d\"; fi"),
        QStringLiteral("done"),
        // A failed copy leaves the marker, so the next start warns that the update may be
        // incomplete.
        QStringLiteral("if ! cp -Rf \"$work/.\" \"$appdir/\"; then"),
        QStringLiteral("    rm -rf \"$work\""),
        QStringLiteral("    exit 1"),
        QStringLiteral("fi"),
        QStringLiteral("rm -rf \"$work\""),
        QStringLiteral("rm -f \"$archive\""),
        QStringLiteral("rm -f \"$marker\""),
        QStringLiteral("exec \"$exe\""),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace UpdateScripts
