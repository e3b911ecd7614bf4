// The texts of the replay control window that follow fixed rules: the line that names the
// recorded device and the one that tells a recording's damage.
#ifndef QUORSEL_REPLAY_TEXT_H
#define QUORSEL_REPLAY_TEXT_H

#include <QMap>
#include <QString>

struct RecordingDamage;

// "Product: ..   |   FW: ..   |   serial/location" from a recording's "device_info";
// "(No device info)" when the recording has none.
QString replayDeviceLine(const QMap<QString, QString> &deviceInfo);

// "Damaged recording: 1.5 MB skipped in 2 places, 3 messages refused; the rest plays." for a
// recording whose reading met damage; empty when it met none.
QString replayDamageLine(const RecordingDamage &damage);

// Bytes for people: "512 bytes", "12.3 KB", "1.5 MB", "2.1 GB" (powers of 1024).
QString formatByteCount(quint64 bytes);

#endif
