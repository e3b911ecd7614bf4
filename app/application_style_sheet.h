// Sets the application's style sheet with each widget polished once.
//
// Qt 5.15 repolishes an application whose sheet changes in place by walking every styled widget
// and, below each of them, its whole subtree again: a widget is polished once for itself and once
// more for each of its ancestors. With every tool window built that took 0.5 s to 0.8 s of a UI
// scale step on the window's thread, where the serial link is read. This walks the same widgets
// with the same polish and style-change event, once each, parents before their children: the
// same result in a fraction of the time.
#ifndef QUORSEL_APPLICATION_STYLE_SHEET_H
#define QUORSEL_APPLICATION_STYLE_SHEET_H

class QString;

void setApplicationStyleSheet(const QString &sheet);

#endif
