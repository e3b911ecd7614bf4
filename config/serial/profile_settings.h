// What the profile page shows and sends, without its widgets: the profile modes with their
// description cards, the output packets with their rate lists, the rate commands, and the
// state the page keeps between a read and an apply (the rates the device reported, the KR83
// field bitmap, the modes the product accepts).
#ifndef QUORSEL_PROFILE_SETTINGS_H
#define QUORSEL_PROFILE_SETTINGS_H

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class DeviceCommandService;
struct ComConfig;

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

class ProfileSettings {
public:
    // The connected product: KR58 models take a motion model in place of the mode; an empty
    // list of allowed modes restricts nothing.
    void setProduct(bool isKr58, const QList<int> &allowedProfiles);
    bool isKr58() const { return m_isKr58; }
    const QSet<int> &allowedProfiles() const { return m_allowedProfiles; }
    bool isAllowed(int mode) const;

    // Takes the rates the device reported; the bitmap only when it reported one.
    void loadComConfig(const ComConfig &config);
    // Packet to the value the device last reported or last acknowledged.
    const QMap<QString, QString> &lastComMessages() const { return m_lastComMessages; }
    quint32 kr83Bitmap() const { return m_kr83Bitmap; }
    void setKr83Bitmap(quint32 bitmap) { m_kr83Bitmap = bitmap; }

    // The mode of the first "PROFILE=<digits>" in a "LOG USRCONFIG" reply.
    static bool profileFromUserConfig(const QString &reply, int *mode);

    // Sends the profile mode on every call, the rate of each packet in `selected` (packet to
    // the chosen value, for the rows the user can set) that differs from the last reported
    // one, and the KR83 bitmap when the device reports KR83. A failed item adds its text to
    // `failures` and does not stop the others; false when any failed.
    bool apply(const DeviceCommandService &service, int mode,
               const QMap<QString, QString> &selected, QStringList *failures);

private:
    QMap<QString, QString> m_lastComMessages;
    quint32 m_kr83Bitmap = 0;
    QSet<int> m_allowedProfiles;
    bool m_isKr58 = false;
};

#endif
