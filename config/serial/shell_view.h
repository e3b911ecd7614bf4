// How the terminal shows its history, without a window: the rules behind its rendering steps
// (the colours and weights of an entry's time stamp, tags and body, its tags, and when text runs
// on under the header of the text before it). The terminal inserts them into its text view.
#ifndef QUORSEL_SHELL_VIEW_H
#define QUORSEL_SHELL_VIEW_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct ShellEntry {
    enum Direction { Received = 0, Sent = 1 };
    enum Channel { RawBridge = 0, CanTunnel = 1, Outgoing = 2 };

    int direction = Received;
    int channel = RawBridge;
    QDateTime time;
    QByteArray data;
    bool binary = false;  // the classification when the entry was added
};

enum class ShellDisplay { Auto = 0, Text = 1, Hex = 2 };

namespace ShellView {

constexpr int kWeightNormal = 50;
constexpr int kWeightTag = 63;
// Bytes shown of an entry in the Hex display, and of a binary entry's summary.
constexpr int kHexLimit = 256;
constexpr int kSummaryLimit = 16;

extern const char kTimeColour[];
extern const char kSentColour[];
extern const char kReceivedColour[];
extern const char kTextColour[];
extern const char kHexColour[];
extern const char kBinaryColour[];

// "[HH:mm:ss.zzz] " of the entry's time.
QString timeStamp(const ShellEntry &entry);
// "TX", "RX-CAN" or "RX".
QString directionTag(const ShellEntry &entry);
// "HEX" in the Hex display, "BIN <n>B" for a binary entry in the Auto display, else "TEXT".
QString modeTag(const ShellEntry &entry, ShellDisplay display);
// A text entry needs a header of its own unless it continues text of the same direction and
// channel (`previous`, null for the first) outside the Hex display.
bool startsNewBlock(const ShellEntry &entry, const ShellEntry *previous, ShellDisplay display);

}  // namespace ShellView

#endif
