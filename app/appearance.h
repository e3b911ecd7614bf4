// The look of the whole program, as plain rules: which style sheet a theme names, the font size
// rule appended to it, the range of the UI scale, the font sizes the scale and the font dialog
// give, and the move of the older theme key. The main window applies them (its theme, scale and
// font steps); start-up reads the translation's name from here.
#ifndef QUORSEL_APPEARANCE_H
#define QUORSEL_APPEARANCE_H

#include <QString>

#include "settings_keys.h"

class QFont;
class QSettings;

extern const char kLightStyleSheet[];  // ":/light/stylesheet.qss"
extern const char kDarkStyleSheet[];   // ":/dark/stylesheet.qss"
extern const char kTranslationFile[];  // ":/bin/translations/qt_zh.qm"

constexpr int kMinFontPixelSize = 8;
constexpr int kMaxFontPixelSize = 32;
constexpr double kMinUiScale = 0.5;
constexpr double kMaxUiScale = 3.0;
constexpr double kUiScaleStep = 0.1;

// Older releases stored a style sheet path under "mainwindow/style"; when no theme is stored yet
// it becomes "dark" (a path containing "blacksoft") or "light", and the old key is removed.
// Returns true when it migrated.
bool migrateLegacyThemeKey(QSettings *settings);

// The dark sheet for exactly "dark", the light one for anything else.
QString styleSheetPathForTheme(const QString &theme);

// 3.0 above the range, 0.5 at or below its bottom (NaN included).
double clampUiScale(double scale);
// qRound(size * scale), at least 8.
int scaledFontPixelSize(int pixelSize, double scale);
// The sheet followed by "\nQWidget { font-size: <px>px; }".
QString withFontSizeRule(const QString &sheet, int pixelSize);
// The pixel size of a font picked in the font dialog: its pixel size, or its point size at
// 96 dpi when it was chosen by points; then clamped to 8..32.
int chosenFontPixelSize(const QFont &font);

#endif
