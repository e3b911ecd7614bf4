// The data source combo above the signal catalogue tree, in the signal picker. Sources appear
// with their first node values on the bus and go when the bus reports them cleared; catalogue
// items none of whose signals the current source has sent are drawn in grey.
#ifndef QUORSEL_DATA_SELECTOR_WIDGET_H
#define QUORSEL_DATA_SELECTOR_WIDGET_H

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "data_selection.h"

class DataBus;
class DataCatalogModel;
class QComboBox;
class QTreeView;
class SeenFilterProxy;

class DataSelectorWidget : public QWidget {
    Q_OBJECT
public:
    explicit DataSelectorWidget(DataBus *bus, QWidget *parent = nullptr);
    ~DataSelectorWidget() override;

    // The tree's current item as a selection of the current source; empty without either.
    DataSelection currentSelection() const;
    QString currentSourceKey() const { return m_currentSource; }

    // Receiver of the bus' node values (an empty map: the node was cleared).
    void onNodeValuesUpdated(const QString &sessionId, const QString &nodeId,
                             const QMap<QString, double> &values);

signals:
    void selectionChanged(DataSelection selection);
    void selectionActivated(DataSelection selection);
    // The current source after every change of the source list or the current source; empty
    // when the last source went away.
    void sourceChanged(QString sourceKey);

private:
    void buildUi();
    void connectSignals();
    void onSourcePicked(int index);
    bool selectSource(const QString &key);
    void removeSource(const QString &key);
    void rebuildSourceCombo();
    void refreshSeenFilter();

    DataBus *m_bus;
    DataCatalogModel *m_catalogModel = nullptr;
    SeenFilterProxy *m_proxy = nullptr;
    QHash<QString, QString> m_sourceLabels;  // node key -> label
    QStringList m_sourceOrder;               // node keys, first publisher first
    QString m_currentSource;
    // Field names seen from each source while it was current; kept when the source goes.
    QHash<QString, QSet<QString>> m_seenSignals;
    QComboBox *m_sourceCombo = nullptr;
    QTreeView *m_tree = nullptr;
};

#endif
