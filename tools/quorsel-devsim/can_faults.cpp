/*
 * Parses fault specs into three tables keyed by (index, sub-index) and answers lookups from them
 * for SDO and J1939 accesses. A register number is turned into its CANopen register object when
 * parsed. One entry therefore covers both an SDO access to 0x2000 + register and a J1939 request
 * for that register.
 */
#include "can_faults.h"

namespace {

constexpr uint16_t kRegisterObjects = 0x2000;
constexpr uint32_t kFirstObject = 0x1000;

// Accepts decimal, or hex with a 0x prefix in either case, after trimming. Anything above 32 bits,
// such as "0x100000000", fails and leaves *value untouched.
bool parseNumber(const QString &text, uint32_t *value)
{
    bool ok = false;
    const QString t = text.trimmed();
    const qulonglong v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                             ? t.mid(2).toULongLong(&ok, 16)
                             : t.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull) return false;
    *value = uint32_t(v);
    return true;
}

}  // namespace

bool CanFaults::parseObject(const QString &text, Object *object, QString *error)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    uint32_t index = 0;
    uint32_t sub = 0;
    // A sub-index is allowed only on objects from 0x1000 up, and more than one dot fails. So
    // "0x9a.1" fails, "0x9a" becomes object 0x209A sub 0, and "0x1800.2" stays 0x1800 sub 2.
    const bool ok = parts.size() <= 2 && parseNumber(parts[0], &index) && index <= 0xFFFF &&
                    (parts.size() == 1 || (parseNumber(parts[1], &sub) && sub <= 0xFF)) &&
                    (index >= kFirstObject || parts.size() == 1);
    if (!ok) {
        *error = QStringLiteral(
                     "'%1' is neither a register (below 0x1000) nor an object "
                     "INDEX[.SUB] such as 0x1800.2")
                     .arg(text);
        return false;
    }
    *object = index < kFirstObject ? Object(uint16_t(kRegisterObjects + index), 0)
                                   : Object(uint16_t(index), uint8_t(sub));
    return true;
}

bool CanFaults::addRefusal(const QString &spec, bool writesOnly, QString *error)
{
    const int eq = spec.indexOf(QLatin1Char('='));
    Object object;
    if (!parseObject(eq < 0 ? spec : spec.left(eq), &object, error)) return false;
    uint32_t code = kDefaultAbortCode;
    if (eq >= 0 && (!parseNumber(spec.mid(eq + 1), &code) || code == 0)) {
        *error = QStringLiteral("'%1': the abort code must be a number above 0").arg(spec);
        return false;
    }
    (writesOnly ? m_writeRefused : m_refused).insert(object, code);
    return true;
}

bool CanFaults::addSilence(const QString &spec, QString *error)
{
    Object object;
    if (!parseObject(spec, &object, error)) return false;
    m_silent.insert(object);
    return true;
}

uint32_t CanFaults::refusal(uint16_t index, uint8_t sub, bool write) const
{
    const Object object(index, sub);
    // For writes, a writes-only refusal takes precedence. Otherwise the all-access table answers,
    // with 0 meaning no refusal.
    if (write && m_writeRefused.contains(object)) return m_writeRefused.value(object);
    return m_refused.value(object, 0);
}

bool CanFaults::silent(uint16_t index, uint8_t sub) const
{
    return m_silent.contains(Object(index, sub));
}

bool CanFaults::j1939Unanswered(uint16_t reg, bool write) const
{
    const Object object(uint16_t(kRegisterObjects + reg), 0);
    // Any refusal of reads, or of writes when this is a write, becomes silence here.
    return m_silent.contains(object) || m_refused.contains(object) ||
           (write && m_writeRefused.contains(object));
}
