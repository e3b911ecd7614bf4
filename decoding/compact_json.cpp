#include "compact_json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace CompactJson {

namespace {

constexpr double kTwoPow53 = 9007199254740992.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// Shortest round-trip digits of |value| and its decimal exponent (value = d.ddd x 10^exp).
int shortestDigits(double value, char *digits, int *exponent)
{
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    int n = 0;
    const char *p = buf;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    *exponent = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, *exponent);
    return n;
}

void appendZeros(std::string &out, int count)
{
    if (count > 0) out.append(size_t(count), '0');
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
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        out.append(buf, size_t(r.ptr - buf));
        return true;
    }
    if (integral && magnitude <= kTwoPow64) return false;  // may be an exact 64-bit integer

    char digits[32];
    int exponent = 0;
    const int n = shortestDigits(value, digits, &exponent);
    // The framework picks the shorter of the decimal and the exponent form, roughly: decimal
    // unless the number is below 1e-4 or its zeros would make the decimal form longer.
    const int decpt = exponent + 1;
    int cutoff = 6;
    if (decpt > 0) cutoff = n + 4 + (decpt > 100 ? 2 : 1) + (n > decpt ? 1 : 0);
    if (value < 0) out.push_back('-');
    if (decpt == n || (decpt > -4 && decpt <= cutoff)) {
        if (decpt <= 0) {
            out.append("0.", 2);
            appendZeros(out, -decpt);
            out.append(digits, size_t(n));
        } else if (n <= decpt) {
            out.append(digits, size_t(n));
            appendZeros(out, decpt - n);
        } else {
            out.append(digits, size_t(decpt));
            out.push_back('.');
            out.append(digits + decpt, size_t(n - decpt));
        }
        return true;
    }
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits + 1, size_t(n - 1));
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int e = exponent < 0 ? -exponent : exponent;
    if (e < 10) out.push_back('0');
    char buf[8];
    const auto r = std::to_chars(buf, buf + sizeof buf, e);
    out.append(buf, size_t(r.ptr - buf));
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
    out.push_back('[');
    const int n = array.size();
    for (int i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        const QJsonValue v = array.at(i);
        if (!v.isDouble() || !appendNumber(out, v.toDouble())) return false;
    }
    out.push_back(']');
    return true;
}

}  // namespace CompactJson
