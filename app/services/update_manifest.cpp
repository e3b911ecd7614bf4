/*
 * Turns the update server's version document into a Reading in stages: a size check, a strict JSON
 * check, then a choice among the channel entry, the product entry and the flat shape, in that
 * order. Each refusal goes through refused(), which keeps what was already learnt, such as
 * isObject and topLevelKeys, and adds the user-facing reason and the log line.
 */
#include "update_manifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "json_reader.h"

namespace UpdateManifest {

namespace {

const char kProductKey[] = "Quorsel";
const char kFlatKey[] = "latest_version";

// Takes the Reading by value, so the caller's partial result, such as the top-level keys, comes
// back with the refusal.
Reading refused(Reading reading, const QString &reason, const QString &warning)
{
    reading.ok = false;
    reading.reason = reason;
    reading.warning = warning;
    return reading;
}

}  // namespace

Reading oversized(qint64 bytes)
{
    // With kMaxDocumentBytes at 1 << 20, the reason reads "1 MiB"; the log line gives the exact
    // limit and the byte count passed in.
    return refused(
        Reading(),
        QStringLiteral("The version document is larger than %1 MiB").arg(kMaxDocumentBytes >> 20),
        QStringLiteral("version check failed: response larger than %1 bytes "
                       "(%2 bytes received or announced)")
            .arg(kMaxDocumentBytes)
            .arg(bytes));
}

Reading read(const QByteArray &body, const QString &channel)
{
    if (body.size() > kMaxDocumentBytes) return oversized(body.size());
    Reading reading;
    // Only a body that json::isStrictValue accepts is parsed; any other body becomes a null
    // document and fails the object test below as invalid JSON.
    const QJsonDocument doc =
        json::isStrictValue(body) ? QJsonDocument::fromJson(body) : QJsonDocument();
    if (!doc.isObject()) {
        return refused(reading, QStringLiteral("invalid JSON"),
                       QStringLiteral("version check failed: response is not a JSON object "
                                      "(size=%1 bytes)")
                           .arg(body.size()));
    }
    const QJsonObject root = doc.object();
    reading.isObject = true;
    reading.topLevelKeys = root.keys();

    Offer &offer = reading.offer;
    if (root.contains(channel) || root.contains(QLatin1String(kProductKey))) {
        // The channel wins over the product key: for channel "beta" and a root holding only
        // "Quorsel", the "Quorsel" entry is read.
        offer.key = root.contains(channel) ? channel : QString::fromLatin1(kProductKey);
        const QJsonObject entry = root.value(offer.key).toObject();
        // An entry that is not an object, or is an empty one, skips the field check, so the
        // reading is ok with only the key set.
        if (!entry.isEmpty()) {
            offer.version = entry.value(QLatin1String("LatestVersion")).toString();
            // The separator is added even when both fields are missing: such an entry gives the
            // notes "\nUpdated: ".
            offer.notes = entry.value(QLatin1String("ReleaseNote")).toString() +
                          QStringLiteral("\nUpdated: ") +
                          entry.value(QLatin1String("UpdateTime")).toString();
            offer.url = entry.value(QLatin1String("Url")).toString();
            offer.sha256 = entry.value(QLatin1String("Sha256")).toString();
            if (offer.version.isEmpty() || offer.url.isEmpty()) {
                return refused(
                    reading, QStringLiteral("Incomplete server response (key: %1)").arg(offer.key),
                    QStringLiteral("required fields missing in key: %1 LatestVersion=%2 Url=%3")
                        .arg(offer.key, offer.version, offer.url));
            }
        }
    } else if (root.contains(QLatin1String(kFlatKey))) {
        // The flat shape has no required-field check, and only the first element of "downloads" is
        // read.
        offer.key = QString::fromLatin1(kFlatKey);
        offer.version = root.value(QLatin1String(kFlatKey)).toString();
        offer.notes = root.value(QLatin1String("release_notes")).toString();
        const QJsonArray downloads = root.value(QLatin1String("downloads")).toArray();
        if (!downloads.isEmpty()) {
            const QJsonObject first = downloads.first().toObject();
            offer.url = first.value(QLatin1String("url")).toString();
            offer.sha256 = first.value(QLatin1String("sha256")).toString();
        }
    } else {
        return refused(reading, QStringLiteral("unrecognized JSON format"),
                       QStringLiteral("unrecognized JSON format: no expected key found (tried: "
                                      "%1 / %2 / %3)")
                           .arg(channel, QLatin1String(kProductKey), QLatin1String(kFlatKey)));
    }
    reading.ok = true;
    return reading;
}

}  // namespace UpdateManifest
