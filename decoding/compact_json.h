// A fast writer for the compact JSON form of frames. It produces byte for byte what
// QJsonDocument::toJson(Compact) writes for the same object, which is several times slower;
// anything outside its fast path is left to that writer.
#ifndef QUORSEL_COMPACT_JSON_H
#define QUORSEL_COMPACT_JSON_H

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "data_frame.h"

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

// Writes frames in their compact JSON form (sorted keys, "timestamp_us" as a decimal string, no
// "raw") into the caller's buffer. A source sends the same few headers again and again, so the
// text of recent headers is kept and copied; a frame outside the fast path is written by the
// framework's writer instead, so the bytes are always the framework's.
class FrameJsonWriter {
public:
    void append(std::string *out, const DataFrame &frame);

    // The framework's writer: the reference for append.
    static QByteArray frameworkJson(const DataFrame &frame);

private:
    bool appendHeader(std::string *out, const QStringList &header);

    struct CachedHeader {
        QStringList header;
        std::string json;
    };
    std::vector<CachedHeader> m_headers;  // most recently used first
};

#endif
