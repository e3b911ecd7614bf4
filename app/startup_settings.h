// What start-up takes from the settings before any window exists: the application font and
// whether the program's Chinese translation is wanted; and the settings file made the user's own.
#ifndef QUORSEL_STARTUP_SETTINGS_H
#define QUORSEL_STARTUP_SETTINGS_H

#include <QFont>
#include <QString>

class QSettings;

// Makes the settings file at `path` readable and writable by its owner only, before anything is
// written to it: it holds the NTRIP password as typed. A missing file is created empty with mode
// 0600; an existing one loses every permission of the group and others. The framework's writer
// gives the file it writes the mode of the file it replaces, so every later write keeps it.
// Returns why it could not (an empty text when it could, or on a system without such modes).
QString makeSettingsFilePrivate(const QString &path);

// "mainwindow/fontFamily" as the only family when set, else the fallback list of desktop
// families ending in "sans-serif"; pixel size "mainwindow/font" (default 14; a non-number gives
// 0, which the framework ignores).
QFont startupFont(const QSettings &settings);

// Exactly "zh" in "mainwindow/language" (case-sensitive, no trimming).
bool wantsChineseTranslation(const QSettings &settings);

#endif
