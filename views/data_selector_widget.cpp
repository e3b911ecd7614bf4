/*
 * Builds the signal picker's source combo and catalogue tree, and keeps both in step with the node
 * values the bus reports. Each update either adds a source (appended to m_sourceOrder, labelled in
 * m_sourceLabels), removes it when the map is empty, or, for the current source, adds its field
 * names to that source's seen set. After each change the combo is rebuilt from the order list with
 * its signals blocked, and the seen set goes to SeenFilterProxy, which greys catalogue items the
 * source has not sent. Tree picks are mapped back through the proxy and emitted as DataSelection
 * records tagged with the current source key.
 */
#include "data_selector_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "data_bus.h"
#include "data_catalog_model.h"
#include "data_frame.h"
#include "settings_keys.h"

// Passes the catalogue through unchanged, greying the text of every item none of whose signals
// the current source has sent. An empty seen set greys nothing (no data yet).
class SeenFilterProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    ~SeenFilterProxy() override = default;

    void setSeenSignals(const QSet<QString> &seen)
    {
        // Equal sets return early, so updates that bring no new field names do not invalidate the
        // proxy and repaint the tree.
        if (seen == m_seenSet) return;
        m_seenSet = seen;
        invalidate();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ForegroundRole && !m_seenSet.isEmpty() && !isSeen(mapToSource(index)))
            return QColor(Qt::gray);
        return QSortFilterProxyModel::data(index, role);
    }

    // Greyed items stay selectable and enabled, because only their colour marks them as unseen; no
    // item is editable through the proxy.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }

private:
    // Works on source indexes. A subgroup counts if any name in its signal list is in the set, a
    // signal by its own name, and a group if any child counts. For example, with the set {"a"}, a
    // subgroup listing ["a","b"] is seen, and so is its group.
    bool isSeen(const QModelIndex &item) const
    {
        if (m_seenSet.isEmpty()) return true;
        switch (item.data(CatalogKindRole).toInt()) {
            case CatalogSubgroup:
                for (const QString &s : item.data(CatalogSignalListRole).toStringList())
                    if (m_seenSet.contains(s)) return true;
                return false;
            case CatalogSignal: return m_seenSet.contains(item.data(CatalogSignalRole).toString());
            case CatalogGroup: {
                const QAbstractItemModel *model = item.model();
                for (int row = 0; row < model->rowCount(item); ++row)
                    if (isSeen(model->index(row, 0, item))) return true;
                return false;
            }
            // Items with no kind are never greyed.
            default: return true;
        }
    }

    QSet<QString> m_seenSet;
};

DataSelectorWidget::DataSelectorWidget(DataBus *bus, QWidget *parent) : QWidget(parent), m_bus(bus)
{
    buildUi();
    connectSignals();
}

DataSelectorWidget::~DataSelectorWidget() = default;

void DataSelectorWidget::buildUi()
{
    m_catalogModel = new DataCatalogModel(this);
    m_proxy = new SeenFilterProxy(this);
    m_proxy->setSourceModel(m_catalogModel);
    // The resource is registered before load() so that the ":/" path resolves.
    registerCatalogResource();
    m_catalogModel->load(QStringLiteral(":/data_sources.json"));

    // Catalogue texts default to Chinese when settings exist but hold no language; the rest of
    // the program treats that case as English. Read once: a change applies after a restart.
    auto *settings = qvariant_cast<QSettings *>(qApp->property("globalSettings"));
    // Without global settings, the model keeps its own default language.
    if (settings)
        m_catalogModel->setLanguage(
            settings->value(QLatin1String(kLanguageKey), QLatin1String(kCatalogueLanguageDefault))
                .toString());

    m_sourceCombo = new QComboBox(this);
    m_sourceCombo->setObjectName(QStringLiteral("sourceCombo"));
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("catalogTree"));
    m_tree->setModel(m_proxy);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->header()->hide();
    m_tree->header()->setSectionResizeMode(QHeaderView::Stretch);
    // The combo stays disabled until rebuildSourceCombo finds at least one source.
    m_sourceCombo->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(tr("Source:"), this));
    layout->addWidget(m_sourceCombo);
    layout->addWidget(m_tree);
}

void DataSelectorWidget::connectSignals()
{
    if (m_bus)
        connect(m_bus, &DataBus::nodeValuesUpdated, this, &DataSelectorWidget::onNodeValuesUpdated);
    connect(m_sourceCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DataSelectorWidget::onSourcePicked);
    // This uses currentChanged, so moving through the tree with the keyboard also emits
    // selectionChanged.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { emit selectionChanged(currentSelection()); });
    connect(m_tree, &QTreeView::doubleClicked, this,
            [this] { emit selectionActivated(currentSelection()); });
}

