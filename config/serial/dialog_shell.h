// The terminal: text or hexadecimal commands to the device over the raw bridge and through the
// CAN tunnel at once, and a time-stamped view of what came back, as text, as hexadecimal or
// chosen per chunk. Built once by the main window, hidden when closed; showing it opens its
// links, hiding it closes them and forgets the history. Links, history and view rules are
// ShellSession's and ShellView's; this window inserts what they give.
#ifndef QUORSEL_DIALOG_SHELL_H
#define QUORSEL_DIALOG_SHELL_H

#include <QDialog>

class ConnectionManager;
class QSettings;
class QTextCursor;
class ShellSession;
struct ShellEntry;

namespace Ui {
class dialog_shell;
}

class dialog_shell : public QDialog {
    Q_OBJECT
public:
    dialog_shell(QWidget *parent, int rawPort, int canPort);
    ~dialog_shell() override;

    // Follows the link: a CAN link that comes up for a node (node id above 0) becomes the node
    // the terminal addresses.
    void setDeviceLink(ConnectionManager *link);
    // The node the terminal addresses through the CAN tunnel (1 until set).
    void setCanNodeId(int nodeId);
    int canNodeId() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void reject() override;

private slots:
    void on_btn_clear_clicked();
    void on_btn_send_clicked();
    void on_cmb_send_mode_currentIndexChanged(int index);
    void on_cmb_display_mode_currentIndexChanged(int index);
    void on_cb_pause_stateChanged(int state);

private:
    void renderEntry(QTextCursor &cursor, const ShellEntry &entry, const ShellEntry *previous);
    void renderAppended();
    void rebuildView();
    void updateSendModeUi();
    void scrollToBottom();

    Ui::dialog_shell *m_ui;
    ShellSession *m_session;
    QSettings *m_settings;
};

#endif
