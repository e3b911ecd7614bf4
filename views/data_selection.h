// What the user picked in the signal catalogue, tagged with the data source it refers to: the
// record the data selector hands to the signal picker and on to the plot and spectrum windows.
#ifndef QUORSEL_DATA_SELECTION_H
#define QUORSEL_DATA_SELECTION_H

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The kinds of catalogue item; 0 stands for "nothing picked".
enum CatalogItemKind { CatalogGroup = 1, CatalogSubgroup = 2, CatalogSignal = 3 };

struct DataSelection {
    QString sourceKey;  // node key of the data source: "session:node"
    int kind = 0;       // CatalogItemKind, 0 when empty
    QString group;
    QString subgroup;
    QString signal;
    QString displayText;  // for titles and labels
    QStringList signalList;
    // The subgroup's "unit", "scale", "relative", "default_range", "signal_list" and
    // "descriptions".
    QVariantMap properties;
};

Q_DECLARE_METATYPE(DataSelection)

#endif
