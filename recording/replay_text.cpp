/*
 * Builds the replay window's device line and damage line, plus the byte counts the damage line
 * uses, with texts translated in the "dialog_replay_control" context. The device line joins
 * whichever of four device-info values are set. The damage line sums skipped spans and refused
 * messages, and formats sizes through formatByteCount.
 */
#include "replay_text.h"

#include <QCoreApplication>
#include <QStringList>

#include "recording_damage.h"
#include "recording_format.h"

QString replayDeviceLine(const QMap<QString, QString> &deviceInfo)
{
    if (deviceInfo.isEmpty())
        return QCoreApplication::translate("dialog_replay_control", "(No device info)");
    QStringList parts;
    const QString product = deviceInfo.value(QLatin1String(RecordingFormat::kProductNameKey));
    const QString firmware = deviceInfo.value(QLatin1String(RecordingFormat::kFirmwareVersionKey));
    const QString serial = deviceInfo.value(QLatin1String(RecordingFormat::kSerialNumberKey));
    const QString location = deviceInfo.value(QLatin1String(RecordingFormat::kLocationKey));
    if (!product.isEmpty())
        parts << QCoreApplication::translate("dialog_replay_control", "Product: %1").arg(product);
    if (!firmware.isEmpty())
        parts << QCoreApplication::translate("dialog_replay_control", "FW: %1").arg(firmware);
    // With both set they read "serial/location". With only one set, the other is empty, so the
    // join gives that one alone.
    if (!serial.isEmpty() && !location.isEmpty())
        parts << QStringLiteral("%1/%2").arg(serial, location);
    else if (!serial.isEmpty() || !location.isEmpty())
        parts << serial + location;
    // A map holding none of the four keys gives an empty line, not "(No device info)".
    return parts.join(QStringLiteral("   |   "));
}

QString formatByteCount(quint64 bytes)
{
    // Only 1 takes the singular, so 0 reads "0 bytes".
    if (bytes == 1) return QCoreApplication::translate("dialog_replay_control", "1 byte");
    if (bytes < 1024)
        return QCoreApplication::translate("dialog_replay_control", "%1 bytes").arg(bytes);
    const char *units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // Divides until the value is under 1024 or the unit is TB. For 1572864 bytes: 1536 KB, then
    // 1.5 MB. Past TB the value simply grows.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // Always one decimal place: 12595 bytes gives 12.3 KB.
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString replayDamageLine(const RecordingDamage &damage)
{
    if (damage.isEmpty()) return QString();
    QStringList parts;
    if (damage.skippedSpans == 1)
        parts << QCoreApplication::translate("dialog_replay_control", "%1 skipped in 1 place")
                     .arg(formatByteCount(damage.skippedBytes));
    else if (damage.skippedSpans > 1)
        parts << QCoreApplication::translate("dialog_replay_control", "%1 skipped in %2 places")
                     .arg(formatByteCount(damage.skippedBytes))
                     .arg(damage.skippedSpans);
    if (damage.refusedMessages == 1)
        parts << QCoreApplication::translate("dialog_replay_control", "1 message refused");
    else if (damage.refusedMessages > 1)
        parts << QCoreApplication::translate("dialog_replay_control", "%1 messages refused")
                     .arg(damage.refusedMessages);
    // Damage that counts no skipped span and no refused message still gets a line, which says
    // nothing was lost.
    if (parts.isEmpty())
        parts << QCoreApplication::translate("dialog_replay_control", "nothing lost");
    return QCoreApplication::translate("dialog_replay_control",
                                       "Damaged recording: %1; the rest plays.")
        .arg(parts.join(QStringLiteral(", ")));
}
