/*
 * Replaces QLabel's own wrapping and painting with a QTextLayout pass that may break inside a
 * word. Size queries and painting both go through the same layOut routine, so the height asked for
 * matches what is drawn. heightForWidth and sizeHint lay the text out into a throwaway layout.
 * paintEvent lays it out again inside the contents rectangle. around() supplies the margins both
 * subtract.
 */
#include "update_status_label.h"

#include <QDialog>
#include <QLayout>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>

UpdateStatusLabel::UpdateStatusLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Plain text keeps every character literal, so layOut measures exactly the string that is
    // drawn.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int UpdateStatusLabel::heightForWidth(int width) const
{
    QTextLayout layout;
    // For example, width 300 with zero contents margins and margin 4 lays the text out at 292 and
    // adds 8 to its height.
    return layOut(&layout, width - around().width()) + around().height();
}

QSize UpdateStatusLabel::sizeHint() const
{
    // The hint is never narrower than the label's minimum width; its height is the wrapped text's
    // height at that width.
    const int width = qMax(minimumWidth(), QLabel::sizeHint().width());
    return QSize(width, heightForWidth(width));
}

QSize UpdateStatusLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 4, fontMetrics().height()) + around();
}

void UpdateStatusLabel::fitHeightToText(QDialog *dialog)
{
    QLayout *layout = dialog->layout();
    // Activating first makes the layout take the current text into account before its height is
    // read.
    layout->activate();
    // A layout without height-for-width falls back to its size hint's height.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                   : layout->totalSizeHint().height();
    // The minimum is set before the resize, so the dialog cannot then be made shorter than the
    // text.
    dialog->setMinimumHeight(height);
    dialog->resize(dialog->width(), height);
}

void UpdateStatusLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    // This is the same room that around() subtracts in heightForWidth, so drawing wraps exactly as
    // measured.
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    const int height = layOut(&layout, room.width());
    int top = room.top();
    // Extra room is split by the vertical alignment. When the text is taller than the room, qMax
    // keeps it at the top.
    if (alignment() & Qt::AlignVCenter)
        top += qMax(0, room.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += qMax(0, room.height() - height);
    // The palette carries the colour of the label's style sheet (red for a failure).
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(room.left(), top));
}

QSize UpdateStatusLabel::around() const
{
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right() + 2 * margin(), m.top() + m.bottom() + 2 * margin());
}

int UpdateStatusLabel::layOut(QTextLayout *layout, int width) const
{
    layout->setText(text());
    layout->setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal height = 0;
    // Lines are created until the text runs out, each placed directly below the previous one.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // A width of zero or less is raised to 1, so each line still gets a positive width.
        line.setLineWidth(qMax(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout->endLayout();
    // The height is rounded up, so fractional line heights never clip the bottom of the last line.
    return qCeil(height);
}
