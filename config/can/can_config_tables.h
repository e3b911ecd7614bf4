// The choices the CAN configuration dialogs offer: the CAN bit rates of the device's bit-rate
// register, the CANopen TPDO transmission modes as event timer and transmission type, and the
// device's J1939 groups with their output periods.
#ifndef QUORSEL_CAN_CONFIG_TABLES_H
#define QUORSEL_CAN_CONFIG_TABLES_H

#include <QString>
#include <QVector>
#include <QtGlobal>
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

// The transmission type of an event-driven TPDO: sent on its event timer.
constexpr uint8_t kTpdoAsync = 255;

struct TpdoModeOption {
    int eventTimerMs;
    uint8_t transmissionType;
    QString label;
};

// "Disabled", eight asynchronous rates from 1 Hz to 200 Hz, and SYNC x1, x2, x4 and x10.
extern const QVector<TpdoModeOption> tpdoModeTable;

// Transmission types 1 to 240 send after every n-th SYNC.
bool isSyncTransmissionType(unsigned type);

// The device's fourteen J1939 groups that it sends on its own, each at the output period held in
// a register of its own; written to the sync trigger register, the PGN makes the device send
// that group once. In the order the dialog reads and triggers them.
struct J9FrameInfo {
    const char *label;  // the group's name, untranslated (context "dialog_j9_config")
    uint16_t pgn;       // 0xFFxx; the group goes out as 0x0CFFxx00 + node
    int formRow;        // the row of the dialog's table that shows it
    // 0x100 + the PGN's low byte.
    uint16_t periodRegister() const;
};
extern const QVector<J9FrameInfo> j9FrameTable;

// The output periods the dialog offers, in ms: 0 (disabled), then 5 to 1000.
extern const QVector<int> j9PeriodChoices;
// The choice a period register's value selects: its low 16 bits decide; -1 when no choice has
// that period (the dialog then shows "Disabled").
int j9PeriodChoiceIndex(quint32 registerValue);

// The build date of the registers 122 (year of the century x 100 + month) and 123 (day x 100)
// as "20YY-MM-DD"; "Unknown" when the month is not 1 to 12 or the day not 1 to 31.
QString j9BuildDateText(uint16_t yearMonth, uint16_t dayCode);

#endif
