/*
 * Creates the updater as its own child and wraps the updater's actions in the main window's
 * dialogs. These are a plain stable check, the Check for Updates dialog, and yes/no questions
 * before installing or closing. The controller is itself a child of the window, so it and the
 * updater are deleted with the window. The constructor clears the settings a previous download
 * left behind before any check can run.
 */
#include "update_controller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSettings>

#include "app_updater.h"
#include "update_check_dialog.h"

// The questions belong to the main window: they keep its translation context.
UpdateController::UpdateController(QSettings *settings, QWidget *window)
    : QObject(window), m_window(window), m_updater(new AppUpdater(settings, this))
{
    // What an earlier run left of a download is no offer any more.
    if (settings) {
        // With null settings nothing is cleared; the updater still receives the same null pointer.
        settings->remove(QStringLiteral("app_update/pending_version"));
        settings->remove(QStringLiteral("app_update/pending_notes"));
        settings->remove(QStringLiteral("app_update/pending_file"));
    }
}

void UpdateController::checkStable()
{
    m_updater->checkForUpdates(QStringLiteral("stable"));
}

bool UpdateController::confirmClose()
{
    // In any state other than Downloading, closing asks nothing.
    if (m_updater->state() != AppUpdater::Downloading) return true;
    if (QMessageBox::question(
            m_window, QCoreApplication::translate("mainwindow", "Download in Progress"),
            QCoreApplication::translate(
                "mainwindow", "A software update is downloading.\n\nCancel the download and exit?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    // The download is cancelled before the close goes ahead, and only after the user answered Yes.
    m_updater->cancelDownload();
    return true;
}

void UpdateController::askToInstall(const QString &version)
{
    // No, or closing the box, leaves the finished download untouched; the question comes back only
    // when this is called again.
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

QDialog *UpdateController::showDialog()
{
    // Shift is read at the moment this runs, so it must be held while the action that calls this
    // is triggered.
    const bool beta = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    auto *dialog = new UpdateCheckDialog(
        m_updater, beta ? QStringLiteral("beta") : QStringLiteral("stable"), m_window);
    // The known state is filled in before the dialog is shown, so it never shows "Checking..."
    // first.
    const bool known = dialog->showUpdaterState();
    dialog->show();
    // The check starts only after the dialog is built and connected, so whatever it reports
    // reaches the dialog.
    if (!known) m_updater->checkForUpdates(dialog->channel());
    return dialog;
}
