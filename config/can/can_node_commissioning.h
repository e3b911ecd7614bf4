// What the CANopen and J1939 dialogs decide when they commission a node (a new node id or bit
// rate: write, save, restart, then the host reconnects), without a window: the bit rate the
// host's CAN link runs at, the one the device last showed, and the bit rate of the reconnection
// after a node id change. The dialogs run the steps themselves.
//
// It follows the host's link: a CAN link that comes up gives the bit rate the link runs at (the
// node comes from the main window, through the dialog). After a node id change the host
// reconnects at the link's bit rate: the device keeps its bit rate, whatever the dialog offers
// (reconnectBitrate).
//
// GUI thread only.
#ifndef QUORSEL_CAN_NODE_COMMISSIONING_H
#define QUORSEL_CAN_NODE_COMMISSIONING_H

#include <QObject>
#include <cstdint>

class ConnectionManager;
class TavrelDevice;

class CanNodeCommissioning : public QObject {
    Q_OBJECT
public:
    // The device is not owned; the node it addresses is the node being changed.
    explicit CanNodeCommissioning(TavrelDevice *device, QObject *parent = nullptr);

    // Follows the link's state, from its present one on: when a CAN link is up, its bit rate
    // becomes the link bit rate.
    void followLink(ConnectionManager *link);
    // The bit rate the host's CAN link runs at (0: unknown).
    int linkBitrate() const { return m_linkBitrate; }
    // The bit rate the device showed in the last read or took in the last change (0: unknown,
    // as during a read).
    void setDeviceBitrate(int bitrate) { m_deviceBitrate = bitrate; }
    int deviceBitrate() const { return m_deviceBitrate; }
    // The bit rate of the reconnection after a node id change, `offeredBitrate` being what the
    // dialog's bit-rate choice shows.
    int reconnectBitrate(int offeredBitrate) const
    {
        return reconnectBitrate(m_linkBitrate, m_deviceBitrate, offeredBitrate);
    }

    // The link's, else the device's last shown one, else the offered one (each when known,
    // that is above 0).
    static int reconnectBitrate(int linkBitrate, int deviceBitrate, int offeredBitrate);

private:
    TavrelDevice *m_device;
    int m_linkBitrate = 0;
    int m_deviceBitrate = 0;
};

#endif
