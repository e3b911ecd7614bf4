// The look of the whole program: theme style sheet with its font size rule, the application font,
// the UI scale and the language choice, all kept in the settings file. Theme and language take
// effect at the next start; scale and font at once. Window-free so that it can be tested alone;
// the main window owns one and forwards its menu actions to it.
#ifndef QUORSEL_APPEARANCE_CONTROLLER_H
#define QUORSEL_APPEARANCE_CONTROLLER_H

#include <QObject>
#include <QString>

#include "settings_keys.h"

class QFont;
class QSettings;
class QWidget;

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

class AppearanceController : public QObject {
    Q_OBJECT
public:
    explicit AppearanceController(QSettings *settings, QObject *parent = nullptr);

    // The window that owns the controller: it is scaled with the others but not resized by
    // applyScale (it fits its own minimum size afterwards).
    void setMainWindow(QWidget *window) { m_mainWindow = window; }

    double uiScale() const { return m_uiScale; }
    QString storedTheme() const;
    int storedFontPixelSize() const;

    // Reads the sheet (an unreadable one counts as empty), appends the font size rule for the
    // stored size at the current scale and sets it on the application.
    void loadStyle(const QString &path);
    void loadStoredTheme();

    // Clamps, and when the scale really changes: application font, style sheet, and the sizes
    // of every widget of every top-level window; every window but the main one then takes the
    // size its contents ask for, within its screen. Returns whether anything changed.
    bool applyScale(double requested);
    // Zoom actions: step or reset, then store the scale in force (even when unchanged).
    bool zoomIn();
    bool zoomOut();
    bool resetZoom();

    // The font the font dialog starts from: the application font at the stored, unscaled size.
    QFont fontDialogStartFont() const;
    // Stores the chosen family and size and applies them at the current scale.
    void applyChosenFont(const QFont &font);

    // Theme and language are only stored: they apply at the next start.
    void storeTheme(const QString &theme);
    void storeLanguage(const QString &language);

private:
    bool applyScaleAndStore(double requested);

    QSettings *m_settings;  // not owned; may be null
    QWidget *m_mainWindow = nullptr;
    double m_uiScale = 1.0;
};

#endif
