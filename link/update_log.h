// The logging category "quorsel.update" (lcUpdate): the self-updater, the window's automatic
// update check and the serial firmware update write their diagnostics to it. It lives below
// both the shell and the field-bus library, so that the two share one category object; the file
// logger declares the program's other categories beside it.
#ifndef QUORSEL_UPDATE_LOG_H
#define QUORSEL_UPDATE_LOG_H

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

#endif
