/*
 * Helpers of the Modbus tool that turn typed text and the master's answers into numbers and log
 * text.
 */
#include "modbus_tool.h"

#include "modbus_master.h"

namespace ModbusTool {

int pollIntervalMs(const QString &rateText)
{
    const uint rate = rateText.trimmed().toUInt();
    // Example: "4" gives 250 ms; above 1000 Hz the division gives 0, which is raised to 1 ms.
    if (rate <= 1) return 1000;
    return qMax(1, int(1000 / rate));
}

QString frameText(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return QStringLiteral("No data");
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

int refusalCode(const QVariant &result)
{
    const QVariantMap map = result.toMap();
    const auto it = map.constFind(QLatin1String(ModbusMaster::kExceptionCodeKey));
    return it == map.constEnd() ? -1 : it->toInt();
}

}  // namespace ModbusTool
