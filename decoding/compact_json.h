// A fast writer for the compact JSON form of frames. It produces byte for byte what
// QJsonDocument::toJson(Compact) writes for the same object, which is several times slower;
// anything outside its fast path is left to that writer.
#ifndef QUORSEL_COMPACT_JSON_H
#define QUORSEL_COMPACT_JSON_H

#include <QByteArray>

#include <string>
#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace CompactJson {

// Appends a number the way the framework's JSON writer does. Returns false (appending nothing)
// for values whose exact form it cannot promise: integers of 2^53 and more.
bool appendNumber(std::string &out, double value);

// Appends "text" for printable ASCII without quote or backslash; false otherwise.
bool appendPlainString(std::string &out, const QString &text);

// Appends [..] of plain strings / of numbers; false when an element is outside the fast path
// (the output is then left partly written; callers start again with the framework's writer).
bool appendStringArray(std::string &out, const QStringList &list);
bool appendNumberArray(std::string &out, const QJsonArray &array);

}  // namespace CompactJson

#endif
