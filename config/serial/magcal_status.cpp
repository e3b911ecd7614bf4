/*
 * Turns the replies to "LOG MCAL STAT" and the other calibration commands into what the dialog
 * displays. parseMagCalStatus extracts state, progress and quality numbers; magCalStateView maps a
 * state to status text, description, colour and whether polling ends. magCalReplyText and
 * magCalFailureText turn a failed command's raw reply into a readable message. magCalStyleOn swaps
 * the light-page colours for dark-page ones. All functions are stateless apart from translation
 * lookup.
 */
#include "magcal_status.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

const char kMagCalStyleError[] = "color: red;";

MagCalStatus parseMagCalStatus(const QByteArray &reply)
{
    MagCalStatus status;
    // Bytes from the first NUL on are ignored, both here and in magCalReplyText.
    const int nul = reply.indexOf('\0');
    const QString text = QString::fromUtf8(nul >= 0 ? reply.left(nul) : reply);
    // A reply of only line breaks yields no lines, so hasLines stays false.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    status.hasLines = !lines.isEmpty();
    for (const QString &raw : lines) {
        // Trimming removes the "\r" left by CRLF endings and any padding before the prefix test.
        const QString line = raw.trimmed();
        // A value the device garbled reads 0, as the device's own tools take it.
        if (line.startsWith(QLatin1String("STAT=")))
            status.stat = line.mid(5).toInt();
        else if (line.startsWith(QLatin1String("PROGRESS=")))
            status.progress = qBound(0, line.mid(9).toInt(), 100);
        else if (line.startsWith(QLatin1String("QUALITY=")))
            status.quality = line.mid(8).toInt();
    }
    return status;
}

QString magCalReplyText(const QByteArray &reply, int maxChars)
{
    const int nul = reply.indexOf('\0');
    const QString text = QString::fromUtf8(nul >= 0 ? reply.left(nul) : reply);
    QStringList said;
    // Splits on any run of CR and LF, so "A\r\n\r\nB" gives two pieces, A and B.
    for (const QString &raw : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        QString line;
        // Drops control characters, U+FFFD left by invalid UTF-8 and Unicode noncharacters,
        // keeping the rest of the line.
        for (const QChar c : raw)
            if (c.category() != QChar::Other_Control && c != QChar::ReplacementCharacter &&
                !c.isNonCharacter())
                line += c;
        line = line.trimmed();
        // Sentences of its output that came before it stopped are not its reply.
        if (line.isEmpty() || line.startsWith(QLatin1Char('$'))) continue;
        said << line;
    }
    QString joined = said.join(QStringLiteral(" / "));
    // The ellipsis counts toward the limit: with 160, a 200-character text becomes 159 characters
    // plus the ellipsis, 160 in all.
    if (joined.size() > maxChars) joined = joined.left(qMax(0, maxChars - 1)) + QChar(0x2026);
    return joined;
}

QString magCalFailureText(const QString &what, const QByteArray &reply)
{
    const QString said = magCalReplyText(reply);
    // An empty reply, or one holding only skipped lines, reads as no answer.
    if (said.isEmpty())
        return QCoreApplication::translate("dialog_magcal", "%1 - the device did not answer")
            .arg(what);
    return QCoreApplication::translate("dialog_magcal", "%1 - the device replied: %2")
        .arg(what, said);
}

QString magCalPreparationText()
{
    return QCoreApplication::translate(
        "dialog_magcal",
        "Read Before Calibration:\n"
        "1. Calibration required for first-time 9-axis mode usage\n"
        "2. Keep away from magnetic interference (PC/phone/metal desk), outdoor open area "
        "recommended\n"
        "3. If module is installed on PCB/enclosure/robot arm, calibrate as a whole "
        "assembly\n"
        "4. The system auto-detects 2D (vehicle) or 3D (handheld) mode from device motion");
}

