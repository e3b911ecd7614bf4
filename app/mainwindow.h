// The program's one top-level window. It owns the service registry, the status bar controller,
// the self-updater and the tool windows of every subsystem (each created once, in a fixed order),
// shows the three data panels as tabs and runs the menu actions. It follows the link: the actions,
// pages, tools and information window that fit the link and the device (DeviceViewPolicy decides
// what fits), and the reconnection after a configuration dialog made the device reboot. It opens
// links, replays and firmware updates, runs the self-update's dialogs and questions, and sets the
// program's theme, scale and font (appearance.h holds their rules).
#ifndef QUORSEL_MAINWINDOW_H
#define QUORSEL_MAINWINDOW_H

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "connection_manager.h"
#include "device_view_policy.h"

class AppUpdater;
class QAction;
class QProgressDialog;
class QScrollArea;
class QSettings;
class ServiceRegistry;
class StatusBarController;
class dialog_config;
class dialog_co_config;
class dialog_dev_information;
class dialog_frame_stats;
class dialog_j9_config;
class dialog_magcal;
class dialog_modbus_config;
class dialog_ntrip_client;
class dialog_record;
class dialog_replay_control;
class dialog_shell;
class form_data_selector;
class form_imu_gauge;
class form_inclination;
class form_ins;
class form_satellite_signals;
namespace Ui {
class mainwindow;
}

// The "Please wait" box: application-modal, a busy bar and no cancel button; shown at once and
// deleted when closed.
QProgressDialog *createWaitDialog(QWidget *parent, const QString &text);

class mainwindow : public QMainWindow {
    Q_OBJECT
public:
    explicit mainwindow(QWidget *parent = nullptr);
    ~mainwindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_action_theme_light_triggered();
    void on_action_theme_dark_triggered();
    void on_action_webside_triggered();
    void on_action_about_triggered();
    void on_action_open_ini_triggered();
    void on_action_open_log_triggered();
    void on_action_data_selector_triggered();
    void on_action_record_triggered();
    void on_action_config_triggered();
    void on_action_webmap_triggered();
    void on_action_ntrip_client_triggered();
    void on_action_3d_triggered();
    void on_action_CN_triggered();
    void on_action_ZH_triggered();
    void on_action_zhihu_triggered();
    void on_action_example_download_triggered();
    void on_action_zoom_reset_triggered();
    void on_action_zoom_in_triggered();
    void on_action_zoom_out_triggered();
    void on_action_font_triggered();
    void on_action_magcal_triggered();
    void on_action_QQ_triggered();
    void on_action_modbus_panel_triggered();
    void on_action_gnss_signals_triggered();
    void on_action_frame_stats_triggered();
    void onConnectionStateChanged(ConnectionManager::State state);
    void onConnectionWarning(QString message);
    void onConnectionFatalError(QString message);
    void onIdentityUpdated(DeviceIdentity identity);
    // A configuration dialog made the device reboot with new link parameters: the link drops
    // at once and opens again with them once the device has had its time to restart.
    void scheduleCanReconnect(int newBaudRate, uint8_t newNodeId);
    void scheduleSerialReconnect(int newBaudRate);
    // The device reboots for another reason: a wait box for its restart time; the link stays.
    void notifyDeviceReboot(QString reason);

private:
    // The handlers of Connect Device (after asking before a link in use is dropped), Open Replay
    // (a recording in place of the link, with its control window), the two firmware updates
    // (modal dialogs on the link) and Open Log File.
    void openConnectionCenter();
    void openReplayFile();
    void openSerialFirmwareUpdate();
    void openCanFirmwareUpdate();
    void openLogFile();

    // What the link and the device offer: every action as at start and while disconnected;
    // the actions of a link of this type once it is up; the Modbus panel offered or taken
    // away; the pages, actions and information window that fit the device.
    void enableAllActions();
    void applyTransportActions(TransportType type);
    void setModbusPanelAvailable(bool available);
    void updateDeviceInfo(const TransportConfig &config, const DeviceIdentity &identity);
    // The actions' enabled or visible state as the policy gives it.
    void applyActions(const ActionSettings &actions);
    // The data pages as tabs, in this order.
    void showPages(const QVector<DataPanel> &panels);
    // The pages back to "Unknown": a new link or none.
    void clearPages();
    // Beside the main window, inside its screen and over none of its menus.
    void placeInformationWindow();
    // The decoder thread has handed over every frame of a link that is gone: what they brought
    // leaves the pages, and the recording of that link ends with them in it.
    void onDecoderDrained();

