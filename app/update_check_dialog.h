// The "Check for Updates" window of the main window: a small modeless dialog, built in code each
// time it is opened, that follows the self-updater (found, progress, ready, up to date, failed)
// and offers the one next step (download, cancel, install). It deletes itself when closed.
#ifndef QUORSEL_UPDATE_CHECK_DIALOG_H
#define QUORSEL_UPDATE_CHECK_DIALOG_H

#include <QDialog>
#include <QString>

class AppUpdater;
class QLabel;
class QPushButton;

class UpdateCheckDialog : public QDialog {
    Q_OBJECT
public:
    // `channel` is what this dialog checks ("stable" or "beta"); the title names "beta".
    UpdateCheckDialog(AppUpdater *updater, const QString &channel, QWidget *parent);

    QString channel() const { return m_channel; }

    // Shows what the updater already has for this dialog: a running download, a finished one,
    // or an update found on the same channel. False when there is nothing to show yet and the
    // caller must start a check.
    bool showUpdaterState();

private:
    void offer(const QString &buttonText);
    void onActionClicked();

    AppUpdater *m_updater;
    QString m_channel;
    QLabel *m_status;
    QPushButton *m_action;
};

#endif
