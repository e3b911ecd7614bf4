// What the main window offers for the link and the device it is connected to: which of its
// link-dependent menu actions are usable, which data panels it shows, whether the Modbus panel and
// the device information window open, and where that window goes. Plain decisions, tested
// without a window; the window's own steps apply them to its actions, tabs and tool windows.
#ifndef QUORSEL_DEVICE_VIEW_POLICY_H
#define QUORSEL_DEVICE_VIEW_POLICY_H

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>
#include <optional>

#include "connection_manager.h"

// The menu actions that follow the link. The first four are enabled or disabled, the others shown
// or hidden (isEnabledAction).
enum class LinkAction {
    Connect,
    OpenReplay,
    Record,
    NtripClient,
    Config,
    SerialUpdate,
    CoConfig,
    J1939Config,
    CanUpdate,
    SerialShell,
    ModbusPanel,
};

struct ActionSetting {
    LinkAction action;
    bool on;  // enabled or visible, as the action goes
};
using ActionSettings = QVector<ActionSetting>;

enum class DataPanel { ImuAhrs, Ins, Inclinometer };

// What the window shows for one link and device identity (on connecting, and again on every
// identity update while connected).
struct DeviceView {
    // The Modbus rule: the panel is offered for a serial or TCP link whose device is unnamed or
    // an RS-485 model; a named RS-485 model hides the serial configuration's action.
    bool modbusPanel = false;
    bool hideSerialConfig = false;
    QVector<DataPanel> panels;  // the tab pages, in order
    // Set for an inclinometer: the heading dial's signed range -180..180 with Y beside it (true),
    // or 0..360 with X only (false).
    std::optional<bool> signedHeadingRange;
    bool rememberBaudRate = false;  // a serial link's rate goes to "global/baudrate"
    bool openModbusPanel = false;   // a named RS-485 model: the panel opens, polling off
    bool showInformation = false;   // fill and show the device information window
};

class DeviceViewPolicy {
public:
    // The delay before the Modbus panel of an RS-485 model opens.
    static constexpr int kModbusPanelDelayMs = 100;
    // The device information window opens this far left of the main window.
    static constexpr int kInformationOffsetX = 300;

    static bool isEnabledAction(LinkAction action);

    // The action settings a change of the link state makes. Connected depends on the link type
    // and leaves the Modbus panel to deviceView(); Connecting changes nothing; Disconnected gives
    // every action back (as at start); Replay takes every one away.
    static ActionSettings actionsFor(ConnectionManager::State state, int transportType);

    // `informationWanted` is the setting "mainwindow/show_info".
    static DeviceView deviceView(const TransportConfig &config, const DeviceIdentity &identity,
                                 bool informationWanted);

    // The text the device information window shows for the link type.
    static QString linkKindText(int transportType);

    // The CAN node id the CAN tools address after connecting; 0 when the link names none.
    static int canNodeId(const TransportConfig &config);

    // Where the device information window goes, in global coordinates (its frame, of size
    // `frameSize`, at least `minimumFrameSize`): beside the main window (`mainWindow`, its frame),
    // over none of the main window's menus (`menuBar`), and inside `available` (the available
    // geometry of the main window's screen), where the user can see and move it. First
    // kInformationOffsetX left of the main window's top-left corner at the same height; when that
    // is off the screen or over the menus, wholly left of the main window, else wholly right of
    // it (both moved up when they would reach below the screen); when neither has room, over the
    // main window's pages at their top right below the menu bar, no taller than the room left
    // there (nor less than its minimum). An empty area leaves it at the first place.
    static QRect informationWindowFrame(const QRect &mainWindow, const QSize &frameSize,
                                        const QSize &minimumFrameSize, const QRect &menuBar,
                                        const QRect &available);
};

#endif
