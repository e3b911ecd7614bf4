// The terminal: text or hexadecimal commands to the device over the raw bridge and through the
// CAN tunnel at once, and a time-stamped view of what came back, as text, as hexadecimal or
// chosen per chunk. Built once by the main window, hidden when closed; showing it opens its
// links, hiding it closes them and forgets the history. Links and history are ShellSession's,
// the byte and view rules ShellText's and ShellView's; this window runs their steps and inserts
// what they give.
#ifndef QUORSEL_DIALOG_SHELL_H
#define QUORSEL_DIALOG_SHELL_H

#include <QDialog>

class ConnectionManager;
class QSettings;
class QTextCursor;
class ShellSession;
struct ShellEntry;
enum class ShellDisplay;

namespace Ui {
class dialog_shell;
}

class dialog_shell : public QDialog {
    Q_OBJECT
public:
    dialog_shell(QWidget *parent, int rawPort, int canPort);
    ~dialog_shell() override;

    // Follows the link: a send while no device is connected is refused with a message instead
    // of being shown as sent.
    void setDeviceLink(ConnectionManager *link);
    // The node the terminal addresses through the CAN tunnel (1 until set; the main window sets
    // the node of a CAN link that comes up).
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
    // The links: opened when shown (and before a send), closed when hidden, which forgets the
    // history and the view.
    void ensureLink();
    void closeLink();
    void clearHistory();

    // Received bytes (channel 0 the raw bridge, 1 the CAN tunnel) wait a moment per channel;
    // flushPending makes each waiting chunk an entry.
    void onBytesReceived(const QByteArray &bytes, int channel);
    void flushPending();
    // A new history entry (direction 1 sent, channel 2; direction 0 received), shown at once
    // while the window is visible.
    void appendEntry(int direction, int channel, const QByteArray &bytes);
    static bool isBinary(const QByteArray &bytes);

    void renderEntry(QTextCursor &cursor, const ShellEntry &entry, const ShellEntry *previous);
    // Text runs on under the header of the text entry before it.
    void renderTextEntry(QTextCursor &cursor, const ShellEntry &entry, const ShellEntry *previous);
    void renderAppended(const ShellEntry &entry, const ShellEntry *previous);
    void rebuildView();
    bool startsNewBlock(const ShellEntry &entry, const ShellEntry *previous) const;
    // The display is not "Hex".
    bool isTextDisplay() const;
    ShellDisplay display() const;
    QString directionTag(const ShellEntry &entry) const;
    QString modeTag(const ShellEntry &entry) const;
    QString entryBody(const ShellEntry &entry) const;
    static QString textBody(const QByteArray &bytes);
    static QString hexDump(const QByteArray &bytes, int limit);
    // Weight 63 for bold (tags), 50 otherwise.
    static void insertColoredText(QTextCursor &cursor, const QString &text, const QString &colour,
                                  bool bold);
    void updateSendModeUi();
    void scrollToBottom();

    Ui::dialog_shell *m_ui;
    ShellSession *m_session;
    QSettings *m_settings;
};

#endif
