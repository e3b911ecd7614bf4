// Register access to a device on the CAN bus, the base of the CANopen and the J1939 access
// classes. Every register access is tried up to three times with a pause between the tries; a
// retry that helped and a final failure become `log` lines for the configuration dialogs (a
// first try that succeeds is silent). The operations that are the same on both buses (save,
// inclinometer directions, zero point, name, firmware version) live here.
//
// A device object works through the CanParser its dialog owns and does not own it; like the
// parser it serves one access at a time, and every access waits in a local event loop. GUI
// thread only.
#ifndef QUORSEL_TAVREL_DEVICE_H
#define QUORSEL_TAVREL_DEVICE_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class CanParser;

class TavrelDevice : public QObject {
    Q_OBJECT
public:
    enum LogLevel { LogInfo = 0, LogWarn = 1, LogOk = 2, LogErr = 3 };
    Q_ENUM(LogLevel)

    explicit TavrelDevice(QObject *parent = nullptr);

    [[nodiscard]] virtual bool writeReg(ushort reg, int value) = 0;
    // `out` gets the register's value bytes, least significant first.
    virtual bool readReg(ushort reg, QByteArray &out) = 0;
    // One try without awaiting a reply (20 ms pause after it): for restart commands, which the
    // device may not answer. False when the request did not go out.
    [[nodiscard]] virtual bool writeRegNoWait(ushort reg, int value) = 0;

    // The node that later operations address (1 after construction).
    void setNodeId(uint8_t id) { m_nodeId = id; }
    uint8_t nodeId() const { return m_nodeId; }

    // The first min(size, 4) bytes as an unsigned little-endian number; 0 when empty.
    static uint32_t toUInt32(const QByteArray &value);

    [[nodiscard]] bool saveConfig();
    [[nodiscard]] bool writeIncliXDirection(uint8_t v);
    [[nodiscard]] bool writeIncliYDirection(uint8_t v);
    [[nodiscard]] bool setZeroPoint();
    [[nodiscard]] bool clearZeroPoint();
    // Registers 112-119, two characters each; the first failed read ends it with false and
    // `out` unchanged. Trailing NULs are dropped; no characters give a null string.
    bool readDeviceName(QString &out);
    bool readFirmwareVersion(uint32_t &out);
    // Register 156; where that fails, register 160. The node addressed stays the same (the
    // caller moves to the new id with setNodeId once the device took it).
    [[nodiscard]] bool writeNodeId(uint8_t id);

signals:
    void log(TavrelDevice::LogLevel level, QString msg);
    // Frames the parser sends, and those it receives while no access waits.
    void frameTx(uint32_t id, QByteArray data);
    void frameRx(uint32_t id, QByteArray data);

protected:
    // One try of an access. It returns whether it succeeded; on a failure where the device
    // answered with a refusal it puts the refusal into `refusal`, which the failure line shows.
    using Attempt = std::function<bool(QString *refusal)>;
    using Pause = std::function<void(int ms)>;

    void attachParser(CanParser *parser);
    // Up to three tries of `attempt`, `pause` (pauseMs) between them. A success on the second
    // or third try logs "<label> recovered on attempt <n>: <detail>" (LogWarn); three failures
    // log "<label> failed after 3 attempts: <detail>" (LogErr), followed by " — <refusal>" when
    // the last try was refused.
    bool runWithRetry(const Attempt &attempt, const QString &detail, const Pause &pause,
                      const QString &label, int pauseMs);
    // What both buses read first: name, firmware version, node id (156, else 160) and bit-rate
    // code, every read tried; true when all four were read. Values not read stay as they were.
    bool readIdentity(QString &name, uint32_t &firmwareVersion, uint8_t &nodeId, uint8_t &baudCode);

private:
    uint8_t m_nodeId = 1;
};

#endif
