#include "mainwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "about_info.h"
#include "app_settings.h"
#include "app_updater.h"
#include "appearance_controller.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "device_reconnector.h"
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
#include "satmap_desktop.h"
#include "satmap_service.h"
#include "service_registry.h"
#include "signal_history_store.h"
#include "status_bar_controller.h"
#include "ui_mainwindow.h"
#include "update_check_dialog.h"
#include "window_geometry.h"

namespace {

constexpr int kJsonApiPort = 5890;
constexpr int kHistoryCapacity = 180000;
constexpr int kAutoUpdateDelayMs = 1500;

// The maker's pages behind the Documentation menu (the web site itself is a setting, shared with
// the About box).
const char kFaqUrl[] = "https://www.tavrel.com/support/faq";
const char kSupportGroupUrl[] = "https://www.tavrel.com/support/qq-group";
const char kExamplesUrl[] = "https://www.tavrel.com/downloads/examples";

}  // namespace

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

mainwindow::mainwindow(QWidget *parent) : QMainWindow(parent), form(new Ui::mainwindow)
{
    form->setupUi(this);
    settings = globalSettings();
    // The tool tips hold what does not fit (every flag of the status word, a shortened status
    // field's whole text): they show also while another window is active, as the device
    // information window is after every connection.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    migrateLegacyThemeKey(settings);
    appearance = new AppearanceController(settings, this);
    appearance->setMainWindow(this);
    appearance->loadStoredTheme();
    auto *themeGroup = new QActionGroup(this);
    themeGroup->setExclusive(true);
    themeGroup->addAction(form->action_theme_light);
    themeGroup->addAction(form->action_theme_dark);
    const bool dark = appearance->storedTheme() == QLatin1String("dark");
    (dark ? form->action_theme_dark : form->action_theme_light)->setChecked(true);

    const bool loadHelp = globalSetting(QStringLiteral("mainwindow/load_help"), true).toBool();
    form->menuH->menuAction()->setVisible(loadHelp);
    form->menu_2->menuAction()->setVisible(loadHelp);

    setWindowTitle(QStringLiteral("%1 %2").arg(
        globalSetting(QStringLiteral("mainwindow/software_name"), QStringLiteral("Quorsel"))
            .toString(),
        QCoreApplication::applicationVersion()));

    updater = new AppUpdater(settings, this);
    if (settings) {
        settings->remove(QStringLiteral("app_update/pending_version"));
        settings->remove(QStringLiteral("app_update/pending_notes"));
        settings->remove(QStringLiteral("app_update/pending_file"));
    }
    connect(updater, &AppUpdater::readyToInstall, this,
            [this](const QString &version) { promptInstallUpdate(version); });
    connect(updater, &AppUpdater::updateAvailable, this, [this] {
        if (!updateDialogOpen) form->action_sw_upt->activate(QAction::Trigger);
    });
    connect(updater, &AppUpdater::noUpdateAvailable, this, [] {});
    connect(updater, &AppUpdater::checkFailed, this, [this](const QString &reason) {
        if (!updateDialogOpen)
            qCWarning(lcUpdate).noquote() << "auto update check failed:" << reason;
    });
    if (globalSetting(QStringLiteral("mainwindow/auto_update"), true).toBool())
        QTimer::singleShot(kAutoUpdateDelayMs, this, [this] { runAutoUpdateCheck(); });

    registry = new ServiceRegistry(kJsonApiPort, kHistoryCapacity, this);
    attachSatmapToDesktop(registry->satmapService());
    statusBarController = new StatusBarController(registry, form->statusBar, this);

    ConnectionManager *manager = registry->connectionManager();
    connect(manager, &ConnectionManager::stateChanged, this, &mainwindow::onConnectionStateChanged);
    connect(manager, &ConnectionManager::warningOccurred, this, &mainwindow::onConnectionWarning);
    connect(manager, &ConnectionManager::fatalErrorOccurred, this,
            &mainwindow::onConnectionFatalError);
    connect(manager, &ConnectionManager::identityUpdated, this, &mainwindow::onIdentityUpdated);
    connect(registry->decodePipeline(), &DecodePipeline::drained, this,
            [this] { onDecoderDrained(); });

    createToolWindows();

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

    applyActions(DeviceViewPolicy::actionsFor(ConnectionManager::Disconnected, TransportNone));

    connectReconnection();

    form->tabWidget->addTab(imuGaugeForm, tr("IMU/AHRS"));
    form->tabWidget->addTab(insForm, tr("INS"));
    form->tabWidget->addTab(inclinationForm, tr("Inclinometer"));

    restoreWindowGeometry(this, settings, QStringLiteral("mainwindow/geometry"));
    restoreState(globalSetting(QStringLiteral("mainwindow/windowState")).toByteArray(), 0);

    fitMinimumSize();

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

    const double scale = globalSetting(QStringLiteral("mainwindow/scale"), 1.0).toDouble();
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
    const QList<QWidget *> toolWindows = {
        devInformationDialog, satelliteSignalsForm, dataSelectorForm, modbusDialog,   insForm,
        imuGaugeForm,         inclinationForm,      j9ConfigDialog,   coConfigDialog, magcalDialog,
        configDialog,         replayControlDialog,  recordDialog,     ntripDialog,    shellDialog};
    for (QWidget *window : toolWindows) delete window;
    delete reconnector;
    reconnector = nullptr;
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
    const QList<QObject *> services = {registry->connectionManager(),
                                       registry->dataBus(),
                                       registry->decodePipeline(),
                                       registry->jsonApiServer(),
                                       registry->logRecorder(),
                                       registry->replayController(),
                                       registry->signalHistoryStore(),
                                       registry->satmapService(),
                                       registry->modbusMaster(),
                                       updater,
                                       reconnector};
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
    setTheme(QStringLiteral("light"));
}

