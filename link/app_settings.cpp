/*
 * Reads the settings object stored in the application property "globalSettings", and reads values
 * from it with a fallback.
 */
#include "app_settings.h"

#include <QCoreApplication>
#include <QSettings>

QSettings *globalSettings()
{
    if (!QCoreApplication::instance()) return nullptr;
    return qvariant_cast<QSettings *>(QCoreApplication::instance()->property("globalSettings"));
}

QVariant globalSetting(const QString &key, const QVariant &fallback)
{
    QSettings *settings = globalSettings();
    // The fallback is returned both when there is no settings object and when the key is absent
    // from it.
    return settings ? settings->value(key, fallback) : fallback;
}
