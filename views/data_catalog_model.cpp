/*
 * Builds a read-only group, subgroup and signal tree from a JSON catalog file and turns a picked
 * index back into a DataSelection. load() parses and keeps the catalog, and rebuild() regenerates
 * every row from it. setLanguage() reruns rebuild only once a catalog is held, and each name
 * resolves to the chosen language with English as the fallback. Each item stores its kind, keys,
 * display text, signal list and properties in custom roles, which selectionFromIndex reads back.
 */
#include "data_catalog_model.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

// Outside any namespace, as resource registration requires.
void registerCatalogResource()
{
    // A function-local static is initialized once, so later calls do not register the resource
    // again.
    static const bool registered = [] {
        Q_INIT_RESOURCE(views_resources);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

QStandardItem *newItem(const QString &text)
{
    auto *item = new QStandardItem(text);
    // Without the editable flag a view cannot rename entries, whose text is also copied into
    // CatalogDisplayRole.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QStringList stringList(const QJsonArray &array)
{
    QStringList out;
    out.reserve(array.size());
    // Non-string entries become empty strings instead of being dropped, so every position is kept.
    for (const QJsonValue &v : array) out.append(v.toString());
    return out;
}

}  // namespace

DataCatalogModel::DataCatalogModel(QObject *parent) : QStandardItemModel(parent)
{
    qRegisterMetaType<DataSelection>("DataSelection");
    setHorizontalHeaderLabels({QCoreApplication::translate("DataCatalogModel", "Data")});
}

DataCatalogModel::~DataCatalogModel() = default;

void DataCatalogModel::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Failed to open data catalog config:" << path;
        return;
    }
    // Unparsable JSON gives a null document, which is not an object, so a bad file leaves the
    // previous catalog and rows in place.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        qWarning() << "Invalid data catalog JSON format";
        return;
    }
    m_catalog = doc.object();
    rebuild();
}

void DataCatalogModel::setLanguage(const QString &language)
{
    if (language == m_language) return;
    m_language = language;
    // Before any successful load only the language is stored; the next load builds with it.
    if (!m_catalog.isEmpty()) rebuild();
}

QString DataCatalogModel::localizedText(const QJsonObject &languageMap) const
{
    // toVariant() lets a numeric entry show as text. For {"de":"Winkel","en":"Angle"} and language
    // "fr" the result is "Angle", and with neither key it is an empty string.
    if (languageMap.contains(m_language))
        return languageMap.value(m_language).toVariant().toString();
    if (languageMap.contains(QLatin1String("en")))
        return languageMap.value(QLatin1String("en")).toVariant().toString();
    return QString();
}

QString DataCatalogModel::groupDisplayName(const QString &group) const
{
    const QJsonObject groups = m_catalog.value(QLatin1String("translations"))
                                   .toObject()
                                   .value(QLatin1String("groups"))
                                   .toObject();
    // A group with no translation entry shows its raw key.
    if (groups.contains(group)) return localizedText(groups.value(group).toObject());
    return group;
}

QString DataCatalogModel::subgroupDisplayName(const QString &group, const QString &subgroup) const
{
    const QJsonObject names = m_catalog.value(QLatin1String("translations"))
                                  .toObject()
                                  .value(QLatin1String("subgroups"))
                                  .toObject()
                                  .value(group)
                                  .toObject();
    if (names.contains(subgroup)) return localizedText(names.value(subgroup).toObject());
    return subgroup;
}

