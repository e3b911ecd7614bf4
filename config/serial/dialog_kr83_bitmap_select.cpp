/*
 * Matches each known KR83 field bit to the form's check box named "cb_bit<bit>", labels it with
 * the field and its bit, and keeps the pairs for setBitmap, bitmap and editableMask to read. Each
 * toggle and the Clear button refresh the title, which shows the checked bits in hexadecimal.
 */
#include "dialog_kr83_bitmap_select.h"

#include <QCheckBox>

#include "kr83_fields.h"
#include "ui_dialog_kr83_bitmap_select.h"

dialog_kr83_bitmap_select::dialog_kr83_bitmap_select(QWidget *parent)
    : QDialog(parent), m_ui(new Ui::dialog_kr83_bitmap_select)
{
    m_ui->setupUi(this);
    buildFieldBoxes();
    connect(m_ui->btn_clear, &QPushButton::clicked, this, [this] {
        for (const auto &box : qAsConst(m_fieldBoxes)) box.first->setChecked(false);
        updateTitle();
    });
    for (const auto &box : qAsConst(m_fieldBoxes))
        connect(box.first, &QCheckBox::toggled, box.first, [this] { updateTitle(); });
}

dialog_kr83_bitmap_select::~dialog_kr83_bitmap_select()
{
    delete m_ui;
}

void dialog_kr83_bitmap_select::buildFieldBoxes()
{
    for (const Kr83FieldBit &field : kr83FieldBits()) {
        auto *box = findChild<QCheckBox *>(QStringLiteral("cb_bit%1").arg(field.bit));
        // A field with no box in the form is left out, so its bit stays outside both bitmap() and
        // editableMask().
        if (!box) continue;
        box->setText(QStringLiteral("%1 (bit %2)").arg(field.label).arg(field.bit));
        m_fieldBoxes.append(qMakePair(box, field.bit));
    }
}

void dialog_kr83_bitmap_select::setBitmap(quint32 bitmap)
{
    for (const auto &box : qAsConst(m_fieldBoxes))
        box.first->setChecked((bitmap >> box.second) & 1u);
    // Checking the boxes above already set the title from their bits alone; this shows the whole
    // given value instead, bits without a box included.
    showTitle(bitmap);
}

quint32 dialog_kr83_bitmap_select::bitmap() const
{
    quint32 bits = 0;
    for (const auto &box : m_fieldBoxes)
        if (box.first->isChecked()) bits |= 1u << box.second;
    return bits;
}

quint32 dialog_kr83_bitmap_select::editableMask() const
{
    quint32 mask = 0;
    for (const auto &box : m_fieldBoxes) mask |= 1u << box.second;
    return mask;
}

void dialog_kr83_bitmap_select::updateTitle()
{
    showTitle(bitmap());
}

void dialog_kr83_bitmap_select::showTitle(quint32 bitmap)
{
    // For example, 26 becomes "KR83 Bitmap: 0x1A".
    setWindowTitle(tr("KR83 Bitmap: 0x%1").arg(QString::number(bitmap, 16).toUpper()));
}
