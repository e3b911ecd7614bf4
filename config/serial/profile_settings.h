// What the profile page shows and sends, without its widgets: the profile modes with their
// description cards, the output packets with their rate lists, the rate commands, and the rules
// of an apply.
#ifndef QUORSEL_PROFILE_SETTINGS_H
#define QUORSEL_PROFILE_SETTINGS_H

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class DeviceCommandService;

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
// The rich text of the card at a combo position; a position outside the list shows the first.
// `darkBackground` picks text colours that read on a dark theme; `pixelSize` is the body text's
// size (13 px at the program's default text size).
QString profileCardHtml(int position, bool darkBackground = false, int pixelSize = 13);

// The rate command of one packet: "LOG <packet> ONMARK 1", "LOG <packet> ONTIME 0", or the
// period in seconds with three decimals ("LOG KR91 ONTIME 0.100" for "100" ms), with CR LF.
QString outputRateCommand(const QString &packet, const QString &value);

// The profile page's rules on what it holds: the modes the product accepts, the rates the
// device last reported or acknowledged, and the KR83 field bitmap.
namespace ProfileSettings {

// An empty set of allowed modes restricts nothing.
bool isAllowed(const QSet<int> &allowedProfiles, int mode);

// The mode of the first "PROFILE=<digits>" in a "LOG USRCONFIG" reply.
bool profileFromUserConfig(const QString &reply, int *mode);

// The three steps of an apply, in this order; a failed item adds its text to `failures` and
// does not stop the others. Each returns false when it added a failure.
// The mode on every apply: refused without a command when the product does not accept it,
// else "CONFIG ATT MODE" (a KR58 product: "CONFIG MODEL" with the mode's motion model).
bool applyProfileMode(const DeviceCommandService &service, int mode, bool isKr58,
                      const QSet<int> &allowedProfiles, QStringList *failures);
// For each packet of `lastComMessages` (packet to the value last reported or acknowledged), in
// name order, the rate of `selected` (packet to the chosen value, for the rows the user can set)
// when it differs; an acknowledged rate becomes the packet's value in `lastComMessages`.
bool applyOutputRates(const DeviceCommandService &service, const QMap<QString, QString> &selected,
                      QMap<QString, QString> *lastComMessages, QStringList *failures);
// "LOG KR83 MAP" with the bitmap when the device reports KR83.
bool applyKr83Bitmap(const DeviceCommandService &service,
                     const QMap<QString, QString> &lastComMessages, quint32 kr83Bitmap,
                     QStringList *failures);

}  // namespace ProfileSettings

#endif
