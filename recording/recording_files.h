// Where the recording window puts recordings and what it tells about them: the file names it
// builds, the files a new recording would replace and the status line of a running one.
#ifndef QUORSEL_RECORDING_FILES_H
#define QUORSEL_RECORDING_FILES_H

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace RecordingFiles {

// The folder "log" beside the executable.
QString recordingFolder();

// <folder>/<name>[-yyyyMMdd-HHmmss].mcap, the time stamp being `utcNow`'s.
QString recordingPath(const QString &folder, const QString &name, bool timestamp,
                      const QDateTime &utcNow);

// The file names (without folders) of the recording files that exist already: the MCAP file,
// and the CSV file beside it only when one is to be written.
QStringList existingFiles(const QString &mcapPath, bool csv);

// "Recorded: 1.25s | MCAP: 12KB[ | CSV: 3KB]"; a negative CSV size leaves the CSV part out.
QString statusLine(qint64 elapsedMs, qint64 mcapBytes, qint64 csvBytes);

}  // namespace RecordingFiles

#endif
