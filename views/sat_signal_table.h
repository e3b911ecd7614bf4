// The carrier-to-noise bars of the GNSS signal view, gathered from RTCM 3 MSM4 frames (one bar
// per satellite and signal, with the reference station) and NMEA GSV frames (one bar per
// satellite), per constellation, with their age. Times are host milliseconds handed in by the
// caller. The table works on the bars, times and station id that its owner keeps.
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
    using Bars = QMap<char, QVector<SatBar>>;  // by constellation letter
    using Times = QMap<char, qint64>;          // when the letter's bars were last set

    SatSignalTable(Bars &msmBars, Times &msmTimes, Bars &gsvBars, Times &gsvTimes, int &stationId)
        : m_msmBars(msmBars),
          m_msmTimes(msmTimes),
          m_gsvBars(gsvBars),
          m_gsvTimes(gsvTimes),
          m_stationId(stationId)
    {
    }
    SatSignalTable(const SatSignalTable &) = delete;
    SatSignalTable &operator=(const SatSignalTable &) = delete;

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

    Bars &m_msmBars;
    Times &m_msmTimes;
    Bars &m_gsvBars;
    Times &m_gsvTimes;
    int &m_stationId;
};

#endif