void mainwindow::on_action_theme_dark_triggered()
{
    setTheme(QStringLiteral("dark"));
}

void mainwindow::on_action_webside_triggered()
{
    QDesktopServices::openUrl(QUrl(makerWebsiteUrl(settings), QUrl::TolerantMode));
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
    showAndActivate(recordDialog);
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
    installGeometryStore(view, settings, QStringLiteral("form_3d/geometry"));
    view->show();
}

void mainwindow::on_action_CN_triggered()
{
    setLanguage(QStringLiteral("en"));
}

void mainwindow::on_action_ZH_triggered()
{
    setLanguage(QStringLiteral("zh"));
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
        installGeometryStore(frameStatsDialog, settings,
                             QStringLiteral("dialog_frame_stats/geometry"));
    }
    showAndActivate(frameStatsDialog);
}

void mainwindow::openLogFile()
{
    QString path = FileLogger::currentLogFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        const QDir dir(FileLogger::logDirectory());
        const QFileInfoList logs =
            dir.entryInfoList({QStringLiteral("quorsel-*.log")}, QDir::Files, QDir::Time);
        if (logs.isEmpty()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(dir.absolutePath()));
            return;
        }
        path = logs.first().absoluteFilePath();
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---- Tool windows -----------------------------------------------------------------------

