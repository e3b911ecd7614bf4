/*
 * Pure helpers of the serial configuration dialog: command text, shortened save replies and tab
 * icon sizing.
 */
#include "serial_config_rules.h"

#include <algorithm>

namespace SerialConfigRules {

QString freeCommandText(const QString &typed)
{
    QString text = typed;
    text.remove(QLatin1String("\\r"));
    text.remove(QLatin1String("\\n"));
    return text + QLatin1String("\r\n");
}

QString saveReplyText(const QByteArray &reply)
{
    QString text = QString::fromUtf8(reply).simplified();
    if (text.size() > kMaxReplyChars) text = text.left(kMaxReplyChars) + QStringLiteral("...");
    return text;
}

// Example: preferred 32, smallest 16, side 32, length 700, room 600, count 5. Without icons the
// row is 540, (600 - 540) / 5 = 12, and 12 is clamped up to 16.
int tabIconSideToFit(int preferred, int smallest, int side, int length, int room, int count)
{
    if (count <= 0 || room <= 0) return preferred;
    const int withoutIcons = length - count * side;
    const int fitting = (room - withoutIcons) / count;
    return std::clamp(fitting, smallest, std::max(smallest, preferred));
}

}  // namespace SerialConfigRules
