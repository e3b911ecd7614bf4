// The update marker: a file beside the executable that exists while an archive update replaces the
// program's files. The updater's apply step and its script write and remove it; start-up looks at
// it once and refuses to run over files that are being replaced.
#ifndef QUORSEL_UPDATE_MARKER_H
#define QUORSEL_UPDATE_MARKER_H

#include <QDateTime>
#include <QString>

namespace UpdateMarker {

inline constexpr char kFileName[] = "Quorsel.updating";

// A marker at most this old (or dated in the future) means an update is still running.
inline constexpr qint64 kFreshSeconds = 600;

enum class Verdict {
    Absent,  // no marker: start normally
    Fresh,   // an update is being applied: do not start, leave the marker
    Stale,   // an update died half-way: remove the marker, warn, start
};

// The marker's path beside the executable in the platform's separators. `appDir` defaults to
// QCoreApplication::applicationDirPath().
QString path(const QString &appDir = QString());

// Judges the marker at `markerPath` by its last-modification time; its content is never read.
Verdict judge(const QString &markerPath, const QDateTime &now = QDateTime::currentDateTime());

}  // namespace UpdateMarker

#endif
