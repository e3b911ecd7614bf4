/*
 * Collects the signal view's bars per constellation letter into maps that the owner holds and
 * hands in by reference, so the table keeps no state of its own. addFrame routes an RTCM frame
 * carrying an MSM4 number to addMsm, which replaces that letter's bars and takes the station id. A
 * known GSV talker goes to addGsv, which merges the sentences of one report. Every add stamps the
 * letter with the caller's time; expire drops stale letters, and bars() and source() read the
 * maps.
 */
#include "sat_signal_table.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "data_frame.h"

namespace {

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

const QRegularExpression &msmPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([GECR])(\\d{2})_L([^_]+)_cnr$"));
    return pattern;
}

const QRegularExpression &gsvPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([GECRQ])(\\d{2,3})_snr$"));
    return pattern;
}

// The constellation of an MSM4 message number; 0 for every other message.
char msmLetter(int message)
{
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

// A missing or non-numeric value reads 0 dB-Hz; a non-finite one is no measurement at all.
bool cn0At(const DataFrame &frame, int index, float *out)
{
    const double v = index < frame.data.size() && frame.data.at(index).isDouble()
                         ? frame.data.at(index).toDouble()
                         : 0.0;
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
        // MSM patterns have three groups and GSV ones two, so GSV bars keep an empty signal.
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

void SatSignalTable::addFrame(const DataFrame &frame, qint64 nowMs)
{
    static const QString kRtcmPrefix = QStringLiteral("RTCM3(");
    // An RTCM frame is never tried as GSV: without a closing parenthesis, a number, or an MSM4
    // number it is dropped.
    if (frame.type.startsWith(kRtcmPrefix)) {
        const int close = frame.type.indexOf(QLatin1Char(')'), kRtcmPrefix.size());
        bool ok = false;
        const int message =
            close < 0 ? 0
                      : frame.type.mid(kRtcmPrefix.size(), close - kRtcmPrefix.size()).toInt(&ok);
        const char letter = ok ? msmLetter(message) : 0;
        if (letter) addMsm(frame, letter, nowMs);
        return;
    }
    if (const char letter = gsvLetter(frame.type)) addGsv(frame, letter, nowMs);
}

void SatSignalTable::addMsm(const DataFrame &frame, char letter, qint64 nowMs)
{
    const int station = frame.header.indexOf(QStringLiteral("staid"));
    if (station >= 0 && station < frame.data.size()) {
        const double id = frame.data.at(station).toDouble();
        // A missing or out-of-range staid keeps the previous id; one id serves every
        // constellation, so the latest valid MSM frame wins.
        if (std::isfinite(id) && std::fabs(id) < 2147483648.0) m_stationId = int(id);
    }
    // insert replaces the letter's whole list, so a satellite absent from this frame disappears at
    // once.
    m_msmBars.insert(letter, barsOf(frame, msmPattern()));
    m_msmTimes.insert(letter, nowMs);
}

void SatSignalTable::addGsv(const DataFrame &frame, char letter, qint64 nowMs)
{
    const QVector<SatBar> fresh = barsOf(frame, gsvPattern());
    const auto last = m_gsvTimes.constFind(letter);
    // With no earlier time the elapsed time is nowMs itself, so a first frame takes the merge path
    // only when the caller's clock reads 500 or less.
    const qint64 elapsed = last == m_gsvTimes.constEnd() ? nowMs : nowMs - last.value();
    // Time counts from the previous sentence, not the report's first: frames at 1000, 1400 and
    // 1800 ms all merge, while one at 2400 ms starts afresh.
    if (elapsed <= kGsvMergeMs) {
        // The next sentence of the same report: one bar per satellite, the stronger reading.
        QVector<SatBar> &bars = m_gsvBars[letter];
        for (const SatBar &bar : fresh) {
            // Matched by PRN alone, so a satellite keeps the position it got in the first
            // sentence.
            auto same = std::find_if(bars.begin(), bars.end(),
                                     [&bar](const SatBar &b) { return b.prn == bar.prn; });
            if (same == bars.end())
                bars.append(bar);
            else
                same->cn0 = std::max(same->cn0, bar.cn0);
        }
    } else {
        m_gsvBars.insert(letter, fresh);
    }
    // Stamped on both paths, which also holds off the letter's expiry.
    m_gsvTimes.insert(letter, nowMs);
}

void SatSignalTable::expire(qint64 nowMs)
{
    auto drop = [nowMs](Bars &bars, Times &times) {
        for (auto it = times.begin(); it != times.end();) {
            // Strictly older: at now 7000 a stamp of 2000 (age 5000) stays and one of 1999 goes.
            if (nowMs - it.value() > kMaxAgeMs) {
                bars.remove(it.key());
                // erase returns the next iterator, so the loop advances only in the else branch.
                it = times.erase(it);
            } else {
                ++it;
            }
        }
    };
    drop(m_msmBars, m_msmTimes);
    drop(m_gsvBars, m_gsvTimes);
}

void SatSignalTable::clear()
{
    m_msmBars.clear();
    m_msmTimes.clear();
    m_gsvBars.clear();
    m_gsvTimes.clear();
    // stationId() reads 0 until an MSM frame with a valid staid arrives.
    m_stationId = 0;
}

QVector<SatBar> SatSignalTable::bars() const
{
    QVector<SatBar> all;
    for (const QVector<SatBar> &bars : m_msmBars) all += bars;
    for (auto it = m_gsvBars.cbegin(); it != m_gsvBars.cend(); ++it)
        if (!m_msmBars.contains(it.key())) all += it.value();
    // Stable, so bars that compare equal, such as repeated PRNs in one replaced GSV report, keep
    // their collection order.
    std::stable_sort(all.begin(), all.end(), satBarLess);
    return all;
}

SatSignalTable::Source SatSignalTable::source() const
{
    // Key lists are compared whole: MSM {E, G} with GSV {E, G} gives StationOnly, MSM {E, G} with
    // GSV {G} gives StationAndNmea; no GSV bars, including an empty table, gives StationOnly.
    if (m_gsvBars.isEmpty() || m_msmBars.keys() == m_gsvBars.keys()) return StationOnly;
    return m_msmBars.isEmpty() ? NmeaOnly : StationAndNmea;
}
