#include "modbus_tool.h"

#include <QCoreApplication>

#include "modbus_master.h"

namespace ModbusTool {

int baudFromCode(int code)
{
    static const int kRates[] = {4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    return code >= 0 && code < int(sizeof kRates / sizeof kRates[0]) ? kRates[code] : 9600;
}

int pollIntervalMs(const QString &rateText)
{
    const uint rate = rateText.trimmed().toUInt();
    if (rate <= 1) return 1000;
    return qMax(1, int(1000 / rate));
}

QString frameText(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return QStringLiteral("No data");
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

int refusalCode(const QVariant &result)
{
    const QVariantMap map = result.toMap();
    const auto it = map.constFind(QLatin1String(ModbusMaster::kExceptionCodeKey));
    return it == map.constEnd() ? -1 : it->toInt();
}

namespace {

// The tool's texts, in the tool window's translation context.
class ToolText {
    Q_DECLARE_TR_FUNCTIONS(dialog_modbus_config)

public:
    // A failure text, with the device's exception code when the device refused.
    static QString failure(const QString &text, const QVariant &result)
    {
        const int code = refusalCode(result);
        if (code < 0) return text;
        return tr("%1 (the device refused it: exception code %2)").arg(text).arg(code);
    }

    static void writeReg(const Answer &a, Outcome &o)
    {
        if (a.ok) {
            o.lines << Outcome::Line{TavrelDevice::LogOk, tr("Write OK")};
            setStatus(o, tr("Write OK"), true);
        } else {
            o.lines << Outcome::Line{TavrelDevice::LogErr, failure(tr("Write failed"), a.result)};
            setStatus(o, tr("Write failed"), false);
        }
    }

    static void setSlaveId(const Answer &a, Outcome &o)
    {
        const int newId = a.value.toInt();
        if (a.ok) {
            o.lines << Outcome::Line{TavrelDevice::LogOk,
                                     tr("New Modbus ID set to %1, device rebooting").arg(newId)};
            o.newSlave = newId;
            o.rebootNotice = tr("Device rebooting, switching to ID %1...").arg(newId);
            o.countdown = true;
            setStatus(o, tr("Modbus ID = %1, reconnected").arg(newId), true);
        } else {
            o.lines << Outcome::Line{TavrelDevice::LogErr,
                                     failure(tr("Failed to set new Modbus ID"), a.result)};
            setStatus(o, tr("Set Modbus ID failed"), false);
        }
        o.releaseModify = true;
    }

    static void sendBaud(const Answer &a, Outcome &o)
    {
        if (a.ok) {
            const int baud = baudFromCode(a.value.toInt());
            o.lines << Outcome::Line{TavrelDevice::LogOk,
                                     tr("Baud rate set to %1, device rebooting").arg(baud)};
            // The main window drops the link and reconnects at the new rate while the countdown
            // runs.
            o.newBaudRate = baud;
            o.countdown = true;
            setStatus(o, tr("Baud = %1, reconnected").arg(baud), true);
        } else {
            o.lines << Outcome::Line{TavrelDevice::LogErr,
                                     failure(tr("Failed to set baud rate"), a.result)};
            setStatus(o, tr("Set baud failed"), false);
        }
        o.releaseModify = true;
    }

    static void deviceInfo(const Answer &a, Outcome &o)
    {
        const int node = a.scanProbe ? a.value.toInt() : a.activeSlave;
        if (!a.ok) {
            if (a.scanProbe) {
                o.scanNext = true;  // a slave that does not answer is no news
                return;
            }
            o.lines << Outcome::Line{
                TavrelDevice::LogErr,
                failure(tr("Read device info failed: node[%1]").arg(node), a.result)};
            setStatus(o, tr("Read failed, check connection"), false);
            return;
        }
        const QVariantMap info = a.result.toMap();
        const QString name = info.value(QStringLiteral("device_name")).toString().trimmed();
        const QString sn = info.value(QStringLiteral("sn")).toString();
        o.lines << Outcome::Line{TavrelDevice::LogInfo,
                                 tr("Device info node[%1](0x%2): name=%3, sw=%4, bl=%5, sn=%6")
                                     .arg(node)
                                     .arg(node, 0, 16)
                                     .arg(name, info.value(QStringLiteral("sw_ver")).toString(),
                                          info.value(QStringLiteral("bl_ver")).toString(), sn)};
        if (a.scanProbe) {
            o.lines << Outcome::Line{
                TavrelDevice::LogOk,
                tr("Device found at node[%1]: name=%2, sn=%3").arg(node).arg(name, sn)};
            o.scanNext = true;
            return;
        }
        o.showInfo = true;
        const auto baudCode = info.constFind(QStringLiteral("baud_code"));
        if (baudCode != info.constEnd()) {
            const int code = baudCode->toInt();
            o.lines << Outcome::Line{
                TavrelDevice::LogInfo,
                tr("Current baud: %1 (code=%2)").arg(baudFromCode(code)).arg(code)};
        }
        o.lines << Outcome::Line{TavrelDevice::LogOk, tr("Device info read OK")};
        setStatus(o, tr("Config read OK"), true);
    }

    static void reboot(Outcome &o)
    {
        o.lines << Outcome::Line{TavrelDevice::LogOk, tr("Reboot issued")};
        o.rebootNotice = tr("Device rebooting...");
        setStatus(o, tr("Reboot issued"), true);
    }

    static void factoryReset(Outcome &o)
    {
        o.lines << Outcome::Line{TavrelDevice::LogOk,
                                 tr("Factory reset issued, device rebooting...")};
        o.rebootNotice = tr("Restoring factory defaults, device rebooting...");
        o.countdown = true;
        setStatus(o, tr("Factory reset complete"), true);
    }

    static void writeRollback(const Answer &a, Outcome &o)
    {
        const QVariantList entry = a.value.toList();
        if (entry.size() < 2) return;
        const int tag = entry.at(0).toInt();
        if (tag != ComboImuMode && tag != ComboMount) return;
        const QString name = tag == ComboImuMode ? tr("IMU Mode") : tr("Mounting Orientation");
        o.comboTag = tag;
        if (a.ok) {
            o.combo = Outcome::Combo::Confirm;
            o.comboIndex = entry.at(1).toInt();
            const QString text = tr("%1 = %2").arg(name, a.comboText);
            o.lines << Outcome::Line{TavrelDevice::LogOk, text};
            setStatus(o, text, true);
            return;
        }
        o.combo = Outcome::Combo::RollBack;
        o.lines << Outcome::Line{TavrelDevice::LogErr,
                                 failure(tr("%1 write failed — rolled back").arg(name), a.result)};
        setStatus(o, tr("%1 write failed").arg(name), false);
    }

private:
    static void setStatus(Outcome &o, const QString &text, bool ok)
    {
        o.status = text;
        o.statusOk = ok;
    }
};

}  // namespace

Outcome answerOutcome(const Answer &answer)
{
    Outcome outcome;
    switch (answer.kind) {
        case OpWriteReg: ToolText::writeReg(answer, outcome); break;
        case OpSetSlaveId: ToolText::setSlaveId(answer, outcome); break;
        case OpSendBaud: ToolText::sendBaud(answer, outcome); break;
        case OpDeviceInfo: ToolText::deviceInfo(answer, outcome); break;
        case OpReboot: ToolText::reboot(outcome); break;
        case OpFactoryReset: ToolText::factoryReset(outcome); break;
        case OpWriteRollback: ToolText::writeRollback(answer, outcome); break;
    }
    return outcome;
}

}  // namespace ModbusTool
