// Reads a recording through the replay player and prints what the JSON API would serve while
// it plays: its "device_info" first as one event line, then one JSON line per frame, in file
// order and as fast as the file reads (no play clock). Damage is stepped over: every frame that
// can be read is printed, and each span skipped and each message refused gets a line on stderr
// (past the first 100 refusals, and past the problems the player keeps at a time, a line says
// how many more there were).
#ifndef QUORSEL_MCAP_FEED_H
#define QUORSEL_MCAP_FEED_H

#include <QString>

// Returns the exit code: 0, or 1 when the recording cannot be opened (the player's error text
// goes to stderr), when it is damaged, or when the output cannot be written.
int feedRecording(const QString &path);

#endif
