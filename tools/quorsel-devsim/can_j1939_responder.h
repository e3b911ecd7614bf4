// The simulated CAN device's J1939 side apart from its groups: register reads and writes on the
// device's map (a request the device cannot serve goes unanswered: J1939 register access has no
// refusal message), requests for its groups and for the address claim, and the address claim
// itself, which the device also sends when it starts.
#ifndef QUORSEL_DEVSIM_CAN_J1939_RESPONDER_H
#define QUORSEL_DEVSIM_CAN_J1939_RESPONDER_H

#include <QByteArray>
#include <cstdint>

class CanDevice;

class CanJ1939Responder {
public:
    // The responder works on `device`'s registers and answers through its bus.
    explicit CanJ1939Responder(CanDevice &device);

    // A frame with a 29-bit identifier that reached the device.
    void handle(uint32_t id, const QByteArray &payload);
    // The device's address claim, sent to every node.
    void sendAddressClaim();

private:
    void handleRequest(uint8_t from, const QByteArray &payload);
    void handleRegisterAccess(uint32_t priority, uint8_t from, const QByteArray &payload);

    CanDevice &m_device;
};

#endif
