/*
 * Shows a 16-bit status word as a label above a tree of sixteen rows. setStatusWord stores the
 * word and calls rebuild, which recreates every row through createItem and then sizes the tree to
 * its contents. createItem takes names and texts from the StatusBits table and colours from
 * StatusBits::style. The size is capped by roomForTree, the screen space left after the window
 * frame, layout margins, label and button box. clear and the accessors work only on m_statusWord.
 */
#include "dialog_bit_status.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidgetItem>

#include "plot_style.h"
#include "screen_area.h"
#include "ui_dialog_bit_status.h"

namespace {

// The column order must match the header labels and the widths array. ColumnCount sizes both.
enum Column { ColumnBit, ColumnName, ColumnValue, ColumnDescription, ColumnCount };

}  // namespace

dialog_bit_status::dialog_bit_status(QWidget *parent)
    : QDialog(parent), ui(new Ui::dialog_bit_status), m_bitTable(StatusBits::table())
{
    ui->setupUi(this);
    setWindowTitle(tr("Status"));
    ui->label->setText(tr("STATUS:"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    QTreeWidget *tree = ui->treeWidget;
    tree->setColumnCount(ColumnCount);
    tree->setHeaderLabels({tr("Bit"), tr("Name"), tr("Value"), tr("Description")});
    // These are starting widths only; rebuild resizes each column to its contents.
    const int widths[ColumnCount] = {50, 120, 60, 450};
    for (int column = 0; column < ColumnCount; ++column)
        tree->setColumnWidth(column, widths[column]);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setAlternatingRowColors(true);
    tree->setRootIsDecorated(false);
}

dialog_bit_status::~dialog_bit_status()
{
    delete ui;
}

void dialog_bit_status::setStatusWord(quint16 word)
{
    // The panel hands over every word it receives, mostly the same one: the rows stay.
    if (word == m_statusWord && ui->treeWidget->topLevelItemCount() > 0) return;
    // After clear() the tree is empty, so a word of 0 still gets past the check above and builds
    // its rows.
    m_statusWord = word;
    // The word is shown as four lowercase hex digits with zero padding, for example 165 gives
    // "STATUS: 0x00a5".
    ui->label->setText(tr("STATUS: 0x%1").arg(word, 4, 16, QLatin1Char('0')));
    rebuild();
}

QSize dialog_bit_status::sizeHint() const
{
    return QDialog::sizeHint().expandedTo(plotstyle::scaledWindowSize(this, QSize(548, 488)));
}

void dialog_bit_status::clear()
{
    // Resetting to 0 and emptying the tree makes the next setStatusWord rebuild, whatever word it
    // brings.
    m_statusWord = 0;
    ui->label->setText(tr("STATUS:"));
    ui->treeWidget->clear();
}

QStringList dialog_bit_status::activeFlags() const
{
    return StatusBits::activeFlags(m_statusWord, m_bitTable);
}

int dialog_bit_status::isBitSet(int n) const
{
    // An out-of-range n gives 0 instead of shifting by a negative or oversized count.
    if (n < 0 || n > 15) return 0;
    return (m_statusWord >> n) & 1;
}

void dialog_bit_status::rebuild()
{
    QTreeWidget *tree = ui->treeWidget;
    tree->clear();
    for (int bit = 15; bit >= 0; --bit)
        tree->addTopLevelItem(createItem(bit, (m_statusWord >> bit) & 1));
    // From the contents, not the columns: the last column stretches to the tree's width.
    const QAbstractItemView *view = tree;
    // The width is both frame sides plus two average characters of slack, plus for each column the
    // larger of its contents and its header.
    int width = 2 * tree->frameWidth() + tree->fontMetrics().averageCharWidth() * 2;
    for (int column = 0; column < ColumnCount; ++column) {
        tree->resizeColumnToContents(column);
        width += qMax(view->sizeHintForColumn(column), tree->header()->sectionSizeHint(column));
    }
    int height = 2 * tree->frameWidth() + tree->header()->sizeHint().height();
    for (int row = 0; row < tree->topLevelItemCount(); ++row) height += tree->sizeHintForRow(row);
    // The tree has no scroll bars: it asks for the size of its contents, so neither the longest
    // description nor a row is ever cut off. Unless the screen has less room (a large UI
    // scale): the dialog would reach past the screen's edge, out of reach; it takes what the
    // screen has and the tree scrolls.
    // A scroll bar one way takes room the other way.
    const QSize room = roomForTree();
    // For example, with room 600×400, a horizontal bar 15 high and a vertical bar 15 wide: a width
    // of 700 is wide, so the height 380 becomes 395 and stays within the room. A width of 580 and
    // a height of 420 are tall only, so the width becomes 595, which still fits.
    bool wide = room.isValid() && width > room.width();
    if (wide) height += tree->horizontalScrollBar()->sizeHint().height();
    const bool tall = room.isValid() && height > room.height();
    if (tall && !wide) {
        width += tree->verticalScrollBar()->sizeHint().width();
        wide = width > room.width();
    }
    tree->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    tree->setVerticalScrollBarPolicy(tall ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (wide) width = room.width();
    if (tall) height = room.height();
    if (tree->minimumWidth() != width) tree->setMinimumWidth(width);
    if (tree->minimumHeight() != height) tree->setMinimumHeight(height);
}

QSize dialog_bit_status::roomForTree() const
{
    const QRect available = availableAreaOf(this);
    // Without a screen area the size is invalid, and rebuild then never turns on scroll bars or
    // caps the size.
    if (available.isEmpty()) return QSize();
    const QMargins margins = ui->gridLayout->contentsMargins();
    const QSize frame = frameExtent(this);
    // A negative spacing counts as 0.
    const int spacing = qMax(0, ui->gridLayout->verticalSpacing());
    const int above = ui->label->sizeHint().height() + spacing;
    const int below = ui->buttonBox->sizeHint().height() + spacing;
    return QSize(
        available.width() - frame.width() - margins.left() - margins.right(),
        available.height() - frame.height() - margins.top() - margins.bottom() - above - below);
}

QTreeWidgetItem *dialog_bit_status::createItem(int bit, int value) const
{
    // A bit missing from the table shows as "Unknown" with empty texts and is not treated as
    // reserved.
    const StatusBitInfo info = m_bitTable.value(
        bit, StatusBitInfo{QStringLiteral("Unknown"), QString(), QString(), false});
    auto *item = new QTreeWidgetItem;
    item->setText(ColumnBit, QString::number(bit));
    item->setText(ColumnName, info.name);
    item->setText(ColumnValue, value ? QStringLiteral("1") : QStringLiteral("0"));
    item->setText(ColumnDescription, value ? info.textWhenSet : info.textWhenClear);

    const StatusBitStyle style = StatusBits::style(bit, info.reserved, value != 0);
    item->setBackground(ColumnValue, style.background);
    item->setForeground(ColumnValue, style.foreground);
    if (style.bold) {
        QFont font = item->font(ColumnValue);
        font.setWeight(QFont::Bold);
        item->setFont(ColumnValue, font);
    }
    // When the style has no description background, the description cell keeps the tree's
    // alternating row colours.
    if (style.descriptionBackground.isValid()) {
        item->setBackground(ColumnDescription, style.descriptionBackground);
        item->setForeground(ColumnDescription, style.descriptionForeground);
    }
    return item;
}
