/*
 * Builds one compact JSON object per event, with the event name first and the keys in the given
 * order, and writes it to stdout at once.
 */
#include "event_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

void printEvent(const char *event, const QList<std::pair<const char *, QJsonValue>> &fields)
{
    auto compact = [](const QJsonValue &v) {
        // Each value is wrapped in an array because QJsonDocument serialises only arrays and
        // objects; this also escapes strings.
        const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return a.mid(1, a.size() - 2);  // strip the array's brackets
    };
    QByteArray line = "{\"event\":" + compact(QString::fromLatin1(event));
    for (const auto &[key, value] : fields)
        line += ",\"" + QByteArray(key) + "\":" + compact(value);
    line += "}\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}
