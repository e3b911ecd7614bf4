// The terminal: text or hexadecimal commands to the device over the raw bridge and through the
// CAN tunnel at once, and a time-stamped view of what came back, as text, as hexadecimal or
// chosen per chunk. Built once by the main window, hidden when closed; showing it opens its
// links, hiding it closes them and forgets the history. What the user typed becomes bytes
// through ShellText.
//
// While open it holds a TCP connection to the raw bridge (everything a serial or TCP device
// sends; what is written goes to it) and a CanParser on the CAN bridge (the device's UART tunnel,
// to the node set by the main window). Every send goes to both links that are up, so the
// terminal serves either kind of device without knowing which one is connected.
//
// The bridges listen for as long as the program runs and take a client's bytes also while no
// device is attached, dropping them: a bridge that took the bytes says nothing of a device.
// Given the program's device link, nothing is sent while no device is connected; with one, the
// bytes still go to both links, but the send is shown as sent only when the bridge of that
// device's kind takes them. A send that no link takes is not shown as sent, and a box says why.
//
// A send through the CAN tunnel waits between frames in local event loops, where the terminal
// may be hidden and the links closed: the CAN client is then deleted only after the send has
// returned, and Send stays off meanwhile. GUI thread only.
#ifndef QUORSEL_DIALOG_SHELL_H
#define QUORSEL_DIALOG_SHELL_H

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVector>
#include <utility>

class CanParser;
class ConnectionManager;
class QSettings;
class QTcpSocket;
class QTextCursor;
class QTimer;

namespace Ui {
class dialog_shell;
}

// One entry of the terminal's history.
struct ShellEntry {
    enum Direction { Received = 0, Sent = 1 };
    enum Channel { RawBridge = 0, CanTunnel = 1, Outgoing = 2 };

    int direction = Received;
    int channel = RawBridge;
    QDateTime time;
    QByteArray data;
    bool binary = false;  // the classification when the entry was added
};

class dialog_shell : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 1500;
    static constexpr int kTrimmedEntries = 1125;

    dialog_shell(QWidget *parent, int rawPort, int canPort);
    ~dialog_shell() override;

    // Follows the link: a send while no device is connected is refused with a message instead
    // of being shown as sent.
    void setDeviceLink(ConnectionManager *link);
    // The node the terminal addresses through the CAN tunnel (1 until set; the main window sets
    // the node of a CAN link that comes up).
    void setCanNodeId(int nodeId);
    int canNodeId() const { return m_canNodeId; }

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
    // Which bridge leads to a device: both while no link is followed.
    enum class Route { Both, None, Raw, Tunnel };
    enum class Display { Auto = 0, Text = 1, Hex = 2 };

    // The links: opened when shown (and before a send), each connection awaited up to 1000 ms
    // and a failure not reported; closed when hidden, which forgets the history and the view.
    void ensureLink();
    void closeLink();
    void clearHistory();
    bool rawConnected() const;
    // Deletes the CAN client, once a send that uses it has returned.
    void dropCanClient();
    Route deviceRoute() const;

    // Received bytes (channel 0 the raw bridge, 1 the CAN tunnel) wait a moment per channel;
    // flushPending makes each waiting chunk an entry.
    void onBytesReceived(const QByteArray &bytes, int channel);
    void flushPending();
    // A new history entry (direction 1 sent, channel 2; direction 0 received), shown at once
    // while the window is visible; beyond 1500 entries the oldest go, so that 1125 remain.
    void appendEntry(int direction, int channel, const QByteArray &bytes);
    // Binary when the first 256 bytes hold a NUL, are no valid UTF-8 (a character cut by the end
    // of that sample included), or are less than 85 % printable characters and white space.
    static bool isBinary(const QByteArray &bytes);

    void renderEntry(QTextCursor &cursor, const ShellEntry &entry, const ShellEntry *previous);
    // Text runs on under the header of the text entry before it.
    void renderTextEntry(QTextCursor &cursor, const ShellEntry &entry, const ShellEntry *previous);
    void renderAppended(const ShellEntry &entry, const ShellEntry *previous);
    void rebuildView();
    bool startsNewBlock(const ShellEntry &entry, const ShellEntry *previous) const;
    // The display is not "Hex".
    bool isTextDisplay() const;
    Display display() const;
    // "TX", "RX-CAN" or "RX".
    QString directionTag(const ShellEntry &entry) const;
    // "HEX" in the Hex display, "BIN <n>B" for a binary entry in the Auto display, else "TEXT".
    QString modeTag(const ShellEntry &entry) const;
    QString entryBody(const ShellEntry &entry) const;
    // "<empty>" for nothing; else UTF-8 up to the first NUL, CR LF and lone CR as line feeds,
    // tabs as four spaces.
    static QString textBody(const QByteArray &bytes);
    // Upper-case pairs separated by spaces; the first `limit` bytes (all when limit < 0) and
    // " ..." when cut; "<empty>" for nothing.
    static QString hexDump(const QByteArray &bytes, int limit);
    // Weight 63 for bold (tags), 50 otherwise.
    static void insertColoredText(QTextCursor &cursor, const QString &text, const QString &colour,
                                  bool bold);
    void updateSendModeUi();
    void scrollToBottom();

    Ui::dialog_shell *m_ui;
    QTcpSocket *m_socket;
    QTimer *m_flushTimer;
    QVector<std::pair<int, QByteArray>> m_pending;
    QSettings *m_settings;
    QPointer<CanParser> m_canClient;
    QVector<ShellEntry> m_history;
    quint16 m_rawPort;
    quint16 m_canPort;
    int m_canNodeId = 1;
    bool m_linkOpen = false;

    QPointer<ConnectionManager> m_link;
    int m_sending = 0;                            // sends through the tunnel under way
    QList<QPointer<CanParser>> m_retiredClients;  // closed while a send used them
};

#endif
