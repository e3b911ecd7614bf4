// What start-up takes from the settings before any window exists: the application font and
// whether the program's Chinese translation is wanted.
#ifndef QUORSEL_STARTUP_SETTINGS_H
#define QUORSEL_STARTUP_SETTINGS_H

#include <QFont>

class QSettings;

// "mainwindow/fontFamily" as the only family when set, else the fallback list of desktop
// families ending in "sans-serif"; pixel size "mainwindow/font" (default 14; a non-number gives
// 0, which the framework ignores).
QFont startupFont(const QSettings &settings);

// Exactly "zh" in "mainwindow/language" (case-sensitive, no trimming).
bool wantsChineseTranslation(const QSettings &settings);

#endif
