#include "shell_view.h"

#include "shell_text.h"

namespace ShellView {

const char kTimeColour[] = "#7A7A75";
const char kSentColour[] = "#0B5C8C";
const char kReceivedColour[] = "#2F6B3D";
const char kTextColour[] = "#303030";
const char kHexColour[] = "#9A5A00";
const char kBinaryColour[] = "#8B3F1F";

namespace {

const QString kNewLine = QStringLiteral("\n");

QString colour(const char *name)
{
    return QString::fromLatin1(name);
}

// The time stamp and the direction tag that open an entry or a text block.
void appendHead(QVector<ShellSpan> *spans, const ShellEntry &entry)
{
    spans->append({QStringLiteral("[%1] ").arg(entry.time.toString(QStringLiteral("HH:mm:ss.zzz"))),
                   colour(kTimeColour), kWeightNormal});
    spans->append({QStringLiteral("[%1] ").arg(directionTag(entry)),
                   colour(entry.direction == ShellEntry::Sent ? kSentColour : kReceivedColour),
                   kWeightTag});
}

bool startsNewBlock(const ShellEntry &entry, const ShellEntry *previous, ShellDisplay display)
{
    return !previous || previous->binary || display == ShellDisplay::Hex ||
           previous->direction != entry.direction || previous->channel != entry.channel;
}

}  // namespace

QString directionTag(const ShellEntry &entry)
{
    if (entry.direction == ShellEntry::Sent) return QStringLiteral("TX");
    return entry.channel == ShellEntry::CanTunnel ? QStringLiteral("RX-CAN") : QStringLiteral("RX");
}

QString modeTag(const ShellEntry &entry, ShellDisplay display)
{
    if (display == ShellDisplay::Hex) return QStringLiteral("HEX");
    if (entry.binary && display == ShellDisplay::Auto)
        return QStringLiteral("BIN %1B").arg(entry.data.size());
    return QStringLiteral("TEXT");
}

QString entryBody(const ShellEntry &entry, ShellDisplay display)
{
    if (display == ShellDisplay::Hex) {
        const QString dump = ShellText::hexDump(entry.data, kHexLimit);
        if (entry.data.size() <= kHexLimit) return dump;
        return QStringLiteral("%1 (%2 bytes total)").arg(dump).arg(entry.data.size());
    }
    if (!entry.binary) return ShellText::textBody(entry.data);
    return QStringLiteral(" | %1").arg(ShellText::hexDump(entry.data, kSummaryLimit));
}

QVector<ShellSpan> entrySpans(const ShellEntry &entry, const ShellEntry *previous,
                              ShellDisplay display, bool atLineStart)
{
    QVector<ShellSpan> spans;
    if (!entry.binary && display != ShellDisplay::Hex) {
        // Text runs on under the header of the text before it.
        if (startsNewBlock(entry, previous, display)) {
            if (!atLineStart) spans.append({kNewLine, colour(kTextColour)});
            appendHead(&spans, entry);
            spans.append({QStringLiteral("[TEXT]"), colour(kTextColour), kWeightTag});
            spans.append({kNewLine, colour(kTextColour)});
        }
        spans.append({ShellText::textBody(entry.data), colour(kTextColour)});
        return spans;
    }
    const QString body = colour(display == ShellDisplay::Hex ? kHexColour : kBinaryColour);
    if (!atLineStart) spans.append({kNewLine, colour(kTextColour)});
    appendHead(&spans, entry);
    spans.append({QStringLiteral("[%1] ").arg(modeTag(entry, display)), body, kWeightTag});
    spans.append({entryBody(entry, display), body, kWeightNormal});
    spans.append({kNewLine, body});
    return spans;
}

}  // namespace ShellView
