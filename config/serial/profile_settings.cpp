/*
 * Holds the fixed tables behind the profile page: the rate lists the packet rows offer, the seven
 * output packets, the nine profile modes with a description card for each, and the allowed-mode
 * rule. Each table is a function-local static, built on its first call and returned by reference,
 * so every caller shares one copy that lives until exit. The texts are translated in the
 * "PageProfile" context at that first call. A language installed later does not change them,
 * because the statics are never rebuilt.
 */
#include "profile_settings.h"

#include <QCoreApplication>

namespace {

// Matches the context named in every QT_TRANSLATE_NOOP below. That macro only marks a text for
// extraction; the lookup with this context happens in translated().
const char *const kContext = "PageProfile";

// Looks the text up among the translations installed at the time of the call, and returns it
// unchanged when none matches.
QString translated(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

// Builds a rate list that always starts with the "Disabled" entry of value "0", followed by the
// given pairs in order as Latin-1 label and value; these labels are not translated. Each value is
// a period in milliseconds, 1000 divided by the rate, so "20 Hz" pairs with "50". For example,
// {{"1 Hz", "1000"}} yields two entries: "Disabled"/"0" and "1 Hz"/"1000".
QVector<OutputRateOption> rateList(std::initializer_list<std::pair<const char *, const char *>> hz)
{
    QVector<OutputRateOption> list{{translated(QT_TRANSLATE_NOOP("PageProfile", "Disabled")), "0"}};
    for (const auto &[label, value] : hz)
        list.append({QString::fromLatin1(label), QString::fromLatin1(value)});
    return list;
}

}  // namespace

const QVector<OutputRateOption> &outputRateOptions(OutputRateList list)
{
    // Ten entries: "Disabled", eight rates from 1 to 1000 Hz, and the SYNC_IN trigger last. The
    // trigger's value "ONMARK" is a word rather than a period.
    static const QVector<OutputRateOption> kLong = [] {
        QVector<OutputRateOption> l = rateList({{"1 Hz", "1000"},
                                                {"10 Hz", "100"},
                                                {"20 Hz", "50"},
                                                {"50 Hz", "20"},
                                                {"100 Hz", "10"},
                                                {"200 Hz", "5"},
                                                {"500 Hz", "2"},
                                                {"1000 Hz", "1"}});
        l.append({translated(QT_TRANSLATE_NOOP("PageProfile", "SYNC_IN Rising Edge Trigger")),
                  QStringLiteral("ONMARK")});
        return l;
    }();
    // Five entries: off, plus 1, 10, 50 and 100 Hz.
    static const QVector<OutputRateOption> kShort =
        rateList({{"1 Hz", "1000"}, {"10 Hz", "100"}, {"50 Hz", "20"}, {"100 Hz", "10"}});
    // Two entries: off, or once a second.
    static const QVector<OutputRateOption> kRtcm3 = rateList({{"1 Hz", "1000"}});
    // Long and Short return their own lists. Rtcm3 leaves the switch, and so does any value
    // outside the enum, so both end at kRtcm3.
    switch (list) {
        case OutputRateList::Long: return kLong;
        case OutputRateList::Short: return kShort;
        case OutputRateList::Rtcm3: break;
    }
    return kRtcm3;
}

const QVector<OutputPacket> &outputPackets()
{
    // Kept in name order, as the header promises to the callers that walk it. KR83 and KR91 use
    // the long list and are shown on every product. The other five are INS-only, and RTCM3 is
    // limited to off or 1 Hz.
    static const QVector<OutputPacket> kPackets = {
        {"GGA", OutputRateList::Short, true},  {"KR81", OutputRateList::Short, true},
        {"KR83", OutputRateList::Long, false}, {"KR91", OutputRateList::Long, false},
        {"RMC", OutputRateList::Short, true},  {"RTCM3", OutputRateList::Rtcm3, true},
        {"SXT", OutputRateList::Short, true},
    };
    return kPackets;
}

const QVector<ProfileMode> &profileModes()
{
    // The mode numbers skip values (0, 1, 4, 5, 7, 8, 10, 11, 14), so a mode's position here
    // differs from its number: mode 8 sits at index 5. The leading space on the single-digit texts
    // lines them up with the two-digit ones in the combo.
    static const QVector<ProfileMode> kModes = {
        {0, translated(QT_TRANSLATE_NOOP("PageProfile", " 0: VRU 6-Axis (IMU)"))},
        {1, translated(QT_TRANSLATE_NOOP("PageProfile", " 1: AHRS 9-Axis (Mag-Assisted)"))},
        {4, translated(QT_TRANSLATE_NOOP("PageProfile", " 4: Humanoid Robot"))},
        {5,
         translated(QT_TRANSLATE_NOOP("PageProfile", " 5: Lawn Mower/Agricultural/Construction"))},
        {7, translated(QT_TRANSLATE_NOOP("PageProfile", " 7: Low Dynamic/Inclinometer"))},
        {8, translated(QT_TRANSLATE_NOOP("PageProfile", " 8: INS Vehicle"))},
        {10, translated(QT_TRANSLATE_NOOP("PageProfile", "10: INS Plane"))},
        {11, translated(QT_TRANSLATE_NOOP("PageProfile", "11: INS Ship"))},
        {14, translated(QT_TRANSLATE_NOOP("PageProfile", "14: RTK Base Station"))},
    };
    return kModes;
}

const QVector<ProfileModeInfo> &profileModeInfos()
{
    // Holds one card per entry of profileModes(), in the same order, because the two are matched
    // by index: index 5 is the "Road INS Mode (8)" card. Adding or moving a mode needs the same
    // change here. The feature lists differ in length, from one line for the INS and base-station
    // modes to four for mode 7.
    static const QVector<ProfileModeInfo> kCards = [] {
        // These texts are shared between cards: insFeature is the only feature of modes 8, 10 and
        // 11, and noMag appears in the cards of modes 4 and 7.
        const QString insFeature = translated(QT_TRANSLATE_NOOP(
            "PageProfile", "Supports single-antenna, dual-antenna and RTK integrated navigation"));
        const QString noMag = translated(
            QT_TRANSLATE_NOOP("PageProfile", "No magnetometer, immune to magnetic interference"));
        return QVector<ProfileModeInfo>{
            {translated(QT_TRANSLATE_NOOP("PageProfile", "VRU 6-Axis Mode (0)")),
             translated(
                 QT_TRANSLATE_NOOP("PageProfile",
                                   "6-axis VRU mode without magnetometer heading reference.\n"
                                   "Recommended for environments with possible magnetic "
                                   "interference.")),
             {translated(QT_TRANSLATE_NOOP("PageProfile",
                                           "No magnetometer participation, robust against magnetic "
                                           "disturbance")),
              translated(QT_TRANSLATE_NOOP("PageProfile",
                                           "Heading is relative and starts from zero after "
                                           "power-up/reset")),
              translated(QT_TRANSLATE_NOOP(
                  "PageProfile", "Suitable for general attitude stabilization and control"))}},
            {translated(QT_TRANSLATE_NOOP("PageProfile", "AHRS 9-Axis Mode (1)")),
             translated(QT_TRANSLATE_NOOP("PageProfile",
                                          "9-axis AHRS mode with magnetometer-assisted heading.")),
             {translated(QT_TRANSLATE_NOOP("PageProfile",
                                           "Requires magnetometer calibration before deployment")),
              translated(QT_TRANSLATE_NOOP("PageProfile",
                                           "Heading accuracy may degrade in strong magnetic "
                                           "interference")),
              translated(QT_TRANSLATE_NOOP(
                  "PageProfile", "Use in open environments where true heading is required"))}},
            {translated(QT_TRANSLATE_NOOP("PageProfile", "Humanoid Robot (4)")),
             translated(QT_TRANSLATE_NOOP("PageProfile",
                                          "Optimized for humanoid robots.\n"
                                          "Provides higher bandwidth and lower latency.")),
             {noMag,
              translated(
                  QT_TRANSLATE_NOOP("PageProfile", "Higher bandwidth and lower latency output")),
              translated(
                  QT_TRANSLATE_NOOP("PageProfile", "Long-term stable attitude without drift"))}},
            {translated(
                 QT_TRANSLATE_NOOP("PageProfile", "Lawn Mower/Agricultural/Construction (5)")),
             translated(
                 QT_TRANSLATE_NOOP("PageProfile",
                                   "Optimized for ground robots, agricultural and construction "
                                   "machinery.\n"
                                   "Enhanced vibration resistance and low-speed performance.")),
             {translated(
                  QT_TRANSLATE_NOOP("PageProfile",
                                    "Suitable for lawn mowers, agricultural and construction "
                                    "vehicles")),
              translated(QT_TRANSLATE_NOOP("PageProfile",
                                           "Optimized for low-speed ground vehicle navigation")),
              translated(QT_TRANSLATE_NOOP("PageProfile",
                                           "Enhanced vibration resistance and low-speed motion "
                                           "tracking"))}},
            {translated(QT_TRANSLATE_NOOP("PageProfile", "Low Dynamic/Inclinometer (7)")),
             translated(QT_TRANSLATE_NOOP(
                 "PageProfile", "Optimized for low-dynamic and tilt-measurement scenarios.")),
             {translated(QT_TRANSLATE_NOOP("PageProfile",
                                           "Optimized for low dynamics, lower noise output")),
              noMag,
              translated(
                  QT_TRANSLATE_NOOP("PageProfile", "Stable attitude in low dynamic conditions")),
              translated(
                  QT_TRANSLATE_NOOP("PageProfile", "Suitable for precise static measurements"))}},
            {translated(QT_TRANSLATE_NOOP("PageProfile", "Road INS Mode (8)")),
             translated(QT_TRANSLATE_NOOP(
                 "PageProfile", "Integrated navigation mode optimized for ground vehicles")),
             {insFeature}},
            {translated(QT_TRANSLATE_NOOP("PageProfile", "Airborne INS Mode (10)")),
             translated(
                 QT_TRANSLATE_NOOP("PageProfile",
                                   "Integrated navigation mode optimized for fixed-wing and UAV "
                                   "platforms")),
             {insFeature}},
            {translated(QT_TRANSLATE_NOOP("PageProfile", "Marine INS Mode (11)")),
             translated(
                 QT_TRANSLATE_NOOP("PageProfile",
                                   "Integrated navigation mode optimized for vessels and marine "
                                   "platforms")),
             {insFeature}},
            {translated(QT_TRANSLATE_NOOP("PageProfile", "RTK Base Station (14)")),
             translated(
                 QT_TRANSLATE_NOOP("PageProfile",
                                   "RTK base station mode for broadcasting RTCM differential "
                                   "correction messages")),
             {translated(QT_TRANSLATE_NOOP("PageProfile", "Requires stationary installation"))}},
        };
    }();
    return kCards;
}

namespace ProfileSettings {

// An empty set allows every mode. With {}, mode 0 passes; with {8, 10}, mode 8 passes and mode 0
// does not.
bool isAllowed(const QSet<int> &allowedProfiles, int mode)
{
    return allowedProfiles.isEmpty() || allowedProfiles.contains(mode);
}

}  // namespace ProfileSettings