void DataCatalogModel::rebuild()
{
    clear();
    // clear() drops the header labels too, so they are set again here.
    setHorizontalHeaderLabels({QCoreApplication::translate("DataCatalogModel", "Data")});

    const QJsonObject groups = m_catalog.value(QLatin1String("groups")).toObject();
    const QJsonArray order = m_catalog.value(QLatin1String("group_order")).toArray();
    // Only groups named in "group_order" appear, in that order. A named key with no group is
    // skipped, and a key listed twice is added twice.
    for (const QJsonValue &entry : order) {
        const QString groupKey = entry.toString();
        if (!groups.contains(groupKey)) continue;
        const QString groupName = groupDisplayName(groupKey);
        QStandardItem *groupItem = newItem(groupName);
        groupItem->setData(CatalogGroup, CatalogKindRole);
        groupItem->setData(groupKey, CatalogGroupRole);
        groupItem->setData(groupName, CatalogDisplayRole);

        const QJsonObject subgroups = groups.value(groupKey).toObject();
        // QJsonObject iterates keys in sorted order, so subgroups appear alphabetically, not in
        // file order.
        for (auto it = subgroups.constBegin(); it != subgroups.constEnd(); ++it) {
            const QString subgroupKey = it.key();
            const QJsonObject sub = it.value().toObject();
            const QString unit = sub.value(QLatin1String("unit")).toString();
            const QString name = subgroupDisplayName(groupKey, subgroupKey);
            // For example, the name "Speed" with the unit "m/s" gives "Speed (m/s)".
            const QString text = unit.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, unit);

            QStandardItem *subItem = newItem(text);
            subItem->setData(CatalogSubgroup, CatalogKindRole);
            subItem->setData(groupKey, CatalogGroupRole);
            subItem->setData(subgroupKey, CatalogSubgroupRole);
            subItem->setData(text, CatalogDisplayRole);

            const QJsonValue scale = sub.value(QLatin1String("scale"));
            const QJsonValue relative = sub.value(QLatin1String("relative"));
            QVariantList range;
            // A range entry that is not a number becomes 0.0.
            for (const QJsonValue &v : sub.value(QLatin1String("default_range")).toArray())
                range.append(v.toDouble());
            const QStringList signalList =
                stringList(sub.value(QLatin1String("signal_list")).toArray());
            QVariantMap descriptions;
            const QJsonObject descObj = sub.value(QLatin1String("descriptions")).toObject();
            for (auto d = descObj.constBegin(); d != descObj.constEnd(); ++d)
                descriptions.insert(d.key(), localizedText(d.value().toObject()));

            QVariantMap properties;
            properties.insert(QStringLiteral("unit"), unit);
            // The scale falls back to 1.0 when it is missing or not a number, and "relative" is
            // true only for a JSON true.
            properties.insert(QStringLiteral("scale"), scale.isDouble() ? scale.toDouble() : 1.0);
            properties.insert(QStringLiteral("relative"), relative.isBool() && relative.toBool());
            properties.insert(QStringLiteral("default_range"), range);
            properties.insert(QStringLiteral("signal_list"), signalList);
            properties.insert(QStringLiteral("descriptions"), descriptions);

            subItem->setData(signalList, CatalogSignalListRole);
            subItem->setData(properties, CatalogPropertiesRole);

            // Each signal row repeats its subgroup's text and properties but lists only itself.
            for (const QString &signal : signalList) {
                QStandardItem *signalItem = newItem(signal);
                signalItem->setData(CatalogSignal, CatalogKindRole);
                signalItem->setData(groupKey, CatalogGroupRole);
                signalItem->setData(subgroupKey, CatalogSubgroupRole);
                signalItem->setData(signal, CatalogSignalRole);
                signalItem->setData(text, CatalogDisplayRole);
                signalItem->setData(QStringList{signal}, CatalogSignalListRole);
                signalItem->setData(properties, CatalogPropertiesRole);
                subItem->appendRow(signalItem);
            }
            groupItem->appendRow(subItem);
        }
        appendRow(groupItem);
    }
}

DataSelection DataCatalogModel::selectionFromIndex(const QModelIndex &index,
                                                   const QString &sourceKey) const
{
    DataSelection s;
    // A DataSelection with kind 0 stands for "nothing selected".
    if (sourceKey.isEmpty() || !index.isValid()) return s;
    // The roles are set on column-0 items only, so another column is mapped to its row's first
    // cell.
    const QModelIndex item = index.column() == 0 ? index : index.sibling(index.row(), 0);
    const int kind = item.data(CatalogKindRole).toInt();
    // An item without CatalogKindRole reads as 0 and is treated as not selectable.
    if (kind == 0) return s;

    s.sourceKey = sourceKey;
    s.kind = kind;
    s.group = item.data(CatalogGroupRole).toString();
    s.subgroup = item.data(CatalogSubgroupRole).toString();
    s.signal = item.data(CatalogSignalRole).toString();
    // A signal takes its display text and properties from its parent subgroup row. For a group,
    // the subgroup, signal, list and properties stay empty because group items set none of those
    // roles.
    if (kind == CatalogSignal) {
        const QModelIndex parent = item.parent();
        s.displayText = parent.data(CatalogDisplayRole).toString();
        s.properties = parent.data(CatalogPropertiesRole).toMap();
        s.signalList = QStringList{s.signal};
    } else {
        s.displayText = item.data(CatalogDisplayRole).toString();
        s.signalList = item.data(CatalogSignalListRole).toStringList();
        s.properties = item.data(CatalogPropertiesRole).toMap();
    }
    return s;
}
