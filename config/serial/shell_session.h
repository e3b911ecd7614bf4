// The terminal's links and history, without the window. While open it holds a TCP connection to
// the raw bridge (everything a serial or TCP device sends; what is written goes to it) and a
// CanParser on the CAN bridge (the device's UART tunnel, to the node set by the main window).
// Every send goes to both links that are up, so the terminal serves either kind of device
// without knowing which one is connected; a send that no link takes is not shown as sent.
//
// The bridges listen for as long as the program runs and take a client's bytes also while no
// device is attached, dropping them: a bridge that took the bytes says nothing of a device.
// Given the program's device link, nothing is sent while no device is connected; with one, the
// bytes still go to both links, but the send counts (is shown as sent) only when the bridge of
// that device's kind takes them. The other bridge drops its copy (the tunnel's paced frames
// still run for it while a serial or TCP device is connected).
//
// The terminal routes what the links deliver through its own steps: bytesReceived to
// queueReceived, which gathers them per channel for 10 ms (40 ms once 256 bytes wait); on
// pendingDue it takes them with takePending and adds each as an entry; on sent it adds the sent
// entry. The history keeps at most 1500 entries.
//
// A send through the CAN tunnel waits between frames in local event loops, where the terminal
// may be hidden and the links closed: the CAN client is then deleted only after the send has
// returned. GUI thread only.
#ifndef QUORSEL_SHELL_SESSION_H
#define QUORSEL_SHELL_SESSION_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <utility>

#include "shell_view.h"

class CanParser;
class ConnectionManager;
class QTcpSocket;

class ShellSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 1500;
    static constexpr int kTrimmedEntries = 1125;
    static constexpr int kConnectWaitMs = 1000;
    static constexpr int kShortFlushMs = 10;
    static constexpr int kLongFlushMs = 40;
    static constexpr int kShortFlushBytes = 255;

    // Port 0 leaves that link out.
    ShellSession(quint16 rawPort, quint16 canPort, QObject *parent = nullptr);
    ~ShellSession() override;

    // The program's device link, which tells whether a device takes what is sent, and through
    // which bridge. Without it a bridge that takes the bytes counts as the device.
    void followLink(ConnectionManager *link);

    // Target node of the UART tunnel, 1 until set.
    void setCanNodeId(int nodeId) { m_canNodeId = nodeId; }
    int canNodeId() const { return m_canNodeId; }

    // Opens the links (each connection awaited up to 1000 ms; a failure is not reported).
    void open();
    // Closes the links and forgets the history.
    void close();
    bool isOpen() const { return m_open; }
    bool rawConnected() const;
    bool hasCanClient() const { return !m_canClient.isNull(); }

    enum class SendResult {
        Sent,      // at least one link took the bytes; `sent` was emitted
        Busy,      // a send through the tunnel still runs: nothing sent, nothing shown
        NotSent,   // no link took them: nothing shown; lastError() says why
        CutShort,  // only the tunnel was up, and it lost them on the way; lastError() says why
    };
    // Opens the links when needed and writes `bytes` to every link that is up; `sent` is
    // emitted when one of them takes them (before the tunnel's frames go out, so that the sent
    // entry comes before what comes back).
    [[nodiscard]] SendResult send(const QByteArray &bytes);
    bool isSending() const { return m_sending > 0; }
    // Why the last send went nowhere or was cut short.
    QString lastError() const { return m_lastError; }

    // Gathers received bytes: dropped while closed or paused; appended to the waiting chunk of
    // the same channel, else a new chunk; pendingDue follows 10 ms after the first (40 ms when
    // more than 255 bytes wait by then).
    void queueReceived(const QByteArray &bytes, int channel);
    // The waiting chunks (channel, bytes) in arrival order; none wait afterwards.
    QVector<std::pair<int, QByteArray>> takePending();
    // Appends an entry; beyond 1500 the oldest go, so that the newest 1125 remain.
    void addEntry(const ShellEntry &entry);

    // While paused, received bytes are dropped (those waiting included).
    void setPaused(bool paused);
    // Forgets the history and the waiting chunks.
    void clearHistory();
    const QVector<ShellEntry> &history() const { return m_history; }

signals:
    // Bytes a link delivered: channel 0 the raw bridge, 1 the CAN tunnel.
    void bytesReceived(const QByteArray &bytes, int channel);
    // Received chunks wait to become entries (takePending).
    void pendingDue();
    // A link took these bytes.
    void sent(const QByteArray &bytes);
    void sendingChanged(bool sending);

private:
    // Which bridge leads to a device: both while no link is followed.
    enum class Route { Both, None, Raw, Tunnel };
    Route deviceRoute() const;
    void dropCanClient();

    QTcpSocket *m_socket;
    QTimer m_flushTimer;
    QVector<std::pair<int, QByteArray>> m_pending;
    QPointer<CanParser> m_canClient;
    QPointer<ConnectionManager> m_link;
    QList<QPointer<CanParser>> m_retiredClients;  // closed while a send used them
    QVector<ShellEntry> m_history;
    quint16 m_rawPort;
    quint16 m_canPort;
    int m_canNodeId = 1;
    bool m_open = false;
    bool m_paused = false;
    int m_sending = 0;
    QString m_lastError;
};

#endif
