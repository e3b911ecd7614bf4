#include "application_style_sheet.h"

#include <QApplication>
#include <QEvent>
#include <QSet>
#include <QStyle>
#include <QWidget>

namespace {

void repolishTree(QWidget *widget, QEvent *styleChange)
{
    widget->style()->polish(widget);
    QCoreApplication::sendEvent(widget, styleChange);
    // A copy: a widget may make or drop children as it takes its new style.
    const QObjectList children = widget->children();
    for (QObject *child : children)
        if (child->isWidgetType()) repolishTree(static_cast<QWidget *>(child), styleChange);
}

}  // namespace

void setApplicationStyleSheet(const QString &sheet)
{
    // The first sheet, or none: Qt sets the style anew, once per widget.
    if (qApp->styleSheet().isEmpty() || sheet.isEmpty()) {
        qApp->setStyleSheet(sheet);
        return;
    }
    // The widgets Qt would walk: those the sheet styled, which are the polished ones; each is
    // walked with all its widgets below it, as Qt does.
    QList<QWidget *> roots;
    const QWidgetList all = QApplication::allWidgets();
    const QSet<QWidget *> polished = [&all] {
        QSet<QWidget *> set;
        for (QWidget *widget : all)
            if (widget->testAttribute(Qt::WA_WState_Polished)) set.insert(widget);
        return set;
    }();
    for (QWidget *widget : polished)
        if (widget->isWindow() || !polished.contains(widget->parentWidget())) roots.append(widget);
    // Qt's own walk goes over the widgets its style caches hold: emptied here (for the
    // application, the sheet's style also forgets its parsed sheet), the sheet is set without
    // a walk, and the walk below takes its place. The style of the whole application is then
    // polished again, as unpolishing it undid.
    QStyle *style = qApp->style();
    style->unpolish(qApp);
    qApp->setStyleSheet(sheet);
    style->polish(qApp);
    QEvent styleChange(QEvent::StyleChange);
    for (QWidget *root : qAsConst(roots)) repolishTree(root, &styleChange);
}
