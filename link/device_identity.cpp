/*
 * Turns the free text of a LOG VERSION reply into a DeviceIdentity. The reply is split into lines,
 * each line is searched for every known key with extractKeyValue, and version values pass through
 * normalizeVersionText before being stored. Fields fill independently, so one line may supply
 * several of them.
 */
#include "device_identity.h"

#include <QRegularExpression>
#include <QStringList>

QString extractKeyValue(const QString &line, const QString &key)
{
    const int at = line.indexOf(key, 0, Qt::CaseSensitive);
    if (at < 0) return QString();
    // The value runs to the line's end, so "PNAME=X UUID=Y" gives product "X UUID=Y" and serial
    // "Y".
    return line.mid(at + key.size()).trimmed();
}

QString normalizeVersionText(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty()) return QString();
    bool isNumber = false;
    const int n = text.toInt(&isNumber, 10);
    // Integer division splits the digits. 213 gives 2, 13/10 = 1 and 3, so "V2.1.3". Longer
    // numbers keep their extra digits in the first part: 1203 gives "V12.0.3".
    if (isNumber) return QStringLiteral("V%1.%2.%3").arg(n / 100).arg((n % 100) / 10).arg(n % 10);
    if (text.startsWith(QLatin1Char('V'), Qt::CaseInsensitive)) return text;
    return QLatin1Char('V') + text;
}

DeviceIdentity parseDeviceIdentity(const QString &reply)
{
    static const QRegularExpression kLineBreaks(QStringLiteral("[\r\n]+"));
    DeviceIdentity id;
    // A field only ever takes a non-empty value, so a bare "KEY=" leaves it to later lines.
    auto fill = [](QString &field, const QString &value) {
        if (field.isEmpty() && !value.isEmpty()) field = value;
    };
    const QStringList lines = reply.split(kLineBreaks, Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (id.productName.isEmpty()) {
            QString name = extractKeyValue(line, QStringLiteral("PNAME="));
            if (name.isEmpty()) name = extractKeyValue(line, QStringLiteral("PRODUCT="));
            fill(id.productName, name);
        }
        if (id.serialNumber.isEmpty())
            fill(id.serialNumber, extractKeyValue(line, QStringLiteral("UUID=")));
        if (id.firmwareVersion.isEmpty())
            fill(id.firmwareVersion,
                 normalizeVersionText(extractKeyValue(line, QStringLiteral("APP_VER="))));
        if (id.bootloaderVersion.isEmpty())
            fill(id.bootloaderVersion,
                 normalizeVersionText(extractKeyValue(line, QStringLiteral("BL_VER="))));
        if (id.buildTime.isEmpty())
            fill(id.buildTime, extractKeyValue(line, QStringLiteral("BUILD=")));
    }
    return id;
}
