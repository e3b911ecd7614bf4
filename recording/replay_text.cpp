#include "replay_text.h"

#include <QCoreApplication>
#include <QStringList>

QString formatReplayTime(qulonglong ns)
{
    const qulonglong hours = ns / 3600000000000ull;
    const qulonglong minutes = (ns / 60000000000ull) % 60;
    const qulonglong seconds = (ns / 1000000000ull) % 60;
    const qulonglong ms = (ns / 1000000ull) % 1000;
    const QChar zero(QLatin1Char('0'));
    if (hours != 0) {
        return QStringLiteral("%1:%2:%3.%4")
            .arg(hours, 2, 10, zero)
            .arg(minutes, 2, 10, zero)
            .arg(seconds, 2, 10, zero)
            .arg(ms, 3, 10, zero);
    }
    return QStringLiteral("%1:%2.%3")
        .arg(minutes, 2, 10, zero)
        .arg(seconds, 2, 10, zero)
        .arg(ms, 3, 10, zero);
}

QString replayDeviceLine(const QMap<QString, QString> &deviceInfo)
{
    if (deviceInfo.isEmpty())
        return QCoreApplication::translate("dialog_replay_control", "(No device info)");
    QStringList parts;
    const QString product = deviceInfo.value(QStringLiteral("product_name"));
    const QString firmware = deviceInfo.value(QStringLiteral("firmware_version"));
    const QString serial = deviceInfo.value(QStringLiteral("serial_number"));
    const QString location = deviceInfo.value(QStringLiteral("location"));
    if (!product.isEmpty())
        parts << QCoreApplication::translate("dialog_replay_control", "Product: %1").arg(product);
    if (!firmware.isEmpty())
        parts << QCoreApplication::translate("dialog_replay_control", "FW: %1").arg(firmware);
    if (!serial.isEmpty() && !location.isEmpty())
        parts << QStringLiteral("%1/%2").arg(serial, location);
    else if (!serial.isEmpty() || !location.isEmpty())
        parts << serial + location;
    return parts.join(QStringLiteral("   |   "));
}
