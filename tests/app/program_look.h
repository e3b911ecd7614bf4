// The program's look as it was before a test whose main window changed it (a UI scale sets the
// application's font and style sheet, which outlive the window).
#ifndef QUORSEL_TEST_PROGRAM_LOOK_H
#define QUORSEL_TEST_PROGRAM_LOOK_H

#include <QApplication>
#include <QFont>
#include <QScopeGuard>

// Puts the application's font and style sheet back as they were, once the guard goes.
inline auto restoreLook()
{
    return qScopeGuard([font = QApplication::font(), sheet = qApp->styleSheet()] {
        QApplication::setFont(font);
        qApp->setStyleSheet(sheet);
    });
}

#endif
