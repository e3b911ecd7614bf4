/*
 * Builds the device's output list, every message off, and finds an output by name.
 */
#include "device_state.h"

DeviceState::DeviceState()
{
    for (const char *name : {"KR91", "KR81", "KR83", "RTCM3", "GGA", "RMC", "SXT"})
        outputs.push_back(DeviceOutput{QString::fromLatin1(name), DeviceOutput::Off, 0});
}

DeviceOutput *DeviceState::output(const QString &name)
{
    // The name match is exact and case-sensitive, so callers upper-case names first.
    for (DeviceOutput &o : outputs)
        if (o.name == name) return &o;
    return nullptr;
}

const DeviceOutput *DeviceState::output(const QString &name) const
{
    return const_cast<DeviceState *>(this)->output(name);
}
