/*
 * Builds the update dialog's widgets in code and keeps its status label and its single action
 * button in step with the updater's signals. Each signal rewrites the status text. Those that
 * leave a next step call offer to relabel and show the action button. The click handler then picks
 * what the button does from the updater's state at click time, not from its label.
 * showUpdaterState lets a caller fill the dialog from a state the updater already holds, before
 * any signal arrives.
 */
#include "update_check_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_updater.h"

// The dialog is part of the main window: its texts keep the translation context "mainwindow".
UpdateCheckDialog::UpdateCheckDialog(AppUpdater *updater, const QString &channel, QWidget *parent)
    : QDialog(parent), m_updater(updater), m_channel(channel)
{
    setObjectName(QStringLiteral("dialog_check_updates"));
    // Closing deletes the dialog, so a pointer to it must not be used after it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // The status label wraps within this width, so a long reason grows the dialog downwards
    // instead of sideways.
    setFixedWidth(300);
    setWindowTitle(channel == QLatin1String("beta")
                       ? QCoreApplication::translate("mainwindow", "Check for Updates [beta]")
                       : QCoreApplication::translate("mainwindow", "Check for Updates"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    m_status = new QLabel(QCoreApplication::translate("mainwindow", "Checking..."), this);
    m_status->setObjectName(QStringLiteral("lb_status"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto *row = new QHBoxLayout;
    row->addStretch();
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("btn_action"));
    // The button stays hidden until some state offers a next step; a check that finds nothing or
    // fails leaves it hidden.
    m_action->hide();
    auto *close = new QPushButton(QCoreApplication::translate("mainwindow", "Close"), this);
    close->setObjectName(QStringLiteral("btn_close"));
    row->addWidget(m_action);
    row->addWidget(close);
    layout->addLayout(row);

    // The dialog is the context of every reaction: they end when it is deleted.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(updater, &AppUpdater::updateAvailable, this, [this](const QString &version) {
        m_status->setText(
            QCoreApplication::translate("mainwindow", "Version %1 available.").arg(version));
        // A doubled ampersand shows as one "&", because a single one would mark a keyboard
        // mnemonic.
        offer(QCoreApplication::translate("mainwindow", "Download && Update"));
    });
    connect(updater, &AppUpdater::downloadProgress, this, [this](int percent) {
        m_status->setText(
            QCoreApplication::translate("mainwindow", "Downloading... %1%").arg(percent));
    });
    connect(updater, &AppUpdater::readyToInstall, this, [this](const QString &version) {
        m_status->setText(
            QCoreApplication::translate("mainwindow", "Version %1 ready.").arg(version));
        offer(QCoreApplication::translate("mainwindow", "Install Now"));
    });
    connect(updater, &AppUpdater::noUpdateAvailable, this, [this] {
        // This signal carries no version, so the version shown is read back from the updater.
        m_status->setText(QCoreApplication::translate("mainwindow", "Already up to date (%1).")
                              .arg(m_updater->latestVersion()));
    });
    connect(updater, &AppUpdater::checkFailed, this, [this](const QString &reason) {
        m_status->setText(QCoreApplication::translate("mainwindow", "Failed: %1").arg(reason));
        // The red stays on the label until the cancel path clears the style sheet before its fresh
        // check.
        m_status->setStyleSheet(QStringLiteral("color:red;"));
    });
    connect(m_action, &QPushButton::clicked, this, &UpdateCheckDialog::onActionClicked);
}

bool UpdateCheckDialog::showUpdaterState()
{
    // The state decides both the text and the button. For example, Downloading shows
    // "Downloading..." with a Cancel button, and Idle shows nothing and tells the caller to start
    // a check.
    switch (m_updater->state()) {
        case AppUpdater::Downloading:
            m_status->setText(QCoreApplication::translate("mainwindow", "Downloading..."));
            offer(QCoreApplication::translate("mainwindow", "Cancel"));
            return true;
        case AppUpdater::ReadyToInstall:
            m_status->setText(QCoreApplication::translate("mainwindow", "Version %1 ready.")
                                  .arg(m_updater->latestVersion()));
            offer(QCoreApplication::translate("mainwindow", "Install Now"));
            return true;
        case AppUpdater::UpdateAvailable:
            // An update found on the other channel says nothing about this one.
            if (m_updater->channel() != m_channel) return false;
            m_status->setText(QCoreApplication::translate("mainwindow", "Version %1 available.")
                                  .arg(m_updater->latestVersion()));
            offer(QCoreApplication::translate("mainwindow", "Download && Update"));
            return true;
        case AppUpdater::Idle:
        case AppUpdater::Checking: return false;
    }
    return false;
}

void UpdateCheckDialog::offer(const QString &buttonText)
{
    m_action->setText(buttonText);
    m_action->show();
}

void UpdateCheckDialog::onActionClicked()
{
    // The updater's state is read again at click time, so the button does what fits that state
    // even if its label lags behind.
    switch (m_updater->state()) {
        case AppUpdater::UpdateAvailable:
            m_updater->downloadUpdate();
            // The label becomes Cancel at once; the progress signals that follow only change the
            // status text.
            m_action->setText(QCoreApplication::translate("mainwindow", "Cancel"));
            break;
        case AppUpdater::Downloading:
            // Cancelling returns the dialog to a fresh check on its own channel. The button is
            // hidden and any failure colour is cleared, so the new result shows in the normal
            // colour.
            m_updater->cancelDownload();
            m_action->hide();
            m_status->setText(QCoreApplication::translate("mainwindow", "Checking..."));
            m_status->setStyleSheet(QString());
            m_updater->checkForUpdates(m_channel);
            break;
        // ReadyToInstall, and any state not named above, takes the install path.
        default:
            // Accepting first: applying quits the program, and the dialog must be gone by then.
            accept();
            m_updater->applyUpdate();
            break;
    }
}
