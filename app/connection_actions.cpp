/*
 * Wires five main-window actions to the link: the connection dialog, opening a replay file,
 * disconnecting, and the serial and CAN firmware update dialogs. Each handler fetches the
 * connection manager or replay controller from the registry when it runs, runs its modal dialog
 * parented to the window with geometry kept under that dialog's own key, and writes chosen values
 * to the settings when there are any. Connect and replay both ask before dropping a session in
 * use, and disconnect before going on.
 */
#include "connection_actions.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>

#include "app_settings.h"
#include "connection_manager.h"
#include "dialog_can_update.h"
#include "dialog_connection_center.h"
#include "dialog_update.h"
#include "replay_controller.h"
#include "service_registry.h"
#include "window_geometry.h"

// The questions and titles belong to the main window: they keep its translation context.
ConnectionActions::ConnectionActions(ServiceRegistry *registry, QSettings *settings,
                                     const Actions &actions,
                                     std::function<void()> showReplayControl, QWidget *window)
    : QObject(window),
      m_registry(registry),
      m_settings(settings),
      m_showReplayControl(std::move(showReplayControl)),
      m_window(window)
{
    ConnectionManager *manager = registry->connectionManager();
    connect(actions.connect, &QAction::triggered, this, &ConnectionActions::openConnectionCenter);
    connect(actions.openReplay, &QAction::triggered, this, &ConnectionActions::openReplayFile);
    // The lambda's context is the manager, so the connection is dropped with it if the manager is
    // destroyed first.
    connect(actions.disconnect, &QAction::triggered, manager,
            [manager] { manager->disconnectDevice(); });
    connect(actions.serialUpdate, &QAction::triggered, this,
            &ConnectionActions::openSerialFirmwareUpdate);
    connect(actions.canUpdate, &QAction::triggered, this,
            &ConnectionActions::openCanFirmwareUpdate);
}

void ConnectionActions::openConnectionCenter()
{
    ConnectionManager *manager = m_registry->connectionManager();
    // Asked in every state but Disconnected, Connecting included; answering No returns with the
    // link untouched.
    if (manager->state() != ConnectionManager::Disconnected &&
        QMessageBox::question(
            m_window, QCoreApplication::translate("mainwindow", "Connection Active"),
            QCoreApplication::translate(
                "mainwindow", "An active connection already exists. Disconnect and reconnect?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Past the question the old link is dropped even if the dialog is then cancelled.
    manager->disconnectDevice();
    dialog_connection_center dialog(m_settings, m_window);
    // The config and identity are read from the dialog only when it was accepted.
    if (execWithGeometry(&dialog, m_settings,
                         QStringLiteral("dialog_connection_center/geometry")) == QDialog::Accepted)
        manager->connectDevice(dialog.transportConfig(), dialog.deviceIdentity());
}

void ConnectionActions::openReplayFile()
{
    ConnectionManager *manager = m_registry->connectionManager();
    ReplayController *replay = m_registry->replayController();
    // A replay already open counts as a session here too, so opening another recording also asks
    // first.
    if ((manager->state() != ConnectionManager::Disconnected || replay->isOpen()) &&
        QMessageBox::question(
            m_window, QCoreApplication::translate("mainwindow", "Connection Active"),
            QCoreApplication::translate(
                "mainwindow", "An active session already exists. Disconnect and open replay?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    manager->disconnectDevice();
    // The last path is read through globalSetting, not m_settings, and written back to m_settings
    // below once a file is picked.
    const QString path = QFileDialog::getOpenFileName(
        m_window, QCoreApplication::translate("mainwindow", "Open Replay"),
        globalSetting(QStringLiteral("mainwindow/replay_file_path")).toString(),
        QCoreApplication::translate("mainwindow", "MCAP Files (*.mcap);;All Files (*)"));
    // Cancelling the file dialog returns with the link already dropped.
    if (path.isEmpty()) return;
    if (m_settings) m_settings->setValue(QStringLiteral("mainwindow/replay_file_path"), path);
    QString error;
    // A file that fails to open shows the error text that open filled in and leaves the manager
    // disconnected, not in replay.
    if (!replay->open(path, &error)) {
        QMessageBox::critical(m_window, QCoreApplication::translate("mainwindow", "Open Replay"),
                              error, QMessageBox::Ok);
        return;
    }
    // Playback starts only after the manager is in replay and the control window is shown.
    manager->enterReplay(path);
    m_showReplayControl();
    replay->play();
}

void ConnectionActions::openSerialFirmwareUpdate()
{
    // The raw proxy port is narrowed to quint16; this dialog also gets the connection manager,
    // which the CAN dialog below does not.
    dialog_update dialog(m_window, quint16(m_registry->rawProxyPort()));
    dialog.setConnectionManager(m_registry->connectionManager());
    execWithGeometry(&dialog, m_settings, QStringLiteral("dialog_update/geometry"));
}

void ConnectionActions::openCanFirmwareUpdate()
{
    dialog_can_update dialog(m_window, quint16(m_registry->canProxyPort()));
    execWithGeometry(&dialog, m_settings, QStringLiteral("dialog_can_update/geometry"));
}
