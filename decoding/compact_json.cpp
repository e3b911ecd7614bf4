#include "compact_json.h"

#include <QCborArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace CompactJson {

namespace {

constexpr double kTwoPow53 = 9007199254740992.0;
constexpr qint64 kIntTwoPow53 = qint64(1) << 53;
constexpr double kTwoPow64 = 18446744073709551616.0;

// Shortest round-trip digits of |value| and its decimal exponent (value = d.ddd x 10^exp).
int shortestDigits(double value, char *digits, int *exponent)
{
    char buf[40];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    int n = 0;
    const char *p = buf;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    // "e+dd", "e-ddd": to_chars writes at least two exponent digits.
    const bool negative = p[1] == '-';
    int e = 0;
    for (p += 2; p < r.ptr; ++p) e = e * 10 + (*p - '0');
    *exponent = negative ? -e : e;
    return n;
}

void appendZeros(std::string &out, int count)
{
    if (count > 0) out.append(size_t(count), '0');
}

void appendInteger(std::string &out, qint64 value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, size_t(r.ptr - buf));
}

}  // namespace

bool appendNumber(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null", 4);
        return true;
    }
    const double magnitude = std::fabs(value);
    const bool integral = std::trunc(value) == value;
    if (integral && magnitude < kTwoPow53) {
        appendInteger(out, static_cast<qint64>(value));
        return true;
    }
    if (integral && magnitude <= kTwoPow64) return false;  // may be an exact 64-bit integer

    char digits[32];
    int exponent = 0;
    const int n = shortestDigits(value, digits, &exponent);
    // The framework picks the shorter of the decimal and the exponent form, roughly: decimal
    // unless the number is below 1e-4 or its zeros would make the decimal form longer.
    // The text is put together here and appended once: at most 17 digits, sign, point and
    // either 4 leading zeros or 5 exponent characters.
    char text[40];
    char *w = text;
    const int decpt = exponent + 1;
    int cutoff = 6;
    if (decpt > 0) cutoff = n + 4 + (decpt > 100 ? 2 : 1) + (n > decpt ? 1 : 0);
    if (value < 0) *w++ = '-';
    if (decpt == n || (decpt > -4 && decpt <= cutoff)) {
        if (decpt <= 0) {
            *w++ = '0';
            *w++ = '.';
            for (int z = 0; z < -decpt; ++z) *w++ = '0';
            std::memcpy(w, digits, size_t(n));
            w += n;
        } else if (n <= decpt) {
            std::memcpy(w, digits, size_t(n));
            w += n;
            out.append(text, size_t(w - text));
            appendZeros(out, decpt - n);  // up to cutoff - n zeros: kept out of the buffer
            return true;
        } else {
            std::memcpy(w, digits, size_t(decpt));
            w += decpt;
            *w++ = '.';
            std::memcpy(w, digits + decpt, size_t(n - decpt));
            w += n - decpt;
        }
        out.append(text, size_t(w - text));
        return true;
    }
    *w++ = digits[0];
    if (n > 1) {
        *w++ = '.';
        std::memcpy(w, digits + 1, size_t(n - 1));
        w += n - 1;
    }
    *w++ = 'e';
    *w++ = exponent < 0 ? '-' : '+';
    const int e = exponent < 0 ? -exponent : exponent;
    if (e < 10) *w++ = '0';
    w = std::to_chars(w, text + sizeof text, e).ptr;
    out.append(text, size_t(w - text));
    return true;
}

bool appendPlainString(std::string &out, const QString &text)
{
    const size_t start = out.size();
    out.push_back('"');
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u > 0x7E || u == '"' || u == '\\') {
            out.resize(start);
            return false;
        }
        out.push_back(char(u));
    }
    out.push_back('"');
    return true;
}

bool appendStringArray(std::string &out, const QStringList &list)
{
    out.push_back('[');
    for (int i = 0; i < list.size(); ++i) {
        if (i) out.push_back(',');
        if (!appendPlainString(out, list.at(i))) return false;
    }
    out.push_back(']');
    return true;
}

bool appendNumberArray(std::string &out, const QJsonArray &array)
{
    // A JSON array shares its storage with this view, which reads the stored numbers without
    // making a QJsonValue of each: integers as they are, doubles as doubles.
    const QCborArray cbor = QCborArray::fromJsonArray(array);
    out.push_back('[');
    const qsizetype n = cbor.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        const QCborValue v = cbor.at(i);
        if (v.isInteger()) {
            const qint64 integer = v.toInteger();
            if (integer >= kIntTwoPow53 || integer <= -kIntTwoPow53) return false;
            appendInteger(out, integer);
        } else if (!v.isDouble() || !appendNumber(out, v.toDouble())) {
            return false;
        }
    }
    out.push_back(']');
    return true;
}

}  // namespace CompactJson

namespace {
// Headers kept per writer: a device interleaves a few frame types.
constexpr size_t kMaxCachedHeaders = 8;
}  // namespace

QByteArray FrameJsonWriter::frameworkJson(const DataFrame &frame)
{
    QJsonObject o;
    o.insert(QStringLiteral("session_id"), frame.sessionId);
    if (!frame.nodeId.isEmpty()) o.insert(QStringLiteral("node_id"), frame.nodeId);
    o.insert(QStringLiteral("type"), frame.type);
    o.insert(QStringLiteral("timestamp_us"), QString::number(frame.timestampUs));
    o.insert(QStringLiteral("header"), QJsonArray::fromStringList(frame.header));
    o.insert(QStringLiteral("data"), frame.data);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool FrameJsonWriter::appendHeader(std::string *out, const QStringList &header)
{
    // Lists handed on by a decoder share their data and compare equal at once.
    const auto hit = std::find_if(m_headers.begin(), m_headers.end(),
                                  [&header](const CachedHeader &c) { return c.header == header; });
    if (hit != m_headers.end()) {
        std::rotate(m_headers.begin(), hit, hit + 1);
        out->append(m_headers.front().json);
        return true;
    }
    std::string json;
    if (!CompactJson::appendStringArray(json, header)) return false;
    out->append(json);
    if (m_headers.size() == kMaxCachedHeaders) m_headers.pop_back();
    m_headers.insert(m_headers.begin(), CachedHeader{header, std::move(json)});
    return true;
}

void FrameJsonWriter::append(std::string *out, const DataFrame &frame)
{
    // Keys in sorted order, as the framework writes them.
    const size_t start = out->size();
    bool ok = true;
    out->append("{\"data\":");
    ok = ok && CompactJson::appendNumberArray(*out, frame.data);
    out->append(",\"header\":");
    ok = ok && appendHeader(out, frame.header);
    if (!frame.nodeId.isEmpty()) {
        out->append(",\"node_id\":");
        ok = ok && CompactJson::appendPlainString(*out, frame.nodeId);
    }
    out->append(",\"session_id\":");
    ok = ok && CompactJson::appendPlainString(*out, frame.sessionId);
    out->append(",\"timestamp_us\":\"");
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, frame.timestampUs);
    out->append(digits, size_t(r.ptr - digits));
    out->append("\",\"type\":");
    ok = ok && CompactJson::appendPlainString(*out, frame.type);
    out->push_back('}');
    if (ok) return;
    out->resize(start);
    const QByteArray json = frameworkJson(frame);
    out->append(json.constData(), size_t(json.size()));
}
