// Version numbers as the device's firmware and the program's releases write them: whole numbers
// joined by dots ("1.6.8", "1.7.8.8"), compared part by part from the left. The update check
// asks whether a release is newer than the running program; the connection dialog refuses a
// device whose firmware is older than the first one the program works with.
#ifndef QUORSEL_FIRMWARE_VERSION_H
#define QUORSEL_FIRMWARE_VERSION_H

#include <QString>

// True when `candidate` is newer than `current`: the parts compared as numbers from the left,
// a missing part or one that is not a whole base-10 number counting as 0.
bool isNewerVersion(const QString &candidate, const QString &current);

// The oldest firmware the program works with; older devices are handed to the legacy program.
extern const char kFirstSupportedFirmware[];

// True for firmware older than kFirstSupportedFirmware. Only a version of two or three whole
// numbers (after an optional "V" or "v", surrounding blanks ignored) is judged; any other text
// is not legacy.
bool isLegacyFirmware(const QString &version);

#endif
