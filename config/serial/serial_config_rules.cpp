#include "serial_config_rules.h"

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

}  // namespace SerialConfigRules
