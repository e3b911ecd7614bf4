// Explains the device's 16-bit status word bit by bit: the word in hexadecimal above a tree
// of the sixteen bits (15 first), each with its name, value and meaning, coloured by state.
#ifndef QUORSEL_DIALOG_BIT_STATUS_H
#define QUORSEL_DIALOG_BIT_STATUS_H

#include <QDialog>
#include <QMap>

#include "status_bits.h"

class QTreeWidgetItem;
namespace Ui {
class dialog_bit_status;
}

class dialog_bit_status : public QDialog {
    Q_OBJECT
public:
    explicit dialog_bit_status(QWidget *parent = nullptr);
    ~dialog_bit_status() override;

    // Shows the word and rebuilds the tree, also while the dialog is closed.
    void setStatusWord(quint16 word);
    quint16 statusWord() const { return m_statusWord; }
    // Back to no word at all (before any device): "STATUS:" over an empty tree.
    void clear();
    // 1 when bit `n` (0..15) of the word is set, else 0.
    int isBitSet(int n) const;
    // Every set bit of the word that means something, lowest first, as "name: what it means
    // when set".
    QStringList activeFlags() const;
    // 548 x 488 at the program's UI scale, or what the bits need if more: the dialog exists
    // from the start, so the scale's fitting of windows sizes it before any word came.
    QSize sizeHint() const override;

private:
    void rebuild();
    // The largest the tree can be with the dialog inside the available area of the screen the
    // shell fits it into (availableAreaOf); invalid without a screen.
    QSize roomForTree() const;
    QTreeWidgetItem *createItem(int bit, int value) const;

    Ui::dialog_bit_status *ui;
    quint16 m_statusWord = 0;
    QMap<int, StatusBitInfo> m_bitTable;
};

#endif
