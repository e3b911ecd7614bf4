/*
 * The appearance helpers as plain functions, plus AppearanceController, which holds the current UI
 * scale and reads and writes theme, font size, font family, scale and language in the settings it
 * is given. A change of scale or font takes one path: the application font is set to the stored
 * size times the scale, then loadStoredTheme rereads the theme's sheet and appends a font size
 * rule at that same scaled size, so the font and the sheet agree. applyScale also rescales every
 * top-level widget tree and refits every window but the main one.
 */
#include "appearance_controller.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QSettings>
#include <QWidget>
#include <cmath>

#include "screen_fit.h"
#include "widget_scale.h"

const char kLightStyleSheet[] = ":/light/stylesheet.qss";
const char kDarkStyleSheet[] = ":/dark/stylesheet.qss";
const char kTranslationFile[] = ":/bin/translations/qt_zh.qm";

namespace {

const char kDarkTheme[] = "dark";
const char kLegacyDarkMarker[] = "blacksoft";

// With no settings object the fallback is returned, so the controller also works without a
// settings file.
QVariant setting(QSettings *settings, const char *key, const QVariant &fallback)
{
    return settings ? settings->value(QLatin1String(key), fallback) : fallback;
}

}  // namespace

bool migrateLegacyThemeKey(QSettings *settings)
{
    if (!settings) return false;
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
    // Written as !(scale > min) so that NaN, which fails every comparison, falls to the minimum
    // instead of passing through.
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
    if (size < 1) size = qRound(font.pointSizeF() * 96.0 / 72.0);
    return qBound(kMinFontPixelSize, size, kMaxFontPixelSize);
}

AppearanceController::AppearanceController(QSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

QString AppearanceController::storedTheme() const
{
    return setting(m_settings, kThemeKey, QLatin1String(kThemeDefault)).toString();
}

int AppearanceController::storedFontPixelSize() const
{
    return setting(m_settings, kFontSizeKey, kFontSizeDefault).toInt();
}

void AppearanceController::loadStyle(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QString sheet;
    QFile file(path);
    // An unreadable file leaves the sheet empty, yet the font size rule is still set, so scaling
    // keeps working without a theme sheet.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        sheet = QString::fromUtf8(file.readAll());
    }
    // Example: a stored 12 px at scale 1.5 gives qRound(18.0) = 18 px; at 0.5 it gives 6, raised
    // to the minimum 8.
    const int fontSize = scaledFontPixelSize(storedFontPixelSize(), m_uiScale);
    qApp->setStyleSheet(withFontSizeRule(sheet, fontSize));
    qDebug() << "loadStyle elapsed:" << timer.elapsed();
}

void AppearanceController::loadStoredTheme()
{
    loadStyle(styleSheetPathForTheme(storedTheme()));
}

bool AppearanceController::applyScale(double requested)
{
    const double scale = clampUiScale(requested);
    // A request that clamps to the current scale, such as zoomIn at 3.0, returns false without
    // touching fonts, sheet or widgets.
    if (qFuzzyCompare(scale, m_uiScale)) return false;
    m_uiScale = scale;

    QFont font = QApplication::font();
    // Scaled from the stored, unscaled size each time, never from the current font, so repeated
    // steps do not compound their rounding.
    font.setPixelSize(scaledFontPixelSize(storedFontPixelSize(), scale));
    QApplication::setFont(font);

    loadStoredTheme();

    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    // Every tree is scaled before any window is resized, so adjustSize sees contents already at
    // the new scale.
    for (QWidget *window : windows) scaleWidgetTree(window, scale);
    for (QWidget *window : windows) {
        if (window == m_mainWindow) continue;
        window->adjustSize();
        // A window whose contents grew past the screen's edge could not be moved back.
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Window || type == Qt::Dialog) fitWindowToScreen(window);
    }
    return true;
}

bool AppearanceController::applyScaleAndStore(double requested)
{
    const bool changed = applyScale(requested);
    // Stores m_uiScale, the scale in force after clamping, not the request: zoomOut at 0.5 asks
    // for 0.4, stores 0.5 and returns false.
    if (m_settings) m_settings->setValue(QLatin1String(kScaleKey), m_uiScale);
    return changed;
}

bool AppearanceController::zoomIn()
{
    return applyScaleAndStore(m_uiScale + kUiScaleStep);
}

bool AppearanceController::zoomOut()
{
    return applyScaleAndStore(m_uiScale - kUiScaleStep);
}

bool AppearanceController::resetZoom()
{
    return applyScaleAndStore(1.0);
}

QFont AppearanceController::fontDialogStartFont() const
{
    QFont font = QApplication::font();
    const int size = storedFontPixelSize();
    // A stored size of 0 or less keeps the application font's own size.
    if (size > 0) font.setPixelSize(size);
    return font;
}

void AppearanceController::applyChosenFont(const QFont &chosen)
{
    // The stored size is the clamped, unscaled pick; only the applied font is scaled, e.g. 20 px
    // picked at scale 1.5 is stored as 20 and applied as 30.
    const int size = chosenFontPixelSize(chosen);
    if (m_settings) {
        m_settings->setValue(QLatin1String(kFontFamilyKey), chosen.family());
        m_settings->setValue(QLatin1String(kFontSizeKey), size);
    }
    QFont font = chosen;
    font.setPixelSize(scaledFontPixelSize(size, m_uiScale));
    QApplication::setFont(font);
    // Reloaded because the sheet's font size rule would otherwise keep the old size over the new
    // application font.
    loadStoredTheme();
}

void AppearanceController::storeTheme(const QString &theme)
{
    // Nothing reloads the sheet here; the next loadStoredTheme, such as the one applyScale or
    // applyChosenFont makes, picks up what is stored.
    if (m_settings) m_settings->setValue(QLatin1String(kThemeKey), theme);
}

void AppearanceController::storeLanguage(const QString &language)
{
    if (m_settings) m_settings->setValue(QLatin1String(kLanguageKey), language);
}
