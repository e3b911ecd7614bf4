// The latest value of each field of one data source, as the data bus keeps it between its
// announcements.
#ifndef QUORSEL_LATEST_VALUES_H
#define QUORSEL_LATEST_VALUES_H

#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// Frames of one source repeat a handful of header layouts at high rates, so the value slots of
// the recent layouts are remembered: a frame of a known layout costs one write per value and no
// name lookup. The name map is built only when it is asked for.
class LatestValues {
public:
    // Takes header[i] = data[i] as a double (0 for values that are not numbers) for each i
    // below the shorter length; a later duplicate name wins.
    void update(const QStringList &header, const QJsonArray &data);
    QMap<QString, double> toMap() const;

private:
    int slotOf(const QString &name);
    const QVector<int> &slotsOf(const QStringList &header);

    struct Layout {
        QStringList header;
        QVector<int> fieldSlots;
    };
    QHash<QString, int> m_slotOf;
    QVector<QString> m_names;
    QVector<double> m_values;
    QVector<Layout> m_layouts;  // most recently used first
};

#endif
