/*
 * Defines the category object that the header declares for update diagnostics.
 */
#include "update_log.h"

Q_LOGGING_CATEGORY(lcUpdate, "quorsel.update")
