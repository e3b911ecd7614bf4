// A strict reader of JSON text (RFC 8259) from outside: every read checks the end of the range
// first, nothing read is kept beyond what the caller takes, nesting is bounded, UTF-8 is
// checked, and an object that repeats a key is refused. Qt 5.15's own parser never frees an
// object or array that a repeated key replaces (about 110 bytes for {"b":1}, all of a larger
// value), memory lost for good, so outside text goes through this reader first (or only).
#ifndef QUORSEL_JSON_READER_H
#define QUORSEL_JSON_READER_H

#include <QByteArray>
#include <algorithm>
#include <string>
#include <vector>

namespace json {

// Objects and arrays nested deeper than this are refused, as by Qt's own parser, which reads
// what this reader lets pass. Each level costs a few small stack frames here (some 100 KiB at
// this depth).
constexpr int kMaxDepth = 1024;

inline bool isHexDigit(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline void appendUtf8(std::string *out, char32_t c)
{
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

// Reads JSON text (RFC 8259) from a byte range. Every read checks the end of the range first; a
// false result means that the text is no JSON, or that an object in it repeats a key.
class JsonReader {
public:
    enum class Literal { True, False, Null };

    JsonReader(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    bool duplicateKey() const { return m_duplicateKey; }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n')) ++m_p;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }
    bool peek(char c)
    {
        skipSpace();
        return m_p < m_end && *m_p == c;
    }
    bool startsNumber()
    {
        skipSpace();
        return m_p < m_end && (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'));
    }
    bool startsLiteral()
    {
        skipSpace();
        return m_p < m_end && (*m_p == 't' || *m_p == 'f' || *m_p == 'n');
    }
    bool take(char c)
    {
        if (!peek(c)) return false;
        ++m_p;
        return true;
    }

    // An object; `readValue(key, depth)` reads the value of each member. Refused when a key
    // comes twice. `depth` counts the objects and arrays around it (0 for the outermost).
    template <typename ReadValue>
    bool object(int depth, ReadValue &&readValue)
    {
        if (depth >= kMaxDepth || !take('{')) return false;
        std::vector<std::string> keys;
        if (!take('}')) {
            do {
                std::string key;
                if (!string([&key](char32_t c) { appendUtf8(&key, c); })) return false;
                if (!take(':') || !readValue(key, depth + 1)) return false;
                keys.push_back(std::move(key));
            } while (take(','));
            if (!take('}')) return false;
        }
        std::sort(keys.begin(), keys.end());
        if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
            m_duplicateKey = true;
            return false;
        }
        return true;
    }

    // An array; `readElement(index, depth)` reads each element.
    template <typename ReadElement>
    bool array(int depth, ReadElement &&readElement)
    {
        if (depth >= kMaxDepth || !take('[')) return false;
        if (take(']')) return true;
        int index = 0;
        do {
            if (!readElement(index++, depth + 1)) return false;
        } while (take(','));
        return take(']');
    }

    // A string; each of its characters, escapes decoded, goes to `onChar`. A lone surrogate
    // escape reads as U+FFFD.
    template <typename OnChar>
    bool string(OnChar &&onChar)
    {
        if (!take('"')) return false;
        for (;;) {
            if (m_p == m_end) return false;
            const auto c = static_cast<unsigned char>(*m_p++);
            if (c == '"') return true;
            if (c < 0x20) return false;
            char32_t code = c;
            if (c == '\\') {
                if (!escape(&code)) return false;
            } else if (c >= 0x80) {
                if (!utf8(c, &code)) return false;
            }
            onChar(code);
        }
    }

    // A number; its text is [*begin, *end).
    bool number(const char **begin, const char **end)
    {
        skipSpace();
        const char *start = m_p;
        if (m_p < m_end && *m_p == '-') ++m_p;
        if (m_p < m_end && *m_p == '0')
            ++m_p;
        else if (!digits())
            return false;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (!digits()) return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!digits()) return false;
        }
        *begin = start;
        *end = m_p;
        return true;
    }

    bool literal(Literal *kind)
    {
        skipSpace();
        for (const auto &[text, k] :
             {std::pair{"true", Literal::True}, std::pair{"false", Literal::False},
              std::pair{"null", Literal::Null}}) {
            const auto length = std::char_traits<char>::length(text);
            if (size_t(m_end - m_p) >= length && std::equal(text, text + length, m_p)) {
                m_p += length;
                *kind = k;
                return true;
            }
        }
        return false;
    }

    // Any value, read and thrown away (its objects are still checked for repeated keys).
    bool skipValue(int depth)
    {
        skipSpace();
        if (m_p == m_end) return false;
        switch (*m_p) {
            case '{':
                return object(depth, [this](const std::string &, int d) { return skipValue(d); });
            case '[': return array(depth, [this](int, int d) { return skipValue(d); });
            case '"': return string([](char32_t) {});
            case 't':
            case 'f':
            case 'n': {
                Literal kind;
                return literal(&kind);
            }
            default: {
                const char *begin;
                const char *end;
                return number(&begin, &end);
            }
        }
    }

private:
    bool digits()
    {
        const char *start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
        return m_p != start;
    }

    bool hex4(char32_t *out)
    {
        if (m_end - m_p < 4) return false;
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            if (!isHexDigit(char32_t(static_cast<unsigned char>(c)))) return false;
            v = v << 4 | char32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        *out = v;
        return true;
    }

    // After the backslash.
    bool escape(char32_t *code)
    {
        if (m_p == m_end) return false;
        switch (*m_p++) {
            case '"': *code = '"'; return true;
            case '\\': *code = '\\'; return true;
            case '/': *code = '/'; return true;
            case 'b': *code = '\b'; return true;
            case 'f': *code = '\f'; return true;
            case 'n': *code = '\n'; return true;
            case 'r': *code = '\r'; return true;
            case 't': *code = '\t'; return true;
            case 'u': break;
            default: return false;
        }
        if (!hex4(code)) return false;
        if (*code >= 0xDC00 && *code <= 0xDFFF) {
            *code = 0xFFFD;
        } else if (*code >= 0xD800 && *code <= 0xDBFF) {
            const char *afterHigh = m_p;
            char32_t low = 0;
            if (m_end - m_p >= 2 && m_p[0] == '\\' && m_p[1] == 'u' && (m_p += 2, hex4(&low)) &&
                low >= 0xDC00 && low <= 0xDFFF) {
                *code = 0x10000 + ((*code - 0xD800) << 10) + (low - 0xDC00);
            } else {
                // Whatever follows is read as itself.
                m_p = afterHigh;
                *code = 0xFFFD;
            }
        }
        return true;
    }

    // A UTF-8 sequence whose lead byte was read; overlong forms, surrogates and code points
    // above U+10FFFF are refused.
    bool utf8(unsigned char lead, char32_t *code)
    {
        int more;
        char32_t min;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            min = 0x80;
            *code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            min = 0x800;
            *code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            min = 0x10000;
            *code = lead & 0x07;
        } else {
            return false;
        }
        if (m_end - m_p < more) return false;
        for (int i = 0; i < more; ++i) {
            const auto c = static_cast<unsigned char>(*m_p++);
            if ((c & 0xC0) != 0x80) return false;
            *code = *code << 6 | (c & 0x3F);
        }
        return *code >= min && *code <= 0x10FFFF && !(*code >= 0xD800 && *code <= 0xDFFF);
    }

    const char *m_p;
    const char *m_end;
    bool m_duplicateKey = false;
};

// True when `text` is one JSON value, with nothing but white space around it, and no object in
// it repeats a key; `repeatedKey` (may be null) tells which of the two failed.
inline bool isStrictValue(const QByteArray &text, bool *repeatedKey = nullptr)
{
    JsonReader reader(text.constData(), text.constData() + text.size());
    const bool ok = reader.skipValue(0) && reader.atEnd();
    if (repeatedKey) *repeatedKey = reader.duplicateKey();
    return ok;
}

}  // namespace json

#endif
