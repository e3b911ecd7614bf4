#include "can_config_tables.h"

namespace {

constexpr uint8_t kAsync = 255;  // event-driven: sent on the event timer

}  // namespace

const QVector<CanBaudOption> canBaudTable = {
    {4, 125000, QStringLiteral("125000")},
    {3, 250000, QStringLiteral("250000")},
    {2, 500000, QStringLiteral("500000")},
    {0, 1000000, QStringLiteral("1000000")},
};

const QVector<TpdoModeOption> tpdoModeTable = {
    {0, kAsync, QStringLiteral("Disabled")},
    {1000, kAsync, QStringLiteral("Async @ 1 Hz")},
    {500, kAsync, QStringLiteral("Async @ 2 Hz")},
    {200, kAsync, QStringLiteral("Async @ 5 Hz")},
    {100, kAsync, QStringLiteral("Async @ 10 Hz")},
    {50, kAsync, QStringLiteral("Async @ 20 Hz")},
    {20, kAsync, QStringLiteral("Async @ 50 Hz")},
    {10, kAsync, QStringLiteral("Async @ 100 Hz")},
    {5, kAsync, QStringLiteral("Async @ 200 Hz")},
    {0, 1, QStringLiteral("SYNC x1")},
    {0, 2, QStringLiteral("SYNC x2")},
    {0, 4, QStringLiteral("SYNC x4")},
    {0, 10, QStringLiteral("SYNC x10")},
};

int canBaudRowOfCode(unsigned code)
{
    for (int row = 0; row < canBaudTable.size(); ++row)
        if (canBaudTable[row].code == code) return row;
    return -1;
}

bool isSyncTransmissionType(unsigned type)
{
    return type >= 1 && type <= 240;
}

int tpdoModeIndex(int eventTimerMs, uint8_t transmissionType)
{
    const bool sync = isSyncTransmissionType(transmissionType);
    for (int row = 0; row < tpdoModeTable.size(); ++row) {
        const TpdoModeOption &mode = tpdoModeTable[row];
        if (sync && mode.transmissionType == transmissionType && mode.eventTimerMs == 0) return row;
        if (!sync && mode.transmissionType == kAsync && mode.eventTimerMs == eventTimerMs)
            return row;
    }
    return 0;
}
