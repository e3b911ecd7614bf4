#include "startup_settings.h"

#include <QSettings>
#include <QStringList>

namespace {
constexpr int kDefaultFontPx = 14;
}

QFont startupFont(const QSettings &settings)
{
    QFont font;
    const QString family = settings.value(QStringLiteral("mainwindow/fontFamily")).toString();
    if (!family.isEmpty())
        font.setFamily(family);
    else
        font.setFamilies({QStringLiteral("Segoe UI Variable"), QStringLiteral("Segoe UI"),
                          QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                          QStringLiteral("PingFang SC"), QStringLiteral("sans-serif")});
    font.setPixelSize(settings.value(QStringLiteral("mainwindow/font"), kDefaultFontPx).toInt());
    return font;
}

bool wantsChineseTranslation(const QSettings &settings)
{
    return settings.value(QStringLiteral("mainwindow/language")).toString() == QLatin1String("zh");
}
