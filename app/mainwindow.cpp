#include "mainwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "about_info.h"
#include "app_settings.h"
#include "app_updater.h"
#include "appearance.h"
#include "application_style_sheet.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "device_view_policy.h"
#include "dialog_about.h"
#include "dialog_can_update.h"
#include "dialog_co_config.h"
#include "dialog_config.h"
#include "dialog_connection_center.h"
#include "dialog_dev_information.h"
#include "dialog_frame_stats.h"
#include "dialog_j9_config.h"
#include "dialog_magcal.h"
#include "dialog_modbus_config.h"
#include "dialog_ntrip_client.h"
#include "dialog_record.h"
#include "dialog_replay_control.h"
#include "dialog_shell.h"
#include "dialog_update.h"
#include "file_logger.h"
#include "form_3d.h"
#include "form_data_selector.h"
#include "form_imu_gauge.h"
#include "form_inclination.h"
#include "form_ins.h"
#include "form_satellite_signals.h"
#include "json_api_server.h"
#include "log_recorder.h"
#include "modbus_master.h"
#include "replay_controller.h"
#include "satmap_service.h"
#include "screen_area.h"
#include "screen_fit.h"
#include "service_registry.h"
#include "settings_keys.h"
#include "signal_history_store.h"
#include "status_bar_controller.h"
#include "ui_mainwindow.h"
#include "update_status_label.h"
#include "widget_scale.h"
#include "window_geometry.h"
#include "window_placement.h"
#include "window_scale_step.h"

namespace {

constexpr int kJsonApiPort = 5890;
constexpr int kHistoryCapacity = 180000;
constexpr int kAutoUpdateDelayMs = 1500;
// The time a device takes to restart after a configuration dialog made it reboot.
constexpr int kRebootDelayMs = 2000;
constexpr int kUpdateDialogWidth = 300;

// The maker's pages behind the Documentation menu (the web site itself is the About box's link).
const char kFaqUrl[] = "https://www.tavrel.com/support/faq";
const char kSupportGroupUrl[] = "https://www.tavrel.com/support/qq-group";
const char kExamplesUrl[] = "https://www.tavrel.com/downloads/examples";

// Holds the pages. It asks for what the pages ask for, so the window's minimum size is still
// theirs; when the screen has less room (a large UI scale on a small screen), the window stays
// within the screen and the pages scroll instead of being squeezed over one another.
class PagesScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        return widget() ? around(widget()->sizeHint()) : QScrollArea::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        return widget() ? around(widget()->minimumSizeHint()) : QScrollArea::minimumSizeHint();
    }

private:
    QSize around(const QSize &inside) const
    {
        return inside + QSize(2 * frameWidth(), 2 * frameWidth());
    }
};

}  // namespace

