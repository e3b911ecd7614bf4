/*
 * Builds recording paths from the executable's folder, a name and an optional UTC stamp, lists
 * which recording files already exist, and formats the running status line.
 */
#include "recording_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "recording_csv.h"

namespace RecordingFiles {

QString recordingFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/log");
}

QString recordingPath(const QString &folder, const QString &name, bool timestamp,
                      const QDateTime &utcNow)
{
    QString base = name;
    // Converts with toUTC, so a local time still gives the UTC stamp.
    if (timestamp) base += utcNow.toUTC().toString(QStringLiteral("-yyyyMMdd-HHmmss"));
    return folder + QLatin1Char('/') + base + QStringLiteral(".mcap");
}

QStringList existingFiles(const QString &mcapPath, bool csv)
{
    QStringList names;
    if (QFileInfo::exists(mcapPath)) names << QFileInfo(mcapPath).fileName();
    const QString csvPath = RecordingCsv::csvPathFor(mcapPath);
    if (csv && QFileInfo::exists(csvPath)) names << QFileInfo(csvPath).fileName();
    return names;
}

QString statusLine(qint64 elapsedMs, qint64 mcapBytes, qint64 csvBytes)
{
    // Sizes truncate to whole KB (1023 bytes shows as 0KB); 1250 ms shows as 1.25s.
    QString line = QCoreApplication::translate("dialog_record", "Recorded: %1s | MCAP: %2KB")
                       .arg(double(elapsedMs) / 1000.0, 0, 'f', 2)
                       .arg(mcapBytes / 1024);
    // A CSV size of 0 is still shown.
    if (csvBytes >= 0)
        line += QCoreApplication::translate("dialog_record", " | CSV: %1KB").arg(csvBytes / 1024);
    return line;
}

}  // namespace RecordingFiles
