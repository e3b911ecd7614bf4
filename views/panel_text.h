// How the device panels turn field values into texts and gauge inputs: number formats, heading
// conventions, status words and codes, device and UTC times, and the status fields' colours.
// Widget-free, so the rules are tested without a window.
#ifndef QUORSEL_PANEL_TEXT_H
#define QUORSEL_PANEL_TEXT_H

#include <QMap>
#include <QString>

namespace PanelText {

// The values of a node-values map that are finite: a value that is not is skipped like an
// absent field, so it never reaches a text or a gauge.
QMap<QString, double> finiteValues(const QMap<QString, double> &values);

// `value` with `decimals` fixed decimals, right-aligned and space-padded to at least `width`
// characters (sign and point count; a longer text is not cut).
QString fixed(double value, int decimals, int width = 0);

// At most 6 significant digits, trailing zeros dropped, an exponent only from 1e6 up or below
// 1e-4 (12 -> "12", 1234567 -> "1.23457e+06"), right-aligned to `width`.
QString general(double value, int width = 0);

// The compass reading of the attitude solution's yaw (-180..180, counter-clockwise positive):
// 360 - yaw for a positive yaw, else -yaw.
double compassFromImuYaw(double yaw);

// An angle for the attitude gauge's integer inputs: above 180 it wraps to a - 360, then it is
// truncated toward zero. Values far outside any gauge range are limited first, so the
// conversion to int is always defined (the gauge drops them anyway).
int gaugeAngle(double degrees);

// A value truncated toward zero and cut to its low 16 / 8 bits, as two's complement integers
// are (-1 gives 0xffff; 260 gives 4 as a code; 3.9 gives 3).
quint16 statusWord(double value);
quint8 statusCode(double value);

// "0x" and the word as at least four lower-case hexadecimal digits (240 -> "0x00f0").
QString hexWord(quint16 word);

// The device's running time in milliseconds: the whole count and its time of day,
// "3723004 [01:02:03]".
QString deviceTime(double milliseconds);

// Seconds since the Unix epoch as the UTC time of day "HH:mm:ss.zzz" (milliseconds truncated).
QString utcTimeOfDay(double seconds);

// Style sheets of the status fields: green for the good codes, yellow for a float solution.
// On a dark page the green is a light one, which reads there as the plain green does on a
// light page.
QString solutionStyle(quint8 code, bool darkPage = false);
QString insStatusStyle(quint8 code, bool darkPage = false);

}  // namespace PanelText

#endif
