// What the CANopen and J1939 dialogs decide when they commission a node (a new node id or bit
// rate: write, save, restart, then the host reconnects), without a window.
#ifndef QUORSEL_CAN_NODE_COMMISSIONING_H
#define QUORSEL_CAN_NODE_COMMISSIONING_H

namespace CanNodeCommissioning {

// The bit rate of the host's reconnection after a node id change: the device keeps its bit rate,
// whatever the dialog's bit-rate choice shows (`offeredBitrate`). So the bit rate the host's CAN
// link runs at, else the one the device last showed, else the offered one (each when known,
// that is above 0).
int reconnectBitrate(int linkBitrate, int deviceBitrate, int offeredBitrate);

}  // namespace CanNodeCommissioning

#endif
