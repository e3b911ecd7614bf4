/*
 * Plain helpers for the look of the program, with no state of their own: moving the older style
 * key to a theme name, picking a style sheet path from a theme, clamping the UI scale, scaling and
 * bounding font pixel sizes, and appending a font size rule to a sheet. Each takes its input and
 * returns a value; only the migration rewrites the settings it is given.
 */
#include "appearance.h"

#include <QFont>
#include <QSettings>

const char kLightStyleSheet[] = ":/light/stylesheet.qss";
const char kDarkStyleSheet[] = ":/dark/stylesheet.qss";
const char kTranslationFile[] = ":/bin/translations/qt_zh.qm";

namespace {

const char kDarkTheme[] = "dark";
const char kLegacyDarkMarker[] = "blacksoft";

}  // namespace

bool migrateLegacyThemeKey(QSettings *settings)
{
    if (!settings) return false;
    // Migrates only when the old key exists and no theme key does, so a second call, or a theme
    // already chosen, leaves the settings untouched.
    if (!settings->contains(QLatin1String(kStyleKey)) ||
        settings->contains(QLatin1String(kThemeKey))) {
        return false;
    }
    const QString legacy = settings->value(QLatin1String(kStyleKey)).toString();
    const bool dark = legacy.contains(QLatin1String(kLegacyDarkMarker), Qt::CaseSensitive);
    settings->setValue(QLatin1String(kThemeKey), QLatin1String(dark ? kDarkTheme : kThemeDefault));
    settings->remove(QLatin1String(kStyleKey));
    return true;
}

QString styleSheetPathForTheme(const QString &theme)
{
    return QLatin1String(theme == QLatin1String(kDarkTheme) ? kDarkStyleSheet : kLightStyleSheet);
}

double clampUiScale(double scale)
{
    if (scale > kMaxUiScale) return kMaxUiScale;
    if (!(scale > kMinUiScale)) return kMinUiScale;
    return scale;
}

int scaledFontPixelSize(int pixelSize, double scale)
{
    return qMax(kMinFontPixelSize, qRound(pixelSize * scale));
}

QString withFontSizeRule(const QString &sheet, int pixelSize)
{
    return sheet + QStringLiteral("\nQWidget { font-size: %1px; }").arg(pixelSize);
}

int chosenFontPixelSize(const QFont &font)
{
    int size = font.pixelSize();
    // A font set by points has pixel size -1; 96/72 turns points into pixels, e.g. 9 pt gives
    // qRound(12.0) = 12 px and 10 pt gives 13.33, rounded to 13.
    if (size < 1) size = qRound(font.pointSizeF() * 96.0 / 72.0);
    return qBound(kMinFontPixelSize, size, kMaxFontPixelSize);
}
