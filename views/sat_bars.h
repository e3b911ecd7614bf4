// The carrier-to-noise bars of the GNSS signal view and how frames give them: RTCM 3 MSM4 frames
// one bar per satellite and signal (with the reference station), NMEA GSV frames one bar per
// satellite. Widget-free; the view keeps the bars and their age.
#ifndef QUORSEL_SAT_BARS_H
#define QUORSEL_SAT_BARS_H

#include <QString>
#include <QVector>

struct DataFrame;

struct SatBar {
    char system = 0;  // 'G' GPS, 'E' Galileo, 'C' BeiDou, 'R' GLONASS, 'Q' QZSS
    int prn = 0;
    QString signal;  // observation code such as "1C"; empty for GSV bars
    float cn0 = 0;   // dB-Hz
};

// GPS, Galileo, BeiDou, QZSS, then everything else; then PRN, then signal code.
bool satBarLess(const SatBar &a, const SatBar &b);

namespace SatBars {

// Whether the frame type is an RTCM 3 message ("RTCM3(" and its number).
bool isRtcm(const QString &type);
// The constellation of an RTCM 3 frame type of an MSM4 message (1074 'G', 1094 'E', 1124 'C');
// 0 for every other message and for a number that does not parse.
char msmLetter(const QString &type);
// The constellation of a GSV frame type ("GPGSV" 'G', "GLGSV" 'R', "GAGSV" 'E', "GBGSV" 'C',
// "GQGSV" 'Q'); 0 for every other type.
char gsvLetter(const QString &type);

// One bar per header field named like "G05_L1C_cnr" (MSM) or "C123_snr" (GSV), in header
// order. A missing or non-numeric value reads 0 dB-Hz; a non-finite one is no measurement and
// gives no bar.
QVector<SatBar> msmBars(const DataFrame &frame);
QVector<SatBar> gsvBars(const DataFrame &frame);

// The frame's "staid", truncated toward zero; false when it has none that fits an int.
bool stationId(const DataFrame &frame, int *out);

}  // namespace SatBars

#endif
