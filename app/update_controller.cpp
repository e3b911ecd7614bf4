#include "update_controller.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include "app_settings.h"
#include "app_updater.h"
#include "file_logger.h"
#include "update_check_dialog.h"

namespace {

constexpr int kAutoUpdateDelayMs = 1500;

}  // namespace

// The questions belong to the main window: they keep its translation context.
UpdateController::UpdateController(QSettings *settings, QAction *checkAction, QWidget *window)
    : QObject(window), m_window(window), m_updater(new AppUpdater(settings, this))
{
    // What an earlier run left of a download is no offer any more.
    if (settings) {
        settings->remove(QStringLiteral("app_update/pending_version"));
        settings->remove(QStringLiteral("app_update/pending_notes"));
        settings->remove(QStringLiteral("app_update/pending_file"));
    }
    connect(m_updater, &AppUpdater::readyToInstall, this,
            [this](const QString &version) { promptInstall(version); });
    connect(m_updater, &AppUpdater::updateAvailable, this, [this, checkAction] {
        if (!m_dialogOpen) checkAction->activate(QAction::Trigger);
    });
    connect(m_updater, &AppUpdater::checkFailed, this, [this](const QString &reason) {
        if (!m_dialogOpen) qCWarning(lcUpdate).noquote() << "auto update check failed:" << reason;
    });
    connect(checkAction, &QAction::triggered, this, [this] { showDialog(); });
    if (globalSetting(QStringLiteral("mainwindow/auto_update"), true).toBool())
        QTimer::singleShot(kAutoUpdateDelayMs, this,
                           [this] { m_updater->checkForUpdates(QStringLiteral("stable")); });
}

bool UpdateController::confirmClose()
{
    if (m_updater->state() != AppUpdater::Downloading) return true;
    if (QMessageBox::question(
            m_window, QCoreApplication::translate("mainwindow", "Download in Progress"),
            QCoreApplication::translate(
                "mainwindow", "A software update is downloading.\n\nCancel the download and exit?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    m_updater->cancelDownload();
    return true;
}

void UpdateController::promptInstall(const QString &version)
{
    if (m_dialogOpen) return;
    if (QMessageBox::question(m_window, QCoreApplication::translate("mainwindow", "Update Ready"),
                              QCoreApplication::translate(
                                  "mainwindow",
                                  "Version %1 is ready.\n\nAll running Quorsel instances will be "
                                  "closed before the update is applied.\n\nInstall and restart "
                                  "now?")
                                  .arg(version),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        m_updater->applyUpdate();
}

void UpdateController::showDialog()
{
    if (m_dialogOpen) return;
    const bool beta = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    auto *dialog = new UpdateCheckDialog(
        m_updater, beta ? QStringLiteral("beta") : QStringLiteral("stable"), m_window);
    connect(dialog, &QDialog::finished, this, [this] { m_dialogOpen = false; });
    const bool known = dialog->showUpdaterState();
    m_dialogOpen = true;
    dialog->show();
    if (!known) m_updater->checkForUpdates(dialog->channel());
}
