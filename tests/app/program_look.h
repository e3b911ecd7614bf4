// The program's look as it was before a test whose main window changed it (a UI scale sets the
// application's font and style sheet, which outlive the window), and the look a new process of
// the program starts with.
#ifndef QUORSEL_TEST_PROGRAM_LOOK_H
#define QUORSEL_TEST_PROGRAM_LOOK_H

#include <QApplication>
#include <QFont>
#include <QScopeGuard>
#include <QSettings>

#include "startup_settings.h"

// Puts the application's font and style sheet back as they were, once the guard goes.
inline auto restoreLook()
{
    return qScopeGuard([font = QApplication::font(), sheet = qApp->styleSheet()] {
        QApplication::setFont(font);
        qApp->setStyleSheet(sheet);
    });
}

// The look of a program started with these settings, before its main window is built: the
// font the start-up sets (unscaled) and no style sheet. A main window built in the same test
// process after another one left a scale's font behind (28 px after 2.0, where a start has
// 14 px) is then built as after a restart. The look before goes back once the guard goes.
inline auto lookOfANewProcess(const QSettings &settings)
{
    auto guard = restoreLook();
    QApplication::setFont(startupFont(settings));
    qApp->setStyleSheet(QString());
    return guard;
}

#endif
