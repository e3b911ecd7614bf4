#include "firmware_version.h"

#include <QStringList>

const char kFirstSupportedFirmware[] = "1.6.8";

bool isNewerVersion(const QString &candidate, const QString &current)
{
    const QStringList a = candidate.split(QLatin1Char('.'));
    const QStringList b = current.split(QLatin1Char('.'));
    const int n = qMax(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        // toInt gives 0 for anything that is not a whole base-10 number, as wanted.
        const int x = i < a.size() ? a.at(i).toInt() : 0;
        const int y = i < b.size() ? b.at(i).toInt() : 0;
        if (x != y) return x > y;
    }
    return false;
}

bool isLegacyFirmware(const QString &version)
{
    QString text = version.trimmed();
    if (text.startsWith(QLatin1Char('V')) || text.startsWith(QLatin1Char('v'))) text.remove(0, 1);
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (version.trimmed().isEmpty() || (parts.size() != 2 && parts.size() != 3)) return false;
    for (const QString &part : parts) {
        bool ok = false;
        part.toInt(&ok, 10);
        if (!ok) return false;
    }
    return isNewerVersion(QLatin1String(kFirstSupportedFirmware), text);
}
