/*
 * Takes a snapshot of the line edits under a page, then writes their texts, styles and tool tips
 * back, with the cursor at the start.
 */
#include "initial_field_texts.h"

#include <QLineEdit>

#include "panel_style.h"

void InitialFieldTexts::capture(QWidget *page)
{
    // Clearing first means a second capture replaces the snapshot instead of adding duplicates.
    m_fields.clear();
    for (QLineEdit *field : page->findChildren<QLineEdit *>())
        m_fields.append({field, field->text(), field->styleSheet(), field->toolTip()});
}

void InitialFieldTexts::restore() const
{
    for (const Field &f : m_fields) {
        setTextIfChanged(f.field, f.text);
        setStyleSheetIfChanged(f.field, f.styleSheet);
        f.field->setToolTip(f.toolTip);
        f.field->setCursorPosition(0);
    }
}
