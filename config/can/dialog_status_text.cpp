#include "dialog_status_text.h"

#include <QCoreApplication>
#include <QTime>

namespace DialogStatus {

const char kSuccessStyle[] =
    "font-size: 11px; font-weight: bold; color: #2e7d32; background: #c8e6c9; padding: 2px 8px; "
    "border-radius: 2px;";
const char kFailureStyle[] =
    "font-size: 11px; font-weight: bold; color: white; background: #c62828; padding: 2px 8px; "
    "border-radius: 2px;";
const char kCountdownStyle[] =
    "font-size: 11px; font-weight: bold; color: white; background: #ed6c02; padding: 2px 8px; "
    "border-radius: 2px;";
const char kNeutralStyle[] = "font-size: 11px; padding-left: 6px;";

const char kColourInfo[] = "#222222";
const char kColourOk[] = "#2e7d32";
const char kColourWarn[] = "#ed6c02";
const char kColourErr[] = "#c62828";
const char kColourFrame[] = "#1e5aa6";

QString logLineHtml(const QString &text, const QString &colour)
{
    // Rich text collapses runs of spaces and drops leading ones: a space at the start or after
    // another plain space becomes a no-break space, so indentation shows (and reads back) as
    // typed while lines still wrap at spaces.
    QString escaped;
    bool collapses = true;
    for (const QChar c : text.toHtmlEscaped()) {
        if (c != QLatin1Char(' ')) {
            escaped += c;
            collapses = false;
        } else {
            escaped += collapses ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            collapses = !collapses;
        }
    }
    // One substitution of both arguments: a "%1" inside the text is never replaced again.
    return QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(colour, escaped);
}

QString stampedLine(const QString &tag, const QString &message, const QTime &time)
{
    return QStringLiteral("%1 [%2] %3")
        .arg(time.toString(QStringLiteral("HH:mm:ss.zzz")), tag, message);
}

QString countdownText(int msLeft)
{
    return QCoreApplication::translate("DialogStatus", "Rebooting... %1s")
        .arg((msLeft + 999) / 1000);
}

QString readableColour(const QString &colour, bool darkBackground)
{
    if (!darkBackground) return colour;
    static const struct {
        const char *light;
        const char *dark;
    } kPairs[] = {
        {kColourInfo, "#d7dde3"}, {kColourOk, "#81c784"},    {kColourWarn, "#ffb74d"},
        {kColourErr, "#ef9a9a"},  {kColourFrame, "#8ab4f8"},
    };
    for (const auto &pair : kPairs)
        if (colour.compare(QLatin1String(pair.light), Qt::CaseInsensitive) == 0)
            return QLatin1String(pair.dark);
    return colour;
}

}  // namespace DialogStatus
