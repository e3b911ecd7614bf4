// The simulated CAN device's SDO server: expedited and segmented downloads and uploads on the
// device's object dictionary (its registers at 0x2000 + register, the device type and name, the
// producer heartbeat, the TPDO communication parameters and the program area), one segmented
// transfer at a time as a CANopen server does; the fault options; and the tunnel on 0x1F51,
// which carries the device's UART console and the steps of the program download.
#ifndef QUORSEL_DEVSIM_CAN_SDO_SERVER_H
#define QUORSEL_DEVSIM_CAN_SDO_SERVER_H

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class CanDevice;

class CanSdoServer {
public:
    // The server works on `device`'s dictionary and answers through its bus.
    explicit CanSdoServer(CanDevice &device);

    // A request of the client (to 0x600 + node).
    void handle(const QByteArray &payload);
    // The device restarted: a transfer under way is gone.
    void restarted();

    // The console behind the tunnel: each command line the host sends (without its line end)
    // goes to the handler; without one every line is acknowledged with "OK".
    void setConsoleHandler(std::function<void(const QString &)> handler);
    // Console output to the host through the tunnel, 4 bytes per frame.
    void sendConsole(const QByteArray &bytes);

private:
    // Outcome of an object access: 0 or a CANopen abort code.
    using AbortCode = uint32_t;

    AbortCode readObject(uint16_t index, uint8_t sub, QByteArray *value);
    AbortCode writeObject(uint16_t index, uint8_t sub, const QByteArray &value);
    void initiateDownload(const QByteArray &payload);
    void downloadSegment(const QByteArray &payload);
    void initiateUpload(const QByteArray &payload);
    void uploadSegment(const QByteArray &payload);
    void reply(const QByteArray &payload);
    void abort(uint16_t index, uint8_t sub, AbortCode code);
    void uartInput(const QByteArray &bytes);
    void programControl(uint8_t sub, const QByteArray &value, const QByteArray &answer);

    CanDevice &m_device;
    // The segmented transfer under way.
    struct Transfer {
        bool active = false;
        bool download = true;
        uint16_t index = 0;
        uint8_t sub = 0;
        uint32_t size = 0;
        uint8_t toggle = 0;
        QByteArray data;
        int uploaded = 0;
        int segments = 0;  // segments of a download received so far
    } m_transfer;
    QByteArray m_program;  // the last image written to the program area
    QByteArray m_uartLine;
    std::function<void(const QString &)> m_console;
};

#endif
