// What the Modbus tool decides without a window: the kinds of the tool's operations, the poll
// interval of a rate, the raw-frame text of its log and the device's refusal in an answer.
#ifndef QUORSEL_MODBUS_TOOL_H
#define QUORSEL_MODBUS_TOOL_H

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace ModbusTool {

// The kind of an operation sent to the master and not yet answered.
enum ModbusOp {
    OpWriteReg = 0,
    OpSetSlaveId = 1,
    OpSendBaud = 2,
    OpDeviceInfo = 3,
    OpReboot = 4,
    OpFactoryReset = 5,
    OpWriteRollback = 6,
};

// The poll interval of a rate in Hz as typed: 1000 ms for 0, 1 or no number, else 1000 / rate
// and at least 1 ms.
int pollIntervalMs(const QString &rateText);

// Two upper-case hexadecimal digits per byte, separated by spaces; "No data" when empty.
QString frameText(const QByteArray &bytes);

// The device's exception code in a failed answer of the master, -1 when it did not refuse.
int refusalCode(const QVariant &result);

// The combo boxes that write the moment they change; an OpWriteRollback carries the tag and the
// index picked.
enum ComboTag { ComboImuMode = 0, ComboMount = 1 };

}  // namespace ModbusTool

#endif
