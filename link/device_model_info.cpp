/*
 * Reads a product name as a head followed by dash-separated options, and derives from them the
 * family, interface, variant, node id and kind held in DeviceModelInfo. The name is trimmed and
 * uppercased first, so matching ignores case. The head alone decides the family and the INS
 * suffix, while options are compared as whole tokens. The kind is set last because it reads the
 * family and the suffix flag set before it.
 */
#include "device_model_info.h"

#include <QStringList>

namespace {

// "KR", a run of digits, then "N" right after the run: the INS models of the KR line.
bool headHasInsSuffix(const QString &head)
{
    // The size of at least 4 leaves room for "KR", one digit and "N". "KR58N" passes; "KR58" fails
    // because the digit run reaches the end; "KRNX" fails for having no digits.
    if (!head.startsWith(QLatin1String("KR")) || head.size() < 4) return false;
    int i = 2;
    while (i < head.size() && head.at(i).isDigit()) ++i;
    if (i == 2 || i >= head.size()) return false;
    return head.at(i) == QLatin1Char('N');
}

int familyOf(const QString &head)
{
    // Tested in this order; the first prefix that matches wins.
    static const struct {
        const char *prefix;
        DeviceModelInfo::Family family;
    } kFamilies[] = {
        {"KR69", DeviceModelInfo::FamilyKR69}, {"KR62", DeviceModelInfo::FamilyKR62},
        {"KR5", DeviceModelInfo::FamilyKR5},   {"KR96", DeviceModelInfo::FamilyKR96},
        {"KR4", DeviceModelInfo::FamilyKR4},   {"KR7", DeviceModelInfo::FamilyKR7},
        {"R74", DeviceModelInfo::FamilyR74},
    };
    for (const auto &entry : kFamilies) {
        if (head.startsWith(QLatin1String(entry.prefix))) return entry.family;
    }
    return DeviceModelInfo::FamilyUnknown;
}

// The first option "D<digits>" with a value of 1 to 126; 0 when there is none.
int nodeIdOf(const QStringList &options)
{
    for (const QString &option : options) {
        // Only "D" followed by digits alone is tried. "D3" gives 3, while "D0", "D200" and "DX"
        // are skipped and the search moves on.
        if (!option.startsWith(QLatin1Char('D')) || option.size() < 2) continue;
        const QString digits = option.mid(1);
        bool allDigits = true;
        for (const QChar c : digits) allDigits = allDigits && c.isDigit();
        if (!allDigits) continue;
        bool ok = false;
        const int value = digits.toInt(&ok, 10);
        if (ok && value >= 1 && value <= 126) return value;
    }
    return 0;
}

}  // namespace

DeviceModelInfo DeviceModelInfo::parse(const QString &productName)
{
    DeviceModelInfo info;
    const QString name = productName.trimmed().toUpper();
    if (name.isEmpty()) return info;

    // Empty parts are dropped, so "kr58--485" gives head "KR58" and the single option "485".
    QStringList options = name.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    const QString head = options.isEmpty() ? QString() : options.takeFirst();

    info.m_insSuffix = headHasInsSuffix(head);
    info.m_headKR58 = head.startsWith(QLatin1String("KR58"));
    info.m_family = familyOf(head);

    // "485" is tested first, so a name carrying both "485" and "232" gets InterfaceRs485.
    if (options.contains(QLatin1String("485")))
        info.m_interfaceType = InterfaceRs485;
    else if (options.contains(QLatin1String("232")))
        info.m_interfaceType = InterfaceRs232;

    // The variant is read only for FamilyKR96; elsewhere "D1" and "D2" leave it unchanged.
    if (info.m_family == FamilyKR96) {
        if (options.contains(QLatin1String("D1")))
            info.m_variant = 1;
        else if (options.contains(QLatin1String("D2")))
            info.m_variant = 2;
    }
    info.m_v = options.contains(QLatin1String("V"));

    if (info.m_family == FamilyR74) {
        info.m_nodeId = nodeIdOf(options);
        info.m_hasNodeId = info.m_nodeId != 0;
        // R74 is handled first so that its kind follows only the INS suffix. Outside R74 the KR5
        // family counts as INS even without an N, so "KR58" gives KindIns.
        info.m_kind = info.m_insSuffix ? KindIns : KindImuAhrs;
    } else if (info.m_insSuffix || info.m_family == FamilyKR5) {
        info.m_kind = KindIns;
    } else if (info.m_family == FamilyKR96) {
        info.m_kind = KindInclinometer;
    } else {
        info.m_kind = KindImuAhrs;
    }
    return info;
}

QList<int> DeviceModelInfo::allowedProfiles() const
{
    // When isIns() holds, the list is the four codes of the KR58 motion model table that
    // setProfile can name; otherwise it is five other mode numbers.
    if (isIns()) return {8, 10, 11, 14};
    return {0, 1, 4, 5, 7};
}
