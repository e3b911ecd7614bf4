// The rules of the field-bus configuration tools, without a window: what the Modbus tool makes
// of each answer of the master, its rate and baud tables, the CANopen TPDO modes that SYNC
// drives, and the bit rate of the reconnection after a new node id.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include "can_config_tables.h"
#include "can_node_commissioning.h"
#include "modbus_master.h"
#include "modbus_tool.h"

using namespace ModbusTool;

Q_DECLARE_METATYPE(ModbusTool::ModbusOp)

namespace {

// "OK Write OK": a log line with its level.
QStringList lineTexts(const Outcome &o)
{
    static const char *const kLevels[] = {"INFO", "WARN", "OK", "ERR"};
    QStringList out;
    for (const Outcome::Line &line : o.lines)
        out << QString("%1 %2").arg(kLevels[line.level], line.text);
    return out;
}

// What an outcome does besides its lines, as short words in a fixed order.
QString steps(const Outcome &o)
{
    QStringList out;
    if (o.combo == Outcome::Combo::Confirm)
        out << QString("confirm %1:%2").arg(o.comboTag).arg(o.comboIndex);
    if (o.combo == Outcome::Combo::RollBack) out << QString("rollback %1").arg(o.comboTag);
    if (o.showInfo) out << "show";
    if (o.newSlave) out << QString("slave %1").arg(o.newSlave);
    if (o.newBaudRate) out << QString("baud %1").arg(o.newBaudRate);
    if (!o.rebootNotice.isEmpty()) out << "notice " + o.rebootNotice;
    if (o.countdown) out << "countdown";
    if (!o.status.isEmpty())
        out << QString("%1 %2").arg(o.statusOk ? "status" : "failure", o.status);
    if (o.releaseModify) out << "release";
    if (o.scanNext) out << "next";
    return out.join(" | ");
}

QVariantMap deviceInfo(bool withBaud)
{
    QVariantMap info{
        {"device_name", " KR69-485 "}, {"sw_ver", "213"}, {"bl_ver", "7"}, {"sn", "12AB"}};
    if (withBaud) info.insert("baud_code", 7);
    return info;
}

const QVariant kRefused = QVariantMap{{ModbusMaster::kExceptionCodeKey, 4}};

}  // namespace

