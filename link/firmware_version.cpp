/*
 * Decides whether a firmware version text is older than kFirstSupportedFirmware by comparing
 * major, minor and patch in turn against that constant.
 */
#include "firmware_version.h"

#include <QStringList>

const char kFirstSupportedFirmware[] = "1.6.8";

bool isLegacyFirmware(const QString &version)
{
    QString text = version.trimmed();
    if (text.startsWith(QLatin1Char('V')) || text.startsWith(QLatin1Char('v'))) text.remove(0, 1);
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (version.trimmed().isEmpty() || (parts.size() != 2 && parts.size() != 3)) return false;
    // A missing patch keeps its 0, so "1.6" compares as 1.6.0, which is below 1.6.8 and therefore
    // legacy.
    int number[3] = {0, 0, 0};  // major, minor, patch
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        number[i] = parts.at(i).toInt(&ok, 10);
        if (!ok) return false;
    }
    const QStringList first = QString::fromLatin1(kFirstSupportedFirmware).split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i) {
        const int oldest = first.value(i).toInt();
        // The first number that differs decides; "V1.7.0" stops at minor 7 > 6 and is not legacy,
        // while equal numbers throughout mean the first supported version itself.
        if (number[i] != oldest) return number[i] < oldest;
    }
    return false;
}