bool magCalStateView(int stat, MagCalStateView *view)
{
    switch (stat) {
        // Idle ends polling and shows the preparation text again.
        case 0:
            // The device's idle line is shown as it is, untranslated.
            *view = {QStringLiteral("Status: Idle"), magCalPreparationText(),
                     QStringLiteral("color: black;"), true};
            return true;
        // States 1 and 2 share one in-progress view and are the only ones that keep polling going.
        case 1:
        case 2:
            *view = {QCoreApplication::translate(
                         "dialog_magcal",
                         "Status: Magnetometer calibration in progress - Rotate device slowly in "
                         "place"),
                     QCoreApplication::translate(
                         "dialog_magcal",
                         "Calibration in progress:\n"
                         "• Vehicle / AGV: rotate slowly in the horizontal plane (full 360°)\n"
                         "• Handheld / drone: rotate through all orientations (tilt, flip, "
                         "rotate)\n"
                         "• Stay in one location — avoid moving between areas\n"
                         "• Keep module rigidly attached to mounting body"),
                     QStringLiteral("color: blue;"), false};
            return true;
        case 3:
            *view = {QCoreApplication::translate(
                         "dialog_magcal",
                         "Status: Calibration successful - Parameters saved, please reboot module"),
                     QCoreApplication::translate(
                         "dialog_magcal",
                         "Calibration Complete\n"
                         "1. Recalibrate if installation environment changes (e.g., adding "
                         "enclosure/replacing PCB/mounting to new device)\n"
                         "2. Avoid strong magnetic field areas during use\n"
                         "3. Indoor heading accuracy may be affected by environmental magnetic "
                         "distortion"),
                     QStringLiteral("color: green;"), true};
            return true;
        case 4:
            *view = {
                QCoreApplication::translate(
                    "dialog_magcal", "Status: Calibration failed - Check device status and retry"),
                QCoreApplication::translate(
                    "dialog_magcal",
                    "Failure Troubleshooting:\n"
                    "• Magnetic interference too strong → Move to outdoor open area, no "
                    "magnetic objects near module (buzzer, pins, speaker, etc.)\n"
                    "• Insufficient rotation → Ensure full rotation around each axis\n"
                    "• Position not fixed → Minimize displacement during rotation, "
                    "especially indoors\n"
                    "• Module loose → Check rigid connection to mounting body"),
                QString::fromLatin1(kMagCalStyleError), true};
            return true;
        case 5:
            *view = {
                QCoreApplication::translate(
                    "dialog_magcal", "Status: Cannot start calibration - Device state abnormal"),
                QCoreApplication::translate("dialog_magcal",
                                            "Checklist:\n"
                                            "• Confirm switched to 9-axis mode (AHRS)\n"
                                            "• Check device connection\n"
                                            "• Try rebooting device"),
                QString::fromLatin1(kMagCalStyleError), true};
            return true;
        // The caller keeps its current display and, in the session, keeps polling.
        default: return false;
    }
}

QString magCalQualityText(int quality)
{
    return QCoreApplication::translate("dialog_magcal", "Quality: %1%").arg(quality);
}

QString magCalQualityStyle(int quality)
{
    // Quality 70 is green, 69 and 40 orange, 39 red.
    if (quality > 69) return QStringLiteral("color: green;");
    if (quality < 40) return QString::fromLatin1(kMagCalStyleError);
    return QStringLiteral("color: orange;");
}

QString magCalStyleOn(const QString &style, bool darkBackground)
{
    if (!darkBackground) return style;
    // Each light style paired with its dark counterpart.
    static const struct {
        const char *light;
        const char *dark;
    } kPairs[] = {
        {"color: black;", "color: #d7dde3;"}, {"color: blue;", "color: #8ab4f8;"},
        {"color: green;", "color: #81c784;"}, {"color: orange;", "color: #ffb74d;"},
        {"color: red;", "color: #ef9a9a;"},
    };
    for (const auto &pair : kPairs)
        if (style == QLatin1String(pair.light)) return QLatin1String(pair.dark);
    return style;
}
