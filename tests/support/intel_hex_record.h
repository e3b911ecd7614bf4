// One Intel HEX record as the firmware tests and the HEX fuzz target write them:
// ":LLAAAATT<data>CC" in upper case, with its checksum and without a line end. Qt Core only and
// header-only, so that the fuzz build (which has no field-bus or test library) can use it too.
#ifndef QUORSEL_TEST_INTEL_HEX_RECORD_H
#define QUORSEL_TEST_INTEL_HEX_RECORD_H

#include <QByteArray>

inline QByteArray intelHexRecord(quint16 address, quint8 type, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes) sum = quint8(sum + quint8(c));
    bytes.append(char(quint8(-sum)));
    return ':' + bytes.toHex().toUpper();
}

#endif
