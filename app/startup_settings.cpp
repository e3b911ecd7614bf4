#include "startup_settings.h"

#include <QSettings>
#include <QStringList>

#include "settings_keys.h"

QFont startupFont(const QSettings &settings)
{
    QFont font;
    const QString family = settings.value(QLatin1String(kFontFamilyKey)).toString();
    if (!family.isEmpty())
        font.setFamily(family);
    else
        font.setFamilies({QStringLiteral("Segoe UI Variable"), QStringLiteral("Segoe UI"),
                          QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                          QStringLiteral("PingFang SC"), QStringLiteral("sans-serif")});
    font.setPixelSize(settings.value(QLatin1String(kFontSizeKey), kFontSizeDefault).toInt());
    return font;
}

bool wantsChineseTranslation(const QSettings &settings)
{
    return settings.value(QLatin1String(kLanguageKey)).toString() == QLatin1String("zh");
}
