/*
 * Holds the constant rows the CAN configuration dialogs offer, and the lookups that turn a
 * register's value back into a row. Each lookup is a linear search or plain arithmetic over these
 * tables, and answers -1 or "Unknown" when a value has no row.
 */
#include "can_config_tables.h"

#include "device_register.h"

// Rows follow the bit-rate combo's order, not code order, so code lookups go through
// canBaudRowOfCode or the combo's item data rather than the row number.
const QVector<CanBaudOption> canBaudTable = {
    {4, 125000, QStringLiteral("125000")},
    {3, 250000, QStringLiteral("250000")},
    {2, 500000, QStringLiteral("500000")},
    {0, 1000000, QStringLiteral("1000000")},
};

// Each row pairs an event timer in ms with a transmission type. An asynchronous row's timer is its
// period (1000 ms for 1 Hz, 5 ms for 200 Hz). A SYNC row carries timer 0, and its type is the SYNC
// count.
const QVector<TpdoModeOption> tpdoModeTable = {
    {0, kTpdoAsync, QStringLiteral("Disabled")},
    {1000, kTpdoAsync, QStringLiteral("Async @ 1 Hz")},
    {500, kTpdoAsync, QStringLiteral("Async @ 2 Hz")},
    {200, kTpdoAsync, QStringLiteral("Async @ 5 Hz")},
    {100, kTpdoAsync, QStringLiteral("Async @ 10 Hz")},
    {50, kTpdoAsync, QStringLiteral("Async @ 20 Hz")},
    {20, kTpdoAsync, QStringLiteral("Async @ 50 Hz")},
    {10, kTpdoAsync, QStringLiteral("Async @ 100 Hz")},
    {5, kTpdoAsync, QStringLiteral("Async @ 200 Hz")},
    {0, 1, QStringLiteral("SYNC x1")},
    {0, 2, QStringLiteral("SYNC x2")},
    {0, 4, QStringLiteral("SYNC x4")},
    {0, 10, QStringLiteral("SYNC x10")},
};

// Example: code 2 gives row 2 (500000), and code 1 gives -1.
int canBaudRowOfCode(unsigned code)
{
    for (int row = 0; row < canBaudTable.size(); ++row)
        if (canBaudTable[row].code == code) return row;
    return -1;
}

bool isSyncTransmissionType(unsigned type)
{
    // 0 and kTpdoAsync (255) fall outside this range, so "Disabled" and every asynchronous row
    // count as not SYNC.
    return type >= 1 && type <= 240;
}

// The names are translated where they are shown, in the dialog's context.
const QVector<J9FrameInfo> j9FrameTable = {
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Acceleration"), 0xFF34, 1},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Angular Velocity"), 0xFF37, 2},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "XY Inclination"), 0xFF4A, 7},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Heading Angle"), 0xFF41, 4},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Pitch/Roll Angle"), 0xFF3D, 3},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Latitude & Longitude"), 0xFF10, 8},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Altitude & Differential"), 0xFF14, 9},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Satellite Status"), 0xFF18, 10},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Time Information"), 0xFF2F, 11},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Temperature & Pressure"), 0xFF43, 12},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "ENU Velocity"), 0xFF26, 13},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Magnetic Field"), 0xFF3A, 6},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "Quaternion"), 0xFF46, 5},
    {QT_TRANSLATE_NOOP("dialog_j9_config", "CANFD0"), 0xFF5A, 14},
};

uint16_t J9FrameInfo::periodRegister() const
{
    // Example: PGN 0xFF34 keeps its low byte 0x34, so the register is RegFramePeriodBase + 0x34.
    return uint16_t(DeviceRegister::RegFramePeriodBase + (pgn & 0xFF));
}

const QVector<int> j9PeriodChoices = {0, 5, 10, 20, 50, 100, 200, 500, 1000};

int j9PeriodChoiceIndex(quint32 registerValue)
{
    // Only the low 16 bits are compared. 0x00010064 gives 100, which is index 5; a period between
    // choices, such as 30, gives -1.
    return j9PeriodChoices.indexOf(int(registerValue & 0xFFFF));
}

QString j9BuildDateText(uint16_t yearMonth, uint16_t dayCode)
{
    // Integer division and remainder split the packed values. yearMonth 2413 gives month 13, and
    // so "Unknown". dayCode 1500 gives day 15, because its last two digits are dropped.
    const int month = yearMonth % 100;
    const int day = dayCode / 100;
    if (month < 1 || month > 12 || day < 1 || day > 31) return QStringLiteral("Unknown");
    // Each part is padded to two digits, so a year part below 10 gets a leading zero after the
    // fixed "20".
    return QStringLiteral("20%1-%2-%3")
        .arg(yearMonth / 100, 2, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}
