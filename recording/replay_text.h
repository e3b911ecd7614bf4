// The texts of the replay control window that follow fixed rules: positions and durations, and
// the line that names the recorded device.
#ifndef QUORSEL_REPLAY_TEXT_H
#define QUORSEL_REPLAY_TEXT_H

#include <QMap>
#include <QString>

// "mm:ss.zzz", or "h:mm:ss.zzz" from one hour on (hours at least two digits, never wrapped).
QString formatReplayTime(qulonglong ns);

// "Product: ..   |   FW: ..   |   serial/location" from a recording's "device_info";
// "(No device info)" when the recording has none.
QString replayDeviceLine(const QMap<QString, QString> &deviceInfo);

#endif
