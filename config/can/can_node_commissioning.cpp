/*
 * Picks the bit rate the host reconnects at after a node is commissioned.
 */
#include "can_node_commissioning.h"

namespace CanNodeCommissioning {

int reconnectBitrate(int linkBitrate, int deviceBitrate, int offeredBitrate)
{
    return linkBitrate > 0 ? linkBitrate : deviceBitrate > 0 ? deviceBitrate : offeredBitrate;
}

}  // namespace CanNodeCommissioning