void mainwindow::createToolWindows()
{
    const int rawPort = registry->rawProxyPort();
    const int canPort = registry->canProxyPort();
    DataBus *bus = registry->dataBus();
    shellDialog = new dialog_shell(this, rawPort, canPort);
    ntripDialog = new dialog_ntrip_client(bus, this, registry->jsonApiPort());
    ntripDialog->setDeviceLink(registry->connectionManager());
    statusBarController->attachNtripClient(ntripDialog);
    recordDialog = new dialog_record(registry->logRecorder(), this);
    replayControlDialog = new dialog_replay_control(registry->replayController(), this);
    configDialog = new dialog_config(this, rawPort);
    magcalDialog = new dialog_magcal(this, rawPort, canPort);
    coConfigDialog = new dialog_co_config(this, canPort);
    coConfigDialog->setDeviceLink(registry->connectionManager());
    j9ConfigDialog = new dialog_j9_config(this, canPort);
    j9ConfigDialog->setDeviceLink(registry->connectionManager());
    inclinationForm = new form_inclination(bus, this);
    imuGaugeForm = new form_imu_gauge(bus, this);
    insForm = new form_ins(bus, this);
    modbusDialog = new dialog_modbus_config(registry->modbusMaster(), this);
    dataSelectorForm = new form_data_selector(bus, registry->signalHistoryStore(), this);
    satelliteSignalsForm = new form_satellite_signals(bus, this);
    devInformationDialog = new dialog_dev_information(this);

    // The panels that become tab pages keep no geometry of their own.
    const QList<QWidget *> stored = {shellDialog,         ntripDialog,      recordDialog,
                                     replayControlDialog, configDialog,     magcalDialog,
                                     coConfigDialog,      j9ConfigDialog,   devInformationDialog,
                                     modbusDialog,        dataSelectorForm, satelliteSignalsForm};
    for (QWidget *window : stored)
        installGeometryStore(window, settings, window->objectName() + QStringLiteral("/geometry"));
}

void mainwindow::connectReconnection()
{
    reconnector = new DeviceReconnector(registry->connectionManager(), settings, this);
    connect(configDialog, &dialog_config::baudRateChanged, reconnector,
            &DeviceReconnector::scheduleSerialReconnect);
    connect(modbusDialog, &dialog_modbus_config::serialBaudChanged, reconnector,
            &DeviceReconnector::scheduleSerialReconnect);
    connect(coConfigDialog, &dialog_co_config::commParamsChanged, reconnector,
            &DeviceReconnector::scheduleCanReconnect);
    connect(j9ConfigDialog, &dialog_j9_config::commParamsChanged, reconnector,
            &DeviceReconnector::scheduleCanReconnect);
    connect(modbusDialog, &dialog_modbus_config::deviceRebooting, this,
            &mainwindow::notifyDeviceReboot);

    // The wait box closes with the reconnection's outcome; being the context, a box closed
    // before then takes its connection with it.
    connect(reconnector, &DeviceReconnector::serialReconnectStarted, this, [this](int baudRate) {
        QProgressDialog *waitBox =
            createWaitDialog(this, tr("Device rebooting, reconnecting at %1...").arg(baudRate));
        connect(reconnector, &DeviceReconnector::serialReconnectFinished, waitBox, &QWidget::close);
    });
    connect(reconnector, &DeviceReconnector::serialReconnectFailed, this, [this](int baudRate) {
        QMessageBox::warning(this, tr("Reconnect failed"),
                             tr("Failed to reconnect at %1. Check the device baud rate and "
                                "reconnect manually.")
                                 .arg(baudRate),
                             QMessageBox::Ok);
    });
}

void mainwindow::notifyDeviceReboot(QString reason)
{
    QProgressDialog *waitBox = createWaitDialog(this, reason);
    QTimer::singleShot(DeviceReconnector::kRebootDelayMs, Qt::PreciseTimer, waitBox,
                       [waitBox] { waitBox->close(); });
}

// ---- Connection state and device views ---------------------------------------------------

