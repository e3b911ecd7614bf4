// Text the self-updater generates: the downloaded file's name and the scripts that replace the
// program's files after it has quit. Pure functions, so the exact text can be checked on any
// platform.
#ifndef QUORSEL_UPDATE_SCRIPTS_H
#define QUORSEL_UPDATE_SCRIPTS_H

#include <QString>

class QUrl;

namespace UpdateScripts {

// Where an archive update reads and writes; every path in the platform's separators.
struct ApplyPaths {
    QString marker;   // the update marker beside the executable
    QString archive;  // the downloaded zip archive
    QString appDir;   // the program's folder, replaced by the archive's contents
    QString exe;      // the program, started again at the end
};

// `text` reduced to ASCII letters, digits, '.', '_' and '-': what the server names may enter a
// file name or a script.
QString reduceToSafeName(const QString &text);

// The local name of a download: the last segment of the URL's decoded path, reduced; when that is
// empty or begins with a dot, "Quorsel_<version>_setup.exe" with the version reduced likewise.
QString downloadFileName(const QUrl &url, const QString &version);

// --- Windows: a batch script run by the command processor under a PowerShell progress window.

// False for a path that no quoting makes safe inside the batch script (a double quote or a control
// character; Windows file names cannot hold a double quote, so such a path is not genuine).
bool isWindowsScriptSafe(const QString &path);

// The batch script, lines ending in CR LF. Every path must pass isWindowsScriptSafe.
QString windowsBatchScript(const ApplyPaths &paths);

// PowerShell command that shows "Software update in progress." until the marker disappears.
QString powershellProgressCommand(const QString &markerPath);

// PowerShell command that starts the batch script hidden. The script path must pass
// isWindowsLaunchSafe: on the command processor's command line a '%' cannot be escaped.
QString powershellLaunchCommand(const QString &scriptPath);
bool isWindowsLaunchSafe(const QString &scriptPath);

// --- POSIX: a shell script started detached doing the same steps with unzip.

// `text` as one single-quoted word for a POSIX shell.
QString shellQuote(const QString &text);

// False for a path the shell script cannot carry faithfully: empty, holding a control character
// (refused rather than trusted to every tool the script hands it to) or not representable in the
// file system's encoding.
bool isPosixScriptSafe(const QString &path);

// The shell script, lines ending in LF. Every path must pass isPosixScriptSafe.
QString posixShellScript(const ApplyPaths &paths);

}  // namespace UpdateScripts

#endif
