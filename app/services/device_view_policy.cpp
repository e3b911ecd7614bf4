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

    // RS-485 devices are configured through the Modbus panel; an unnamed one may be one.
    view.modbusPanel = serialLike && (!named || model.isRs485());
    view.hideSerialConfig = view.modbusPanel && named;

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

QRect DeviceViewPolicy::informationWindowFrame(const QRect &mainWindow, const QSize &frameSize,
                                               const QSize &minimumFrameSize, const QRect &menuBar,
                                               const QRect &available)
{
    const QPoint wanted(mainWindow.left() - kInformationOffsetX, mainWindow.top());
    if (available.isEmpty()) return QRect(wanted, frameSize);
    const int availableRight = available.left() + available.width();
    const int availableBottom = available.top() + available.height();
    // At the main window's height, moved up when the window would reach below the screen.
    const int besideY = clampInto(wanted.y(), frameSize.height(), available.top(), availableBottom);
    const auto allowed = [&](const QRect &place) {
        return available.contains(place) && !place.intersects(menuBar);
    };
    // Where it has always gone; then wholly left of the main window (a window wider than the
    // offset, as at a large UI scale, would reach over the menus); then right of it.
    const QPoint candidates[] = {{wanted.x(), besideY},
                                 {mainWindow.left() - frameSize.width(), besideY},
                                 {mainWindow.left() + mainWindow.width(), besideY}};
    for (const QPoint &at : candidates)
        if (allowed(QRect(at, frameSize))) return QRect(at, frameSize);
    // No room beside it (a maximised main window): over the main window's pages, at their top
    // right below the menu bar, as far as the screen allows.
    const int right = std::min(mainWindow.left() + mainWindow.width(), availableRight);
    const int top = menuBar.isEmpty() ? mainWindow.top() : menuBar.top() + menuBar.height();
    const int height =
        std::max(std::min(frameSize.height(), availableBottom - top), minimumFrameSize.height());
    return QRect(
        clampInto(right - frameSize.width(), frameSize.width(), available.left(), availableRight),
        clampInto(top, height, available.top(), availableBottom), frameSize.width(), height);
}
