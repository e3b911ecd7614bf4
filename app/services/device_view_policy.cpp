#include "device_view_policy.h"

#include <algorithm>

#include "device_model_info.h"

namespace {

bool isSerialLike(int type)
{
    return type == TransportSerial || type == TransportTcp;
}

// Moves `start` so that [start, start + length) lies in [low, high); when it is longer, it
// starts at `low`.
int clampInto(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

}  // namespace

bool DeviceViewPolicy::isEnabledAction(LinkAction action)
{
    switch (action) {
        case LinkAction::Connect:
        case LinkAction::OpenReplay:
        case LinkAction::Record:
        case LinkAction::NtripClient: return true;
        default: return false;
    }
}

ActionSettings DeviceViewPolicy::actionsFor(ConnectionManager::State state, int transportType)
{
    using A = LinkAction;
    switch (state) {
        case ConnectionManager::Disconnected:
            return {{A::Connect, true},      {A::Record, true},     {A::NtripClient, true},
                    {A::OpenReplay, true},   {A::Config, true},     {A::J1939Config, true},
                    {A::SerialUpdate, true}, {A::CoConfig, true},   {A::CanUpdate, true},
                    {A::SerialShell, true},  {A::ModbusPanel, true}};
        case ConnectionManager::Connected: {
            const bool serialLike = isSerialLike(transportType);
            return {{A::Connect, true},
                    {A::OpenReplay, true},
                    {A::Config, serialLike},
                    {A::SerialUpdate, serialLike},
                    {A::J1939Config, !serialLike},
                    {A::CoConfig, !serialLike},
                    {A::CanUpdate, !serialLike},
                    {A::SerialShell, true},
                    {A::NtripClient, true},
                    {A::Record, true}};
        }
        case ConnectionManager::Replay:
            return {{A::Connect, false},      {A::Record, false},     {A::NtripClient, false},
                    {A::OpenReplay, false},   {A::Config, false},     {A::J1939Config, false},
                    {A::SerialUpdate, false}, {A::CoConfig, false},   {A::CanUpdate, false},
                    {A::SerialShell, false},  {A::ModbusPanel, false}};
        case ConnectionManager::Connecting: break;
    }
    return {};
}

DeviceView DeviceViewPolicy::deviceView(const TransportConfig &config,
                                        const DeviceIdentity &identity, bool informationWanted)
{
    const DeviceModelInfo model = DeviceModelInfo::parse(identity.productName);
    const bool named = !identity.productName.isEmpty();
    const bool serialLike = isSerialLike(config.type);
    DeviceView view;
    view.linkKind = linkKindText(config.type);

    // RS-485 devices are configured through the Modbus panel; an unnamed one may be one.
    const bool modbus = serialLike && (!named || model.isRs485());
    view.actions << ActionSetting{LinkAction::ModbusPanel, modbus};
    if (modbus && named) view.actions << ActionSetting{LinkAction::Config, false};

    view.panels = {DataPanel::ImuAhrs, DataPanel::Ins, DataPanel::Inclinometer};
    if (named) {
        if (model.kind() == DeviceModelInfo::KindIns) {
            view.panels = {DataPanel::Ins};
        } else if (model.kind() == DeviceModelInfo::KindInclinometer) {
            view.panels = {DataPanel::Inclinometer};
            // Option "D1" reads 0 to 360 degrees.
            view.dualAxis = model.variant() != 1;
        } else {
            view.panels = {DataPanel::ImuAhrs};
        }
    }

    view.rememberBaudRate = config.type == TransportSerial;
    view.openModbusPanel = serialLike && named && model.isRs485();
    view.showInformation = named && informationWanted;
    return view;
}

QString DeviceViewPolicy::linkKindText(int transportType)
{
    switch (transportType) {
        case TransportSerial: return QStringLiteral("Serial");
        case TransportTcp: return QStringLiteral("Network");
        case TransportCan: return QStringLiteral("CAN");
        default: return QStringLiteral("Unknown");
    }
}

int DeviceViewPolicy::canNodeId(const TransportConfig &config)
{
    return config.type == TransportCan && config.nodeId > 0 ? config.nodeId : 0;
}

QPoint DeviceViewPolicy::informationWindowPosition(const QPoint &mainWindowPos,
                                                   const QSize &windowSize, const QRect &available)
{
    const QPoint wanted(mainWindowPos.x() - kInformationOffsetX, mainWindowPos.y());
    if (available.isEmpty()) return wanted;
    return {clampInto(wanted.x(), windowSize.width(), available.left(),
                      available.left() + available.width()),
            clampInto(wanted.y(), windowSize.height(), available.top(),
                      available.top() + available.height())};
}
