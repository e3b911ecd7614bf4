// What the Modbus tool decides without a window: the device's baud codes, the poll interval of
// a rate, the kinds of the tool's operations, the raw-frame text of its log, and what it does
// with each answer of the master (answerOutcome).
#ifndef QUORSEL_MODBUS_TOOL_H
#define QUORSEL_MODBUS_TOOL_H

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

#include "tavrel_device.h"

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

// The baud rate of the device's baud code (0 4800 ... 5 115200 ... 8 921600); any other code
// stands for 9600.
int baudFromCode(int code);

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

// One answer of the master to a pending operation.
struct Answer {
    ModbusOp kind = OpWriteReg;
    bool ok = false;
    QVariant result;         // the master's: device information, or the refusal of a failure
    QVariant value;          // what the operation kept for its answer
    bool scanProbe = false;  // sent by the bus scan
    int activeSlave = 0;     // the tool's active slave address
    QString comboText;       // OpWriteRollback: the text of the picked item
};

// What the tool does with an answer, in this order: the combo box confirmed or rolled back; the
// log lines; the device information shown; the new active slave; the new baud rate and the
// reboot notice handed to the main window; the wait for the restart; the status badge; the
// modify group released (unless polling); the scan's next probe.
struct Outcome {
    struct Line {
        TavrelDevice::LogLevel level;  // LogInfo, LogOk or LogErr: the tool has no warnings
        QString text;
    };
    enum class Combo { None, Confirm, RollBack };

    Combo combo = Combo::None;
    int comboTag = -1;
    int comboIndex = -1;  // Confirm: the index the device now holds
    QVector<Line> lines;
    bool showInfo = false;  // the device information of the answer's result
    int newSlave = 0;       // above 0: the active slave becomes this address
    int newBaudRate = 0;    // above 0: the device reboots at this baud rate
    QString rebootNotice;   // non-empty: the device reboots; the main window tells the user
    bool countdown = false;
    QString status;  // non-empty: the badge shows it
    bool statusOk = false;
    bool releaseModify = false;
    bool scanNext = false;
};

// The tool's rules for an answer; the texts are translated in the tool's context.
Outcome answerOutcome(const Answer &answer);

}  // namespace ModbusTool

#endif