DataSelection DataSelectorWidget::currentSelection() const
{
    const QModelIndex current = m_tree->currentIndex();
    if (!current.isValid()) return DataSelection();
    // The row's first column is read and mapped to the catalogue model, because selectionFromIndex
    // accepts only indexes of that model.
    const QModelIndex source = m_proxy->mapToSource(current.sibling(current.row(), 0));
    return m_catalogModel->selectionFromIndex(source, m_currentSource);
}

void DataSelectorWidget::onNodeValuesUpdated(const QString &sessionId, const QString &nodeId,
                                             const QMap<QString, double> &values)
{
    const QString key = DataFrameUtils::sessionNodeKey(sessionId, nodeId);
    // An unknown key is ignored. Otherwise sourceChanged is emitted even when the current source
    // is unchanged. The removed source's seen set stays in m_seenSignals.
    if (values.isEmpty()) {
        if (!m_sourceLabels.contains(key)) return;
        const bool wasCurrent = key == m_currentSource;
        removeSource(key);
        rebuildSourceCombo();
        emit sourceChanged(m_currentSource);
        if (wasCurrent) refreshSeenFilter();
        return;
    }

    const bool isNew = !m_sourceLabels.contains(key);
    // The label is refreshed on every update, but a key joins the order list only once, at the
    // end.
    m_sourceLabels.insert(key, DataFrameUtils::nodeLabel(sessionId, nodeId));
    if (isNew) m_sourceOrder.append(key);

    // The first source becomes current on its own. Later sources only extend the combo. For
    // example, if A is current and B publishes for the first time, the combo lists A then B,
    // sourceChanged(A) is emitted, and B's fields are not recorded.
    if (m_currentSource.isEmpty()) {
        m_currentSource = key;
        rebuildSourceCombo();
        emit sourceChanged(m_currentSource);
    } else {
        if (isNew) {
            rebuildSourceCombo();
            emit sourceChanged(m_currentSource);
        }
        if (key != m_currentSource) return;
    }

    // operator[] creates the set the first time a source is current with data.
    QSet<QString> &seen = m_seenSignals[m_currentSource];
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) seen.insert(it.key());
    refreshSeenFilter();
}

void DataSelectorWidget::onSourcePicked(int index)
{
    if (index < 0) return;
    const QString key = m_sourceCombo->itemData(index).toString();
    if (key.isEmpty()) return;
    // Picking the source that is already current returns false here, so nothing is rebuilt or
    // emitted.
    if (!selectSource(key)) return;
    rebuildSourceCombo();
    refreshSeenFilter();
    emit sourceChanged(m_currentSource);
}

bool DataSelectorWidget::selectSource(const QString &key)
{
    if (!m_sourceLabels.contains(key) || key == m_currentSource) return false;
    m_currentSource = key;
    return true;
}

void DataSelectorWidget::removeSource(const QString &key)
{
    if (!m_sourceLabels.contains(key)) return;
    m_sourceLabels.remove(key);
    m_sourceOrder.removeAll(key);
    // When the current source is removed, the earliest remaining source takes over, or none if the
    // list is empty.
    if (key == m_currentSource)
        m_currentSource = m_sourceOrder.isEmpty() ? QString() : m_sourceOrder.first();
}

void DataSelectorWidget::rebuildSourceCombo()
{
    // Blocking signals keeps clear(), addItem() and setCurrentIndex() from re-entering
    // onSourcePicked. The previous blocked state is restored afterwards.
    const bool wasBlocked = m_sourceCombo->blockSignals(true);
    m_sourceCombo->clear();
    for (const QString &key : qAsConst(m_sourceOrder))
        m_sourceCombo->addItem(m_sourceLabels.value(key, key), key);
    // This is an exact, case-sensitive match on the node key. With no current source it gives -1,
    // and the index is left where clear() and addItem() put it.
    const int current = m_sourceCombo->findData(m_currentSource, Qt::UserRole,
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (current >= 0) m_sourceCombo->setCurrentIndex(current);
    m_sourceCombo->setEnabled(m_sourceCombo->count() > 0);
    m_sourceCombo->blockSignals(wasBlocked);
}

void DataSelectorWidget::refreshSeenFilter()
{
    // A source that has no seen set yet gets an empty set, so nothing is greyed.
    m_proxy->setSeenSignals(m_seenSignals.value(m_currentSource));
}
