// The levels of the field-bus configuration dialogs' diagnostic logs: the tag and the colour of
// each level of the device access classes' lines. The dialogs write the lines themselves.
#ifndef QUORSEL_DEVICE_LOG_H
#define QUORSEL_DEVICE_LOG_H

#include <QString>

#include "tavrel_device.h"

namespace DeviceLog {

// "INFO" "#222222", "WARN" "#ed6c02", "OK" "#2e7d32", "ERR" "#c62828"; empty for another level.
QString tagOf(TavrelDevice::LogLevel level);
QString colourOf(TavrelDevice::LogLevel level);

}  // namespace DeviceLog

#endif
