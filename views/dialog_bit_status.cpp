#include "dialog_bit_status.h"

#include <QHeaderView>
#include <QScreen>
#include <QTreeWidgetItem>
#include <algorithm>

#include "plot_style.h"
#include "ui_dialog_bit_status.h"

namespace {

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
    m_statusWord = word;
    ui->label->setText(tr("STATUS: 0x%1").arg(word, 4, 16, QLatin1Char('0')));
    rebuild();
}

QSize dialog_bit_status::sizeHint() const
{
    return QDialog::sizeHint().expandedTo(plotstyle::scaledWindowSize(this, QSize(548, 488)));
}

void dialog_bit_status::clear()
{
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
    int width = 2 * tree->frameWidth() + tree->fontMetrics().averageCharWidth() * 2;
    for (int column = 0; column < ColumnCount; ++column) {
        tree->resizeColumnToContents(column);
        width += qMax(view->sizeHintForColumn(column), tree->header()->sectionSizeHint(column));
    }
    // The tree has no scroll bars: it asks for the width of its contents, so the longest
    // description is never cut off. Unless the screen has less room (a large UI scale): the
    // dialog would reach past the screen's edge, out of reach; it takes what the screen has
    // and the tree scrolls sideways.
    const int room = roomForTree();
    const bool fits = room <= 0 || width <= room;
    tree->setHorizontalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (!fits) width = room;
    if (tree->minimumWidth() != width) tree->setMinimumWidth(width);
}

int dialog_bit_status::roomForTree() const
{
    const QScreen *screen = this->screen();
    if (!screen) return 0;
    const QMargins margins = ui->gridLayout->contentsMargins();
    const int frame = std::max(0, frameGeometry().width() - geometry().width());
    return screen->availableGeometry().width() - frame - margins.left() - margins.right();
}

QTreeWidgetItem *dialog_bit_status::createItem(int bit, int value) const
{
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
    if (style.descriptionBackground.isValid()) {
        item->setBackground(ColumnDescription, style.descriptionBackground);
        item->setForeground(ColumnDescription, style.descriptionForeground);
    }
    return item;
}
