// The choices the CAN configuration dialogs offer: the CAN bit rates of the device's bit-rate
// register, and the CANopen TPDO transmission modes as event timer and transmission type.
#ifndef QUORSEL_CAN_CONFIG_TABLES_H
#define QUORSEL_CAN_CONFIG_TABLES_H

#include <QString>
#include <QVector>
#include <cstdint>

struct CanBaudOption {
    uint8_t code;  // value of the bit-rate register 154
    int bitrate;   // bit/s
    QString label;
};

// 125000, 250000, 500000 and 1000000 bit/s (codes 4, 3, 2, 0; there is no code 1).
extern const QVector<CanBaudOption> canBaudTable;
// The row of `code`, -1 when the table has none.
int canBaudRowOfCode(unsigned code);

struct TpdoModeOption {
    int eventTimerMs;
    uint8_t transmissionType;
    QString label;
};

// "Disabled", eight asynchronous rates from 1 Hz to 200 Hz, and SYNC x1, x2, x4 and x10.
extern const QVector<TpdoModeOption> tpdoModeTable;

// Transmission types 1 to 240 send after every n-th SYNC.
bool isSyncTransmissionType(unsigned type);
// The table row for what a device reports: a SYNC type picks its row whatever the timer says;
// any other type the asynchronous row with that event timer; 0 ("Disabled") when none fits.
int tpdoModeIndex(int eventTimerMs, uint8_t transmissionType);

#endif