mainwindow::mainwindow(QWidget *parent) : QMainWindow(parent), form(new Ui::mainwindow)
{
    form->setupUi(this);
    settings = globalSettings();
    pagesArea = new PagesScrollArea(form->centralwidget);
    pagesArea->setObjectName(QStringLiteral("pagesScrollArea"));
    pagesArea->setFrameShape(QFrame::NoFrame);
    pagesArea->setWidgetResizable(true);
    delete form->centralwidget->layout()->replaceWidget(form->tabWidget, pagesArea);
    pagesArea->setWidget(form->tabWidget);
    // The tool tips hold what does not fit (every flag of the status word, a shortened status
    // field's whole text): they show also while another window is active, as the device
    // information window is after every connection.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    migrateLegacyThemeKey(settings);
    const QString theme = storedTheme();
    loadStyle(styleSheetPathForTheme(theme));
    auto *themeGroup = new QActionGroup(this);
    themeGroup->setExclusive(true);
    themeGroup->addAction(form->action_theme_light);
    themeGroup->addAction(form->action_theme_dark);
    const bool dark = theme == QLatin1String("dark");
    (dark ? form->action_theme_dark : form->action_theme_light)->setChecked(true);

    const bool loadHelp = globalSetting(QStringLiteral("mainwindow/load_help"), true).toBool();
    form->menuH->menuAction()->setVisible(loadHelp);
    form->menu_2->menuAction()->setVisible(loadHelp);

    setWindowTitle(QStringLiteral("%1 %2").arg(
        globalSetting(QStringLiteral("mainwindow/software_name"), QStringLiteral("Quorsel"))
            .toString(),
        QCoreApplication::applicationVersion()));

    updater = new AppUpdater(settings, this);
    // What an earlier run left of a download is no offer any more.
    if (settings) {
        settings->remove(QStringLiteral("app_update/pending_version"));
        settings->remove(QStringLiteral("app_update/pending_notes"));
        settings->remove(QStringLiteral("app_update/pending_file"));
    }
    connectUpdater();

    registry = new ServiceRegistry(kJsonApiPort, kHistoryCapacity, this);
    statusBarController = new StatusBarController(registry, form->statusBar, this);

    // This window hears of a new link state before the tool windows that follow the link: a
    // window filled here for a new link is not cleared by its own handler afterwards.
    ConnectionManager *manager = registry->connectionManager();
    connect(manager, &ConnectionManager::stateChanged, this, &mainwindow::onConnectionStateChanged);
    connect(manager, &ConnectionManager::warningOccurred, this, &mainwindow::onConnectionWarning);
    connect(manager, &ConnectionManager::fatalErrorOccurred, this,
            &mainwindow::onConnectionFatalError);
    connect(manager, &ConnectionManager::identityUpdated, this, &mainwindow::onIdentityUpdated);
    connect(registry->decodePipeline(), &DecodePipeline::drained, this,
            [this] { onDecoderDrained(); });

    createToolWindows();
    installGeometryStores();

    form->action_connect->setText(tr("Connect Device"));
    openReplayAction = new QAction(tr("Open Replay (.mcap)..."), this);
    openReplayAction->setObjectName(QStringLiteral("openReplayAction"));
    form->menuF->insertAction(form->action_disconnect, openReplayAction);
    linkActions = {{LinkAction::Connect, form->action_connect},
                   {LinkAction::OpenReplay, openReplayAction},
                   {LinkAction::Record, form->action_record},
                   {LinkAction::NtripClient, form->action_ntrip_client},
                   {LinkAction::Config, form->action_config},
                   {LinkAction::SerialUpdate, form->action_serial_update},
                   {LinkAction::CoConfig, form->action_co_config},
                   {LinkAction::J1939Config, form->action_j1939_config},
                   {LinkAction::CanUpdate, form->action_can_update},
                   {LinkAction::SerialShell, form->action_serial_shell},
                   {LinkAction::ModbusPanel, form->action_modbus_panel}};
    enableAllActions();

    connectReconnection();

    showPages({DataPanel::ImuAhrs, DataPanel::Ins, DataPanel::Inclinometer});

    restoreWindowGeometry(this, settings, QStringLiteral("mainwindow/geometry"));
    restoreState(globalSetting(QStringLiteral("mainwindow/windowState")).toByteArray(), 0);

    fitMinimumSize();
    // Kept within its screen as every window is (a restored geometry already was): fitted now,
    // which is all the fitting it gets where no window manager frames it (its form's 1174 x 775
    // on a 1024 x 700 screen), and again once framed. A window manager frames a window only
    // after it is shown: this window and the information window beside it were fitted without
    // their frames and are fitted again with them. Its own watch comes after the one that fits
    // it, and of a window's event filters the one installed last runs first: its minimum, capped
    // to the screen less the frame, is in place before it is fitted.
    fitWindowToScreen(this);
    connect(new WindowFrameWatch(this), &WindowFrameWatch::frameChanged, this,
            [this] { fitMinimumSize(); });
    connect(new WindowFrameWatch(devInformationDialog), &WindowFrameWatch::frameChanged, this,
            [this] { placeInformationWindow(); });

    connect(form->action_connect, &QAction::triggered, this, [this] { openConnectionCenter(); });
    connect(openReplayAction, &QAction::triggered, this, [this] { openReplayFile(); });
    connect(form->action_disconnect, &QAction::triggered, manager,
            [manager] { manager->disconnectDevice(); });
    connect(form->action_serial_update, &QAction::triggered, this,
            [this] { openSerialFirmwareUpdate(); });
    connect(form->action_can_update, &QAction::triggered, this,
            [this] { openCanFirmwareUpdate(); });
    connect(form->action_serial_shell, &QAction::triggered, shellDialog, &QWidget::show);
    connect(form->action_co_config, &QAction::triggered, coConfigDialog, &QWidget::show);
    connect(form->action_j1939_config, &QAction::triggered, j9ConfigDialog, &QWidget::show);
    connect(form->action_open_log_file, &QAction::triggered, this, [this] { openLogFile(); });
    connect(form->action_sw_upt, &QAction::triggered, this, [this] { showUpdateDialog(); });

    // Their forms' sizes, before a first show grows any of them to its texts: a scale applied
    // now or later scales those, whichever way the scale got there.
    for (QWidget *window : qAsConst(toolWindows)) followScaleSteps(window, uiScale);
    const double scale = globalSetting(QLatin1String(kScaleKey), kScaleDefault).toDouble();
    if (!qFuzzyCompare(scale, 1.0)) applyScale(scale);
}

mainwindow::~mainwindow()
{
    // The quit can come without closeEvent (a running recording, an open replay): services then
    // still signal while they are destroyed. Cut their links to this window first, then delete
    // in the reverse order of creation, so the recorder's last "stopped" finds neither the status
    // bar controller nor a tool window.
    disconnectFromServices();
    delete frameStatsDialog;
    frameStatsDialog = nullptr;
    for (form_3d *view : findChildren<form_3d *>(QString(), Qt::FindDirectChildrenOnly))
        delete view;
    while (!toolWindows.isEmpty()) delete toolWindows.takeLast();
    delete statusBarController;
    statusBarController = nullptr;
    delete registry;
    registry = nullptr;
    delete updater;
    updater = nullptr;
    delete form;
}

void mainwindow::disconnectFromServices()
{
    if (!registry) return;
    const QList<QObject *> services = {registry->connectionManager(),  registry->dataBus(),
                                       registry->decodePipeline(),     registry->jsonApiServer(),
                                       registry->logRecorder(),        registry->replayController(),
                                       registry->signalHistoryStore(), registry->satmapService(),
                                       registry->modbusMaster(),       updater};
    for (QObject *service : services)
        if (service) QObject::disconnect(service, nullptr, this, nullptr);
}

