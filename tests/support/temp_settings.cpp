/*
 * Gives each test a settings file in its own temporary folder and publishes it as the
 * application's settings until destruction withdraws it.
 */
#include "temp_settings.h"

#include <QCoreApplication>
#include <QVariant>

// Relies on dir being declared before settings, so the folder exists first.
TempSettings::TempSettings()
    : settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")),
                                           QSettings::IniFormat))
{
}

TempSettings::~TempSettings()
{
    // Only a published object clears the property.
    if (m_published) qApp->setProperty("globalSettings", QVariant());
}

void TempSettings::publish()
{
    qApp->setProperty("globalSettings", QVariant::fromValue(settings.get()));
    m_published = true;
}
