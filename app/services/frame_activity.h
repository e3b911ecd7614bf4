// Which frame types were active recently. The pipeline's statistics keep an entry (with rate 0)
// for every type seen since the last reset; the status bar and the statistics dialog list only
// the types that had a rate of at least 1 within a window of seconds, each remembering on its
// own when a type was last active.
#ifndef QUORSEL_FRAME_ACTIVITY_H
#define QUORSEL_FRAME_ACTIVITY_H

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVector>

class QJsonArray;

struct FrameTypeActivity {
    QString name;
    int fps = 0;
    int total = 0;
    QDateTime lastActive;  // local time of the last tick with fps >= 1
};

// Updates `lastActive` from the statistics ({"name","fps","total"} objects) and returns the
// types active within the last `windowSeconds` whole seconds, in ascending name order.
QVector<FrameTypeActivity> collectFrameTypeActivity(const QJsonArray &stats,
                                                    QMap<QString, QDateTime> *lastActive,
                                                    int windowSeconds);

#endif
