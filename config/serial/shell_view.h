// How the terminal shows its history, without a window: one entry becomes a list of coloured
// pieces of text (time stamp, direction tag, mode tag, body) that the dialog inserts into its
// text view. Consecutive text entries of one direction and channel run on under one header.
#ifndef QUORSEL_SHELL_VIEW_H
#define QUORSEL_SHELL_VIEW_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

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

// One piece of text. A line feed in `text` starts a new line; `weight` -1 leaves the weight
// as the view's default.
struct ShellSpan {
    QString text;
    QString colour;
    int weight = -1;
};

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

// The pieces of `entry` after `previous` (null for the first), starting where the view's
// cursor stands (`atLineStart`: at the start of a line).
QVector<ShellSpan> entrySpans(const ShellEntry &entry, const ShellEntry *previous,
                              ShellDisplay display, bool atLineStart);

// "TX", "RX-CAN" or "RX".
QString directionTag(const ShellEntry &entry);
// "HEX" in the Hex display, "BIN <n>B" for a binary entry in the Auto display, else "TEXT".
QString modeTag(const ShellEntry &entry, ShellDisplay display);
QString entryBody(const ShellEntry &entry, ShellDisplay display);

}  // namespace ShellView

#endif
