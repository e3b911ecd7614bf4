#include "screen_area.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect availableAreaOf(const QWidget *window)
{
    if (!window) return QRect();
    const QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen) screen = window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize frameExtent(const QWidget *window)
{
    return (window->frameGeometry().size() - window->geometry().size()).expandedTo(QSize(0, 0));
}