void mainwindow::onConnectionStateChanged(ConnectionManager::State state)
{
    statusBarController->onConnectionStateChanged(state);
    ConnectionManager *manager = registry->connectionManager();
    switch (state) {
        case ConnectionManager::Disconnected:
            qInfo() << "[mainwindow] disconnected";
            registry->decodePipeline()->resetStats();
            registry->dataBus()->clear();
            clearDeviceViews();
            devInformationDialog->clearDeviceInfo();
            // Frames of the old link may still be on their way from the decoder thread; once
            // it has handed over everything, what they brought is cleared again.
            clearAfterDrain = true;
            registry->decodePipeline()->drain();
            applyActions(DeviceViewPolicy::actionsFor(state, TransportNone));
            registry->logRecorder()->clearDeviceContext();
            break;
        case ConnectionManager::Connected: {
            const TransportConfig config = manager->config();
            const DeviceIdentity identity = manager->identity();
            qInfo().noquote() << "[mainwindow] connected:" << config.toString();
            const QString session = transportSessionId(config.type);
            if (!session.isEmpty()) registry->decodePipeline()->setSessionId(session);
            applyActions(DeviceViewPolicy::actionsFor(state, config.type));
            // Nothing of a previous device stays on the pages or in the information window:
            // they fill from this one.
            clearDeviceViews();
            devInformationDialog->clearDeviceInfo(DeviceViewPolicy::linkKindText(config.type),
                                                  config.name, QString::number(config.value));
            if (config.type == TransportCan)
                magcalDialog->setTransport(true, registry->canProxyPort());
            else
                magcalDialog->setTransport(false, registry->rawProxyPort());
            updateDeviceInfo(config, identity);
            registry->logRecorder()->setDeviceContext(config, identity);
            if (const int nodeId = DeviceViewPolicy::canNodeId(config)) {
                shellDialog->setCanNodeId(nodeId);
                if (settings) settings->setValue(QStringLiteral("global/can_node_id"), nodeId);
            }
            break;
        }
        case ConnectionManager::Replay:
            qInfo().noquote() << "[mainwindow] replay:" << manager->replayFilePath();
            applyActions(DeviceViewPolicy::actionsFor(state, TransportNone));
            registry->logRecorder()->clearDeviceContext();
            break;
        case ConnectionManager::Connecting: break;
    }
}

void mainwindow::clearDeviceViews()
{
    imuGaugeForm->clearValues();
    insForm->clearValues();
    inclinationForm->clearValues();
}

void mainwindow::onDecoderDrained()
{
    if (!clearAfterDrain) return;
    clearAfterDrain = false;
    if (registry->connectionManager()->state() != ConnectionManager::Disconnected) return;
    registry->dataBus()->clear();
    clearDeviceViews();
}

void mainwindow::applyActions(const QVector<ActionSetting> &actions)
{
    for (const ActionSetting &setting : actions) {
        QAction *action = linkActions.value(setting.action);
        if (DeviceViewPolicy::isEnabledAction(setting.action))
            action->setEnabled(setting.on);
        else
            action->setVisible(setting.on);
        // Without its action the Modbus panel must not poll a device behind the user's back.
        if (setting.action == LinkAction::ModbusPanel && !setting.on) {
            modbusDialog->setPollingChecked(false);
            modbusDialog->hide();
        }
    }
}

void mainwindow::updateDeviceInfo(const TransportConfig &config, const DeviceIdentity &identity)
{
    const DeviceView view = DeviceViewPolicy::deviceView(
        config, identity, globalSetting(QStringLiteral("mainwindow/show_info"), true).toBool());
    applyActions(view.actions);

    const QMap<DataPanel, QPair<QWidget *, QString>> pages = {
        {DataPanel::ImuAhrs, {imuGaugeForm, tr("IMU/AHRS")}},
        {DataPanel::Ins, {insForm, tr("INS")}},
        {DataPanel::Inclinometer, {inclinationForm, tr("Inclinometer")}}};
    form->tabWidget->clear();
    for (DataPanel panel : view.panels)
        form->tabWidget->addTab(pages[panel].first, pages[panel].second);
    if (view.dualAxis) inclinationForm->setDualAxis(*view.dualAxis);

    fitMinimumSize();

    if (view.rememberBaudRate && settings)
        settings->setValue(QStringLiteral("global/baudrate"), config.value);

    if (view.openModbusPanel) {
        // The window is the context: a window destroyed within the delay cancels the call.
        // Precise, as a coarse timer may fire up to 5% early.
        QTimer::singleShot(DeviceViewPolicy::kModbusPanelDelayMs, Qt::PreciseTimer, this, [this] {
            modbusDialog->setPollingChecked(false);
            showAndActivate(modbusDialog);
        });
    }

    if (view.showInformation) showDeviceInformation(config, identity);
}

