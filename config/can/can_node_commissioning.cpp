#include "can_node_commissioning.h"

#include "connection_manager.h"
#include "tavrel_device.h"

CanNodeCommissioning::CanNodeCommissioning(TavrelDevice *device, QObject *parent)
    : QObject(parent), m_device(device)
{
}

void CanNodeCommissioning::followLink(ConnectionManager *link)
{
    if (!link) return;
    link->whenLinkUp(this, [this](const TransportConfig &config) {
        if (config.type == TransportCan) m_linkBitrate = config.value;
    });
}

int CanNodeCommissioning::reconnectBitrate(int linkBitrate, int deviceBitrate, int offeredBitrate)
{
    return linkBitrate > 0 ? linkBitrate : deviceBitrate > 0 ? deviceBitrate : offeredBitrate;
}
