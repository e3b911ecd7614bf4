#include "can_node_commissioning.h"

#include "connection_manager.h"
#include "tavrel_device.h"

CanNodeCommissioning::CanNodeCommissioning(TavrelDevice *device, QObject *parent)
    : QObject(parent), m_device(device)
{
    qRegisterMetaType<uint8_t>("uint8_t");  // its signal may cross queued connections
}

void CanNodeCommissioning::followLink(ConnectionManager *link)
{
    if (!link) return;
    link->whenLinkUp(this, [this](const TransportConfig &config) {
        if (config.type != TransportCan) return;
        m_linkBitrate = config.value;
        if (config.nodeId <= 0) return;
        m_device->setNodeId(uint8_t(config.nodeId));
        emit nodeAddressed(uint8_t(config.nodeId));
    });
}

int CanNodeCommissioning::reconnectBitrate(int linkBitrate, int deviceBitrate, int offeredBitrate)
{
    return linkBitrate > 0 ? linkBitrate : deviceBitrate > 0 ? deviceBitrate : offeredBitrate;
}
