// The self-updater's side of the main window, the work behind its handlers: it creates the
// updater (forgetting what an earlier run left of a download), runs a check, opens the Check for
// Updates dialog (Shift held asks the beta channel), asks before installing a finished download
// and before closing the program during a download. The window keeps whether the dialog is open
// and decides from it which of the updater's events reach the user. GUI thread only.
#ifndef QUORSEL_UPDATE_CONTROLLER_H
#define QUORSEL_UPDATE_CONTROLLER_H

#include <QObject>

class AppUpdater;
class QDialog;
class QSettings;
class QString;
class QWidget;

class UpdateController : public QObject {
    Q_OBJECT
public:
    // `window` is the parent of the updater, the dialog and the questions.
    UpdateController(QSettings *settings, QWidget *window);

    AppUpdater *updater() const { return m_updater; }

    // A check on the "stable" channel, as after start.
    void checkStable();
    // Builds and shows the Check for Updates dialog (modeless; it deletes itself when closed):
    // it shows what the updater already has for its channel, else it starts a check.
    QDialog *showDialog();
    // "Update Ready": on Yes the update is applied, which ends the program.
    void askToInstall(const QString &version);
    // Before the window closes: during a download the user is asked, and the download is
    // cancelled on Yes. False when the program must stay open.
    bool confirmClose();

private:
    QWidget *m_window;
    AppUpdater *m_updater;
};

#endif
