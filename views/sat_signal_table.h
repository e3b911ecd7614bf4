// The carrier-to-noise bars of the GNSS signal view, gathered from RTCM 3 MSM4 frames (one bar
// per satellite and signal, with the reference station) and NMEA GSV frames (one bar per
// satellite), per constellation, with their age. Times are host milliseconds handed in by the
// caller.
#ifndef QUORSEL_SAT_SIGNAL_TABLE_H
#define QUORSEL_SAT_SIGNAL_TABLE_H

#include <QMap>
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

class SatSignalTable {
public:
    // GSV frames of one constellation closer than this belong to one report and are merged.
    static constexpr qint64 kGsvMergeMs = 500;
    // Data of a constellation older than this goes at the next expiry.
    static constexpr qint64 kMaxAgeMs = 5000;

    enum Source { StationOnly, StationAndNmea, NmeaOnly };

    void addFrame(const DataFrame &frame, qint64 nowMs);
    void expire(qint64 nowMs);
    void clear();

    bool isEmpty() const { return m_msmBars.isEmpty() && m_gsvBars.isEmpty(); }
    // MSM bars of every constellation, GSV bars of the constellations without MSM bars, in
    // bar order.
    QVector<SatBar> bars() const;
    Source source() const;
    int stationId() const { return m_stationId; }

private:
    void addMsm(const DataFrame &frame, char letter, qint64 nowMs);
    void addGsv(const DataFrame &frame, char letter, qint64 nowMs);

    QMap<char, QVector<SatBar>> m_msmBars;
    QMap<char, qint64> m_msmTimes;
    QMap<char, QVector<SatBar>> m_gsvBars;
    QMap<char, qint64> m_gsvTimes;
    int m_stationId = 0;
};

#endif
