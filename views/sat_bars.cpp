/*
 * Turns data frames into carrier-to-noise bars and orders them. A header field whose name matches
 * a format's pattern yields a bar: the name gives the system letter, the PRN and, for MSM, the
 * signal code, and the value at the same index gives the C/N0. The frame type separately yields a
 * constellation letter, for RTCM from the number in its parentheses and for GSV from a fixed
 * talker table. satBarLess orders bars with systemRank as the first key.
 */
#include "sat_bars.h"

#include <QMap>
#include <QRegularExpression>
#include <cmath>

#include "data_frame.h"

namespace {

// First sort key: 'R' and any unrecognised letter share rank 4, so they follow QZSS and are
// ordered among themselves by PRN alone.
int systemRank(char system)
{
    switch (system) {
        case 'G': return 0;
        case 'E': return 1;
        case 'C': return 2;
        case 'Q': return 3;
        default: return 4;
    }
}

const QString &rtcmPrefix()
{
    static const QString prefix = QStringLiteral("RTCM3(");
    return prefix;
}

const QRegularExpression &msmPattern()
{
    // Exactly two PRN digits and a signal code without underscores: "G05_L1C_cnr" gives 'G', 5 and
    // "1C"; a 'Q' letter does not match here.
    static const QRegularExpression pattern(QStringLiteral("^([GECR])(\\d{2})_L([^_]+)_cnr$"));
    return pattern;
}

const QRegularExpression &gsvPattern()
{
    // Two or three PRN digits and no third group, so "C123_snr" gives 'C', 123 and an empty
    // signal.
    static const QRegularExpression pattern(QStringLiteral("^([GECRQ])(\\d{2,3})_snr$"));
    return pattern;
}

bool cn0At(const DataFrame &frame, int index, float *out)
{
    const double v = index < frame.data.size() && frame.data.at(index).isDouble()
                         ? frame.data.at(index).toDouble()
                         : 0.0;
    // Only NaN and infinities are refused; an index past the data or a non-double value has
    // already become 0.0 and still gives a bar.
    if (!std::isfinite(v)) return false;
    *out = float(v);
    return true;
}

// Every header field that matches the pattern becomes a bar (the signal code from group 3
// when the pattern has one).
QVector<SatBar> barsOf(const DataFrame &frame, const QRegularExpression &pattern)
{
    QVector<SatBar> bars;
    for (int i = 0; i < frame.header.size(); ++i) {
        const QRegularExpressionMatch m = pattern.match(frame.header.at(i));
        if (!m.hasMatch()) continue;
        SatBar bar;
        bar.system = m.captured(1).at(0).toLatin1();
        bar.prn = m.captured(2).toInt();
        if (pattern.captureCount() >= 3) bar.signal = m.captured(3);
        if (cn0At(frame, i, &bar.cn0)) bars.append(bar);
    }
    return bars;
}

}  // namespace

bool satBarLess(const SatBar &a, const SatBar &b)
{
    const int ra = systemRank(a.system), rb = systemRank(b.system);
    if (ra != rb) return ra < rb;
    if (a.prn != b.prn) return a.prn < b.prn;
    return a.signal < b.signal;
}

namespace SatBars {

bool isRtcm(const QString &type)
{
    return type.startsWith(rtcmPrefix());
}

char msmLetter(const QString &type)
{
    if (!isRtcm(type)) return 0;
    const int begin = rtcmPrefix().size();
    const int close = type.indexOf(QLatin1Char(')'), begin);
    if (close < 0) return 0;
    bool ok = false;
    // For "RTCM3(1074)" begin is 6 and close is 10, so the number read is mid(6, 4), "1074".
    const int message = type.mid(begin, close - begin).toInt(&ok);
    if (!ok) return 0;
    switch (message) {
        case 1074: return 'G';
        case 1094: return 'E';
        case 1124: return 'C';
        default: return 0;
    }
}

char gsvLetter(const QString &type)
{
    static const QMap<QString, char> letters{{QStringLiteral("GPGSV"), 'G'},
                                             {QStringLiteral("GLGSV"), 'R'},
                                             {QStringLiteral("GAGSV"), 'E'},
                                             {QStringLiteral("GBGSV"), 'C'},
                                             {QStringLiteral("GQGSV"), 'Q'}};
    return letters.value(type, 0);
}

QVector<SatBar> msmBars(const DataFrame &frame)
{
    return barsOf(frame, msmPattern());
}

QVector<SatBar> gsvBars(const DataFrame &frame)
{
    return barsOf(frame, gsvPattern());
}

bool stationId(const DataFrame &frame, int *out)
{
    const int index = frame.header.indexOf(QStringLiteral("staid"));
    if (index < 0 || index >= frame.data.size()) return false;
    const double id = frame.data.at(index).toDouble();
    // Magnitudes of 2^31 and up are refused so that int(id) stays defined; truncation turns 12.9
    // into 12 and -3.7 into -3.
    if (!std::isfinite(id) || std::fabs(id) >= 2147483648.0) return false;
    *out = int(id);
    return true;
}

}  // namespace SatBars
