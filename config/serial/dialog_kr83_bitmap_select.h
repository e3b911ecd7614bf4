// Chooses the field groups the device's KR83 packet carries: one check box per known group
// (bits 0 to 19). It sends nothing; the profile page hands it the current bitmap and takes the
// edited bits back, keeping the bits no box shows.
#ifndef QUORSEL_DIALOG_KR83_BITMAP_SELECT_H
#define QUORSEL_DIALOG_KR83_BITMAP_SELECT_H

#include <QDialog>
#include <QList>
#include <QPair>

class QCheckBox;

namespace Ui {
class dialog_kr83_bitmap_select;
}

class dialog_kr83_bitmap_select : public QDialog {
    Q_OBJECT
public:
    explicit dialog_kr83_bitmap_select(QWidget *parent = nullptr);
    ~dialog_kr83_bitmap_select() override;

    // Checks the box of every set bit; the title shows the whole value, bits 20 to 31 too.
    void setBitmap(quint32 bitmap);
    // The bits of the checked boxes.
    quint32 bitmap() const;
    // The bits of all boxes: the part of a bitmap this dialog edits.
    quint32 editableMask() const;
    // The title from the checked boxes.
    void updateTitle();

private:
    void buildFieldBoxes();
    void showTitle(quint32 bitmap);

    Ui::dialog_kr83_bitmap_select *m_ui;
    QList<QPair<QCheckBox *, int>> m_fieldBoxes;
};

#endif
