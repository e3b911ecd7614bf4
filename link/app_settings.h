// The program's one settings object. main() publishes it as the application property
// "globalSettings"; components fetch it here and never delete it. Tools and tests that run
// without main() get nullptr unless they publish a settings object of their own.
#ifndef QUORSEL_APP_SETTINGS_H
#define QUORSEL_APP_SETTINGS_H

#include <QVariant>

class QSettings;

QSettings *globalSettings();

// The value of `key` in the global settings, or `fallback` when there are none.
QVariant globalSetting(const QString &key, const QVariant &fallback = QVariant());

#endif
