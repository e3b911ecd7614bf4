// One CAN or CAN FD data frame as a CAN bridge line carries it, in either direction, and as the
// CAN transport sends it to the adapter (a recorded candump log is read into it too). The
// frames the adapter delivers travel on as their four values. A plain value; the framework's
// bus module stays inside the CAN transport.
#ifndef QUORSEL_CAN_FRAME_H
#define QUORSEL_CAN_FRAME_H

#include <QByteArray>
#include <cstdint>

struct CanFrame {
    // Highest identifier a frame can carry (29 bits, extended format).
    static constexpr uint32_t kMaxId = 0x1FFFFFFF;
    // Highest identifier of the standard (11-bit) format.
    static constexpr uint32_t kMaxStandardId = 0x7FF;
    // Payload bytes a classic frame carries at most; a CAN FD frame carries up to 64.
    static constexpr int kMaxClassicPayload = 8;
    static constexpr int kMaxFdPayload = 64;

    uint32_t id = 0;  // 0 also for an error frame, as the adapter delivers it
    QByteArray payload;
    bool isFd = false;   // a CAN FD frame
    bool isBrs = false;  // sent with bit-rate switch (FD frames only)

    // Identifiers above 0x7FF go out in the extended (29-bit) format.
    bool isExtended() const { return id > kMaxStandardId; }

    bool operator==(const CanFrame &o) const
    {
        return id == o.id && payload == o.payload && isFd == o.isFd && isBrs == o.isBrs;
    }
    bool operator!=(const CanFrame &o) const { return !(*this == o); }
};

#endif
