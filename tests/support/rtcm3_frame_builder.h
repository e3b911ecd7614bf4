// Builds RTCM 3 messages for tests bit by bit, independently of the decoder: its own bitwise
// CRC-24Q and its own field layout of 1005/1006 and MSM4.
#ifndef QUORSEL_TEST_RTCM3_FRAME_BUILDER_H
#define QUORSEL_TEST_RTCM3_FRAME_BUILDER_H

#include <QByteArray>
#include <QRandomGenerator>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace rtcmframes {

constexpr double kLightMs = 299792.458;

class BitWriter {
public:
    // Appends the low `count` bits of `value`, most significant first.
    BitWriter &put(qint64 value, int count)
    {
        for (int b = count - 1; b >= 0; --b) {
            if (m_bits % 8 == 0) m_bytes.append('\0');
            if ((quint64(value) >> b) & 1)
                m_bytes[m_bits / 8] = char(quint8(m_bytes[m_bits / 8]) | (0x80 >> (m_bits % 8)));
            ++m_bits;
        }
        return *this;
    }
    int bits() const { return m_bits; }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    int m_bits = 0;
};

inline quint32 crc24q(const QByteArray &bytes)
{
    quint32 crc = 0;
    for (char ch : bytes) {
        crc ^= quint32(quint8(ch)) << 16;
        for (int b = 0; b < 8; ++b) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

// Preamble, length and CRC around a payload (type field included).
inline QByteArray frame(const QByteArray &payload, bool corruptCrc = false)
{
    QByteArray out;
    out.append(char(0xD3));
    out.append(char((payload.size() >> 8) & 0x03));
    out.append(char(payload.size() & 0xFF));
    out += payload;
    quint32 crc = crc24q(out);
    if (corruptCrc) crc ^= 0x000100;
    out.append(char(crc >> 16));
    out.append(char(crc >> 8));
    out.append(char(crc));
    return out;
}

// Payload of a 1005 (height < 0) or 1006 with coordinates in metres.
inline QByteArray stationPayload(int staid, double x, double y, double z, double height = -1)
{
    BitWriter w;
    w.put(height < 0 ? 1005 : 1006, 12).put(staid, 12).put(0, 6);  // ITRF year
    w.put(1, 1).put(0, 1).put(1, 1).put(0, 1);                     // GPS, GLONASS, Galileo, ref st.
    w.put(qint64(std::llround(x / 0.0001)), 38).put(0, 1).put(0, 1);
    w.put(qint64(std::llround(y / 0.0001)), 38).put(0, 2);
    w.put(qint64(std::llround(z / 0.0001)), 38);
    if (height >= 0) w.put(qint64(std::llround(height / 0.0001)), 16);
    return w.bytes();
}

inline QByteArray payload(int type)
{
    return BitWriter().put(type, 12).put(0, 36).bytes();
}

struct Msm4Sat {
    int prn;
    int intMs;  // 255: no rough range
    int frac;   // 1/1024 ms
};

struct Msm4Cell {
    int prn;
    int sigId;
    int finePr = 0;  // 2^-24 ms; -16384 invalid
    int fineCp = 0;  // 2^-29 ms; -2097152 invalid
    int lock = 0;
    int half = 0;
    int cnr = 40;
};

struct Msm4 {
    int type = 1074;
    int staid = 0;
    quint32 epoch = 0;
    QVector<Msm4Sat> sats;  // any order; written in PRN order
    QVector<int> sigIds;    // any order; written in id order
    QVector<Msm4Cell> cells;
};

inline QByteArray msm4Payload(Msm4 m)
{
    std::sort(m.sats.begin(), m.sats.end(),
              [](const Msm4Sat &a, const Msm4Sat &b) { return a.prn < b.prn; });
    std::sort(m.sigIds.begin(), m.sigIds.end());
    auto satIndex = [&m](int prn) {
        for (int i = 0; i < m.sats.size(); ++i)
            if (m.sats[i].prn == prn) return i;
        return -1;
    };
    auto cellIndex = [&](const Msm4Cell &c) {
        return satIndex(c.prn) * m.sigIds.size() + int(m.sigIds.indexOf(c.sigId));
    };
    std::sort(m.cells.begin(), m.cells.end(),
              [&](const Msm4Cell &a, const Msm4Cell &b) { return cellIndex(a) < cellIndex(b); });

    BitWriter w;
    w.put(m.type, 12).put(m.staid, 12).put(m.epoch, 30);
    w.put(0, 1).put(0, 3).put(0, 7).put(0, 2).put(0, 2).put(0, 1).put(0, 3);
    quint64 satMask = 0;
    for (const Msm4Sat &s : m.sats) satMask |= quint64(1) << (64 - s.prn);
    w.put(qint64(satMask >> 32), 32).put(qint64(satMask & 0xFFFFFFFF), 32);
    quint32 sigMask = 0;
    for (int id : m.sigIds) sigMask |= quint32(1) << (32 - id);
    w.put(sigMask, 32);
    const int nsig = m.sigIds.size();
    for (int c = 0; c < m.sats.size() * nsig; ++c) {
        bool set = false;
        for (const Msm4Cell &cell : m.cells) set = set || cellIndex(cell) == c;
        w.put(set ? 1 : 0, 1);
    }
    for (const Msm4Sat &s : m.sats) w.put(s.intMs, 8);
    for (const Msm4Sat &s : m.sats) w.put(s.frac, 10);
    for (const Msm4Cell &c : m.cells) w.put(c.finePr, 15);
    for (const Msm4Cell &c : m.cells) w.put(c.fineCp, 22);
    for (const Msm4Cell &c : m.cells) w.put(c.lock, 4);
    for (const Msm4Cell &c : m.cells) w.put(c.half, 1);
    for (const Msm4Cell &c : m.cells) w.put(c.cnr, 6);
    return w.bytes();
}

inline double roughRange(const Msm4Sat &s)
{
    return (s.intMs + s.frac / 1024.0) * kLightMs;
}

// A GPS, Galileo or BeiDou MSM4 of up to 8 satellites on up to 4 signals (some ids without a
// code), with any rough and fine ranges, invalid values included, and about 80 % of the cells.
inline Msm4 randomMsm4(QRandomGenerator &rng)
{
    Msm4 m;
    const int types[] = {1074, 1094, 1124};
    m.type = types[rng.bounded(3)];
    m.staid = int(rng.bounded(4096));
    m.epoch = rng.bounded(604800000u);
    const int nsat = 1 + int(rng.bounded(8));
    while (m.sats.size() < nsat) {
        const int prn = 1 + int(rng.bounded(64));
        bool known = false;
        for (const Msm4Sat &s : m.sats) known = known || s.prn == prn;
        if (known) continue;
        const int intMs = rng.bounded(6) == 0 ? 255 : int(rng.bounded(255));
        m.sats.append({prn, intMs, int(rng.bounded(1024))});
    }
    const int nsig = 1 + int(rng.bounded(4));
    while (m.sigIds.size() < nsig) {
        const int id = 1 + int(rng.bounded(32));
        if (!m.sigIds.contains(id)) m.sigIds.append(id);
    }
    for (const Msm4Sat &s : m.sats) {
        for (int id : m.sigIds) {
            if (rng.bounded(5) == 0) continue;
            Msm4Cell c{s.prn, id};
            c.finePr = rng.bounded(8) == 0 ? -16384 : int(rng.bounded(-16383, 16384));
            c.fineCp = rng.bounded(8) == 0 ? -2097152 : int(rng.bounded(-2097151, 2097152));
            c.lock = int(rng.bounded(16));
            c.half = int(rng.bounded(2));
            c.cnr = int(rng.bounded(64));
            m.cells.append(c);
        }
    }
    return m;
}

}  // namespace rtcmframes

#endif
