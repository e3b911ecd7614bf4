/*
 * Holds the colours and the small rules the terminal uses to label each history entry: its time
 * stamp, its direction and channel tag, its display-mode tag, and whether it opens a new block
 * under a header of its own.
 */
#include "shell_view.h"

namespace ShellView {

const char kTimeColour[] = "#7A7A75";
const char kSentColour[] = "#0B5C8C";
const char kReceivedColour[] = "#2F6B3D";
const char kTextColour[] = "#303030";
const char kHexColour[] = "#9A5A00";
const char kBinaryColour[] = "#8B3F1F";

QString timeStamp(const ShellEntry &entry)
{
    return QStringLiteral("[%1] ").arg(entry.time.toString(QStringLiteral("HH:mm:ss.zzz")));
}

QString directionTag(const ShellEntry &entry)
{
    if (entry.direction == ShellEntry::Sent) return QStringLiteral("TX");
    // Any received entry not on the CAN tunnel is tagged RX, whatever its other channel value.
    return entry.channel == ShellEntry::CanTunnel ? QStringLiteral("RX-CAN") : QStringLiteral("RX");
}

QString modeTag(const ShellEntry &entry, ShellDisplay display)
{
    if (display == ShellDisplay::Hex) return QStringLiteral("HEX");
    // In the Text display a binary entry is still tagged TEXT; a 20-byte binary entry in Auto
    // gives "BIN 20B".
    if (entry.binary && display == ShellDisplay::Auto)
        return QStringLiteral("BIN %1B").arg(entry.data.size());
    return QStringLiteral("TEXT");
}

bool startsNewBlock(const ShellEntry &entry, const ShellEntry *previous, ShellDisplay display)
{
    // A binary previous entry, the Hex display, or a change of direction or channel each force a
    // header; only text after text of the same direction and channel runs on.
    return !previous || previous->binary || display == ShellDisplay::Hex ||
           previous->direction != entry.direction || previous->channel != entry.channel;
}

}  // namespace ShellView