void mainwindow::showAndActivate(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// ---- Menu actions ------------------------------------------------------------------------

void mainwindow::on_action_theme_light_triggered()
{
    storeAndAskRestart(kThemeKey, QStringLiteral("light"));
}

void mainwindow::on_action_theme_dark_triggered()
{
    storeAndAskRestart(kThemeKey, QStringLiteral("dark"));
}

void mainwindow::on_action_webside_triggered()
{
    QDesktopServices::openUrl(QUrl(QLatin1String(kMakerWebsiteUrl)));
}

void mainwindow::on_action_about_triggered()
{
    dialog_about about(settings, registry->rawProxyPort(), registry->jsonApiPort(),
                       registry->canProxyPort(), this);
    execWithGeometry(&about, settings, QStringLiteral("dialog_about/geometry"));
}

void mainwindow::on_action_open_ini_triggered()
{
    if (settings) QDesktopServices::openUrl(QUrl::fromLocalFile(settings->fileName()));
}

void mainwindow::on_action_open_log_triggered()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(FileLogger::logDirectory()));
}

void mainwindow::on_action_data_selector_triggered()
{
    showAndActivate(dataSelectorForm);
}

void mainwindow::on_action_record_triggered()
{
    recordDialog->show();
}

void mainwindow::on_action_config_triggered()
{
    configDialog->show();
}

void mainwindow::on_action_webmap_triggered()
{
    registry->satmapService()->openMap();
}

void mainwindow::on_action_ntrip_client_triggered()
{
    ntripDialog->show();
}

void mainwindow::on_action_3d_triggered()
{
    auto *view = new form_3d(registry->dataBus(), this);
    view->setAttribute(Qt::WA_DeleteOnClose);
    keepGeometryAndFollowScale(view, QStringLiteral("form_3d/geometry"));
    view->show();
}

void mainwindow::on_action_CN_triggered()
{
    storeAndAskRestart(kLanguageKey, QStringLiteral("en"));
}

void mainwindow::on_action_ZH_triggered()
{
    storeAndAskRestart(kLanguageKey, QStringLiteral("zh"));
}

void mainwindow::on_action_zhihu_triggered()
{
    QDesktopServices::openUrl(QUrl(QLatin1String(kFaqUrl)));
}

void mainwindow::on_action_example_download_triggered()
{
    QDesktopServices::openUrl(QUrl(QLatin1String(kExamplesUrl)));
}

void mainwindow::on_action_QQ_triggered()
{
    QDesktopServices::openUrl(QUrl(QLatin1String(kSupportGroupUrl)));
}

void mainwindow::on_action_magcal_triggered()
{
    magcalDialog->show();
}

void mainwindow::on_action_modbus_panel_triggered()
{
    showAndActivate(modbusDialog);
}

void mainwindow::on_action_gnss_signals_triggered()
{
    showAndActivate(satelliteSignalsForm);
}

void mainwindow::on_action_frame_stats_triggered()
{
    if (!frameStatsDialog) {
        frameStatsDialog =
            new dialog_frame_stats(registry->dataBus(), registry->decodePipeline(), this);
        keepGeometryAndFollowScale(frameStatsDialog, QStringLiteral("dialog_frame_stats/geometry"));
    }
    showAndActivate(frameStatsDialog);
}

void mainwindow::keepGeometryAndFollowScale(QWidget *window, const QString &key)
{
    installGeometryStore(window, settings, key);
    // Built at the scale in force, at its form's size for that scale: that is the size it means,
    // as a tool window built with this one means its form's size. Followed from now on (the
    // follower's watch, installed after the store's, sees a show first), a step, a restart
    // under another scale or a Reset before it is built gives it the size a fresh start gives,
    // and a size its screen cuts at its first show (the store fits it then) is not what it
    // means.
    followScaleSteps(window, uiScale);
}

void mainwindow::openLogFile()
{
    const QString path = FileLogger::logFileToOpen();
    QDesktopServices::openUrl(QUrl::fromLocalFile(
        path.isEmpty() ? QDir(FileLogger::logDirectory()).absolutePath() : path));
}

// ---- Tool windows -----------------------------------------------------------------------

void mainwindow::createToolWindows()
{
    const int rawPort = registry->rawProxyPort();
    const int canPort = registry->canProxyPort();
    DataBus *bus = registry->dataBus();
    ConnectionManager *link = registry->connectionManager();
    // In creation order, deleted in reverse.
    const auto add = [this](auto *window) {
        toolWindows << window;
        return window;
    };
    shellDialog = add(new dialog_shell(this, rawPort, canPort));
    shellDialog->setDeviceLink(link);
    ntripDialog = add(new dialog_ntrip_client(bus, this, registry->jsonApiPort()));
    ntripDialog->setDeviceLink(link);
    statusBarController->attachNtripClient(ntripDialog);
    recordDialog = add(new dialog_record(registry->logRecorder(), this));
    replayControlDialog = add(new dialog_replay_control(registry->replayController(), this));
    configDialog = add(new dialog_config(this, rawPort));
    configDialog->setDeviceLink(link);
    magcalDialog = add(new dialog_magcal(this, rawPort, canPort));
    coConfigDialog = add(new dialog_co_config(this, canPort));
    coConfigDialog->setDeviceLink(link);
    j9ConfigDialog = add(new dialog_j9_config(this, canPort));
    j9ConfigDialog->setDeviceLink(link);
    inclinationForm = add(new form_inclination(bus, this));
    imuGaugeForm = add(new form_imu_gauge(bus, this));
    insForm = add(new form_ins(bus, this));
    modbusDialog = add(new dialog_modbus_config(registry->modbusMaster(), this));
    dataSelectorForm = add(new form_data_selector(bus, registry->signalHistoryStore(), this));
    // Its plot and spectrum windows, built at the scale in force at their form's size for it,
    // keep no geometry: they open within their screen (at 2.0 a plot window is taller than a
    // laptop's screen) and follow the scale steps from then on, as every other window.
    connect(dataSelectorForm, &form_data_selector::windowOpened, this, [this](QWidget *window) {
        followScaleSteps(window, uiScale);
        fitWindowToScreen(window);
    });
    satelliteSignalsForm = add(new form_satellite_signals(bus, this));
    devInformationDialog = add(new dialog_dev_information(this));
    devInformationDialog->setDeviceLink(link);
}

