// The program's look on windows a test builds without the main window, as the main window sets
// it: the stored theme's style sheet with its font size rule, and at a UI scale the application
// font and the sizes of one window's widgets; and the look as it was after a test that changed it.
#ifndef QUORSEL_TEST_PROGRAM_LOOK_H
#define QUORSEL_TEST_PROGRAM_LOOK_H

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QScopeGuard>
#include <QSettings>
#include <QWidget>

#include "appearance.h"
#include "widget_scale.h"

inline int programFontPixelSize(QSettings *settings, double scale)
{
    return scaledFontPixelSize(
        settings->value(QLatin1String(kFontSizeKey), kFontSizeDefault).toInt(), scale);
}

inline QString programStyleSheet(QSettings *settings, double scale = 1.0)
{
    QFile sheet(styleSheetPathForTheme(
        settings->value(QLatin1String(kThemeKey), QLatin1String(kThemeDefault)).toString()));
    const QString text = sheet.open(QIODevice::ReadOnly | QIODevice::Text)
                             ? QString::fromUtf8(sheet.readAll())
                             : QString();
    return withFontSizeRule(text, programFontPixelSize(settings, scale));
}

// Puts the application's font and style sheet back as they were, once the guard goes: for a
// test whose main window scaled them.
inline auto restoreLook()
{
    return qScopeGuard([font = QApplication::font(), sheet = qApp->styleSheet()] {
        QApplication::setFont(font);
        qApp->setStyleSheet(sheet);
    });
}

inline void applyProgramLook(QSettings *settings, double scale, QWidget *window)
{
    QFont font = QApplication::font();
    font.setPixelSize(programFontPixelSize(settings, scale));
    QApplication::setFont(font);
    qApp->setStyleSheet(programStyleSheet(settings, scale));
    for (QWidget *child : window->findChildren<QWidget *>()) scaleWidgetSizes(child, scale);
}

#endif
