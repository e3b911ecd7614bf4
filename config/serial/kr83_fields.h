// The field groups of the device's KR83 packet: a 32-bit data bitmap chooses them, one bit per
// group. The program knows the groups of bits 0 to 19; the higher bits belong to the device and
// pass through an edit unchanged.
#ifndef QUORSEL_KR83_FIELDS_H
#define QUORSEL_KR83_FIELDS_H

#include <QString>
#include <QVector>

struct Kr83FieldBit {
    int bit;
    QString label;  // translated in the "dialog_kr83_bitmap_select" context
};

// The 20 known groups in bit order, built on first use.
const QVector<Kr83FieldBit> &kr83FieldBits();

#endif
