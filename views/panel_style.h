// Looks shared by the device panels.
#ifndef QUORSEL_PANEL_STYLE_H
#define QUORSEL_PANEL_STYLE_H

#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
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

// The value fields hold numbers padded with spaces to fixed widths: in a fixed-pitch face
// they line up digit by digit. Only the family is set, so the size still follows the
// application's font and UI scale. Each field is at least wide enough for `minimumChars`
// characters (a minimum the form gives stays when it is larger), so a window too small for
// its fields grows instead of cutting their texts; the UI scale scales these minimums.
inline void prepareValueFields(QWidget *panel, int minimumChars)
{
    QFont fixedPitch;
    fixedPitch.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    fixedPitch.setStyleHint(QFont::TypeWriter);
    for (QLineEdit *field : panel->findChildren<QLineEdit *>()) {
        field->setFont(fixedPitch);
        field->ensurePolished();
        const int text = field->fontMetrics().horizontalAdvance(QString(minimumChars, '0'));
        const int width = field->minimumSizeHint().width() + text;
        if (field->minimumWidth() < width) field->setMinimumWidth(width);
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
