// Version numbers as the device's firmware writes them ("1.6.8", "V1.7.0"): the connection
// dialog refuses a device whose firmware is older than the first one the program works with.
#ifndef QUORSEL_FIRMWARE_VERSION_H
#define QUORSEL_FIRMWARE_VERSION_H

#include <QString>

// The oldest firmware the program works with; older devices are handed to the legacy program.
extern const char kFirstSupportedFirmware[];

// True for firmware older than kFirstSupportedFirmware. Only a version of two or three whole
// numbers (after an optional "V" or "v", surrounding blanks ignored; a missing patch counts as
// 0) is judged; any other text is not legacy.
bool isLegacyFirmware(const QString &version);

#endif
