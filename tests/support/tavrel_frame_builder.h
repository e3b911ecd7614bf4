// Builds binary device frames for tests, independently of the decoder's own parsing.
#ifndef QUORSEL_TEST_TAVREL_FRAME_BUILDER_H
#define QUORSEL_TEST_TAVREL_FRAME_BUILDER_H

#include <QByteArray>
#include <QtEndian>
#include <cstring>
#include <initializer_list>

namespace testframes {

// MSB-first CRC with a zero start value and no final XOR: each byte is folded into the high eight
// bits, and eight shift steps then apply the polynomial whenever the top bit was set.
inline quint16 crc16Xmodem(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char ch : bytes) {
        crc ^= quint16(quint8(ch)) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

template <typename T>
void put(QByteArray &out, T value)
{
    // Writes the sizeof(T) bytes in little-endian order on any host, so a quint16 of 0x1234
    // appends 34 12.
    T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

inline void putF(QByteArray &out, float v)
{
    quint32 u;
    // memcpy carries the float's bit pattern into an integer unchanged, and put then writes it
    // little-endian.
    std::memcpy(&u, &v, 4);
    put<quint32>(out, u);
}

inline void putD(QByteArray &out, double v)
{
    quint64 u;
    std::memcpy(&u, &v, 8);
    put<quint64>(out, u);
}

// 5A A5, length, CRC, payload. `lengthOverride` >= 0 writes another length into the header.
inline QByteArray frame(const QByteArray &payload, bool corruptCrc = false, int lengthOverride = -1)
{
    QByteArray head;
    head.append(char(0x5A)).append(char(0xA5));
    // The quint16 cast wraps lengths above 65535; a 3-byte payload gives the header 5A A5 03 00.
    put<quint16>(head, quint16(lengthOverride >= 0 ? lengthOverride : payload.size()));
    // The CRC covers the sync bytes, the length and the payload, but not its own two bytes, which
    // go between header and payload; corruptCrc flips only its lowest bit.
    quint16 crc = crc16Xmodem(head + payload);
    if (corruptCrc) crc ^= 0x0001;
    QByteArray out = head;
    put<quint16>(out, crc);
    return out + payload;
}

struct Kr91Values {
    quint16 status = 0x1234;
    qint8 temperature = -7;
    float pressure = 101325.5f;
    quint32 sysTime = 123456;
    float acc[3] = {0.5f, -0.25f, 1.0f};
    float gyr[3] = {3.0f, 4.0f, 12.0f};
    float mag[3] = {10.0f, -20.0f, 40.0f};
    float eul[3] = {1.5f, -2.5f, 270.25f};
    float quat[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

inline QByteArray kr91Packet(const Kr91Values &v = Kr91Values())
{
    // Fields follow declaration order: tag, 2-byte status, 1-byte temperature, two 4-byte values
    // and sixteen floats, 76 bytes in all.
    QByteArray p;
    p.append(char(0x91));
    put<quint16>(p, v.status);
    p.append(char(v.temperature));
    putF(p, v.pressure);
    put<quint32>(p, v.sysTime);
    for (float f : v.acc) putF(p, f);
    for (float f : v.gyr) putF(p, f);
    for (float f : v.mag) putF(p, f);
    for (float f : v.eul) putF(p, f);
    for (float f : v.quat) putF(p, f);
    return p;
}

// A KR81 packet with every byte zero except the tag and the fields set through `patch`.
inline QByteArray kr81Packet(std::initializer_list<std::pair<int, qint64>> i16Fields = {})
{
    QByteArray p(104, '\0');
    p[0] = char(0x81);
    // Each pair writes the low 16 bits of its value little-endian at that offset, so -2 becomes FE
    // FF; an offset must leave two bytes inside the 104.
    for (const auto &f : i16Fields) {
        const quint16 u = quint16(f.second);
        p[f.first] = char(u & 0xFF);
        p[f.first + 1] = char(u >> 8);
    }
    return p;
}

inline QByteArray kr83Head(quint32 bitmap, quint16 mainStatus = 7, quint8 insStatus = 3)
{
    // Eight bytes: tag, mainStatus, insStatus and bitmap.
    QByteArray p;
    p.append(char(0x83));
    put<quint16>(p, mainStatus);
    p.append(char(insStatus));
    put<quint32>(p, bitmap);
    return p;
}

}  // namespace testframes

#endif