    // The tool windows get their services, bridge ports and, those that follow it, the link
    // here, once each.
    void createToolWindows();
    // Each tool window but the tab pages reopens where it was left.
    void installGeometryStores();
    // A tool window built on demand (Frame Statistics, each 3D view) reopens where it was left
    // and follows the UI-scale steps from its construction, as those built with this window do.
    void keepGeometryAndFollowScale(QWidget *window, const QString &key);
    void connectReconnection();
    // Reconnection after a reboot, once the device has had its time to restart: the serial link
    // opens again watched for its outcome (the wait box closes with it), the CAN link plainly.
    void reconnectSerial(const TransportConfig &config, const QPointer<QProgressDialog> &waitBox);
    void watchReconnectResult(ConnectionManager::State state, int baudRate,
                              const std::shared_ptr<QMetaObject::Connection> &watcher,
                              const QPointer<QProgressDialog> &waitBox);
    void reconnectCan(const TransportConfig &config);

    // The self-updater: the check after start, the question before installing a finished
    // download, the Check for Updates dialog.
    void connectUpdater();
    void runAutoUpdateCheck();
    void promptInstallUpdate(const QString &version);
    void showUpdateDialog();

    // Theme, scale, font and language. The theme and the language are only stored: they apply
    // at the next start, which the user is told.
    QString storedTheme() const;
    int storedFontPixelSize() const;
    void storeAndAskRestart(const char *key, const QString &value);
    // Reads the sheet (an unreadable one counts as empty), appends the font size rule for the
    // stored size at the scale in force and sets it on the application.
    void loadStyle(const QString &path);
    // Clamps, and when the scale really changes: application font, style sheet, the sizes of
    // every widget of every window; every other window then keeps its size scaled as the scale
    // (window_scale_step.h), and this one fits its minimum size.
    void applyScale(double scale);
    // Zoom In, Zoom Out and Reset: the scale asked for, then the scale in force stored.
    void zoomTo(double scale);
    void fitMinimumSize();

    void showAndActivate(QWidget *window);
    void disconnectFromServices();

    Ui::mainwindow *form = nullptr;
    ServiceRegistry *registry = nullptr;
    StatusBarController *statusBarController = nullptr;
    QSettings *settings = nullptr;
    dialog_shell *shellDialog = nullptr;
    dialog_ntrip_client *ntripDialog = nullptr;
    dialog_record *recordDialog = nullptr;
    dialog_replay_control *replayControlDialog = nullptr;
    dialog_config *configDialog = nullptr;
    dialog_magcal *magcalDialog = nullptr;
    dialog_co_config *coConfigDialog = nullptr;
    dialog_j9_config *j9ConfigDialog = nullptr;
    dialog_dev_information *devInformationDialog = nullptr;
    dialog_frame_stats *frameStatsDialog = nullptr;
    form_inclination *inclinationForm = nullptr;
    form_imu_gauge *imuGaugeForm = nullptr;
    form_ins *insForm = nullptr;
    dialog_modbus_config *modbusDialog = nullptr;
    form_data_selector *dataSelectorForm = nullptr;
    form_satellite_signals *satelliteSignalsForm = nullptr;
    // "Open Replay (.mcap)...", which the constructor adds to the Connection menu.
    QAction *openReplayAction = nullptr;
    AppUpdater *updater = nullptr;
    // True while the Check for Updates dialog is open: it then shows the updater's events
    // itself, and the window's own reactions to them are skipped.
    bool updateDialogOpen = false;
    // The UI scale in force.
    double uiScale = 1.0;
    // Every tool window but the frame statistics, in creation order.
    QList<QWidget *> toolWindows;
    // The actions that follow the link.
    QMap<LinkAction, QAction *> linkActions;
    // Set on disconnect until the decoder thread has handed over what the old link still sent.
    bool endSessionAfterDrain = false;
    // Holds the tab widget: the pages scroll when the screen is too small for them.
    QScrollArea *pagesArea = nullptr;
};

#endif
