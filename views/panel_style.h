// Looks shared by the device panels.
#ifndef QUORSEL_PANEL_STYLE_H
#define QUORSEL_PANEL_STYLE_H

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

// The panels rewrite every known field at the bus rate; a field whose text stays the same is
// left alone, so it is neither laid out nor repainted again.
template <typename TextWidget>
inline bool setTextIfChanged(TextWidget *widget, const QString &text)
{
    if (widget->text() == text) return false;
    widget->setText(text);
    return true;
}

// Setting a style sheet repolishes the widget even when the sheet is the same; the panels
// redraw at the bus rate, so they set one only when it changes.
inline void setStyleSheetIfChanged(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() != styleSheet) widget->setStyleSheet(styleSheet);
}

// A widget repainted at the bus rate that covers all of its area (`fill`: by first painting
// the colour of the page under it) spares the page, the tab pane and the group boxes behind it
// a repaint each time. Style sheets reset the attribute that tells this whenever they polish a
// widget, so it is set again each time.
class OpaqueRepaint : public QObject {
public:
    OpaqueRepaint(bool fill, QObject *parent) : QObject(parent), m_fill(fill) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
            widget->setAttribute(Qt::WA_OpaquePaintEvent);
        } else if (m_fill && event->type() == QEvent::Paint) {
            QPainter painter(widget);
            painter.fillRect(static_cast<QPaintEvent *>(event)->rect(), pageColour(widget));
        }
        return false;
    }

private:
    // Labels and group boxes are see-through: the colour is that of the first ancestor with
    // a solid background of its own.
    static QColor pageColour(const QWidget *widget)
    {
        for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
            const QColor colour = w->palette().color(QPalette::Window);
            if (colour.alpha() == 255) return colour;
        }
        return widget->palette().color(QPalette::Window);
    }

    bool m_fill;
};

// The gauges and the texts under them, repainted over the page's colour.
inline void repaintOverPageColour(QObject *owner, const QList<QWidget *> &widgets)
{
    auto *opaque = new OpaqueRepaint(true, owner);
    for (QWidget *widget : widgets) {
        widget->installEventFilter(opaque);
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
    }
}

// A field at least wide enough for `widestText` in its own font (a wider minimum stays).
inline void fitFieldTo(QLineEdit *field, const QString &widestText)
{
    field->ensurePolished();
    const int width =
        field->minimumSizeHint().width() + field->fontMetrics().horizontalAdvance(widestText);
    if (field->minimumWidth() < width) field->setMinimumWidth(width);
}

// The value fields keep the theme's font and frame. Each is at least wide enough for
// `minimumChars` characters (a minimum the form gives stays when it is larger), so a window too
// small for its fields grows instead of cutting their texts; the UI scale scales these
// minimums. Rewritten at the bus rate, a field repaints over the page's colour first (its
// rounded corners show it), which spares the page and the group boxes behind it a repaint.
inline void prepareValueFields(QWidget *panel, int minimumChars)
{
    auto *opaque = new OpaqueRepaint(true, panel);
    for (QLineEdit *field : panel->findChildren<QLineEdit *>()) {
        field->installEventFilter(opaque);
        fitFieldTo(field, QString(minimumChars, '0'));
    }
}

// A label whose text changes at the bus rate asks its page to lay out again every time, and a
// tab widget repaints its whole page for that. A label of fixed size, wide enough for the
// widest text it will show, leaves the layout alone; `layout` keeps it centred.
inline void fixLabelSize(QLabel *label, QLayout *layout, const QString &widestText)
{
    label->ensurePolished();
    const QFontMetrics metrics = label->fontMetrics();
    label->setFixedSize(metrics.horizontalAdvance(widestText) + 2 * metrics.averageCharWidth(),
                        label->sizeHint().height());
    layout->setAlignment(label, Qt::AlignHCenter);
}

#endif
