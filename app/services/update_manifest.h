// The version document the update server publishes, read without a network or an updater: which
// entry answers the asked channel and what it offers. Three shapes are accepted, first match
// wins: an entry named after the channel ("stable", "beta"), an entry named after the product
// ("Quorsel"), each with "LatestVersion", "Url", "UpdateTime", "ReleaseNote" and optionally
// "Sha256"; or the flat shape with "latest_version", "release_notes" and "downloads" (objects
// with "url" and optionally "sha256"). Members it does not know are ignored.
#ifndef QUORSEL_UPDATE_MANIFEST_H
#define QUORSEL_UPDATE_MANIFEST_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace UpdateManifest {

// What the chosen entry offers. An entry that is empty (or no object at all) offers nothing:
// every text empty, which compares as no newer version.
struct Offer {
    QString key;  // the entry read: the channel, "Quorsel" or "latest_version"
    QString version;
    QString notes;  // an entry's "ReleaseNote", then "\nUpdated: " and its "UpdateTime"
    QString url;
    QString sha256;  // as published; empty when none
};

struct Reading {
    bool ok = false;
    // The document was a JSON object: its top-level keys, for the log.
    bool isObject = false;
    QStringList topLevelKeys;
    Offer offer;      // when ok
    QString reason;   // when not ok: the plain reason the check fails with
    QString warning;  // when not ok: the log line that tells why
};

// The largest version document read. A real one is a few hundred bytes; a body without an end
// must not take the program's memory (Qt's parser alone needs several times the text).
constexpr qint64 kMaxDocumentBytes = 1 << 20;

// A document larger than kMaxDocumentBytes, that is not one JSON object, that repeats a key in
// any object (Qt 5.15's parser never frees an object or array that a repeated key replaces, so
// such a document counts as none), names no known entry, or whose channel or product entry
// lacks "LatestVersion" or "Url", is refused.
Reading read(const QByteArray &body, const QString &channel);

// The refusal of a document larger than kMaxDocumentBytes, of which `bytes` arrived or were
// announced.
Reading oversized(qint64 bytes);

}  // namespace UpdateManifest

#endif
