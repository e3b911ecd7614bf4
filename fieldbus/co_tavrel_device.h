// A device reached through CANopen: its registers as SDO objects 0x2000 + register, its TPDO
// communication parameters and producer heartbeat, NMT and SYNC. An SDO access waits 180 ms for
// the answer and pauses 40 ms before it tries again; an abort answer is a failure whose code
// the log line shows.
#ifndef QUORSEL_CO_TAVREL_DEVICE_H
#define QUORSEL_CO_TAVREL_DEVICE_H

#include "tavrel_device.h"

// What readConfig fills; a field it could not read keeps what the caller put there.
struct CoDeviceConfig {
    static constexpr int kTpdoCount = 6;
    QString name;
    uint32_t firmwareVersion = 0;
    uint8_t nodeId = 0;
    uint8_t baudCode = 0;
    int32_t heartbeatMs = 0;
    int32_t tpdoEventTimerMs[kTpdoCount] = {};
    uint8_t tpdoTransmissionType[kTpdoCount] = {};
    bool incliXDirection = false;
    bool incliXValid = false;
    bool incliYDirection = false;
    bool incliYValid = false;
};

class CoTavrelDevice : public TavrelDevice {
    Q_OBJECT
public:
    static constexpr int kSdoTimeoutMs = 180;
    static constexpr int kRetryPauseMs = 40;
    static constexpr uint16_t kObjHeartbeat = 0x1017;
    static constexpr uint16_t kObjTpdoComm = 0x1800;  // + n for TPDO n + 1
    static constexpr uint8_t kSubTransmissionType = 2;
    static constexpr uint8_t kSubEventTimer = 5;
    static constexpr unsigned kMaxTpdo = 5;

    CoTavrelDevice(CanParser *parser, QObject *parent = nullptr);

    [[nodiscard]] bool writeReg(ushort reg, int value) override;
    bool readReg(ushort reg, QByteArray &out) override;

    [[nodiscard]] bool sdoWrite(ushort index, uchar sub, int value);
    bool sdoRead(ushort index, uchar sub, QByteArray &out);
    [[nodiscard]] bool writeRegNoWait(ushort reg, int value) override;

    [[nodiscard]] bool writeBaudCode(uint8_t code);
    [[nodiscard]] bool setHeartbeat(int ms);
    // False without sending anything for n above 5.
    [[nodiscard]] bool setTpdoEventTimer(unsigned n, int ms);
    [[nodiscard]] bool setTpdoTransmissionType(unsigned n, uint8_t type);
    // NMT start (true) or stop of this node; no reply. False when the frame did not go out.
    [[nodiscard]] bool setNodeOutput(bool start);
    // One SYNC frame (id 0x80, no data); no reply. False when the frame did not go out.
    [[nodiscard]] bool sendSync();

    // Name, firmware version, node id, bit-rate code, inclinometer directions, heartbeat and
    // the six TPDOs' event timers and transmission types, every step tried even after a
    // failure. True when all but the inclinometer directions were read (those only set their
    // valid flags).
    bool readConfig(CoDeviceConfig &out);

private:
    CanParser *m_parser;
};

#endif
