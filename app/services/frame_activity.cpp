/*
 * Updates the caller's per-type last-active map from one statistics tick and builds the list of
 * recently active types in three passes. It stamps every named entry with fps of at least 1 with
 * the current time, drops map entries older than the window, then reads the statistics again and
 * keeps a row only for types still in the map. The map persists across calls, so a type now at fps
 * 0 stays listed until its stamp ages out.
 */
#include "frame_activity.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

QVector<FrameTypeActivity> collectFrameTypeActivity(const QJsonArray &stats,
                                                    QMap<QString, QDateTime> *lastActive,
                                                    int windowSeconds)
{
    const QDateTime now = QDateTime::currentDateTime();

    for (const QJsonValue &value : stats) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        if (name.isEmpty()) continue;
        if (entry.value(QStringLiteral("fps")).toInt() >= 1) lastActive->insert(name, now);
    }

    for (auto it = lastActive->begin(); it != lastActive->end();) {
        // A stamp at 10:00:00 with a window of 5 is kept at 10:00:05 (secsTo is 5, not greater)
        // and erased at 10:00:06.
        if (it.value().secsTo(now) > windowSeconds)
            it = lastActive->erase(it);
        else
            ++it;
    }

    // Keyed by name: the map gives the name order, and a repeated name keeps its last row.
    QMap<QString, FrameTypeActivity> rows;
    for (const QJsonValue &value : stats) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        const auto active = lastActive->constFind(name);
        // A type still in the map but missing from this tick's statistics gets no row.
        if (name.isEmpty() || active == lastActive->constEnd()) continue;
        FrameTypeActivity row;
        row.name = name;
        row.fps = entry.value(QStringLiteral("fps")).toInt();
        row.total = entry.value(QStringLiteral("total")).toInt();
        row.lastActive = active.value();
        rows.insert(name, row);
    }
    return rows.values().toVector();
}
