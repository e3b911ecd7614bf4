// A device reached through its J1939 register access (Proprietary A group, from the tool's
// address 0x55). A register access waits 300 ms for the answer and pauses 50 ms before it tries
// again. J1939 has no refusal message: a register the device cannot serve is not answered.
#ifndef QUORSEL_J9_TAVREL_DEVICE_H
#define QUORSEL_J9_TAVREL_DEVICE_H

#include "tavrel_device.h"

// What readConfig fills; a field it could not read keeps what the caller put there.
struct J9DeviceConfig {
    QString name;
    uint32_t firmwareVersion = 0;
    uint8_t nodeId = 0;
    uint8_t baudCode = 0;
    uint16_t buildYearMonth = 0;  // register 122: year of the century x 100 + month
    uint16_t buildDayCode = 0;    // register 123: day x 100
};

class J9TavrelDevice : public TavrelDevice {
    Q_OBJECT
public:
    static constexpr int kReplyTimeoutMs = 300;
    static constexpr int kRetryPauseMs = 50;

    // `priority`: the J1939 priority of the requests, 0-7.
    J9TavrelDevice(CanParser *parser, int priority, QObject *parent = nullptr);

    int priority() const { return m_priority; }

    [[nodiscard]] bool writeReg(ushort reg, int value) override;
    bool readReg(ushort reg, QByteArray &out) override;

    // Both node id registers without awaiting replies (20 ms after each): the device may
    // restart on the first. False when a request did not go out.
    [[nodiscard]] bool writeNodeIdNoWait(uint8_t id);
    [[nodiscard]] bool writeRegNoWait(ushort reg, int value) override;
    // Makes the device send the group with that PGN once, at once; no reply. False when the
    // request did not go out.
    [[nodiscard]] bool sendSyncTrigger(uint16_t pgn);

    // Name, firmware version, node id and bit-rate code (these decide the result), then the
    // build date registers when they can be read.
    bool readConfig(J9DeviceConfig &out);

private:
    CanParser *m_parser;
    uint8_t m_priority;
};

#endif
