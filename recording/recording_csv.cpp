#include "recording_csv.h"

#include <QDateTime>
#include <QFileInfo>
#include <cmath>
#include <cstdio>

namespace RecordingCsv {

namespace {

bool needsQuotes(ushort c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

// One cell's text. A comma, quote or line break inside would shift every later column of the
// row, so such a text is quoted, its quotes doubled (RFC 4180); every other text is written as
// it is, so files without such texts read as they always did.
void appendText(std::string &out, const QString &text)
{
    // Field names, ids and most texts are plain ASCII: skip the UTF-8 conversion for them.
    const QChar *c = text.constData();
    const int n = text.size();
    int i = 0;
    for (; i < n && c[i].unicode() < 0x80 && !needsQuotes(c[i].unicode()); ++i) {
    }
    if (i == n) {
        const size_t at = out.size();
        out.resize(at + size_t(n));
        for (int k = 0; k < n; ++k) out[at + size_t(k)] = char(c[k].unicode());
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    bool quote = false;
    for (int k = i; k < n && !quote; ++k) quote = needsQuotes(c[k].unicode());
    if (!quote) {
        out.append(utf8.constData(), size_t(utf8.size()));
        return;
    }
    out.push_back('"');
    for (char ch : utf8) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
}

void appendNumber(std::string &out, double v)
{
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%.10g", v);
    out.append(buf, size_t(n));
}

void appendUtc(std::string &out, const QJsonValue &value)
{
    const double seconds = value.isDouble() ? value.toDouble() : 0.0;
    double ms = std::trunc(seconds * 1000.0);
    // Far outside any real clock; clamp so the conversion stays defined.
    if (!std::isfinite(ms)) ms = 0;
    ms = std::max(-8.64e15, std::min(8.64e15, ms));
    const QString text = QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC)
                             .toString(QStringLiteral("yyMMdd-hhmmss.zzz"));
    appendText(out, text);
}

}  // namespace

QString csvPathFor(const QString &mcapPath)
{
    const QFileInfo info(mcapPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
           QStringLiteral(".csv");
}

bool hasRow(const DataFrame &frame)
{
    return !frame.header.isEmpty() && !frame.data.isEmpty() &&
           frame.header.size() == frame.data.size();
}

void appendHeaderLine(std::string &out, const DataFrame &frame)
{
    out.append("session_id,node_id,type");
    for (const QString &name : frame.header) {
        out.push_back(',');
        appendText(out, name);
    }
    out.push_back('\n');
}

void appendValue(std::string &out, const QString &column, const QJsonValue &value)
{
    if (column == QLatin1String("utc")) {
        appendUtc(out, value);
    } else if (value.isString()) {
        appendText(out, value.toString());
    } else if (value.isDouble()) {
        appendNumber(out, value.toDouble());
    } else {
        out.push_back('0');
    }
}

void appendRow(std::string &out, const DataFrame &frame)
{
    appendText(out, frame.sessionId);
    out.push_back(',');
    appendText(out, frame.nodeId);
    out.push_back(',');
    appendText(out, frame.type);
    const int n = qMin(frame.header.size(), frame.data.size());
    for (int i = 0; i < n; ++i) {
        out.push_back(',');
        appendValue(out, frame.header.at(i), frame.data.at(i));
    }
    out.push_back('\n');
}

}  // namespace RecordingCsv
