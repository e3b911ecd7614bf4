#include "update_marker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace UpdateMarker {

QString path(const QString &appDir)
{
    const QString dir = appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir;
    return QDir::toNativeSeparators(QDir(dir).filePath(QLatin1String(kFileName)));
}

Verdict judge(const QString &markerPath, const QDateTime &now)
{
    const QFileInfo info(markerPath);
    if (!info.exists()) return Verdict::Absent;
    // A negative age (clock moved back, or a marker from a machine ahead of ours) counts as fresh:
    // better a refused start than a program started over half-replaced files.
    const qint64 age = info.lastModified().secsTo(now);
    return age <= kFreshSeconds ? Verdict::Fresh : Verdict::Stale;
}

}  // namespace UpdateMarker
