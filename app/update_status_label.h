// The status line of the Check for Updates dialog, plain text. Its words wrap, and a word longer
// than a line (a long host name or address in a failure's reason) breaks where the line ends,
// so that no text is cut; its height follows its width.
#ifndef QUORSEL_UPDATE_STATUS_LABEL_H
#define QUORSEL_UPDATE_STATUS_LABEL_H

#include <QLabel>

class QDialog;
class QTextLayout;

class UpdateStatusLabel : public QLabel {
public:
    UpdateStatusLabel(const QString &text, QWidget *parent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // A few characters wide: the line breaks where the room ends.
    QSize minimumSizeHint() const override;

    // A window takes no height from a label whose height follows its width: `dialog` is given
    // the height its layout needs at the dialog's width. For each change of the text.
    static void fitHeightToText(QDialog *dialog);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The frame, the contents margins and the margin on both sides.
    QSize around() const;
    // Lays the text out in lines of `width`; returns the height they take.
    int layOut(QTextLayout *layout, int width) const;
};

#endif
