#include "device_views.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <utility>

#include "app_settings.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "device_view_policy.h"
#include "dialog_dev_information.h"
#include "dialog_modbus_config.h"
#include "form_imu_gauge.h"
#include "form_inclination.h"
#include "form_ins.h"
#include "log_recorder.h"
#include "service_registry.h"
#include "settings_keys.h"

DeviceViews::DeviceViews(ServiceRegistry *registry, QSettings *settings, const Widgets &widgets,
                         QObject *parent)
    : QObject(parent), m_registry(registry), m_settings(settings), m_w(widgets)
{
    connect(registry->decodePipeline(), &DecodePipeline::drained, this,
            [this] { onDecoderDrained(); });
}

void DeviceViews::showAllPages()
{
    showPages({DataPanel::ImuAhrs, DataPanel::Ins, DataPanel::Inclinometer});
}

// The page titles are the main window's: they keep its translation context.
void DeviceViews::showPages(const QVector<DataPanel> &panels)
{
    const QMap<DataPanel, QPair<QWidget *, QString>> pages = {
        {DataPanel::ImuAhrs, {m_w.imuPage, QCoreApplication::translate("mainwindow", "IMU/AHRS")}},
        {DataPanel::Ins, {m_w.insPage, QCoreApplication::translate("mainwindow", "INS")}},
        {DataPanel::Inclinometer,
         {m_w.inclinationPage, QCoreApplication::translate("mainwindow", "Inclinometer")}}};
    m_w.tabs->clear();
    for (DataPanel panel : panels) m_w.tabs->addTab(pages[panel].first, pages[panel].second);
}

void DeviceViews::enableAllActions()
{
    applyActions(DeviceViewPolicy::actionsFor(ConnectionManager::Disconnected, TransportNone));
}

void DeviceViews::followState(ConnectionManager::State state)
{
    ConnectionManager *manager = m_registry->connectionManager();
    switch (state) {
        case ConnectionManager::Disconnected:
            qInfo() << "[mainwindow] disconnected";
            m_registry->decodePipeline()->resetStats();
            m_registry->dataBus()->clear();
            clearPages();
            // Frames of the old link may still be on their way from the decoder thread; once
            // it has handed over everything, what they brought is cleared again.
            m_clearAfterDrain = true;
            m_registry->decodePipeline()->drain();
            break;
        case ConnectionManager::Connected: {
            const TransportConfig config = manager->config();
            const DeviceIdentity identity = manager->identity();
            qInfo().noquote() << "[mainwindow] connected:" << config.toString();
            const QString session = transportSessionId(config.type);
            if (!session.isEmpty()) m_registry->decodePipeline()->setSessionId(session);
            // Nothing of a previous device stays on the pages (nor in the information window,
            // which follows the link itself): they fill from this one.
            clearPages();
            m_registry->logRecorder()->setDeviceContext(config, identity);
            // The CAN tools follow the link themselves; the setting is for the next start.
            if (const int nodeId = DeviceViewPolicy::canNodeId(config))
                if (m_settings) m_settings->setValue(QLatin1String(kCanNodeIdKey), nodeId);
            break;
        }
        case ConnectionManager::Replay:
            qInfo().noquote() << "[mainwindow] replay:" << manager->replayFilePath();
            applyActions(DeviceViewPolicy::actionsFor(state, TransportNone));
            m_registry->logRecorder()->clearDeviceContext();
            break;
        case ConnectionManager::Connecting: break;
    }
}

void DeviceViews::followIdentity(const DeviceIdentity &identity)
{
    ConnectionManager *manager = m_registry->connectionManager();
    if (manager->state() != ConnectionManager::Connected) return;
    m_registry->logRecorder()->setDeviceContext(manager->config(), identity);
}

void DeviceViews::clearPages()
{
    m_w.imuPage->clearValues();
    m_w.insPage->clearValues();
    m_w.inclinationPage->clearValues();
}

void DeviceViews::onDecoderDrained()
{
    if (!std::exchange(m_clearAfterDrain, false) ||
        m_registry->connectionManager()->state() != ConnectionManager::Disconnected)
        return;
    m_registry->dataBus()->clear();
    clearPages();
}

void DeviceViews::applyTransportActions(TransportType type)
{
    applyActions(DeviceViewPolicy::actionsFor(ConnectionManager::Connected, type));
}

void DeviceViews::setModbusPanelAvailable(bool available)
{
    m_w.actions.value(LinkAction::ModbusPanel)->setVisible(available);
    if (!available) {
        m_w.modbusPanel->setPollingChecked(false);
        m_w.modbusPanel->hide();
    }
}

void DeviceViews::applyActions(const QVector<ActionSetting> &actions)
{
    for (const ActionSetting &setting : actions) {
        if (setting.action == LinkAction::ModbusPanel) {
            setModbusPanelAvailable(setting.on);
            continue;
        }
        QAction *action = m_w.actions.value(setting.action);
        if (DeviceViewPolicy::isEnabledAction(setting.action))
            action->setEnabled(setting.on);
        else
            action->setVisible(setting.on);
    }
}

bool DeviceViews::updateDeviceInfo(const TransportConfig &config, const DeviceIdentity &identity)
{
    const DeviceView view = DeviceViewPolicy::deviceView(
        config, identity, globalSetting(QLatin1String(kShowInfoKey), kShowInfoDefault).toBool());
    bool modbusPanel = false;
    QVector<ActionSetting> actions;
    for (const ActionSetting &setting : view.actions) {
        if (setting.action == LinkAction::ModbusPanel)
            modbusPanel = setting.on;
        else
            actions << setting;
    }
    applyActions(actions);

    showPages(view.panels);
    if (view.signedHeadingRange) m_w.inclinationPage->setHeadingRange(*view.signedHeadingRange);

    m_w.fitWindow();

    if (view.rememberBaudRate && m_settings)
        m_settings->setValue(QLatin1String(kBaudRateKey), config.value);

    if (view.openModbusPanel) {
        // This object is the context: a window destroyed within the delay cancels the call.
        // Precise, as a coarse timer may fire up to 5% early.
        QTimer::singleShot(DeviceViewPolicy::kModbusPanelDelayMs, Qt::PreciseTimer, this, [this] {
            m_w.modbusPanel->setPollingChecked(false);
            m_w.showAndActivate(m_w.modbusPanel);
        });
    }

    if (view.showInformation) showDeviceInformation(config, identity);
    return modbusPanel;
}

void DeviceViews::showDeviceInformation(const TransportConfig &config,
                                        const DeviceIdentity &identity)
{
    dialog_dev_information *information = m_w.information;
    information->showDeviceInfo(identity.productName, identity.serialNumber,
                                identity.firmwareVersion, identity.bootloaderVersion,
                                identity.buildTime, DeviceViewPolicy::linkKindText(config.type),
                                config.name, QString::number(config.value));
    // Shown first: its first show restores its stored geometry and lays it out, which gives
    // the size it takes; then beside the main window and on its screen: neither off screen,
    // where it could be neither seen nor moved, nor over the menu bar and the tabs.
    m_w.showAndActivate(information);
    const QScreen *where = m_w.window->screen();
    const auto globalRect = [](const QWidget *widget) {
        return widget->isVisible() ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())
                                   : QRect();
    };
    information->move(DeviceViewPolicy::informationWindowPosition(
        m_w.window->frameGeometry(), information->frameGeometry().size(), globalRect(m_w.menuBar),
        globalRect(m_w.tabs->tabBar()), where ? where->availableGeometry() : QRect()));
}
