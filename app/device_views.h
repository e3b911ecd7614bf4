// How the main window follows the link and the device on it: the menu actions each link kind
// offers, the data page that fits the device (IMU/AHRS, INS or Inclinometer), the Modbus panel
// for an RS-485 device, the device information window beside the main window, and the pages
// cleared for a new link or none (again once the decoder thread has handed over what the old
// link still sent); with them the decoders' session id, the frame statistics and the
// recorder's device context. DeviceViewPolicy decides; this applies its decisions to the
// window's widgets. GUI thread only.
#ifndef QUORSEL_DEVICE_VIEWS_H
#define QUORSEL_DEVICE_VIEWS_H

#include <QMap>
#include <QObject>
#include <QVector>
#include <functional>

#include "connection_manager.h"

class QAction;
class QMainWindow;
class QSettings;
class QTabWidget;
class QWidget;
class ServiceRegistry;
class dialog_dev_information;
class dialog_modbus_config;
class form_imu_gauge;
class form_inclination;
class form_ins;
enum class DataPanel;
enum class LinkAction;
struct ActionSetting;

class DeviceViews : public QObject {
    Q_OBJECT
public:
    // What it works on; all of it the main window's.
    struct Widgets {
        QMainWindow *window;
        QWidget *menuBar;
        QTabWidget *tabs;
        form_imu_gauge *imuPage;
        form_ins *insPage;
        form_inclination *inclinationPage;
        dialog_modbus_config *modbusPanel;
        dialog_dev_information *information;
        QMap<LinkAction, QAction *> actions;
        // Shows, raises and activates a window.
        std::function<void(QWidget *)> showAndActivate;
        // Fits the main window's minimum size to its pages.
        std::function<void()> fitWindow;
    };

    DeviceViews(ServiceRegistry *registry, QSettings *settings, const Widgets &widgets,
                QObject *parent);

    // A new link state; the status bar has been told first. The actions and the device's pages
    // are the window's steps (enableAllActions, applyTransportActions, updateDeviceInfo).
    void followState(ConnectionManager::State state);
    // The identity of the connected device was read (nothing while not connected): the
    // recorder's device context.
    void followIdentity(const DeviceIdentity &identity);
    // The three pages in their fixed order, as at start.
    void showAllPages();
    // Every action as at start and while disconnected.
    void enableAllActions();
    // The actions a link of this type offers once it is up (the Modbus panel's is left to the
    // device's model).
    void applyTransportActions(TransportType type);
    // Offers the Modbus panel, or takes it away: the panel then stops polling and closes, so
    // that it does not poll a device behind the user's back.
    void setModbusPanelAvailable(bool available);
    // The pages, actions and information window that fit the device on this link; the result
    // says whether the Modbus panel is offered, which the caller applies
    // (setModbusPanelAvailable).
    bool updateDeviceInfo(const TransportConfig &config, const DeviceIdentity &identity);

private:
    void showPages(const QVector<DataPanel> &panels);
    void applyActions(const QVector<ActionSetting> &actions);
    void showDeviceInformation(const TransportConfig &config, const DeviceIdentity &identity);
    // The pages back to "Unknown": a new link or none.
    void clearPages();
    // The decoder thread handed over every frame of a link that is gone.
    void onDecoderDrained();

    ServiceRegistry *m_registry;
    QSettings *m_settings;
    Widgets m_w;
    // Set on disconnect until the decoder thread has handed over what it still held.
    bool m_clearAfterDrain = false;
};

#endif
