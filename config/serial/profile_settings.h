// What the profile page shows, without its widgets: the profile modes with their description
// cards, the output packets with their rate lists, and the rule on the modes a product takes.
#ifndef QUORSEL_PROFILE_SETTINGS_H
#define QUORSEL_PROFILE_SETTINGS_H

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// One entry of a rate list: the text shown and the value the device speaks: "0" for off, the
// period in milliseconds, or "ONMARK" for one output per rising edge of SYNC_IN.
struct OutputRateOption {
    QString label;
    QString value;
};

enum class OutputRateList { Long, Short, Rtcm3 };

// The entries of a list, built on first use.
const QVector<OutputRateOption> &outputRateOptions(OutputRateList list);

// One output packet row of the page, as the device names the packet.
struct OutputPacket {
    const char *name;
    OutputRateList list;
    bool insOnly;  // shown for INS products only
};

// The packets in name order ("GGA", "KR81", "KR83", "KR91", "RMC", "RTCM3", "SXT"): every walk
// over packets goes in this order.
const QVector<OutputPacket> &outputPackets();

// A profile mode as the mode combo lists it.
struct ProfileMode {
    int mode;
    QString text;
};

// The nine modes in combo order.
const QVector<ProfileMode> &profileModes();

// The description card of a mode.
struct ProfileModeInfo {
    QString title;
    QString description;
    QStringList features;
};

// The nine cards in the order of profileModes(), built on first use.
const QVector<ProfileModeInfo> &profileModeInfos();

// The profile page's rule on the modes a product accepts.
namespace ProfileSettings {

// An empty set of allowed modes restricts nothing.
bool isAllowed(const QSet<int> &allowedProfiles, int mode);

}  // namespace ProfileSettings

#endif
