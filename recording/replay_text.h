// The texts of the replay control window that follow fixed rules: positions and durations, and
// the line that names the recorded device.
#ifndef QUORSEL_REPLAY_TEXT_H
#define QUORSEL_REPLAY_TEXT_H

#include <QMap>
#include <QString>

struct RecordingDamage;

// "mm:ss.zzz", or "h:mm:ss.zzz" from one hour on (hours at least two digits, never wrapped).
QString formatReplayTime(qulonglong ns);

// "Product: ..   |   FW: ..   |   serial/location" from a recording's "device_info";
// "(No device info)" when the recording has none.
QString replayDeviceLine(const QMap<QString, QString> &deviceInfo);

// "Damaged recording: 1.5 MB skipped in 2 places, 3 messages refused; the rest plays." for a
// recording whose reading met damage; empty when it met none.
QString replayDamageLine(const RecordingDamage &damage);

// Bytes for people: "512 bytes", "12.3 KB", "1.5 MB", "2.1 GB" (powers of 1024).
QString formatByteCount(quint64 bytes);

#endif
