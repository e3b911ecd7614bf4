/*
 * Maps a device log level to its tag and colour through one table indexed by the level's value. A
 * level outside LogInfo to LogErr gets empty strings.
 */
#include "device_log.h"

#include "dialog_status_text.h"

namespace DeviceLog {

namespace {

// The rows stay in the levels' order, because tagOf and colourOf index them directly by the level.
const struct {
    const char *tag;
    const char *colour;
} kLevels[] = {
    {"INFO", DialogStatus::kColourInfo},
    {"WARN", DialogStatus::kColourWarn},
    {"OK", DialogStatus::kColourOk},
    {"ERR", DialogStatus::kColourErr},
};

bool known(TavrelDevice::LogLevel level)
{
    return level >= TavrelDevice::LogInfo && level <= TavrelDevice::LogErr;
}

}  // namespace

QString tagOf(TavrelDevice::LogLevel level)
{
    return known(level) ? QLatin1String(kLevels[level].tag) : QString();
}

QString colourOf(TavrelDevice::LogLevel level)
{
    return known(level) ? QLatin1String(kLevels[level].colour) : QString();
}

}  // namespace DeviceLog
