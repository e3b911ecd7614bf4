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
            view.signedHeadingRange = model.variant() != 1;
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

QPoint DeviceViewPolicy::informationWindowPosition(const QRect &mainWindow, const QSize &windowSize,
                                                   const QRect &menuBar, const QRect &tabBar,
                                                   const QRect &available)
{
    const QPoint wanted(mainWindow.left() - kInformationOffsetX, mainWindow.top());
    if (available.isEmpty()) return wanted;
    const int availableRight = available.left() + available.width();
    const int availableBottom = available.top() + available.height();
    // At the main window's height, moved up when the window would reach below the screen.
    const int besideY =
        clampInto(wanted.y(), windowSize.height(), available.top(), availableBottom);
    const auto allowed = [&](const QPoint &at) {
        const QRect place(at, windowSize);
        return available.contains(place) && !place.intersects(menuBar) && !place.intersects(tabBar);
    };
    // Where it has always gone; then wholly left of the main window (a wide window, as at a
    // large UI scale, would cover the tabs at 300 px); then right of it.
    const QPoint candidates[] = {{wanted.x(), besideY},
                                 {mainWindow.left() - windowSize.width(), besideY},
                                 {mainWindow.left() + mainWindow.width(), besideY}};
    for (const QPoint &at : candidates)
        if (allowed(at)) return at;
    // No room beside it (a maximised main window): over the main window's pages, at their top
    // right, below the menu bar and right of the tabs, as far as the screen allows.
    const int right = std::min(mainWindow.left() + mainWindow.width(), availableRight);
    int x = right - windowSize.width();
    if (!tabBar.isEmpty()) x = std::max(x, tabBar.left() + tabBar.width());
    int y = menuBar.isEmpty() ? mainWindow.top() : menuBar.top() + menuBar.height();
    return {clampInto(x, windowSize.width(), available.left(), availableRight),
            clampInto(y, windowSize.height(), available.top(), availableBottom)};
}
