// What the magnetometer calibration dialog reads from the device's "LOG MCAL STAT" reply and how
// it shows it: the state (STAT), progress and quality lines, and per state the status line,
// the description and their colour. Widget-free; the texts are translated in the dialog's
// context.
#ifndef QUORSEL_MAGCAL_STATUS_H
#define QUORSEL_MAGCAL_STATUS_H

#include <QByteArray>
#include <QString>

struct MagCalStatus {
    bool hasLines = false;  // false: the reply held no line at all
    int stat = -1;          // -1: no STAT line
    int progress = 0;       // percent, held within 0..100
    int quality = -1;       // -1: no QUALITY line
};

// The reply as UTF-8 text up to a NUL byte, in lines; "STAT=", "PROGRESS=" and "QUALITY="
// (case-sensitive) give the numbers, text that is no number reads 0, a later line wins.
MagCalStatus parseMagCalStatus(const QByteArray &reply);

// How one device state is shown.
struct MagCalStateView {
    QString status;
    QString description;
    QString style;      // style sheet of the status line and the description
    bool ends = false;  // the calibration is over (the dialog stops polling)
};

// The view of STAT 0 to 5; false for any other value (nothing changes then).
bool magCalStateView(int stat, MagCalStateView *view);

// The device's own words in a reply to one of the dialog's commands, to show when the command
// failed: the reply's lines (UTF-8 up to a NUL byte), trimmed, empty ones and the device's
// periodic output skipped, control characters left out, joined by " / "; cut to `maxChars`
// with "…". Empty when the device said nothing.
QString magCalReplyText(const QByteArray &reply, int maxChars = 160);

// What a failed start says: the device's reply (magCalReplyText) when it gave one, else that
// it did not answer. `what` is the failure itself ("Failed to start calibration").
QString magCalFailureText(const QString &what, const QByteArray &reply);

// What the dialog shows before a calibration (and on STAT 0).
QString magCalPreparationText();
// "Quality: 65%", and its colour: green above 69, red below 40, orange between.
QString magCalQualityText(int quality);
QString magCalQualityStyle(int quality);

// Colours of the status line.
extern const char kMagCalStyleError[];  // "color: red;"

// The dialog's colours are the plain named ones, chosen for a light page; on a dark page each
// becomes a light tone of the same hue (black a light grey), so a dark theme stays readable.
QString magCalStyleOn(const QString &style, bool darkBackground);

#endif
