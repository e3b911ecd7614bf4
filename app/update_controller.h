// The self-updater's side of the main window: it creates the updater, checks by itself 1.5 s
// after start (unless "mainwindow/auto_update" is false), opens the Check for Updates dialog
// (one at a time; Shift held asks the beta channel), asks before installing a finished download
// and before closing the program during a download. While the dialog is open it shows the
// updater's events itself; otherwise an update found opens the dialog through its menu action,
// a finished download asks to install, and a failed check is only logged. GUI thread only.
#ifndef QUORSEL_UPDATE_CONTROLLER_H
#define QUORSEL_UPDATE_CONTROLLER_H

#include <QObject>

class AppUpdater;
class QAction;
class QSettings;
class QWidget;

class UpdateController : public QObject {
    Q_OBJECT
public:
    // `checkAction` opens the dialog ("Check for Updates"); `window` is the parent of the
    // updater, the dialog and the questions.
    UpdateController(QSettings *settings, QAction *checkAction, QWidget *window);

    // Before the window closes: during a download the user is asked, and the download is
    // cancelled on Yes. False when the program must stay open.
    bool confirmClose();

private:
    void showDialog();
    void promptInstall(const QString &version);

    QWidget *m_window;
    AppUpdater *m_updater;
    bool m_dialogOpen = false;
};

#endif
