// The program's log files: a message handler that writes every line of the framework's message
// log, formatted by the message pattern, into rotating files in one log directory, flushes by
// time and severity, prunes old files by age and count, and passes each message on to the
// handler that was in place before. One set of process-wide state; main() installs it once the
// settings exist and shuts it down as soon as the event loop has returned.
#ifndef QUORSEL_FILE_LOGGER_H
#define QUORSEL_FILE_LOGGER_H

#include <QLoggingCategory>
#include <QString>

#include "update_log.h"

class QSettings;

Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcTransport)
Q_DECLARE_LOGGING_CATEGORY(lcDecode)
Q_DECLARE_LOGGING_CATEGORY(lcCan)
// lcUpdate ("quorsel.update") comes from update_log.h.

namespace FileLogger {

// Reads the "logging/..." keys (settings may be null: defaults), opens the first file, prunes
// the directory, applies filter rules and pattern and installs the handler. True when the handler
// is installed, also when it already was (a second call reads nothing).
bool install(QSettings *settings);

// Restores the previous handler, then flushes and closes the file. No effect when not installed.
void shutdown();

// The log directory in use (empty before the first install).
QString logDirectory();

// The file being written (empty before the first file was opened).
QString currentLogFilePath();

// The log file to show the user: the one being written when it exists, else the most recently
// modified "quorsel-*.log" of the log directory (another run's); empty when there is none.
QString logFileToOpen();

// The pattern used when "logging/message_pattern" is empty.
extern const char *const kDefaultMessagePattern;

namespace testing {
// Called while the logger's lock is held, at the start of every retention pass. Lets a test log
// from exactly the place where a framework file warning would arrive. Null in the program.
extern void (*retentionHook)();
}  // namespace testing

}  // namespace FileLogger

#endif