void mainwindow::installGeometryStores()
{
    // The three data panels, tab pages of this window, keep none.
    const QList<QWidget *> windows = {shellDialog,         ntripDialog,      recordDialog,
                                      replayControlDialog, configDialog,     magcalDialog,
                                      coConfigDialog,      j9ConfigDialog,   devInformationDialog,
                                      modbusDialog,        dataSelectorForm, satelliteSignalsForm};
    for (QWidget *window : windows)
        installGeometryStore(window, settings, window->objectName() + QStringLiteral("/geometry"));
}

void mainwindow::connectReconnection()
{
    connect(configDialog, &dialog_config::baudRateChanged, this,
            &mainwindow::scheduleSerialReconnect);
    connect(modbusDialog, &dialog_modbus_config::serialBaudChanged, this,
            &mainwindow::scheduleSerialReconnect);
    connect(coConfigDialog, &dialog_co_config::commParamsChanged, this,
            &mainwindow::scheduleCanReconnect);
    connect(j9ConfigDialog, &dialog_j9_config::commParamsChanged, this,
            &mainwindow::scheduleCanReconnect);
    connect(modbusDialog, &dialog_modbus_config::deviceRebooting, this,
            &mainwindow::notifyDeviceReboot);
}

QProgressDialog *createWaitDialog(QWidget *parent, const QString &text)
{
    auto *dialog = new QProgressDialog(text, QString(), 0, 0, parent, Qt::WindowFlags());
    dialog->setWindowTitle(QObject::tr("Please wait"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setCancelButton(nullptr);
    dialog->setMinimumDuration(0);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

// The timers are precise: a coarse one may fire up to 5% early, before the device is back.
void mainwindow::scheduleSerialReconnect(int newBaudRate)
{
    TransportConfig config = registry->connectionManager()->config();
    if (config.type != TransportSerial) return;
    config.value = newBaudRate;
    registry->connectionManager()->disconnectDevice();
    const QPointer<QProgressDialog> waitBox =
        createWaitDialog(this, tr("Device rebooting, reconnecting at %1...").arg(newBaudRate));
    QTimer::singleShot(kRebootDelayMs, Qt::PreciseTimer, this,
                       [this, config, waitBox] { reconnectSerial(config, waitBox); });
}

void mainwindow::reconnectSerial(const TransportConfig &config,
                                 const QPointer<QProgressDialog> &waitBox)
{
    ConnectionManager *manager = registry->connectionManager();
    const int baudRate = config.value;
    auto watcher = std::make_shared<QMetaObject::Connection>();
    // In place before the call: a serial link that opens reports Connected from inside it.
    *watcher = connect(manager, &ConnectionManager::stateChanged, this,
                       [this, baudRate, watcher, waitBox](ConnectionManager::State state) {
                           watchReconnectResult(state, baudRate, watcher, waitBox);
                       });
    manager->connectDevice(config, DeviceIdentity());
    // A port that does not open leaves the manager Disconnected without a state change.
    if (static_cast<bool>(*watcher) && manager->state() == ConnectionManager::Disconnected)
        watchReconnectResult(ConnectionManager::Disconnected, baudRate, watcher, waitBox);
}

void mainwindow::watchReconnectResult(ConnectionManager::State state, int baudRate,
                                      const std::shared_ptr<QMetaObject::Connection> &watcher,
                                      const QPointer<QProgressDialog> &waitBox)
{
    if (state == ConnectionManager::Connecting) return;
    if (state == ConnectionManager::Connected && settings)
        settings->setValue(QLatin1String(kBaudRateKey), baudRate);
    if (state == ConnectionManager::Disconnected)
        QMessageBox::warning(this, tr("Reconnect failed"),
                             tr("Failed to reconnect at %1. Check the device baud rate and "
                                "reconnect manually.")
                                 .arg(baudRate),
                             QMessageBox::Ok);
    QObject::disconnect(*watcher);
    if (waitBox) waitBox->close();
}

void mainwindow::scheduleCanReconnect(int newBaudRate, uint8_t newNodeId)
{
    TransportConfig config = registry->connectionManager()->config();
    if (config.type != TransportCan) return;
    if (settings) {
        settings->setValue(QLatin1String(kCanNodeIdKey), int(newNodeId));
        settings->setValue(QLatin1String(kConnectCanNodeIdKey), int(newNodeId));
        settings->setValue(QLatin1String(kConnectCanBaudKey), newBaudRate);
    }
    registry->connectionManager()->disconnectDevice();
    config.value = newBaudRate;
    config.nodeId = newNodeId;
    QTimer::singleShot(kRebootDelayMs, Qt::PreciseTimer, this,
                       [this, config] { reconnectCan(config); });
}

void mainwindow::reconnectCan(const TransportConfig &config)
{
    registry->connectionManager()->connectDevice(config, DeviceIdentity());
}

void mainwindow::notifyDeviceReboot(QString reason)
{
    QProgressDialog *waitBox = createWaitDialog(this, reason);
    QTimer::singleShot(kRebootDelayMs, Qt::PreciseTimer, waitBox, [waitBox] { waitBox->close(); });
}

// ---- Self-update --------------------------------------------------------------------------

void mainwindow::connectUpdater()
{
    connect(updater, &AppUpdater::readyToInstall, this,
            [this](const QString &version) { promptInstallUpdate(version); });
    // Opened through its action, as the user would: the dialog then shows the offer.
    connect(updater, &AppUpdater::updateAvailable, this, [this] {
        if (!updateDialogOpen) form->action_sw_upt->activate(QAction::Trigger);
    });
    // No update found: nothing to tell (an open dialog says so itself).
    connect(updater, &AppUpdater::checkFailed, this, [this](const QString &reason) {
        if (!updateDialogOpen)
            qCWarning(lcUpdate).noquote() << "auto update check failed:" << reason;
    });
    if (globalSetting(QStringLiteral("mainwindow/auto_update"), true).toBool())
        QTimer::singleShot(kAutoUpdateDelayMs, this, [this] { runAutoUpdateCheck(); });
}

void mainwindow::runAutoUpdateCheck()
{
    updater->checkForUpdates(QStringLiteral("stable"));
}

void mainwindow::promptInstallUpdate(const QString &version)
{
    if (updateDialogOpen) return;
    if (QMessageBox::question(this, tr("Update Ready"),
                              tr("Version %1 is ready.\n\nAll running Quorsel instances will be "
                                 "closed before the update is applied.\n\nInstall and restart "
                                 "now?")
                                  .arg(version),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        updater->applyUpdate();
}

void mainwindow::showUpdateDialog()
{
    if (updateDialogOpen) return;
    const QString channel = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)
                                ? QStringLiteral("beta")
                                : QStringLiteral("stable");

    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("dialog_check_updates"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Its designed width at the UI scale in force: the buttons' texts grow with the font.
    dialog->setFixedWidth(qRound(kUpdateDialogWidth * uiScale));
    dialog->setWindowTitle(channel == QLatin1String("beta") ? tr("Check for Updates [beta]")
                                                            : tr("Check for Updates"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 12);
    auto *status = new UpdateStatusLabel(tr("Checking..."), dialog);
    status->setObjectName(QStringLiteral("lb_status"));
    layout->addWidget(status);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *actionButton = new QPushButton(dialog);
    actionButton->setObjectName(QStringLiteral("btn_action"));
    actionButton->hide();
    auto *close = new QPushButton(tr("Close"), dialog);
    close->setObjectName(QStringLiteral("btn_close"));
    row->addWidget(actionButton);
    row->addWidget(close);
    layout->addLayout(row);
    const auto offer = [actionButton](const QString &text) {
        actionButton->setText(text);
        actionButton->show();
    };
    const auto say = [dialog, status](const QString &text) {
        status->setText(text);
        UpdateStatusLabel::fitHeightToText(dialog);
    };

    // The dialog is the context of every reaction: they end when it is deleted.
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(updater, &AppUpdater::updateAvailable, dialog, [say, offer](const QString &version) {
        say(tr("Version %1 available.").arg(version));
        offer(tr("Download && Update"));
    });
    connect(updater, &AppUpdater::downloadProgress, dialog,
            [say](int percent) { say(tr("Downloading... %1%").arg(percent)); });
    connect(updater, &AppUpdater::readyToInstall, dialog, [say, offer](const QString &version) {
        say(tr("Version %1 ready.").arg(version));
        offer(tr("Install Now"));
    });
    connect(updater, &AppUpdater::noUpdateAvailable, dialog,
            [this, say] { say(tr("Already up to date (%1).").arg(updater->latestVersion())); });
    connect(updater, &AppUpdater::checkFailed, dialog, [say, status](const QString &reason) {
        status->setStyleSheet(QStringLiteral("color:red;"));
        say(tr("Failed: %1").arg(reason));
    });
    connect(dialog, &QDialog::finished, dialog, [this] { updateDialogOpen = false; });
    connect(actionButton, &QPushButton::clicked, dialog,
            [this, dialog, say, status, actionButton, channel] {
                switch (updater->state()) {
                    case AppUpdater::UpdateAvailable:
                        updater->downloadUpdate();
                        actionButton->setText(tr("Cancel"));
                        break;
                    case AppUpdater::Downloading:
                        updater->cancelDownload();
                        actionButton->hide();
                        status->setStyleSheet(QString());
                        say(tr("Checking..."));
                        updater->checkForUpdates(channel);
                        break;
                    default:
                        // Accepted first: applying quits the program, and the dialog must be
                        // gone by then.
                        dialog->accept();
                        updater->applyUpdate();
                        break;
                }
            });

    // What the updater already has for this channel is shown; otherwise it is asked.
    bool known = true;
    switch (updater->state()) {
        case AppUpdater::Downloading:
            say(tr("Downloading..."));
            offer(tr("Cancel"));
            break;
        case AppUpdater::ReadyToInstall:
            say(tr("Version %1 ready.").arg(updater->latestVersion()));
            offer(tr("Install Now"));
            break;
        case AppUpdater::UpdateAvailable:
            // An update found on the other channel says nothing about this one.
            known = updater->channel() == channel;
            if (known) {
                say(tr("Version %1 available.").arg(updater->latestVersion()));
                offer(tr("Download && Update"));
            }
            break;
        default: known = false; break;
    }
    if (!known) UpdateStatusLabel::fitHeightToText(dialog);
    updateDialogOpen = true;
    // Placed again as its height follows the result, which may come before the window manager
    // has framed it.
    placeCentred(dialog);
    dialog->show();
    if (!known) updater->checkForUpdates(channel);
}

// ---- Connecting, replay and firmware updates ----------------------------------------------

void mainwindow::openConnectionCenter()
{
    ConnectionManager *manager = registry->connectionManager();
    if (manager->state() != ConnectionManager::Disconnected &&
        QMessageBox::question(this, tr("Connection Active"),
                              tr("An active connection already exists. Disconnect and reconnect?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    manager->disconnectDevice();
    dialog_connection_center dialog(settings, this);
    if (execWithGeometry(&dialog, settings, QStringLiteral("dialog_connection_center/geometry")) ==
        QDialog::Accepted)
        manager->connectDevice(dialog.transportConfig(), dialog.deviceIdentity());
}

void mainwindow::openReplayFile()
{
    ConnectionManager *manager = registry->connectionManager();
    ReplayController *replay = registry->replayController();
    if ((manager->state() != ConnectionManager::Disconnected || replay->isOpen()) &&
        QMessageBox::question(this, tr("Connection Active"),
                              tr("An active session already exists. Disconnect and open replay?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    manager->disconnectDevice();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Replay"),
        globalSetting(QStringLiteral("mainwindow/replay_file_path")).toString(),
        tr("MCAP Files (*.mcap);;All Files (*)"));
    if (path.isEmpty()) return;
    if (settings) settings->setValue(QStringLiteral("mainwindow/replay_file_path"), path);
    QString error;
    if (!replay->open(path, &error)) {
        QMessageBox::critical(this, tr("Open Replay"), error, QMessageBox::Ok);
        return;
    }
    manager->enterReplay(path);
    showAndActivate(replayControlDialog);
    replay->play();
}

void mainwindow::openSerialFirmwareUpdate()
{
    dialog_update dialog(this, quint16(registry->rawProxyPort()));
    dialog.setConnectionManager(registry->connectionManager());
    execWithGeometry(&dialog, settings, QStringLiteral("dialog_update/geometry"),
                     FormSize::GrowsWithScale);
}

void mainwindow::openCanFirmwareUpdate()
{
    dialog_can_update dialog(this, quint16(registry->canProxyPort()));
    execWithGeometry(&dialog, settings, QStringLiteral("dialog_can_update/geometry"),
                     FormSize::GrowsWithScale);
}

// ---- Connection state --------------------------------------------------------------------

void mainwindow::onConnectionStateChanged(ConnectionManager::State state)
{
    statusBarController->onConnectionStateChanged(state);
    ConnectionManager *manager = registry->connectionManager();
    switch (state) {
        case ConnectionManager::Disconnected:
            qInfo() << "[mainwindow] disconnected";
            registry->decodePipeline()->resetStats();
            registry->dataBus()->clear();
            clearPages();
            enableAllActions();
            // Polling a link that is gone (unplugged, lost, disconnected) only fails: the
            // Modbus tool stops as its Stop Polling does, and stays open.
            modbusDialog->setPollingChecked(false);
            // Frames of the old link may still be on their way from the decoder thread: what
            // they bring is cleared again once it has handed over everything, and the recorder's
            // device context (with a running recording) goes only then, so that the frames of
            // the last bytes are in the recording.
            endSessionAfterDrain = true;
            registry->decodePipeline()->drain();
            break;
        case ConnectionManager::Connected: {
            const TransportConfig config = manager->config();
            const DeviceIdentity identity = manager->identity();
            qInfo().noquote() << "[mainwindow] connected:" << config.toString();
            const QString session = transportSessionId(config.type);
            if (!session.isEmpty()) registry->decodePipeline()->setSessionId(session);
            // Nothing of a previous device stays on the pages: they fill from this one.
            clearPages();
            applyTransportActions(TransportType(config.type));
            // The information window, open from an earlier device, shows only this link and
            // what this device has told of itself; a named device fills it below.
            devInformationDialog->clearDeviceInfo(DeviceViewPolicy::linkKindText(config.type),
                                                  config.name, QString::number(config.value));
            devInformationDialog->showIdentityTexts(identity);
            updateDeviceInfo(config, identity);
            registry->logRecorder()->setDeviceContext(config, identity);
            if (const int nodeId = DeviceViewPolicy::canNodeId(config)) {
                j9ConfigDialog->setNodeId(uint8_t(nodeId));
                coConfigDialog->setNodeId(uint8_t(nodeId));
                shellDialog->setCanNodeId(nodeId);
                if (settings) settings->setValue(QLatin1String(kCanNodeIdKey), nodeId);
            }
            break;
        }
        case ConnectionManager::Replay:
            qInfo().noquote() << "[mainwindow] replay:" << manager->replayFilePath();
            applyActions(DeviceViewPolicy::actionsFor(state, TransportNone));
            modbusDialog->setPollingChecked(false);
            modbusDialog->hide();
            registry->logRecorder()->clearDeviceContext();
            break;
        case ConnectionManager::Connecting: break;
    }
}

void mainwindow::onDecoderDrained()
{
    if (!std::exchange(endSessionAfterDrain, false)) return;
    LogRecorder *recorder = registry->logRecorder();
    if (registry->connectionManager()->state() != ConnectionManager::Disconnected) {
        // A link came up meanwhile and has set its own device context: only the old link's
        // recording ends.
        recorder->stop();
        return;
    }
    registry->dataBus()->clear();
    clearPages();
    recorder->clearDeviceContext();
}

void mainwindow::onIdentityUpdated(DeviceIdentity identity)
{
    const ConnectionManager *manager = registry->connectionManager();
    if (manager->state() != ConnectionManager::Connected) return;
    statusBarController->onIdentityUpdated();
    updateDeviceInfo(manager->config(), identity);
    registry->logRecorder()->setDeviceContext(manager->config(), identity);
}

void mainwindow::enableAllActions()
{
    applyActions(DeviceViewPolicy::actionsFor(ConnectionManager::Disconnected, TransportNone));
}

void mainwindow::applyTransportActions(TransportType type)
{
    applyActions(DeviceViewPolicy::actionsFor(ConnectionManager::Connected, type));
    const bool can = type == TransportCan;
    magcalDialog->setTransport(can, can ? registry->canProxyPort() : registry->rawProxyPort());
}

void mainwindow::setModbusPanelAvailable(bool available)
{
    form->action_modbus_panel->setVisible(available);
    if (!available) {
        modbusDialog->setPollingChecked(false);
        modbusDialog->hide();
    }
}

void mainwindow::updateDeviceInfo(const TransportConfig &config, const DeviceIdentity &identity)
{
    const DeviceView view = DeviceViewPolicy::deviceView(
        config, identity, globalSetting(QLatin1String(kShowInfoKey), kShowInfoDefault).toBool());
    setModbusPanelAvailable(view.modbusPanel);
    if (view.hideSerialConfig) form->action_config->setVisible(false);

    showPages(view.panels);
    if (view.signedHeadingRange) inclinationForm->setHeadingRange(*view.signedHeadingRange);

    fitMinimumSize();

    if (view.rememberBaudRate && settings)
        settings->setValue(QLatin1String(kBaudRateKey), config.value);

    if (view.openModbusPanel) {
        // The window is the context: destroyed within the delay, it cancels the call. Precise,
        // as a coarse timer may fire up to 5% early.
        QTimer::singleShot(DeviceViewPolicy::kModbusPanelDelayMs, Qt::PreciseTimer, this, [this] {
            modbusDialog->setPollingChecked(false);
            on_action_modbus_panel_triggered();
        });
    }

    if (view.showInformation) {
        devInformationDialog->showDeviceInfo(identity.productName, identity.serialNumber,
                                             identity.firmwareVersion, identity.bootloaderVersion,
                                             identity.buildTime,
                                             DeviceViewPolicy::linkKindText(config.type),
                                             config.name, QString::number(config.value));
        // Shown first: its first show restores its stored geometry and lays it out, which gives
        // the size it takes and so its place.
        showAndActivate(devInformationDialog);
        placeInformationWindow();
    }
}

void mainwindow::applyActions(const ActionSettings &actions)
{
    for (const ActionSetting &setting : actions) {
        QAction *action = linkActions.value(setting.action);
        if (DeviceViewPolicy::isEnabledAction(setting.action))
            action->setEnabled(setting.on);
        else
            action->setVisible(setting.on);
    }
}

void mainwindow::showPages(const QVector<DataPanel> &panels)
{
    const QMap<DataPanel, QPair<QWidget *, QString>> pages = {
        {DataPanel::ImuAhrs, {imuGaugeForm, tr("IMU/AHRS")}},
        {DataPanel::Ins, {insForm, tr("INS")}},
        {DataPanel::Inclinometer, {inclinationForm, tr("Inclinometer")}}};
    form->tabWidget->clear();
    for (DataPanel panel : panels) form->tabWidget->addTab(pages[panel].first, pages[panel].second);
}

void mainwindow::clearPages()
{
    imuGaugeForm->clearValues();
    insForm->clearValues();
    inclinationForm->clearValues();
}

// Off the screen it could be neither seen nor moved; over the menu bar it would hide the menus.
void mainwindow::placeInformationWindow()
{
    QWidget *information = devInformationDialog;
    const QSize frame = frameExtent(information);
    const QRect menuBar(form->menubar->mapToGlobal(QPoint(0, 0)), form->menubar->size());
    setWindowFrame(
        information,
        DeviceViewPolicy::informationWindowFrame(
            windowFrame(this), windowFrame(information).size(), information->minimumSize() + frame,
            form->menubar->isVisible() ? menuBar : QRect(), availableAreaOf(this)));
}

void mainwindow::onConnectionWarning(QString message)
{
    qWarning().noquote() << "[mainwindow] connection warning:" << message;
    statusBarController->showMessage(message);
}

void mainwindow::onConnectionFatalError(QString message)
{
    qWarning().noquote() << "[mainwindow] connection error:" << message;
    QMessageBox::critical(nullptr, tr("Connection Error"), message, QMessageBox::Ok);
}

// ---- Theme, scale, font and language -----------------------------------------------------

QString mainwindow::storedTheme() const
{
    return globalSetting(QLatin1String(kThemeKey), QLatin1String(kThemeDefault)).toString();
}

int mainwindow::storedFontPixelSize() const
{
    return globalSetting(QLatin1String(kFontSizeKey), kFontSizeDefault).toInt();
}

void mainwindow::storeAndAskRestart(const char *key, const QString &value)
{
    if (settings) settings->setValue(QLatin1String(key), value);
    QMessageBox::information(this, tr("Info"), tr("Restart required"), QMessageBox::Ok);
}

void mainwindow::loadStyle(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QString sheet;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) sheet = QString::fromUtf8(file.readAll());
    const int fontSize = scaledFontPixelSize(storedFontPixelSize(), uiScale);
    setApplicationStyleSheet(withFontSizeRule(sheet, fontSize));
    qDebug() << "loadStyle elapsed:" << timer.elapsed();
}

void mainwindow::applyScale(double scale)
{
    scale = clampUiScale(scale);
    if (qFuzzyCompare(scale, uiScale)) return;
    const double before = uiScale;
    uiScale = scale;

    QFont font = QApplication::font();
    font.setPixelSize(scaledFontPixelSize(storedFontPixelSize(), scale));
    QApplication::setFont(font);

    loadStyle(styleSheetPathForTheme(storedTheme()));

    // Every window is one of the top-level widgets, also a tool window whose parent is this
    // one: its widgets are scaled with it, and it is never scaled as a child of its parent (its
    // minimum is what its layout gave it at the scale in force, which scaled again would be
    // scaled twice). The window itself keeps its sizes.
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        for (QWidget *child : window->findChildren<QWidget *>())
            if (child->window() == window) scaleWidgetSizes(child, scale);
    // Each window keeps the size it had, scaled as the scale is, and no window takes the size
    // its contents would like instead: that is capped by Qt at two thirds of the screen, and a
    // hidden window would have been saved at it. Menus, tool tips and other pop-ups take their
    // size whenever they open.
    for (QWidget *window : windows) {
        const Qt::WindowType type = window->windowType();
        if (window != this && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
            resizeForScaleStep(window, before, scale);
    }

    fitMinimumSize();
    // Every window took the size its contents ask for at the new scale: the information window,
    // beside the main window, goes where a window of its new size goes.
    if (devInformationDialog->isVisible()) placeInformationWindow();
}

void mainwindow::zoomTo(double scale)
{
    applyScale(scale);
    // Stored also when the clamp or the equal scale left it unchanged.
    if (settings) settings->setValue(QLatin1String(kScaleKey), uiScale);
}

void mainwindow::on_action_zoom_in_triggered()
{
    zoomTo(uiScale + kUiScaleStep);
}

void mainwindow::on_action_zoom_out_triggered()
{
    zoomTo(uiScale - kUiScaleStep);
}

void mainwindow::on_action_zoom_reset_triggered()
{
    zoomTo(1.0);
}

void mainwindow::on_action_font_triggered()
{
    QFont start = QApplication::font();
    // The unscaled size the user chose last (a stored size that is not a number is left out).
    if (const int stored = storedFontPixelSize(); stored > 0) start.setPixelSize(stored);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, start, this, tr("Application Font"));
    if (!ok) return;
    const int size = chosenFontPixelSize(chosen);
    if (settings) {
        settings->setValue(QLatin1String(kFontFamilyKey), chosen.family());
        settings->setValue(QLatin1String(kFontSizeKey), size);
    }
    QFont font = chosen;
    font.setPixelSize(scaledFontPixelSize(size, uiScale));
    QApplication::setFont(font);
    loadStyle(styleSheetPathForTheme(storedTheme()));
    fitMinimumSize();
}

void mainwindow::fitMinimumSize()
{
    if (!form || !form->centralwidget) return;
    // Layouts inside pages that were never shown keep minimum sizes from before a font or
    // scale change: measure them afresh, or the window takes a size too small for them.
    for (QLayout *layout : findChildren<QLayout *>()) layout->invalidate();
    if (QLayout *layout = form->centralwidget->layout()) layout->activate();
    form->tabWidget->updateGeometry();
    // Short of room by less than a scroll bar's width, the pages squeeze: a scroll bar would
    // take more than they lack (1 px at scale 1.5 on a 1600 x 1000 screen).
    const int scrollBar = pagesArea->verticalScrollBar()->sizeHint().width();
    form->tabWidget->setMinimumSize(
        (form->tabWidget->minimumSizeHint() - QSize(scrollBar, scrollBar)).expandedTo({1, 1}));
    QSize hint = minimumSizeHint();
    if (hint.width() < 0 || hint.height() < 0) return;
    // Never more than the screen has: what the pages need beyond it, they scroll.
    const QRect available = availableAreaOf(this);
    if (!available.isEmpty()) hint = hint.boundedTo(available.size() - frameExtent(this));
    const QSize before = size();
    // A larger minimum grows the window at once.
    setMinimumSize(hint);
    if (width() < hint.width() || height() < hint.height())
        resize(qMax(width(), hint.width()), qMax(height(), hint.height()));
    // Grown, it may reach past the screen's edge where it stood: moved back in.
    if (size() != before) setWindowFrame(this, fitRectInto(windowFrame(this), available));
}

// ---- Closing ------------------------------------------------------------------------------

void mainwindow::closeEvent(QCloseEvent *event)
{
    if (updater && updater->state() == AppUpdater::Downloading) {
        if (QMessageBox::question(
                this, tr("Download in Progress"),
                tr("A software update is downloading.\n\nCancel the download and exit?"),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        updater->cancelDownload();
    }
    qInfo() << "MainWindow Close";
    // Guarded: a window's close handler may take other windows with it.
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::allWidgets())
        if (widget != this && widget->isWindow() && widget->isVisible()) windows << widget;
    for (const QPointer<QWidget> &window : windows)
        if (window && window->isVisible()) window->close();
    configDialog->close();
    registry->connectionManager()->disconnectDevice();
    saveWindowGeometry(this, settings, QStringLiteral("mainwindow/geometry"));
    if (settings) settings->setValue(QStringLiteral("mainwindow/windowState"), saveState(0));
    event->accept();
}