void mainwindow::showDeviceInformation(const TransportConfig &config,
                                       const DeviceIdentity &identity)
{
    devInformationDialog->showDeviceInfo(
        identity.productName, identity.serialNumber, identity.firmwareVersion,
        identity.bootloaderVersion, identity.buildTime, DeviceViewPolicy::linkKindText(config.type),
        config.name, QString::number(config.value));
    // Shown first: its first show restores its stored geometry and lays it out, which gives
    // the size it takes; then beside the main window and on its screen: neither off screen,
    // where it could be neither seen nor moved, nor over the menu bar and the tabs.
    showAndActivate(devInformationDialog);
    const QScreen *where = screen();
    const QWidget *menu = form->menubar;
    const QWidget *tabs = form->tabWidget->tabBar();
    const auto globalRect = [](const QWidget *widget) {
        return widget->isVisible() ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())
                                   : QRect();
    };
    devInformationDialog->move(DeviceViewPolicy::informationWindowPosition(
        frameGeometry(), devInformationDialog->frameGeometry().size(), globalRect(menu),
        globalRect(tabs), where ? where->availableGeometry() : QRect()));
}

void mainwindow::onIdentityUpdated(DeviceIdentity identity)
{
    ConnectionManager *manager = registry->connectionManager();
    if (manager->state() != ConnectionManager::Connected) return;
    statusBarController->onIdentityUpdated();
    updateDeviceInfo(manager->config(), identity);
    registry->logRecorder()->setDeviceContext(manager->config(), identity);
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

// ---- Theme, scale, font and language -----------------------------------------------------

void mainwindow::setTheme(const QString &theme)
{
    if (settings) settings->setValue(QStringLiteral("mainwindow/theme"), theme);
    QMessageBox::information(this, tr("Info"), tr("Restart required"), QMessageBox::Ok);
}

void mainwindow::setLanguage(const QString &language)
{
    if (settings) settings->setValue(QStringLiteral("mainwindow/language"), language);
    QMessageBox::information(this, tr("Info"), tr("Restart required"), QMessageBox::Ok);
}

void mainwindow::applyScale(double scale)
{
    if (appearance->applyScale(scale)) fitMinimumSize();
}

void mainwindow::on_action_zoom_in_triggered()
{
    if (appearance->zoomIn()) fitMinimumSize();
}

void mainwindow::on_action_zoom_out_triggered()
{
    if (appearance->zoomOut()) fitMinimumSize();
}

void mainwindow::on_action_zoom_reset_triggered()
{
    if (appearance->resetZoom()) fitMinimumSize();
}

void mainwindow::on_action_font_triggered()
{
    bool ok = false;
    const QFont chosen =
        QFontDialog::getFont(&ok, appearance->fontDialogStartFont(), this, tr("Application Font"));
    if (!ok) return;
    appearance->applyChosenFont(chosen);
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
    const QSize hint = minimumSizeHint();
    if (hint.width() < 0 || hint.height() < 0) return;
    setMinimumSize(hint);
    if (width() < hint.width() || height() < hint.height())
        resize(qMax(width(), hint.width()), qMax(height(), hint.height()));
}

// ---- Updates, firmware update, replay and closing ----------------------------------------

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
    const bool beta = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    auto *dialog = new UpdateCheckDialog(
        updater, beta ? QStringLiteral("beta") : QStringLiteral("stable"), this);
    connect(dialog, &QDialog::finished, this, [this] { updateDialogOpen = false; });
    const bool known = dialog->showUpdaterState();
    updateDialogOpen = true;
    dialog->show();
    if (!known) updater->checkForUpdates(dialog->channel());
}

void mainwindow::openSerialFirmwareUpdate()
{
    dialog_update dialog(this, quint16(registry->rawProxyPort()));
    dialog.setConnectionManager(registry->connectionManager());
    execWithGeometry(&dialog, settings, QStringLiteral("dialog_update/geometry"));
}

void mainwindow::openCanFirmwareUpdate()
{
    dialog_can_update dialog(this, quint16(registry->canProxyPort()));
    execWithGeometry(&dialog, settings, QStringLiteral("dialog_can_update/geometry"));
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