class TestConfigCanRules : public QObject {
    Q_OBJECT
private slots:
    // After a node id change the host reconnects at the link's bit rate: the device keeps its
    // bit rate, whatever the dialog offers.
    void reconnectBitrate_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("bitrate");
        QTest::newRow("the link's") << 500000 << 250000 << 125000 << 500000;
        QTest::newRow("link unknown: what the device showed") << 0 << 250000 << 125000 << 250000;
        QTest::newRow("neither known: the offered one") << 0 << 0 << 125000 << 125000;
    }
    void reconnectBitrate()
    {
        QFETCH(int, link);
        QFETCH(int, device);
        QFETCH(int, offered);
        QTEST(CanNodeCommissioning::reconnectBitrate(link, device, offered), "bitrate");
    }

    void modbusAnswers_data()
    {
        QTest::addColumn<ModbusOp>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("scanProbe");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("steps");

        QTest::newRow("write taken") << OpWriteReg << true << QVariant() << QVariant() << false
                                     << QStringList{"OK Write OK"} << "status Write OK";
        QTest::newRow("write refused with its code")
            << OpWriteReg << false << kRefused << QVariant() << false
            << QStringList{"ERR Write failed (the device refused it: exception code 4)"}
            << "failure Write failed";
        QTest::newRow("new slave id: adopted, restart handed on")
            << OpSetSlaveId << true << QVariant() << QVariant(17) << false
            << QStringList{"OK New Modbus ID set to 17, device rebooting"}
            << "slave 17 | notice Device rebooting, switching to ID 17... | countdown | status "
               "Modbus ID = 17, reconnected | release";
        QTest::newRow("new slave id unanswered: the modify group comes back")
            << OpSetSlaveId << false << QVariant() << QVariant(17) << false
            << QStringList{"ERR Failed to set new Modbus ID"}
            << "failure Set Modbus ID failed | release";
        QTest::newRow("baud code 7: 460800 to the main window before the countdown")
            << OpSendBaud << true << QVariant() << QVariant(7) << false
            << QStringList{"OK Baud rate set to 460800, device rebooting"}
            << "baud 460800 | countdown | status Baud = 460800, reconnected | release";
        QTest::newRow("baud code out of range stands for 9600")
            << OpSendBaud << true << QVariant() << QVariant(42) << false
            << QStringList{"OK Baud rate set to 9600, device rebooting"}
            << "baud 9600 | countdown | status Baud = 9600, reconnected | release";
        QTest::newRow("baud refused")
            << OpSendBaud << false << kRefused << QVariant(7) << false
            << QStringList{"ERR Failed to set baud rate (the device refused it: exception code 4)"}
            << "failure Set baud failed | release";
        QTest::newRow("device info read")
            << OpDeviceInfo << true << QVariant(deviceInfo(true)) << QVariant() << false
            << QStringList{"INFO Device info node[80](0x50): name=KR69-485, sw=213, bl=7, sn=12AB",
                           "INFO Current baud: 460800 (code=7)", "OK Device info read OK"}
            << "show | status Config read OK";
        QTest::newRow("device info unanswered")
            << OpDeviceInfo << false << QVariant() << QVariant() << false
            << QStringList{"ERR Read device info failed: node[80]"}
            << "failure Read failed, check connection";
        QTest::newRow("scan probe found a slave, nothing shown")
            << OpDeviceInfo << true << QVariant(deviceInfo(true)) << QVariant(10) << true
            << QStringList{"INFO Device info node[10](0xa): name=KR69-485, sw=213, bl=7, sn=12AB",
                           "OK Device found at node[10]: name=KR69-485, sn=12AB"}
            << "next";
        QTest::newRow("silent scan probe") << OpDeviceInfo << false << QVariant() << QVariant(10)
                                           << true << QStringList() << "next";
        QTest::newRow("reboot: no countdown")
            << OpReboot << true << QVariant() << QVariant() << false
            << QStringList{"OK Reboot issued"}
            << "notice Device rebooting... | status Reboot issued";
        QTest::newRow("factory reset always completes")
            << OpFactoryReset << false << QVariant() << QVariant() << false
            << QStringList{"OK Factory reset issued, device rebooting..."}
            << "notice Restoring factory defaults, device rebooting... | countdown | status "
               "Factory reset complete";
        QTest::newRow("IMU mode taken")
            << OpWriteRollback << true << QVariant() << QVariant(QVariantList{0, 1}) << false
            << QStringList{"OK IMU Mode = 1: 9-axis"}
            << "confirm 0:1 | status IMU Mode = 1: 9-axis";
        QTest::newRow("mounting refused: rolled back")
            << OpWriteRollback << false << kRefused << QVariant(QVariantList{1, 2}) << false << QStringList{"ERR Mounting Orientation write failed — rolled back (the device "
                           "refused it: exception code 4)"}
            << "rollback 1 | failure Mounting Orientation write failed";
        QTest::newRow("roll-back entry without its index does nothing")
            << OpWriteRollback << false << QVariant() << QVariant(QVariantList{1}) << false
            << QStringList() << "";
    }

    void modbusAnswers()
    {
        Answer answer;
        QFETCH(ModbusOp, kind);
        answer.kind = kind;
        QFETCH(bool, ok);
        answer.ok = ok;
        QFETCH(QVariant, result);
        answer.result = result;
        QFETCH(QVariant, value);
        answer.value = value;
        QFETCH(bool, scanProbe);
        answer.scanProbe = scanProbe;
        answer.activeSlave = 80;
        answer.comboText = "1: 9-axis";
        const Outcome outcome = answerOutcome(answer);
        QTEST(lineTexts(outcome), "lines");
        QTEST(steps(outcome), "steps");
    }

    void pollInterval_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("empty") << "" << 1000;
        QTest::newRow("not a number") << "fast" << 1000;
        QTest::newRow("1 Hz") << "1" << 1000;
        QTest::newRow("5 Hz") << "5" << 200;
        QTest::newRow("50 Hz") << "50" << 20;
        QTest::newRow("100 Hz") << "100" << 10;
        QTest::newRow("above 1000 Hz") << "2500" << 1;
    }
    void pollInterval()
    {
        QFETCH(QString, rate);
        QFETCH(int, intervalMs);
        QCOMPARE(pollIntervalMs(rate), intervalMs);
    }

    void baudCodes()
    {
        QCOMPARE(baudFromCode(0), 4800);
        QCOMPARE(baudFromCode(7), 460800);
        QCOMPARE(baudFromCode(8), 921600);
        QCOMPARE(baudFromCode(9), 9600);
        QCOMPARE(baudFromCode(-1), 9600);
    }

    // Periodic SYNC makes a node send only when a TPDO mode transmits on SYNC.
    void tpdoModesDrivenBySync_data()
    {
        QTest::addColumn<QVector<int>>("rows");
        QTest::addColumn<bool>("sync");
        int syncRow = -1;
        for (int i = 0; i < tpdoModeTable.size(); ++i)
            if (isSyncTransmissionType(tpdoModeTable[i].transmissionType) && syncRow < 0)
                syncRow = i;
        QVERIFY(syncRow > 0);
        QTest::newRow("all disabled") << QVector<int>{0, 0, 0} << false;
        QTest::newRow("asynchronous only") << QVector<int>{0, 1, 2} << false;
        QTest::newRow("one on SYNC") << QVector<int>{0, syncRow, 1} << true;
        QTest::newRow("empty combos and rows past the table")
            << QVector<int>{-1, int(tpdoModeTable.size())} << false;
        QTest::newRow("no TPDO") << QVector<int>() << false;
    }
    void tpdoModesDrivenBySync()
    {
        QFETCH(QVector<int>, rows);
        QTEST(anySyncMode(rows), "sync");
    }
};

QTEST_GUILESS_MAIN(TestConfigCanRules)
#include "tst_config_can_rules.moc"
