// The signal catalogue as a three-level tree (group, subgroup, signal) read from its JSON
// document (":/data_sources.json" in the program), with display texts in one language.
#ifndef QUORSEL_DATA_CATALOG_MODEL_H
#define QUORSEL_DATA_CATALOG_MODEL_H

#include <QJsonObject>
#include <QStandardItemModel>

#include "data_selection.h"

// Item data roles of the catalogue tree.
enum CatalogRole {
    CatalogKindRole = Qt::UserRole + 1,  // CatalogItemKind
    CatalogGroupRole,                    // group key
    CatalogSubgroupRole,                 // subgroup key (subgroups and signals)
    CatalogSignalRole,                   // signal name (signals)
    CatalogDisplayRole,                  // group name or subgroup text (a signal: its subgroup's)
    CatalogSignalListRole,               // QStringList of the item's signals
    CatalogPropertiesRole,               // the subgroup's properties map
};

// Registers the program's embedded catalogue, ":/data_sources.json" (kept in this static
// library); safe to call more than once.
void registerCatalogResource();

class DataCatalogModel : public QStandardItemModel {
public:
    explicit DataCatalogModel(QObject *parent = nullptr);
    ~DataCatalogModel() override;

    // Reads the catalogue from a file or resource path and rebuilds the tree; a file that cannot
    // be read or is not a JSON object is logged and leaves the catalogue as it was.
    void load(const QString &path);
    // Display texts in this language ("en", "zh"); rebuilds when it changes and a catalogue is
    // loaded. Texts missing in the language fall back to English.
    void setLanguage(const QString &language);
    QString language() const { return m_language; }

    // The selection for an item of this model (not of a proxy), tagged with the source key;
    // the empty selection when the key is empty or the index names no catalogue item.
    DataSelection selectionFromIndex(const QModelIndex &index, const QString &sourceKey) const;

    QString groupDisplayName(const QString &group) const;
    QString subgroupDisplayName(const QString &group, const QString &subgroup) const;
    // The language map's text in the current language, else in English, else empty.
    QString localizedText(const QJsonObject &languageMap) const;

private:
    void rebuild();

    QString m_language = QStringLiteral("en");
    QJsonObject m_catalog;
};

#endif
